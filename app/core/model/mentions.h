// Who a message mentions (users by id, everyone in the room, everyone here), its event and
// cache forms, the mentions of an outgoing text, and how a received message concerns the user.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tolvek {

class Regex;
class Room;
struct Message;

// "@" not after a letter, digit or "_", then letters, digits or "_" (group 1, the word).
// Compiled once, on first use.
const Regex& mentionToken();

struct Mentions {
  std::vector<std::string> userIds{};
  bool room = false;  // "@all"
  bool here = false;  // "@here"

  // The shared empty value (no ids, no flags).
  static const Mentions& none();
  bool isEmpty() const { return userIds.empty() && !room && !here; }

  // Reads an event content's "m.mentions" leniently: wrong types give the empty value.
  static Mentions fromContent(const Json& content);
  // The same over a JSON view (base/json_view.h; JsonView and FastJsonView).
  template <typename View>
  static Mentions fromContentView(View content);
  // The same from the "m.mentions" value itself (anything but an object reads as none).
  template <typename View>
  static Mentions fromMentionsView(View mentions);
  // The "m.mentions" object: "user_ids" always, "room" and "zentor.here" only when set.
  Json toContent() const;
  // Cache form: {"u": [...]} then "r": true and "h": true only when set.
  Json toJson() const;
  // Reads the cache form; null gives the empty value. Throws FormatError when "u" is present
  // and not an array.
  static Mentions fromJson(const Json& json);

  bool operator==(const Mentions&) const = default;
};

enum class Highlight { none, reply, mention };

// The mentions of a text about to be sent into room by me.
Mentions mentionsIn(std::string_view text, const Room& room, std::string_view me);
// Rewrites the localised general mentions (@<allWord>, @<hereWord>) into "@all" and "@here".
std::string canonicalMentionText(std::string_view text, std::string_view allWord, std::string_view hereWord);
// True when body holds "@" + handle as a whole word, ignoring case.
bool mentionsHandle(std::string_view body, std::string_view handle);
// True when the message mentions me: by id, by handle in the body, or through "@all"/"@here"
// from a sender whose power level reaches the room's level for room-wide notifications.
bool mentionsMe(const Message& message, const Room& room, std::string_view me, std::string_view myHandle);
// How a received message of room concerns me.
Highlight highlightOf(const Message& message, const Room& room, std::string_view me, std::string_view myHandle);

}  // namespace tolvek
