// The chat view's side of a jump to a message: SearchJumpTaker takes the jump parked for its
// room when the view starts and whenever a new one is parked while it shows, and hands the event
// to the view's reveal; a message the view cannot bring into sight is shown in its context
// dialog after the toast that says so. revealTimelineRow is the scrolling of such a reveal: it
// steps through the timeline until the row is built, centres it and flashes it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/notifier.h"

namespace Gtk {
class Widget;
}

namespace tolvek {

class LazyList;

class SearchJumpTaker {
 public:
  // reveal: brings the message of the event into sight and flashes it; false when the view does
  // not hold it. The first take runs on the next idle turn, once view is in its window.
  SearchJumpTaker(Gtk::Widget& view, std::string roomId, std::function<bool(const std::string& eventId)> reveal);
  ~SearchJumpTaker();
  SearchJumpTaker(const SearchJumpTaker&) = delete;
  SearchJumpTaker& operator=(const SearchJumpTaker&) = delete;

  // Takes and runs the pending jump of the room, if any.
  void take();
  // The jumps that reached the context dialog (tests).
  int contextShown() const { return contextShown_; }

 private:
  Gtk::Widget& view_;
  std::string roomId_;
  std::function<bool(const std::string&)> reveal_;
  bool running_ = false;
  int contextShown_ = 0;
  Subscription sub_;
  unsigned idle_ = 0;
};

// How long a jumped-to row stays flashed.
inline constexpr int64_t kJumpFlashMs = 2500;

// Scrolls list towards older rows, a viewport per frame and at most 400 steps, until the row of
// key is built; then centres it over 200 ms and flashes it. False when the list has no such key.
bool revealTimelineRow(LazyList& list, const std::string& key);
// The key flashed in the list now, or "" (tests).
std::string flashedKey(const LazyList& list);

}  // namespace tolvek
