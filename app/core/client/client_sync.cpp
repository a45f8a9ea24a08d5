// TolvekClient: the sync loop and the application of one sync response (account data,
// presence, rooms, the user's own profile, the group order), saved and announced.
#include <algorithm>

#include "core/api/api.h"
#include "base/app_log.h"
#include "base/clock.h"
#include "base/text.h"
#include "core/model/room.h"
#include "core/events/sync_apply.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

namespace {

constexpr std::string_view kSyncTag = "sync";

bool hasEventOfType(const JsonArray& events, std::string_view type) {
  return std::any_of(events.begin(), events.end(), [&](const Json& e) { return eventTypeIs(e, type); });
}

const JsonArray* eventsOf(const Json& holder, std::string_view section) {
  const Json* part = field(holder, section);
  return part ? optArray(*part, "events") : nullptr;
}

}  // namespace

void TolvekClient::startSync() {
  spawn("media", refreshMediaPolicy());
  const int64_t generation = ++syncGeneration;
  spawn(std::string(kSyncTag), syncLoop(generation));
}

Task<void> TolvekClient::syncLoop(int64_t generation) {
  const SessionTicket ticket = currentSession();
  std::optional<std::string> since = store.nextBatch();
  connection = since ? Connection::online : Connection::starting;
  notifyListeners();
  bool fullPresence = true;
  int64_t delay = kSyncBackoffStartMs;

  while (ticket.current() && syncGeneration == generation) {
    bool tokenRejected = false;
    bool failed = false;
    try {
      JsonObject answer = co_await ticket.api().sync(since, since ? kSyncTimeoutMs : 0, fullPresence);
      if (!ticket.current() || syncGeneration != generation) co_return;
      fullPresence = false;
      delay = kSyncBackoffStartMs;
      if (connection != Connection::online) {
        connection = Connection::online;
        notifyListeners();
      }
      std::optional<std::string> next = optString(answer, "next_batch");
      if (!co_await apply(Json(std::move(answer)), next, generation, ticket)) co_return;
      since = next;
    } catch (const ApiException& e) {
      tokenRejected = e.isAuth();
      failed = !tokenRejected;
      logD(kSyncTag, std::string("sync falhou: ") + e.what());
    } catch (const std::exception& e) {
      failed = true;
      logE(kSyncTag, std::string("sync falhou: ") + e.what());
    }
    // Only the session whose token was refused is signed out, and only its loop says offline.
    if (!ticket.current()) co_return;
    if (tokenRejected) {
      if (syncGeneration == generation) co_await logout();
      co_return;
    }
    if (failed) {
      if (connection != Connection::offline) {
        connection = Connection::offline;
        notifyListeners();
      }
      co_await sleepFor(delay);
      if (!ticket.current()) co_return;
      delay = std::min(delay * 2, kSyncBackoffMaxMs);
    }
  }
}

std::optional<std::pair<std::string, std::string>> TolvekClient::applyAccountData(const Json& event,
                                                                                 bool& presenceFlag,
                                                                                 bool& orderFlag) {
  const std::string type = optString(event, "type").value_or("");
  const Json* content = field(event, "content");
  if (!content) return std::nullopt;
  if (type == "zentor.hidden_rooms") {
    const JsonArray* list = optArray(*content, "rooms");
    if (!list) return std::nullopt;
    auto ids = stringsOf(*list);
    hiddenIds = std::set<std::string>(ids.begin(), ids.end());
    return std::make_pair(std::string("hidden_rooms"), join(ids, "\n"));
  }
  if (type == "zentor.presence") {
    auto status = optString(*content, "status");
    if (!status) return std::nullopt;
    Presence chosen = parsePresence(*status);
    if (chosen == presence) return std::nullopt;
    presence = chosen;
    presenceFlag = true;
    return std::make_pair(std::string("presence"), std::string(presenceName(chosen)));
  }
  if (type == "zentor.communities") {
    if (content->is_object()) communities.set(content->as_object());
    return std::nullopt;
  }
  if (type == "zentor.group_order" || type == "zentor.dm_order") {
    const bool groups = type == "zentor.group_order";
    const JsonArray* list = optArray(*content, groups ? "groups" : "rooms");
    if (!list) return std::nullopt;
    auto ids = stringsOf(*list);
    (groups ? groupOrder : dmOrder) = ids;
    orderFlag = true;
    return std::make_pair(std::string(groups ? "group_order" : "dm_order"), join(ids, "\n"));
  }
  if (type == "zentor.onboarding") {
    OnboardingState state = OnboardingState::fromContent(*content);
    std::string text = state.toJson();
    onboarding.set(std::move(state));
    return std::make_pair(std::string("onboarding"), std::move(text));
  }
  if (type == "zentor.community_inbox") {
    const Json* unread = field(*content, "unread");
    if (!unread || !unread->is_number()) return std::nullopt;
    int64_t count = unread->is_double() ? static_cast<int64_t>(unread->get_double())
                    : unread->is_int64() ? unread->get_int64()
                                         : static_cast<int64_t>(unread->get_uint64());
    communityInboxUnread.set(count);
    return std::nullopt;
  }
  return std::nullopt;
}

Task<bool> TolvekClient::apply(Json response, std::optional<std::string> nextBatch, int64_t generation,
                               SessionTicket ticket) {
  // A sign-out, another sign-in or a newer loop may run at any wait below; from then on nothing
  // of this response may reach the client or its store.
  auto stillCurrent = [&] { return ticket.current() && syncGeneration == generation; };
  const std::string me = myUserId();

  // 1. Global account data.
  bool presenceFlag = false;
  bool orderFlag = false;
  if (const JsonArray* events = eventsOf(response, "account_data")) {
    for (const auto& event : *events) {
      if (!event.is_object()) continue;
      auto write = applyAccountData(event, presenceFlag, orderFlag);
      if (!write) continue;
      co_await storeSetting(write->first, write->second);
      if (!stillCurrent()) co_return false;
    }
  }

  // 2. Presence.
  static const Json kNoEvents;
  const Json* presencePart = field(response, "presence");
  const Json* presenceEvents = presencePart ? field(*presencePart, "events") : nullptr;
  bool presenceChanged = applyPresenceEvents(presenceEvents ? *presenceEvents : kNoEvents);
  if (presenceChanged || presenceFlag) presenceRev.set(presenceRev.value() + 1);

  // 3. Rooms.
  Applied applied = applySync(rooms, response, me, directIds, hereReachable(), reactionsBeingRemoved_);

  // 4. The user's own profile and member changes.
  bool membersFlag = false;
  bool profileFlag = false;
  const JsonObject* joined = nullptr;
  if (const Json* roomsPart = field(response, "rooms")) joined = optObject(*roomsPart, "join");
  if (joined) {
    for (const auto& [key, roomJson] : *joined) {
      const std::string roomId(key);
      if (const JsonArray* state = eventsOf(roomJson, "state"); state && hasEventOfType(*state, "m.room.member"))
        membersFlag = true;
      const JsonArray* timeline = eventsOf(roomJson, "timeline");
      if (!timeline) continue;
      if (hasEventOfType(*timeline, "m.room.member")) membersFlag = true;
      if (hiddenIds.count(roomId)) {
        bool fromOther = false;
        for (const auto& e : *timeline)
          if (eventTypeIs(e, "m.room.message") &&
              optString(e, "sender").value_or("") != me)
            fromOther = true;
        if (fromOther) {
          co_await unhideRoom(roomId);
          if (!stillCurrent()) co_return false;
        }
      }
      for (const auto& e : *timeline) {
        if (!eventTypeIs(e, "m.room.member")) continue;
        if (optString(e, "state_key") != std::optional<std::string>(me)) continue;
        const JsonObject* content = optObject(e, "content");
        if (!content) continue;
        if (auto avatar = optString(*content, "avatar_url"); avatar && avatar != avatarUrl) {
          avatarUrl = avatar;
          profileFlag = true;
        }
        if (auto name = optString(*content, "displayname"); name && name != displayname) {
          displayname = name;
          profileFlag = true;
        }
      }
    }
  }

  // 5. My name from the member lists.
  refreshMyName();

  // 6. Groups joined since the order was saved.
  if (co_await seedGroupOrder()) orderFlag = true;
  if (!stillCurrent()) co_return false;

  // 7. Save the changed rooms, drop the left ones, keep the token.
  std::vector<const Room*> changed;
  for (const auto& id : applied.roomIds)
    if (auto r = room(id)) changed.push_back(r.get());
  co_await store.save(std::move(changed), applied.leftIds, nextBatch);
  co_await nextTurn();
  if (!stillCurrent()) co_return false;

  // A new avatar of mine reported while setAvatar still holds its bytes shows them at once.
  if (profileFlag && avatarUrl) {
    try {
      co_await primeAvatarInFlight(*avatarUrl);
    } catch (const std::exception& e) {
      logE("media", std::string("foto enviada: ") + e.what());
    }
    if (!stillCurrent()) co_return false;
  }

  // 8. Names and avatars may have moved.
  bool invites = false;
  if (const Json* roomsPart = field(response, "rooms")) invites = optObject(*roomsPart, "invite") != nullptr;
  if (membersFlag || profileFlag || invites) profileRev.set(profileRev.value() + 1);

  // 9. Announce.
  if (applied.changed || presenceFlag || profileFlag || orderFlag) notifyListeners();
  for (const auto& id : applied.roomIds) roomChanged.emit(id);
  co_return true;
}

}  // namespace tolvek
