/*
 * Keeps a map of users who are not invisible, plus the set of users already reported. apply writes
 * a first report straight into the map and offers later ones to the hold, whose callback writes
 * them through the same set method.
 */
#include "core/client/presence_book.h"

namespace tolvek {

PresenceBook::PresenceBook(std::function<void()> heldChange)
    : heldChange_(std::move(heldChange)), hold_([this](const std::string& userId, const Presence& value) {
        set(userId, value);
        if (heldChange_) heldChange_();
      }) {}

void PresenceBook::set(const std::string& userId, Presence value) {
  // Invisible is stored as absence, which keeps known() a plain size and matches what of() returns
  // for a missing user.
  if (value == Presence::invisible) {
    presences_.erase(userId);
  } else {
    presences_[userId] = value;
  }
}

bool PresenceBook::apply(const Json& events, std::string_view me) {
  if (!events.is_array()) return false;
  bool changed = false;
  for (const auto& event : events.as_array()) {
    if (!event.is_object() || !eventTypeIs(event, "m.presence")) continue;
    auto sender = optString(event, "sender");
    const JsonObject* content = optObject(event, "content");
    if (!sender || *sender == me || !content) continue;
    const Presence next = presenceFromEvent(Json(*content));
    const Presence old = of(*sender);
    // insert().second is true just for a sender not seen since the last clear.
    if (seen_.insert(*sender).second) {
      if (next != old) {
        set(*sender, next);
        changed = true;
      }
    } else {
      hold_.offer(*sender, next, old);
    }
  }
  return changed;
}

Presence PresenceBook::of(std::string_view userId) const {
  auto it = presences_.find(userId);
  return it == presences_.end() ? Presence::invisible : it->second;
}

void PresenceBook::clear() {
  presences_.clear();
  seen_.clear();
  hold_.clear();
}

}  // namespace tolvek
