// TolvekClient: the user's own presence and the presence of other users, with the hold that
// smooths quick changes of a peer.
#include "core/api/api.h"
#include "base/app_log.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

// Keeps the presence of other users in a map where a missing entry means invisible, and the user's
// own presence in a separate field. Server events pass through applyPresenceEvents, which uses
// setPeer directly or by way of the hold. Own changes apply locally first, then go to the settings
// store and to the account data.
void TolvekClient::setPeer(const std::string& userId, Presence value) {
  if (value == Presence::invisible) {
    presences.erase(userId);
  } else {
    presences[userId] = value;
  }
}

bool TolvekClient::applyPresenceEvents(const Json& events) {
  if (!events.is_array()) return false;
  if (!peerHold_) {
    peerHold_ = std::make_unique<PresenceHold<Presence>>([this](const std::string& userId, const Presence& value) {
      setPeer(userId, value);
      presenceRev.set(presenceRev.value() + 1);
    });
  }
  const std::string me = myUserId();
  bool changed = false;
  for (const auto& event : events.as_array()) {
    if (!event.is_object()) continue;
    if (!eventTypeIs(event, "m.presence")) continue;
    auto sender = optString(event, "sender");
    const JsonObject* content = optObject(event, "content");
    if (!sender || *sender == me || !content) continue;
    Presence next = presenceFromEvent(Json(*content));
    auto known = presences.find(*sender);
    Presence old = known == presences.end() ? Presence::invisible : known->second;
    // The first event from a sender applies at once and can set changed. Later ones go to the
    // hold, whose callback sets the peer and raises the revision itself, so the return value does
    // not cover them.
    if (presenceSeen.insert(*sender).second) {
      if (next != old) {
        setPeer(*sender, next);
        changed = true;
      }
    } else {
      peerHold_->offer(*sender, next, old);
    }
  }
  return changed;
}

Presence TolvekClient::presenceOf(std::string_view userId) const {
  if (session && userId == session->userId)
    return connection == Connection::offline ? Presence::invisible : presence;
  auto it = presences.find(std::string(userId));
  return it == presences.end() ? Presence::invisible : it->second;
}

Task<void> TolvekClient::setPresence(Presence value) {
  if (value == presence) co_return;
  auto alive = life_.watch();
  presence = value;
  presenceRev.set(presenceRev.value() + 1);
  notifyListeners();
  co_await storeSetting("presence", std::string(presenceName(value)));
  // The chosen presence is already shown and stored. Only the account data is left out if the
  // client went away during the write.
  if (!alive) co_return;
  JsonObject content;
  content["status"] = presenceName(value);
  putAccountDataLater("presence", "zentor.presence", std::move(content));
}

}  // namespace tolvek
