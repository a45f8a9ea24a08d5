// Writing the demo world's history: a Conversation posts into one room as its members would,
// with a clock that moves forward by believable pauses, and builds each event's content the way
// the client does (markdown HTML, mentions, replies, threads, edits, reactions, pins, pictures).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "demo_world_pictures.h"

namespace tolvek::fake {
class FakeHomeserver;
}

namespace tolvek::demo {

// The world's random source: xorshift64*, the same numbers everywhere for the same seed.
class DemoRandom {
 public:
  explicit DemoRandom(uint64_t seed) : state_(seed ? seed : 1) {}
  uint64_t next();
  // A whole number in [lo, hi].
  int64_t between(int64_t lo, int64_t hi);
  bool chance(int percent) { return between(1, 100) <= percent; }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<size_t>(between(0, static_cast<int64_t>(items.size()) - 1))];
  }

 private:
  uint64_t state_;
};

// The people of the world by user name ("ana" -> "@ana:tolvek.demo").
struct DemoCast {
  std::map<std::string, std::string> ids;
  const std::string& id(const std::string& username) const;
};

// The world's calendar: "now" and the days before it, in the users' time zone (UTC-3).
struct DemoCalendar {
  int64_t nowMs;
  // The time of hour:minute local time, daysAgo days before today.
  int64_t at(int daysAgo, int hour, int minute) const;
  // Saturday or Sunday, daysAgo days before today.
  bool weekend(int daysAgo) const;
};

class Conversation {
 public:
  Conversation(fake::FakeHomeserver& hs, DemoRandom& random, const DemoCast& cast, const DemoCalendar& calendar,
               std::string roomId);

  const std::string& roomId() const { return roomId_; }
  const DemoCalendar& calendar() const { return calendar_; }

  // Moves the clock to hour:minute, daysAgo days before today; the clock never goes back.
  Conversation& on(int daysAgo, int hour, int minute = 0);
  // Moves the clock to the given minutes before now.
  Conversation& minutesAgo(int minutes);

  // A markdown text; "@name" of a cast member mentions them, "@all" the room. Gives the event id.
  std::string say(const std::string& who, const std::string& text);
  std::string reply(const std::string& who, const std::string& to, const std::string& text);
  // A message in the thread of root (answering the thread's newest message).
  std::string inThread(const std::string& who, const std::string& root, const std::string& text);
  // An edit of an earlier message of the same sender.
  void edit(const std::string& who, const std::string& target, const std::string& newText);
  void react(const std::string& who, const std::string& target, const std::string& key);
  void pin(const std::string& who, const std::string& target);
  // An image message with the picture uploaded as media.
  std::string picture(const std::string& who, const Picture& picture, const std::string& fileName);
  // Reactions of a few of the given people on target, each with its own pause.
  void reactions(const std::string& target, const std::vector<std::string>& people, int percent);

  int messages() const { return messages_; }

 private:
  // Stamps the next event: the clock after a pause of 15 s to maxPause seconds.
  void pause(int maxSeconds = 150);

  fake::FakeHomeserver& hs_;
  DemoRandom& random_;
  const DemoCast& cast_;
  const DemoCalendar& calendar_;
  std::string roomId_;
  int64_t clock_ = 0;
  std::map<std::string, std::string> threadLatest_;  // thread root -> newest event of the thread
  std::vector<std::string> pinned_;
  int messages_ = 0;
};

}  // namespace tolvek::demo
