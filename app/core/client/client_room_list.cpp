// TolvekClient: the room list and its saved orders, the hidden rooms, and the one-time repairs
// of the room cache that open() starts.
#include <algorithm>

#include "core/api/api.h"
#include "base/app_log.h"
#include "base/text.h"
#include "core/model/room.h"
#include "core/events/room_events.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

namespace {

constexpr std::string_view kTag = "rooms";

}  // namespace

// ---- reads ----

RoomRefs TolvekClient::roomList() const { return tolvek::roomList(rooms_); }
RoomRefs TolvekClient::channelsOf(std::string_view groupId) const { return tolvek::channelsOf(rooms_, groupId); }
int64_t TolvekClient::groupActivity(const Room& group) const { return tolvek::groupActivity(rooms_, group); }
int64_t TolvekClient::groupUnread(std::string_view groupId) const { return tolvek::groupUnread(rooms_, groupId); }
std::optional<std::string> TolvekClient::hubOf(std::string_view roomId) const { return tolvek::hubOf(rooms_, roomId); }
std::string TolvekClient::channelName(const Room& room) { return tolvek::channelName(room); }
std::vector<ChannelTarget> TolvekClient::channelTargetsFor(const Room& room) const {
  return tolvek::channelTargetsFor(rooms_, room);
}
RoomRefs TolvekClient::orderedGroups() const { return tolvek::orderedGroups(rooms_, groupOrder_); }
RoomRefs TolvekClient::orderedDirect(const RoomRefs& direct) const { return tolvek::orderedDirect(direct, dmOrder_); }

// ---- writes ----

Task<void> TolvekClient::setGroupOrder(std::vector<std::string> ids) {
  groupOrder_ = filterGroupOrder(rooms_, ids);
  notifyListeners();
  co_await saveOrder("group_order", "zentor.group_order", "groups", groupOrder_);
}

Task<void> TolvekClient::setDmOrder(std::vector<std::string> ids) {
  dmOrder_ = std::move(ids);
  notifyListeners();
  co_await saveOrder("dm_order", "zentor.dm_order", "rooms", dmOrder_);
}

Task<void> TolvekClient::saveOrder(std::string key, std::string type, std::string field, std::vector<std::string> ids) {
  auto alive = life_.watch();
  co_await storeSetting(std::move(key), join(ids, "\n"));
  if (!alive) co_return;
  JsonObject content;
  content[field] = jsonStrings(ids);
  putAccountDataLater(kTag, std::move(type), std::move(content));
}

Task<void> TolvekClient::hideRoom(std::string roomId) {
  hiddenIds_.insert(std::move(roomId));
  co_await saveHidden();
}

// ---- hidden rooms and the saved group order ----

Task<void> TolvekClient::unhideRoom(std::string roomId) {
  if (hiddenIds_.erase(roomId) == 0) co_return;
  co_await saveHidden();
}

Task<void> TolvekClient::saveHidden() {
  auto alive = life_.watch();
  // The list belongs to the account signed in now; if another one took over while the write
  // ran, it must not be sent on that account's behalf.
  const SessionTicket ticket = currentSession();
  std::vector<std::string> ids(hiddenIds_.begin(), hiddenIds_.end());
  co_await storeSetting("hidden_rooms", join(ids, "\n"));
  if (!alive) co_return;
  notifyListeners();
  if (!ticket.current()) co_return;
  JsonObject content;
  content["rooms"] = jsonStrings(ids);
  putAccountDataLater(kTag, "zentor.hidden_rooms", std::move(content));
}

// Groups the user joined that the saved order lacks go to its end, most active first.
Task<bool> TolvekClient::seedGroupOrder() {
  auto seeded = seededGroupOrder(rooms_, groupOrder_);
  if (!seeded) co_return false;
  groupOrder_ = std::move(*seeded);
  co_await keepSetting("group_order", join(groupOrder_, "\n"));
  co_return true;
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
  RoomRefs candidates = roomKindCandidates(rooms_);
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
        messageFromEvent(*r, e, true, GroupLookup{&rooms_, nullptr});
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
    logD(kTag, std::string("room kinds: ") + e.what());
  }
}

// Rooms that lost their has-more flag get it back at once; saving them and the marker follows
// in the background.
void TolvekClient::reopenHistory() {
  if (store.getString("history_reopen_v1") == "1") return;
  RoomRefs reopened = tolvek::reopenHistory(rooms_);
  // The store takes the records when save() is called, before the first wait.
  auto finish = [](TolvekClient* self, LifeGuard::Watch alive, std::vector<const Room*> records) -> Task<void> {
    if (!records.empty()) {
      co_await self->store.save(std::move(records), {}, std::nullopt);
      if (!alive) co_return;
    }
    co_await self->storeSetting("history_reopen_v1", "1");
  };
  spawn(std::string(kTag), finish(this, life_.watch(), stillHeld(reopened)));
}

}  // namespace tolvek
