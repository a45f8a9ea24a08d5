// TolvekClient: the sync loop and the application of one sync response (account data,
// presence, rooms, the user's own profile, the group order), saved and announced.
#include <algorithm>

#include "core/api/api.h"
#include "base/app_log.h"
#include "base/clock.h"
#include "base/text.h"
#include "core/model/room.h"
#include "core/events/sync_apply.h"
#include "core/client/account_data.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

namespace {

constexpr std::string_view kTag = "sync";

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
  const int64_t generation = ++syncGeneration_;
  spawn(std::string(kTag), syncLoop(generation));
}

void TolvekClient::stopSync() { syncGeneration_++; }

Task<void> TolvekClient::syncLoop(int64_t generation) {
  const SessionTicket ticket = currentSession();
  std::optional<std::string> since = store.nextBatch();
  connection_ = since ? Connection::online : Connection::starting;
  notifyListeners();
  bool fullPresence = true;
  int64_t delay = kSyncBackoffStartMs;

  while (ticket.current() && syncGeneration_ == generation) {
    bool tokenRejected = false;
    bool failed = false;
    try {
      // The answer's values live in answer until the loop turns; apply copies out what it keeps.
      JsonDocument answer = co_await ticket.api().syncDocument(since, since ? kSyncTimeoutMs : 0, fullPresence);
      if (!ticket.current() || syncGeneration_ != generation) co_return;
      fullPresence = false;
      delay = kSyncBackoffStartMs;
      if (connection_ != Connection::online) {
        connection_ = Connection::online;
        notifyListeners();
      }
      std::optional<std::string> next = optString(answer.root(), "next_batch");
      if (!co_await apply(std::move(answer.root()), next, generation, ticket)) co_return;
      since = next;
    } catch (const ApiException& e) {
      tokenRejected = e.isAuth();
      failed = !tokenRejected;
      logD(kTag, std::string("sync falhou: ") + e.what());
    } catch (const std::exception& e) {
      failed = true;
      logE(kTag, std::string("sync falhou: ") + e.what());
    }
    // Only the session whose token was refused is signed out, and only its loop says offline.
    if (!ticket.current()) co_return;
    if (tokenRejected) {
      if (syncGeneration_ == generation) co_await logout();
      co_return;
    }
    if (failed) {
      if (connection_ != Connection::offline) {
        connection_ = Connection::offline;
        notifyListeners();
      }
      co_await sleepFor(delay);
      if (!ticket.current()) co_return;
      delay = std::min(delay * 2, kSyncBackoffMaxMs);
    }
  }
}

Task<bool> TolvekClient::apply(Json response, std::optional<std::string> nextBatch, int64_t generation,
                               SessionTicket ticket) {
  // A sign-out, another sign-in or a newer loop may run at any wait below; from then on nothing
  // of this response may reach the client or its store.
  auto stillCurrent = [&] { return ticket.current() && syncGeneration_ == generation; };
  const std::string me = myUserId();

  // 1. Global account data.
  bool presenceFlag = false;
  bool orderFlag = false;
  if (const JsonArray* events = eventsOf(response, "account_data")) {
    for (const auto& event : *events) {
      if (!event.is_object()) continue;
      AccountDataChanges changes = accountDataChanges(event, presence_);
      if (changes.hiddenIds) hiddenIds_ = std::move(*changes.hiddenIds);
      if (changes.presence) {
        presence_ = *changes.presence;
        presenceFlag = true;
      }
      if (changes.communities) communities_.set(std::move(*changes.communities));
      if (changes.groupOrder) {
        groupOrder_ = std::move(*changes.groupOrder);
        orderFlag = true;
      }
      if (changes.dmOrder) {
        dmOrder_ = std::move(*changes.dmOrder);
        orderFlag = true;
      }
      if (changes.onboarding) onboarding_.set(std::move(*changes.onboarding));
      if (changes.communityInboxUnread) communityInboxUnread_.set(*changes.communityInboxUnread);
      if (!changes.stored) continue;
      co_await keepSetting(changes.stored->first, changes.stored->second);
      if (!stillCurrent()) co_return false;
    }
  }

  // 2. Presence.
  static const Json kNoEvents;
  const Json* presencePart = field(response, "presence");
  const Json* presenceEvents = presencePart ? field(*presencePart, "events") : nullptr;
  bool presenceChanged = applyPresenceEvents(presenceEvents ? *presenceEvents : kNoEvents);
  if (presenceChanged || presenceFlag) presenceRev_.set(presenceRev_.value() + 1);

  // 3. Rooms.
  Applied applied = applySync(rooms_, response, me, directIds_, hereReachable(), reactionsBeingRemoved_);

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
      if (hiddenIds_.count(roomId)) {
        bool fromOther = false;
        for (const auto& e : *timeline)
          if (eventTypeIs(e, "m.room.message") &&
              optString(e, "sender").value_or("") != me)
            fromOther = true;
        if (fromOther) {
          std::exception_ptr failure = co_await attempt(unhideRoom(roomId));
          if (!stillCurrent()) co_return false;
          if (failure) logE(kTag, "sala reexibida não guardada: " + describeException(failure));
        }
      }
      for (const auto& e : *timeline) {
        if (!eventTypeIs(e, "m.room.member")) continue;
        if (optString(e, "state_key") != std::optional<std::string>(me)) continue;
        const JsonObject* content = optObject(e, "content");
        if (!content) continue;
        if (auto avatar = optString(*content, "avatar_url"); avatar && avatar != avatarUrl_) {
          avatarUrl_ = avatar;
          profileFlag = true;
        }
        if (auto name = optString(*content, "displayname"); name && name != displayname_) {
          displayname_ = name;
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
  if (profileFlag && avatarUrl_) {
    try {
      co_await primeAvatarInFlight(*avatarUrl_);
    } catch (const std::exception& e) {
      logE("media", std::string("foto enviada: ") + e.what());
    }
    if (!stillCurrent()) co_return false;
  }

  // 8. Names and avatars may have moved.
  bool invites = false;
  if (const Json* roomsPart = field(response, "rooms")) invites = optObject(*roomsPart, "invite") != nullptr;
  if (membersFlag || profileFlag || invites) profileRev_.set(profileRev_.value() + 1);

  // 9. Announce.
  if (applied.changed || presenceFlag || profileFlag || orderFlag) notifyListeners();
  for (const auto& id : applied.roomIds) roomChanged_.emit(id);
  co_return true;
}

Task<void> TolvekClient::keepSetting(std::string key, std::string text) {
  const std::string what = key;
  std::exception_ptr failure = co_await attempt(storeSetting(std::move(key), std::move(text)));
  if (failure) logE(kTag, "ajuste " + what + " não guardado: " + describeException(failure));
}

}  // namespace tolvek
