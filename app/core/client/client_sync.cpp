// TolvekClient: the sync loop and the application of one sync response (account data,
// presence, rooms, the user's own profile, the group order), saved and announced.
#include <algorithm>

#include "core/api/api.h"
#include "base/fast_json.h"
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

// The events of "<section>.events" (none when that is not a list).
template <typename View>
auto eventsOf(View holder, std::string_view section) {
  return holder.field(section).optArray("events").items();
}

template <typename View>
bool hasEventOfType(View holder, std::string_view section, std::string_view type) {
  for (const View e : eventsOf(holder, section))
    if (e.typeIs(type)) return true;
  return false;
}

// What step 4 of apply reads from a joined room, taken out of the response before any wait.
struct JoinedRoomNews {
  std::string roomId;
  bool otherSpoke = false;  // a message from someone else in its timeline
  // My member events' content fields, in timeline order.
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> myAvatarAndName;
};

template <typename View>
std::vector<JoinedRoomNews> joinedRoomNews(View response, const std::string& me, bool& membersChanged) {
  std::vector<JoinedRoomNews> news;
  for (const auto [key, roomJson] : response.field("rooms").optObject("join").entries()) {
    JoinedRoomNews n;
    n.roomId = std::string(key);
    if (hasEventOfType(roomJson, "state", "m.room.member")) membersChanged = true;
    const View timeline = roomJson.field("timeline").optArray("events");
    if (!timeline) continue;
    if (hasEventOfType(roomJson, "timeline", "m.room.member")) membersChanged = true;
    for (const View e : timeline.items()) {
      if (e.typeIs("m.room.message") && e.optStringView("sender").value_or("") != me) n.otherSpoke = true;
      if (!e.typeIs("m.room.member") || e.optStringView("state_key") != me) continue;
      const View content = e.optObject("content");
      if (!content) continue;
      n.myAvatarAndName.emplace_back(content.optString("avatar_url"), content.optString("displayname"));
    }
    news.push_back(std::move(n));
  }
  return news;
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
      FastJsonDocument answer = co_await ticket.api().syncDocument(since, since ? kSyncTimeoutMs : 0, fullPresence);
      if (!ticket.current() || syncGeneration_ != generation) co_return;
      fullPresence = false;
      delay = kSyncBackoffStartMs;
      if (connection_ != Connection::online) {
        connection_ = Connection::online;
        notifyListeners();
      }
      std::optional<std::string> next = answer.visit([](auto root) { return root.optString("next_batch"); });
      if (!co_await apply(std::move(answer), next, generation, ticket)) co_return;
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

Task<bool> TolvekClient::apply(FastJsonDocument response, std::optional<std::string> nextBatch, int64_t generation,
                               SessionTicket ticket) {
  // A sign-out, another sign-in or a newer loop may run at any wait below; from then on nothing
  // of this response may reach the client or its store.
  auto stillCurrent = [&] { return ticket.current() && syncGeneration_ == generation; };
  const std::string me = myUserId();

  // 1. Global account data.
  bool presenceFlag = false;
  bool orderFlag = false;
  // Its events are copied out (they are few and small): the loop waits between them.
  std::vector<Json> accountEvents = response.visit([](auto root) {
    std::vector<Json> events;
    for (const auto e : eventsOf(root, "account_data"))
      if (e.isObject()) events.push_back(e.toBoost());
    return events;
  });
  for (const auto& event : accountEvents) {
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

  // 2. Presence.
  const Json presenceEvents =
      response.visit([](auto root) { return root.field("presence").field("events").toBoost(); });
  bool presenceChanged = applyPresenceEvents(presenceEvents);
  if (presenceChanged || presenceFlag) presenceRev_.set(presenceRev_.value() + 1);

  // 3. Rooms.
  Applied applied = applySync(rooms_, response, me, directIds_, hereReachable(), reactionsBeingRemoved_);

  // 4. The user's own profile and member changes.
  bool membersFlag = false;
  bool profileFlag = false;
  const std::vector<JoinedRoomNews> joined =
      response.visit([&](auto root) { return joinedRoomNews(root, me, membersFlag); });
  for (const auto& room : joined) {
    if (hiddenIds_.count(room.roomId) && room.otherSpoke) {
      std::exception_ptr failure = co_await attempt(unhideRoom(room.roomId));
      if (!stillCurrent()) co_return false;
      if (failure) logE(kTag, "sala reexibida não guardada: " + describeException(failure));
    }
    for (const auto& [avatar, name] : room.myAvatarAndName) {
      if (avatar && avatar != avatarUrl_) {
        avatarUrl_ = avatar;
        profileFlag = true;
      }
      if (name && name != displayname_) {
        displayname_ = name;
        profileFlag = true;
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
  const bool invites =
      response.visit([](auto root) { return static_cast<bool>(root.field("rooms").optObject("invite")); });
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
