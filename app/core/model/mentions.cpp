/*
 * Works out whom a message mentions and whether it should be highlighted for the user. For
 * outgoing text, canonicalMentionText has to come before mentionsIn, which knows only the fixed
 * words "all" and "here"; toContent then gives the event form. Incoming content is read by
 * fromContent, and highlightOf weighs the result against the room and the user's handle. toJson
 * and fromJson are a separate pair with shorter keys, so their output cannot be swapped with the
 * event form.
 */
#include "core/model/mentions.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "base/fast_json.h"
#include "base/regex.h"
#include "base/text.h"
#include "core/model/message.h"
#include "core/model/people.h"
#include "core/model/room.h"

namespace tolvek {

// The lookbehind keeps addresses out: in "ana@casa" the "@" follows a letter and starts no token.
const Regex& mentionToken() {
  static const Regex re(R"((?<![\p{L}\p{N}_])@([\p{L}\p{N}_]+))");
  return re;
}

namespace {

// Escapes every ASCII character that is not a letter or digit; PCRE2 reads those escapes as
// the literal character.
std::string mentionEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Bytes from 0x80 up pass unescaped, which keeps UTF-8 sequences whole.
    if (u < 0x80 && !alnum) out += '\\';
    out += c;
  }
  return out;
}

template <typename View>
bool mentionIsTrue(View v, std::string_view key) {
  auto b = v.optBool(key);
  return b && *b;
}
}  // namespace

const Mentions& Mentions::none() {
  static const Mentions empty;
  return empty;
}

Mentions Mentions::fromContent(const Json& content) { return fromContentView(JsonView(content)); }

template <typename View>
Mentions Mentions::fromContentView(View content) {
  return fromMentionsView(content.field("m.mentions"));
}
// The template bodies are in this source file, so each view type used elsewhere needs its
// instantiation here.
template Mentions Mentions::fromContentView(JsonView);
template Mentions Mentions::fromContentView(FastJsonView);

template <typename View>
Mentions Mentions::fromMentionsView(View m) {
  // Content without a usable mentions object counts as mentioning nobody; nothing is thrown,
  // unlike in fromJson.
  if (!m.isObject()) return none();
  // One pass over the entries: every message of a sync carries this object.
  Mentions out;
  for (const auto [key, value] : m.entries()) {
    if (jsonKeyIs(key, "user_ids")) out.userIds = value.strings();
    else if (jsonKeyIs(key, "room")) out.room = value.boolean().value_or(false);
    else if (jsonKeyIs(key, "zentor.here")) out.here = value.boolean().value_or(false);
  }
  return out;
}
template Mentions Mentions::fromMentionsView(JsonView);
template Mentions Mentions::fromMentionsView(FastJsonView);

Json Mentions::toContent() const {
  JsonObject o;
  // Written even when the list is empty, while the flags appear only when true; reading takes an
  // absent flag as false.
  o["user_ids"] = jsonStrings(userIds);
  if (room) o["room"] = true;
  if (here) o["zentor.here"] = true;
  return o;
}

Json Mentions::toJson() const {
  JsonObject o;
  o["u"] = jsonStrings(userIds);
  if (room) o["r"] = true;
  if (here) o["h"] = true;
  return o;
}

Mentions Mentions::fromJson(const Json& json) {
  if (json.is_null()) return none();
  if (!json.is_object()) throw FormatError("menções que não são objeto");
  Mentions out;
  if (const Json* u = field(json, "u"); u && !u->is_null()) {
    if (!u->is_array()) throw FormatError("menções com \"u\" que não é lista");
    out.userIds = stringList(json, "u");
  }
  // A flag of the wrong type reads as false, whereas a wrong "u" throws.
  out.room = mentionIsTrue(JsonView(json), "r");
  out.here = mentionIsTrue(JsonView(json), "h");
  return out;
}

// Indexes the joined members by lower-cased handle, then looks up each "@" token. Unknown words
// are ignored, and the user's own handle is not in the index, so it adds no mention.
Mentions mentionsIn(std::string_view text, const Room& room, std::string_view me) {
  if (text.find('@') == std::string_view::npos) return Mentions::none();
  std::unordered_map<std::string, std::string> byHandle;
  for (const auto& [id, m] : room.members) {
    if (m.membership != Membership::join || id == me) continue;
    byHandle[unicodeLower(m.handle())] = id;
  }
  Mentions out;
  for (const auto& match : mentionToken().findAll(text)) {
    std::string word = unicodeLower(match.group(1));
    if (word == "all") {
      out.room = true;
    } else if (word == "here") {
      out.here = true;
    } else if (auto it = byHandle.find(word); it != byHandle.end()) {
      // Keeps each user once, in the order of first mention.
      if (std::find(out.userIds.begin(), out.userIds.end(), it->second) == out.userIds.end())
        out.userIds.push_back(it->second);
    }
  }
  // A direct room has no general mentions; the user ids found stay.
  if (room.isDirect) out.room = out.here = false;
  return out;
}

std::string canonicalMentionText(std::string_view text, std::string_view allWord, std::string_view hereWord) {
  if (text.find('@') == std::string_view::npos) return std::string(text);
  const std::string all = unicodeLower(allWord);
  const std::string here = unicodeLower(hereWord);
  return mentionToken().replaceAll(text, [&](const RegexMatch& m) {
    std::string word = unicodeLower(m.group(1));
    if (word == all) return std::string("@all");
    if (word == here) return std::string("@here");
    return m.str();
  });
}

bool mentionsHandle(std::string_view body, std::string_view handle) {
  if (handle.empty() || body.find('@') == std::string_view::npos) return false;
  // The user's own handle is asked for again and again: keep its compiled pattern.
  static std::string cachedHandle;
  static std::unique_ptr<Regex> cached;
  // Holds one pattern at a time: asking for a different handle compiles again and replaces it.
  if (!cached || cachedHandle != handle) {
    // The lookarounds demand a whole word, so the handle "ana" is found in "@Ana!" but not in
    // "@anabela".
    std::string pattern = R"((?<![\p{L}\p{N}_])@)" + mentionEscaped(handle) + R"((?![\p{L}\p{N}_]))";
    cached = std::make_unique<Regex>(pattern, Regex::CaseInsensitive | Regex::UnicodeClasses);
    cachedHandle = std::string(handle);
  }
  return cached->contains(body);
}

bool mentionsMe(const Message& message, const Room& room, std::string_view me, std::string_view myHandle) {
  const Mentions& m = message.mentions;
  // A general mention counts only if the sender may notify the room; otherwise the checks below
  // still decide.
  if ((m.room || m.here) && room.canMentionRoom(message.sender)) return true;
  if (std::find(m.userIds.begin(), m.userIds.end(), me) != m.userIds.end()) return true;
  // The body is searched last, which catches a handle written in the text without its user id in
  // the mentions.
  return mentionsHandle(message.body, myHandle);
}

// The order of the checks sets the priority: the user's own messages and redacted ones give none,
// and a reply to the user wins over a mention in the same message.
Highlight highlightOf(const Message& message, const Room& room, std::string_view me, std::string_view myHandle) {
  if (message.sender == me) return Highlight::none;
  if (message.kind == MsgKind::member || message.kind == MsgKind::roomChange || message.redacted)
    return Highlight::none;
  if (message.replyTo && message.replyTo->sender == me) return Highlight::reply;
  // Other kinds can still be highlighted as replies, but not as mentions.
  const bool texty = message.kind == MsgKind::text || message.kind == MsgKind::notice || message.kind == MsgKind::emote;
  if (texty && mentionsMe(message, room, me, myHandle)) return Highlight::mention;
  return Highlight::none;
}

}  // namespace tolvek
