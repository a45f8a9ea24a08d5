// TolvekClient: room and group changes on the server: creating a group and waiting for it,
// joining, leaving, kicking, names, topics, pictures, custom emotes, voice limits and the public
// room directory.
#include "core/api/api.h"
#include "base/app_log.h"
#include "base/clock.h"
#include "core/model/room.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

namespace {

// Changes rooms and groups on the server and brings the local Room objects into line. Names and
// topics are just sent as room state, while pictures and emotes are shown first and rolled back if
// the request fails; a voice limit is stored locally after the server has taken it. Code that
// touches the client after a wait first checks a life watch or a session ticket, because the
// client or the session may have gone meanwhile. Local changes are announced through
// notifyListeners.
constexpr int64_t kRoomOpsWaitMs = 15000;

bool roomOpsJoined(const TolvekClient& client, const std::string& roomId) {
  auto r = client.room(roomId);
  return r && r->membership == Membership::join;
}

}  // namespace

// The new room is not entered in rooms_ here: the caller gets its id and can pass it to
// waitForRoom before using the Room.
Task<std::string> TolvekClient::createGroup(std::string name, std::vector<std::string> invite) {
  JsonObject body;
  body["preset"] = "private_chat";
  body["name"] = name;
  body["invite"] = jsonStrings(invite);
  co_return co_await api().createRoom(std::move(body));
}

Task<bool> TolvekClient::waitForRoom(std::string roomId) {
  if (roomOpsJoined(*this, roomId)) co_return true;
  // The listener and the timer each capture this result, so whichever fires first ends the wait:
  // true once the room is joined, false after 15000 ms. The subscription and the timer are locals
  // and last until the coroutine ends.
  Completion<bool> result;
  Subscription sub = listen([this, roomId, result] {
    if (roomOpsJoined(*this, roomId)) result.setValue(true);
  });
  Timer timer;
  timer.start(kRoomOpsWaitMs, [result] { result.setValue(false); });
  const bool joined = co_await result;
  co_return joined;
}

Task<void> TolvekClient::joinRoom(std::string roomIdOrAlias) { co_await api().join(std::move(roomIdOrAlias)); }

// Leaves a room (or refuses an invitation, or ends a friendship). A group takes its joined
// channels along locally; only the group itself is left on the server.
Task<void> TolvekClient::leave(std::string roomId) {
  // The ticket ties the whole call to the session that started it, so leave and forget go to the
  // same account even if another one signs in during a wait.
  const SessionTicket ticket = requireSession();
  try {
    co_await ticket.api().leave(roomId);
  } catch (const ApiException& e) {
    // With 403 or 404 the local copy is still removed, so a room the server no longer lets the
    // user leave does not stay in the list. Other errors are rethrown before anything local has
    // changed.
    if (e.status != 403 && e.status != 404) throw;
  }
  if (!ticket.current()) co_return;
  // Forgetting is an extra: if it fails, the room has still been left and the local removal goes
  // on.
  try {
    co_await ticket.api().forget(roomId);
  } catch (const std::exception& e) {
    logD("rooms", std::string("forget: ") + e.what());
  }
  // The rooms of another session are not this call's to remove.
  if (!ticket.current()) co_return;
  // The ids are gathered before rooms_ is touched, and the same list serves memory and store. A
  // group G with channels A and B gives G, A, B.
  std::vector<std::string> gone{roomId};
  for (const auto& c : channelsOf(roomId)) gone.push_back(c->id);
  for (const auto& id : gone) rooms_.erase(id);
  co_await store.save({}, gone, std::nullopt);
  if (!ticket.current()) co_return;
  notifyListeners();
}

Task<void> TolvekClient::kick(std::string roomId, std::string userId) {
  co_await api().kick(std::move(roomId), std::move(userId));
}

// The local Room is not changed here, so a failed request leaves nothing to undo.
Task<void> TolvekClient::setTopic(std::string roomId, std::string topic) {
  JsonObject content;
  content["topic"] = topic;
  co_await api().sendState(std::move(roomId), "m.room.topic", "", std::move(content));
}

Task<void> TolvekClient::renameRoom(std::string roomId, std::string name) {
  JsonObject content;
  content["name"] = name;
  co_await api().sendState(std::move(roomId), "m.room.name", "", std::move(content));
}

void TolvekClient::setRoomAvatarLocally(Room& room, std::optional<std::string> url) {
  room.avatar = std::move(url);
  roomChanged_.emit(room.id);
  notifyListeners();
}

void TolvekClient::setGroupStructureLocally(const std::string& groupId, std::optional<GroupStructure> tree) {
  auto r = room(groupId);
  if (!r) return;
  r->structure = std::move(tree);
  roomChanged_.emit(r->id);
  notifyListeners();
}

// Without bytes the picture is removed: url stays empty, and so does the content sent to the
// server.
Task<void> TolvekClient::setRoomAvatar(std::string roomId, std::optional<std::string> bytes) {
  auto r = room(roomId);
  if (!r) co_return;
  auto alive = life_.watch();
  std::optional<std::string> url;
  if (bytes) {
    url = co_await api().upload("avatar.png", "image/png", *bytes);
    if (!alive) co_return;
    // Must follow the upload, which still reads the bytes that are moved away here, and precede
    // the local change, so that the media is primed before listeners see the new URL.
    co_await primeAvatarMedia(*url, std::move(*bytes));
    if (!alive) co_return;
  }
  // Read after the upload, so a rollback restores the picture shown just before the change and not
  // one replaced during the upload.
  const std::optional<std::string> previous = r->avatar;
  setRoomAvatarLocally(*r, url);
  JsonObject content;
  if (url) content["url"] = *url;
  std::exception_ptr failure;
  try {
    co_await api().sendState(roomId, "m.room.avatar", "", std::move(content));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // Roll back only while our own picture is still set. If A was replaced by B here and C arrived
  // during the request, C stays.
  if (alive && r->avatar == url) setRoomAvatarLocally(*r, previous);
  std::rethrow_exception(failure);
}

Task<void> TolvekClient::setRoomEmotes(std::shared_ptr<Room> r, EmotePack pack) {
  auto alive = life_.watch();
  const std::optional<EmotePack> previous = r->emotes;
  // Copied, not moved: pack is needed again for the state event and for the comparison after a
  // failure.
  r->emotes = pack;
  roomChanged_.emit(r->id);
  notifyListeners();
  std::exception_ptr failure;
  try {
    // Building the state inside the try means that an error here also undoes the local change.
    Json state = pack.toState(r->displayName(myUserId()));
    co_await api().sendState(r->id, "im.ponies.room_emotes", "", state.as_object());
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (alive) {
    if (r->emotes == pack) r->emotes = previous;
    roomChanged_.emit(r->id);
    notifyListeners();
  }
  std::rethrow_exception(failure);
}

Task<void> TolvekClient::addRoomEmote(std::string roomId, std::string shortcode, std::string bytes,
                                      std::string fileName, std::string contentType) {
  auto r = room(roomId);
  if (!r) co_return;
  auto alive = life_.watch();
  std::string url = co_await api().upload(std::move(fileName), std::move(contentType), std::move(bytes));
  if (!alive) co_return;
  // The pack is read after the upload because setRoomEmotes sends it whole; a copy taken earlier
  // would drop emotes added in the meantime.
  EmotePack pack = r->emotes.value_or(EmotePack::empty()).with(shortcode, url);
  co_await setRoomEmotes(r, std::move(pack));
}

Task<void> TolvekClient::removeRoomEmote(std::string roomId, std::string shortcode) {
  auto r = room(roomId);
  if (!r) co_return;
  EmotePack pack = r->emotes.value_or(EmotePack::empty()).without(shortcode);
  co_await setRoomEmotes(r, std::move(pack));
}

// Here the server comes first, so a failed request leaves the old limit in place. No limit is sent
// as an empty content.
Task<void> TolvekClient::setVoiceLimit(std::string roomId, std::optional<int64_t> limit) {
  auto alive = life_.watch();
  JsonObject content;
  if (limit) content["limit"] = *limit;
  co_await api().sendState(roomId, "zentor.voice", "", std::move(content));
  if (!alive) co_return;
  // Looked up after the wait, since the room may have been removed while the request ran.
  if (auto r = room(roomId)) r->voiceLimit = limit;
  notifyListeners();
}

Task<PublicRoomsPage> TolvekClient::publicRooms(std::optional<std::string> term, std::optional<std::string> since) {
  co_return co_await api().publicRooms(std::move(term), std::move(since));
}

}  // namespace tolvek
