// The custom emotes of a room or community: an immutable map from emote name to content URI,
// always in ascending name order (plain byte order, so "A" sorts before "a").
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "core/model/room_map.h"

namespace tolvek {

class Room;

struct Emote {
  std::string name;
  std::string url;
  bool operator==(const Emote&) const = default;
};

class EmotePack {
 public:
  using Entries = std::vector<std::pair<std::string, std::string>>;

  // The shared empty pack.
  EmotePack();
  static const EmotePack& empty();

  bool isEmpty() const { return entries_->empty(); }
  size_t size() const { return entries_->size(); }
  const Entries& entries() const { return *entries_; }
  // The URL of a name, or nullptr.
  const std::string* urlOf(std::string_view name) const;
  std::vector<Emote> list() const;

  // The im.ponies.room_emotes content: entries with a valid name and an "mxc://" url.
  static EmotePack fromState(const Json& content);
  Json toState(std::string_view displayName) const;
  // The cache form, a plain object name to URI; non-string keys and values become their text.
  static EmotePack fromJson(const Json& json);
  Json toJson() const;
  // The communities API list of {"name", "url"} objects.
  static EmotePack fromList(const Json& list);

  EmotePack with(const std::string& name, const std::string& url) const;
  EmotePack without(std::string_view name) const;

  bool operator==(const EmotePack& o) const { return *entries_ == *o.entries_; }

 private:
  explicit EmotePack(Entries sortedUnique);
  static EmotePack fromPairs(Entries pairs);  // later pairs win; sorts by name
  std::shared_ptr<const Entries> entries_;
};

// The pack that applies in a room: a channel shows its parent group's pack (empty while the
// client does not hold the group), any other room its own; empty without a room or a pack.
EmotePack emotePackFor(const RoomMap& rooms, const Room* room);

// The emote name rule: 2 to 32 ASCII letters, digits or underscores.
bool isValidEmoteName(std::string_view name);

}  // namespace tolvek
