/*
 * Turns emote data from room state, the cache or an API list into one sorted entry list and writes
 * it back out. Each reader collects loose pairs and hands them to fromPairs, which sorts them and
 * drops repeated names; urlOf and with then rely on that order for binary search. A list is not
 * changed once a pack holds it: with and without edit a copy and wrap it in a new pack, so copied
 * packs can share one list.
 */
#include "core/model/emote_pack.h"

#include <algorithm>
#include <map>

#include "base/text.h"
#include "core/model/room.h"

namespace tolvek {

namespace {
// One list serves the packs built without entries, so entries_ points at a real list there too and
// the accessors can dereference it without a null check.
const std::shared_ptr<const EmotePack::Entries>& emptyEmoteEntries() {
  static const auto e = std::make_shared<const EmotePack::Entries>();
  return e;
}

// The text form of any JSON value, for cache entries written by older versions.
std::string emoteText(const Json& v) {
  // A string is taken as it is, since serialising it would add quotes and escapes.
  if (const auto* s = v.if_string()) return std::string(s->data(), s->size());
  return toJson(v);
}
}  // namespace

bool isValidEmoteName(std::string_view name) {
  if (name.size() < 2 || name.size() > 32) return false;
  for (char c : name) {
    // Explicit ranges do not depend on the locale, and the bytes of non-ASCII letters fail them
    // whether char is signed or not.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

EmotePack::EmotePack() : entries_(emptyEmoteEntries()) {}
// The caller must pass names in ascending byte order without duplicates; nothing here checks it,
// and a wrong order makes urlOf miss names.
EmotePack::EmotePack(Entries sortedUnique)
    : entries_(sortedUnique.empty() ? emptyEmoteEntries() : std::make_shared<const Entries>(std::move(sortedUnique))) {}

const EmotePack& EmotePack::empty() {
  static const EmotePack pack;
  return pack;
}

EmotePack EmotePack::fromPairs(Entries pairs) {
  std::map<std::string, std::string> sorted;
  // Assigning through the map key makes the later pair win: (a,1), (b,2), (a,3) becomes a=3, b=2.
  for (auto& [k, v] : pairs) sorted[std::move(k)] = std::move(v);
  // Map keys are const, so the move iterators move the URLs but still copy the names.
  Entries out(std::make_move_iterator(sorted.begin()), std::make_move_iterator(sorted.end()));
  return EmotePack(std::move(out));
}

// The pointer leads into the shared list and is valid only while some pack still holds that list.
const std::string* EmotePack::urlOf(std::string_view name) const {
  auto it = std::lower_bound(entries_->begin(), entries_->end(), name,
                             [](const auto& e, std::string_view n) { return e.first < n; });
  // lower_bound stops at the first name not below the wanted one, which may be a different name,
  // hence the equality test.
  return it != entries_->end() && it->first == name ? &it->second : nullptr;
}

std::vector<Emote> EmotePack::list() const {
  std::vector<Emote> out;
  out.reserve(entries_->size());
  for (const auto& [k, v] : *entries_) out.push_back({k, v});
  return out;
}

EmotePack EmotePack::fromState(const Json& content) {
  Entries pairs;
  if (const auto* images = optObject(content, "images")) {
    for (const auto& kv : *images) {
      std::string name(kv.key().data(), kv.key().size());
      auto url = optString(kv.value(), "url");
      // A bad entry is skipped by itself and the rest of the pack survives.
      if (!url || !startsWith(*url, "mxc://") || !isValidEmoteName(name)) continue;
      pairs.emplace_back(std::move(name), std::move(*url));
    }
  }
  return fromPairs(std::move(pairs));
}

Json EmotePack::toState(std::string_view displayName) const {
  JsonObject images;
  for (const auto& [k, v] : *entries_) {
    JsonObject e;
    e["url"] = v;
    e["usage"] = JsonArray{"emoticon"};
    images[k] = std::move(e);
  }
  JsonObject pack;
  pack["display_name"] = displayName;
  JsonObject o;
  o["images"] = std::move(images);
  o["pack"] = std::move(pack);
  return o;
}

EmotePack EmotePack::fromJson(const Json& json) {
  Entries pairs;
  if (const auto* o = json.if_object()) {
    for (const auto& kv : *o) pairs.emplace_back(std::string(kv.key().data(), kv.key().size()), emoteText(kv.value()));
  }
  return fromPairs(std::move(pairs));
}

Json EmotePack::toJson() const {
  JsonObject o;
  for (const auto& [k, v] : *entries_) o[k] = v;
  return o;
}

// Entries lacking either string are skipped; unlike fromState, this applies neither the name rule
// nor the URL prefix test.
EmotePack EmotePack::fromList(const Json& list) {
  Entries pairs;
  if (const auto* a = list.if_array()) {
    for (const auto& e : *a) {
      auto name = optString(e, "name");
      auto url = optString(e, "url");
      if (name && url) pairs.emplace_back(std::move(*name), std::move(*url));
    }
  }
  return fromPairs(std::move(pairs));
}

EmotePack EmotePack::with(const std::string& name, const std::string& url) const {
  Entries e = *entries_;
  // The same position serves both cases: it is the entry to overwrite, or the place where
  // inserting keeps the order. Adding b to a, c finds c and inserts before it.
  auto it = std::lower_bound(e.begin(), e.end(), name, [](const auto& p, const std::string& n) { return p.first < n; });
  if (it != e.end() && it->first == name) {
    it->second = url;
  } else {
    e.insert(it, {name, url});
  }
  return EmotePack(std::move(e));
}

// An unknown name gives an equal pack, and removing the last entry leads back to the shared empty
// list.
EmotePack EmotePack::without(std::string_view name) const {
  Entries e = *entries_;
  std::erase_if(e, [&](const auto& p) { return p.first == name; });
  return EmotePack(std::move(e));
}

EmotePack emotePackFor(const RoomMap& rooms, const Room* room) {
  if (!room) return EmotePack::empty();
  const Room* source = room;
  if (room->isChannel() && room->parent) {
    const auto* group = rooms.find(*room->parent);
    // A channel whose parent is not in the map gets the empty pack, not its own; only a channel
    // without a parent id falls through to its own emotes.
    source = group ? group->get() : nullptr;
  }
  return source && source->emotes ? *source->emotes : EmotePack::empty();
}

}  // namespace tolvek
