// Alice signed in on the fake homeserver, in a group room "Lobby" with Bob, with virtual time:
// the fixture of the room operation tests.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "client_harness.h"
#include "core/api/api.h"
#include "base/files.h"

namespace tolvek::testing {

struct RoomsFixture {
  ScopedVirtualClock clock;
  ClientHarness h;
  std::string alice, bob, lobby;
  TolvekClient* client = nullptr;
  std::vector<std::string> changed;  // room ids announced on roomChanged
  std::vector<std::string> notices;
  int notified = 0;  // calls of the client's listeners
  Subscription changedSub, noticeSub, notifySub;

  // prepare runs on the server's state before Alice signs in.
  explicit RoomsFixture(const std::function<void(RoomsFixture&)>& prepare = {}) {
    h.signInAliceWithBobInLobby([&](const ClientHarness::Cast& cast) {
      alice = cast.alice, bob = cast.bob, lobby = cast.lobby;
      if (prepare) prepare(*this);
    });
    client = h.client.get();
    listenToClient();
  }

  void listenToClient() {
    changedSub = client->roomChanged.listen([this](const std::string& id) { changed.push_back(id); });
    noticeSub = client->notices.listen([this](const std::string& n) { notices.push_back(n); });
    notifySub = client->listen([this] { ++notified; });
  }

  // Waits until the client has applied everything the server holds.
  void caughtUp() {
    pumpUntil([&] { return client->store.nextBatch() == "s" + std::to_string(h.hs.streamPosition()); });
    // The response is announced after its room files and token are written.
    runUntilComplete(flushFileWrites());
    settle(5);
  }

  Room& room(const std::string& id) { return *client->room(id); }
  Room& lobbyRoom() { return room(lobby); }

  Message* message(const std::string& roomId, const std::string& eventId) {
    for (auto& m : room(roomId).timeline)
      if (m.eventId == eventId) return &m;
    return nullptr;
  }
  // Waits until the sync has brought the event into the room's timeline.
  Message& waitFor(const std::string& roomId, const std::string& eventId) {
    pumpUntil([&] { return client->room(roomId) && message(roomId, eventId) != nullptr; });
    Message* m = message(roomId, eventId);
    if (!m) throw std::runtime_error("event never arrived: " + eventId);
    return *m;
  }
  // Waits until the room is in the client's map with membership join.
  Room& waitJoined(const std::string& roomId) {
    pumpUntil([&] {
      auto r = client->room(roomId);
      return r && r->membership == Membership::join;
    });
    return room(roomId);
  }

  std::vector<fake::RecordedRequest> requests(const std::string& method, const std::string& pathPart) const {
    std::vector<fake::RecordedRequest> out;
    for (const auto& r : h.hs.requests())
      if (r.method == method && r.path.find(pathPart) != std::string::npos) out.push_back(r);
    return out;
  }
  size_t count(const std::string& method, const std::string& pathPart) const {
    return requests(method, pathPart).size();
  }
};

}  // namespace tolvek::testing
