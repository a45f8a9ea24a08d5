// TolvekClient: the room list and its saved orders, the hidden rooms, and the one-time repairs
// of the room cache that open() starts.
#include "core/api/api.h"
#include "base/app_log.h"
#include "base/text.h"
#include "core/model/room.h"
#include "core/events/room_events.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

namespace {

constexpr std::string_view kRoomListTag = "rooms";

}  // namespace

// ---- reads ----

RoomRefs TolvekClient::roomList() const { return tolvek::roomList(rooms); }
RoomRefs TolvekClient::channelsOf(std::string_view groupId) const { return tolvek::channelsOf(rooms, groupId); }
int64_t TolvekClient::groupActivity(const Room& group) const { return tolvek::groupActivity(rooms, group); }
int64_t TolvekClient::groupUnread(std::string_view groupId) const { return tolvek::groupUnread(rooms, groupId); }
std::optional<std::string> TolvekClient::hubOf(std::string_view roomId) const { return tolvek::hubOf(rooms, roomId); }
std::string TolvekClient::channelName(const Room& room) { return tolvek::channelName(room); }
std::vector<ChannelTarget> TolvekClient::channelTargetsFor(const Room& room) const {
  return tolvek::channelTargetsFor(rooms, room);
}
RoomRefs TolvekClient::orderedGroups() const { return tolvek::orderedGroups(rooms, groupOrder); }
RoomRefs TolvekClient::orderedDirect(const RoomRefs& direct) const { return tolvek::orderedDirect(direct, dmOrder); }

// ---- writes ----

void TolvekClient::putAccountDataLater(std::string_view tag, std::string type, JsonObject content) {
  const SessionTicket ticket = currentSession();
  if (!ticket.current() || !session) return;
  auto put = [](std::shared_ptr<Api> api, std::string tag, std::string userId, std::string type,
                JsonObject body) -> Task<void> {
    try {
      co_await api->setAccountData(userId, type, std::move(body));
    } catch (const std::exception& e) {
      logD(tag, type + ": " + e.what());
    }
  };
  spawn(std::string(tag),
        put(ticket.sharedApi(), std::string(tag), session->userId, std::move(type), std::move(content)));
}

Task<void> TolvekClient::setGroupOrder(std::vector<std::string> ids) {
  auto alive = life_.watch();
  groupOrder = filterGroupOrder(rooms, ids);
  notifyListeners();
  const std::vector<std::string> saved = groupOrder;
  co_await storeSetting("group_order", join(saved, "\n"));
  if (!alive) co_return;
  JsonObject content;
  content["groups"] = jsonStrings(saved);
  putAccountDataLater(kRoomListTag, "zentor.group_order", std::move(content));
}

Task<void> TolvekClient::setDmOrder(std::vector<std::string> ids) {
  auto alive = life_.watch();
  dmOrder = std::move(ids);
  notifyListeners();
  const std::vector<std::string> saved = dmOrder;
  co_await storeSetting("dm_order", join(saved, "\n"));
  if (!alive) co_return;
  JsonObject content;
  content["rooms"] = jsonStrings(saved);
  putAccountDataLater(kRoomListTag, "zentor.dm_order", std::move(content));
}

Task<void> TolvekClient::hideRoom(std::string roomId) {
  hiddenIds.insert(std::move(roomId));
  co_await saveHidden();
}

// ---- one-time repairs ----

std::vector<const Room*> TolvekClient::stillHeld(const RoomRefs& list) const {
  std::vector<const Room*> out;
  for (const auto& r : list)
    if (room(r->id) == r) out.push_back(r.get());
  return out;
}

// Rooms cached before their kind and parent were kept learn them from the server's room state,
// once per installation. Any failure ends the pass without a trace, so the next start runs it
// again for every room.
Task<void> TolvekClient::refreshRoomKinds() {
  if (store.getString("room_kinds_v1") == "1") co_return;
  const SessionTicket ticket = currentSession();
  if (!ticket.current()) co_return;
  auto alive = life_.watch();
  RoomRefs candidates = roomKindCandidates(rooms);
  RoomRefs changed;
  try {
    for (const auto& r : candidates) {
      Json answer = co_await ticket.api().get(Api::roomStatePath(r->id));
      if (!ticket.current()) co_return;
      if (!answer.is_array() || room(r->id) != r) continue;
      for (const Json& e : answer.as_array()) {
        if (!e.is_object()) continue;
        auto type = optString(e, "type");
        if (type != "m.room.create" && type != "m.space.parent" && type != "zentor.channels") continue;
        messageFromEvent(*r, e, true, GroupLookup{&rooms, nullptr});
      }
      changed.push_back(r);
    }
    if (std::vector<const Room*> records = stillHeld(changed); !records.empty()) {
      co_await store.save(std::move(records), {}, std::nullopt);
      if (!alive) co_return;
      notifyListeners();
    }
    co_await storeSetting("room_kinds_v1", "1");
  } catch (const std::exception& e) {
    logD(kRoomListTag, std::string("room kinds: ") + e.what());
  }
}

// Rooms that lost their has-more flag get it back at once; saving them and the marker follows
// in the background.
void TolvekClient::reopenHistory() {
  if (store.getString("history_reopen_v1") == "1") return;
  RoomRefs reopened = tolvek::reopenHistory(rooms);
  auto finish = [](TolvekClient* self, LifeGuard::Watch alive, RoomRefs rooms) -> Task<void> {
    if (!rooms.empty()) {
      std::vector<const Room*> changed;
      for (const auto& r : rooms) changed.push_back(r.get());
      co_await self->store.save(changed, {}, std::nullopt);
      if (!alive) co_return;
    }
    co_await self->storeSetting("history_reopen_v1", "1");
  };
  spawn(std::string(kRoomListTag), finish(this, life_.watch(), std::move(reopened)));
}

}  // namespace tolvek
