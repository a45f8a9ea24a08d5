// TolvekClient: the user's own presence and the presence of other users (kept by PresenceBook).
#include "core/api/api.h"
#include "base/app_log.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

bool TolvekClient::applyPresenceEvents(const Json& events) { return presences_.apply(events, myUserId()); }

Presence TolvekClient::presenceOf(std::string_view userId) const {
  if (session_ && userId == session_->userId)
    return connection_ == Connection::offline ? Presence::invisible : presence_;
  return presences_.of(userId);
}

Task<void> TolvekClient::setPresence(Presence value) {
  if (value == presence_) co_return;
  auto alive = life_.watch();
  presence_ = value;
  presenceRev_.set(presenceRev_.value() + 1);
  notifyListeners();
  co_await storeSetting("presence", std::string(presenceName(value)));
  if (!alive) co_return;
  JsonObject content;
  content["status"] = presenceName(value);
  putAccountDataLater("presence", "zentor.presence", std::move(content));
}

}  // namespace tolvek
