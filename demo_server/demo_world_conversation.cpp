/*
 * Turns scripted chat lines into server events that look as if people had typed them over several
 * weeks. Each posting method builds its JSON content, calls pause() to move the clock and stamp
 * hs_.eventTime, and then sends; the pause has to come before the send, or the event would carry
 * the time of the one before. on() and minutesAgo() move the clock without stamping anything. The
 * thread and pin memory lives in the Conversation, while the random source is shared with its
 * creator, so the order of calls shapes the result.
 */
#include "demo_world_conversation.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "base/json.h"
#include "core/markdown/markdown_output.h"
#include "fake_homeserver.h"

namespace tolvek::demo {

namespace {

constexpr int64_t kMinute = 60 * 1000;
constexpr int64_t kDay = 24 * 60 * kMinute;
// Added to UTC to get local time, and subtracted to get back.
constexpr int64_t kZoneOffset = -3 * 60 * kMinute;  // the cast lives at UTC-3

// The "@word" handles of a text, in order, without repeats.
std::vector<std::string> handlesIn(const std::string& text) {
  // An "@" right after a letter or digit is no handle, so a mail address mentions nobody. "@ana,
  // @bruno and @ana!" gives ana and bruno; a lone "@" gives nothing. The casts to unsigned char
  // are needed because isalnum is undefined for negative values, which UTF-8 bytes can be as plain
  // char.
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '@' || (i > 0 && std::isalnum(static_cast<unsigned char>(text[i - 1])))) continue;
    size_t end = i + 1;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
    std::string handle = text.substr(i + 1, end - i - 1);
    if (!handle.empty() && std::find(out.begin(), out.end(), handle) == out.end()) out.push_back(handle);
  }
  return out;
}

}  // namespace

// ---- DemoRandom ----

uint64_t DemoRandom::next() {
  // Zero would stay zero through these steps, which is why the constructor replaces a seed of 0.
  // The multiplication shapes only the returned number, not the state.
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return state_ * 0x2545F4914F6CDD1Dull;
}

int64_t DemoRandom::between(int64_t lo, int64_t hi) {
  // An empty or one-value range returns without a draw, so it does not advance the sequence.
  if (hi <= lo) return lo;
  return lo + static_cast<int64_t>(next() % static_cast<uint64_t>(hi - lo + 1));
}

// ---- DemoCast / DemoCalendar ----

const std::string& DemoCast::id(const std::string& username) const {
  auto it = ids.find(username);
  if (it == ids.end()) throw std::logic_error("demo world: nobody called " + username);
  return it->second;
}

int64_t DemoCalendar::at(int daysAgo, int hour, int minute) const {
  // The day is cut at local midnight, not at UTC midnight. With now at 01:00 UTC on the 10th it is
  // 22:00 on the 9th for the cast, so at(0, 9, 0) is 09:00 on the 9th, which is 12:00 UTC.
  const int64_t localNow = nowMs + kZoneOffset;
  const int64_t localMidnight = localNow - localNow % kDay;
  return localMidnight - daysAgo * kDay + hour * 60 * kMinute + minute * kMinute - kZoneOffset;
}

bool DemoCalendar::weekend(int daysAgo) const {
  // Day 2 was 3 January 1970: (2 + 4) % 7 is 6, a Saturday.
  const int64_t day = (nowMs + kZoneOffset) / kDay - daysAgo;
  const int64_t weekday = (day + 4) % 7;  // the first of January 1970 was a Thursday; 0 is Sunday
  return weekday == 0 || weekday == 6;
}

// ---- Conversation ----

Conversation::Conversation(fake::FakeHomeserver& hs, DemoRandom& random, const DemoCast& cast,
                           const DemoCalendar& calendar, std::string roomId)
    : hs_(hs), random_(random), cast_(cast), calendar_(calendar), roomId_(std::move(roomId)) {}

Conversation& Conversation::on(int daysAgo, int hour, int minute) {
  // If pauses have already carried the clock to 10:07, asking for 10:05 leaves it there, so events
  // keep their order.
  clock_ = std::max(clock_, calendar_.at(daysAgo, hour, minute));
  return *this;
}

Conversation& Conversation::minutesAgo(int minutes) {
  clock_ = std::max(clock_, calendar_.nowMs - minutes * kMinute);
  return *this;
}

void Conversation::pause(int maxSeconds) {
  // The cap also matters after on(): at noon, on(0, 18) points to an hour still to come, and the
  // event is stamped 11:59 instead.
  clock_ += random_.between(15, std::max(15, maxSeconds)) * 1000;
  // Nothing is written in the future; the last lines of a busy scene share the last minute.
  clock_ = std::min(clock_, calendar_.nowMs - kMinute);
  hs_.eventTime = clock_;
}

std::string Conversation::say(const std::string& who, const std::string& text) {
  // An empty target means no reply relation.
  return reply(who, "", text);
}

std::string Conversation::reply(const std::string& who, const std::string& to, const std::string& text) {
  JsonObject content;
  content["msgtype"] = "m.text";
  content["body"] = text;
  for (const auto& [key, value] : markdownFormatted(text)) content[key] = value;
  JsonArray userIds;
  bool room = false;
  for (const std::string& handle : handlesIn(text)) {
    if (handle == "all" || handle == "todos") room = true;
    else if (cast_.ids.count(handle)) userIds.emplace_back(cast_.id(handle));
  }
  JsonObject mentions;
  mentions["user_ids"] = std::move(userIds);
  if (room) mentions["room"] = true;
  content["m.mentions"] = std::move(mentions);
  if (!to.empty()) content["m.relates_to"] = JsonObject{{"m.in_reply_to", JsonObject{{"event_id", to}}}};
  pause();
  const std::string id = hs_.sendEvent(roomId_, cast_.id(who), "m.room.message", content);
  ++messages_;
  return id;
}

std::string Conversation::inThread(const std::string& who, const std::string& root, const std::string& text) {
  JsonObject content;
  content["msgtype"] = "m.text";
  content["body"] = text;
  for (const auto& [key, value] : markdownFormatted(text)) content[key] = value;
  JsonArray userIds;
  for (const std::string& handle : handlesIn(text)) {
    if (cast_.ids.count(handle)) userIds.emplace_back(cast_.id(handle));
  }
  content["m.mentions"] = JsonObject{{"user_ids", std::move(userIds)}};
  // For clients without threads each message also looks like a reply to the one before it: the
  // first answers root, the second answers the first. is_falling_back tells clients with threads
  // that this is no real reply.
  auto latest = threadLatest_.find(root);
  JsonObject relation;
  relation["rel_type"] = "m.thread";
  relation["event_id"] = root;
  relation["is_falling_back"] = true;
  relation["m.in_reply_to"] = JsonObject{{"event_id", latest == threadLatest_.end() ? root : latest->second}};
  content["m.relates_to"] = std::move(relation);
  pause(240);
  const std::string id = hs_.sendEvent(roomId_, cast_.id(who), "m.room.message", content);
  threadLatest_[root] = id;
  ++messages_;
  return id;
}

void Conversation::edit(const std::string& who, const std::string& target, const std::string& newText) {
  // The new text is sent twice: in m.new_content for clients that apply edits, and outside with a
  // leading "* " for those that do not. Both mention lists are empty, so an edit mentions nobody
  // even when its text has an "@name".
  JsonObject fresh;
  fresh["msgtype"] = "m.text";
  fresh["body"] = newText;
  JsonObject content;
  content["msgtype"] = "m.text";
  content["body"] = "* " + newText;
  if (auto html = markdownFormattedBody(newText)) {
    content["format"] = "org.matrix.custom.html";
    content["formatted_body"] = "* " + *html;
    fresh["format"] = "org.matrix.custom.html";
    fresh["formatted_body"] = *html;
  }
  content["m.mentions"] = JsonObject{{"user_ids", JsonArray{}}};
  fresh["m.mentions"] = JsonObject{{"user_ids", JsonArray{}}};
  content["m.new_content"] = std::move(fresh);
  content["m.relates_to"] = JsonObject{{"rel_type", "m.replace"}, {"event_id", target}};
  pause(60);
  hs_.sendEvent(roomId_, cast_.id(who), "m.room.message", content);
  // Edits count, being m.room.message events; reactions and pins do not.
  ++messages_;
}

void Conversation::react(const std::string& who, const std::string& target, const std::string& key) {
  JsonObject relation;
  relation["rel_type"] = "m.annotation";
  relation["event_id"] = target;
  relation["key"] = key;
  pause(90);
  hs_.sendEvent(roomId_, cast_.id(who), "m.reaction", JsonObject{{"m.relates_to", std::move(relation)}});
}

void Conversation::reactions(const std::string& target, const std::vector<std::string>& people, int percent) {
  static const std::vector<std::string> kKeys = {"👍", "❤️", "😂", "🎉", "🔥", "👀", "🙌"};
  for (const std::string& who : people) {
    // Each person costs one draw, and a hit costs more for the key and the pause, so changing
    // percent also shifts what follows.
    if (random_.chance(percent)) react(who, target, random_.pick(kKeys));
  }
}

void Conversation::pin(const std::string& who, const std::string& target) {
  // The state event replaces the former list, so all pins so far are sent again. A second
  // Conversation on the same room would start with an empty list and drop them.
  pinned_.push_back(target);
  JsonObject content;
  content["pinned"] = jsonStrings(pinned_);
  content["zentor.change"] = JsonObject{{"pinned", target}};
  pause(60);
  hs_.setState(roomId_, cast_.id(who), "m.room.pinned_events", "", content);
}

std::string Conversation::picture(const std::string& who, const Picture& picture, const std::string& fileName) {
  pause();
  // The upload comes first because the event needs its URI.
  const std::string uri = hs_.putMedia(picture.png, "image/png", fileName);
  JsonObject info;
  info["mimetype"] = "image/png";
  info["size"] = static_cast<int64_t>(picture.png.size());
  info["w"] = picture.width;
  info["h"] = picture.height;
  JsonObject content;
  content["msgtype"] = "m.image";
  content["body"] = fileName;
  content["filename"] = fileName;
  content["url"] = uri;
  content["info"] = std::move(info);
  content["m.mentions"] = JsonObject{{"user_ids", JsonArray{}}};
  const std::string id = hs_.sendEvent(roomId_, cast_.id(who), "m.room.message", content);
  ++messages_;
  return id;
}

}  // namespace tolvek::demo
