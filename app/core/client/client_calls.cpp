// TolvekClient: the call membership this device publishes, the call state re-read at start-up,
// and call tokens for the chosen region.
#include "core/api/api.h"
#include "core/api/error_text.h"
#include "base/app_log.h"
#include "base/clock.h"
#include "core/model/room.h"
#include "core/events/sync_apply.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

namespace {

constexpr std::string_view kCallsTag = "calls";

}  // namespace

// Joining, changing a state such as muted, and leaving all write the same state key, so each call
// replaces this device's previous membership. Without a session nothing is sent.
Task<void> TolvekClient::setCallMember(std::string roomId, bool joined, CallMemberState state) {
  if (!session) co_return;
  JsonObject content = callMemberContent(joined, session->deviceId, state);
  std::string stateKey = callMemberStateKey(session->userId, session->deviceId);
  co_await api().sendState(std::move(roomId), std::string(kCallMemberEventType), std::move(stateKey),
                           std::move(content));
}

bool TolvekClient::hasStaleCallMember(const Room& r) const {
  return session && hasOwnCallMember(r, session->userId, session->deviceId);
}

Task<void> TolvekClient::refreshCallMembers() {
  const SessionTicket ticket = currentSession();
  if (!ticket.current()) co_return;
  auto alive = life_.watch();
  // The rooms are collected as shared pointers first, because the map may change while the loop
  // below waits for answers.
  std::vector<std::shared_ptr<Room>> candidates;
  for (const auto& [id, r] : rooms)
    if (r->membership == Membership::join && (r->isVoiceChannel() || !r->call.empty())) candidates.push_back(r);

  RoomRefs changed;
  for (const auto& r : candidates) {
    Json answer;
    try {
      answer = co_await ticket.api().get(Api::roomStatePath(r->id));
    } catch (const std::exception& e) {
      logD(kCallsTag, "estado de " + r->id + ": " + e.what());
      // One failure ends the round rather than trying the remaining rooms; those already updated
      // are still saved below.
      break;
    }
    if (!ticket.current()) co_return;
    // While the answer was on its way the room may have been removed or replaced by another
    // object, and the old one must not be updated.
    if (!answer.is_array() || room(r->id) != r) continue;
    applyCallState(*r, answer.as_array());
    changed.push_back(r);
    roomChanged.emit(r->id);
  }
  std::vector<const Room*> records = stillHeld(changed);
  if (records.empty()) co_return;
  co_await store.save(std::move(records), {}, std::nullopt);
  if (!alive) co_return;
  notifyListeners();
}

std::optional<std::string> TolvekClient::regionPreference() const {
  auto value = store.getString("rtc_region_pref");
  // An empty text means no preference, which is how setRegionPreference clears it.
  if (!value || value->empty()) return std::nullopt;
  return value;
}

Task<void> TolvekClient::setRegionPreference(std::optional<std::string> regionId) {
  auto alive = life_.watch();
  co_await storeSetting("rtc_region_pref", regionId.value_or(""));
  if (!alive) co_return;
  notifyListeners();
}

// The user's preference wins, then a cached automatic choice, and only then are the regions
// fetched and probed, which delays the call.
Task<RtcToken> TolvekClient::rtcToken(std::string roomId) {
  auto alive = life_.watch();
  const SessionTicket ticket = requireSession();
  std::optional<std::string> region = regionPreference();
  if (!region) region = cachedRegion(store.getString("rtc_region").value_or(""), nowMs());
  if (!region) {
    std::vector<RtcRegion> regions = co_await ticket.api().rtcRegions();
    std::function<Task<ProbeResult>(std::string)> probe = [](std::string url) { return Api::probe(std::move(url)); };
    Task<std::optional<RtcRegion>> choosing = chooseRegion(std::move(regions), std::move(probe));
    std::optional<RtcRegion> best = co_await choosing;
    // The client may be gone after the probing, and the lines below use its store. A token is owed
    // to the caller, so this throws instead of returning quietly.
    if (!alive) throw signedOutError();
    if (best) {
      region = best->id;
      // Kept under a key of its own, so an automatic choice never overwrites the user's
      // preference.
      co_await storeSetting("rtc_region", cachedRegionValue(best->id, nowMs()));
    }
  }
  // The region is still none here when the server listed no regions.
  co_return co_await ticket.api().rtcToken(std::move(roomId), std::move(region));
}

}  // namespace tolvek
