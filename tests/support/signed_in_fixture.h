// Alice signed in on the fake homeserver, in a group room "Lobby" with Bob, with time on a virtual
// clock: the fixture of the client tests, with the lookups they share.
#pragma once

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/notifier.h"
#include "core/api/api.h"
#include "core/api/api_exception.h"
#include "core/media/media_library.h"
#include "support/client_harness.h"

namespace tolvek::testing {

struct SignedInFixture {
  ScopedVirtualClock clock;
  ClientHarness h;
  std::string alice, bob, lobby;
  TolvekClient* client = nullptr;  // the client in h; reopenClient() moves it to the new one

  // What the client announced since the fixture (re)started listening.
  std::vector<std::string> changed;  // room ids announced on roomChanged
  std::vector<std::string> notices;
  int notified = 0;  // calls of the client's listeners

  // prepare runs on the server's state before Alice's client opens and signs in; the fixture is
  // ready once her client holds the lobby.
  explicit SignedInFixture(const std::function<void(SignedInFixture&)>& prepare = {}) {
    alice = h.hs.addAccount("alice", "secret", "Alice");
    bob = h.hs.addAccount("bob", "hunter2", "Bob");
    lobby = h.hs.createRoom(alice, "Lobby");
    h.hs.setMembership(lobby, bob, "join");
    if (prepare) prepare(*this);
    client = &h.openClient();
    h.signIn("alice", "secret");
    pumpUntil([&] { return client->room(lobby) != nullptr; });
    // The media library writes into the test's own folder, never the user's home.
    runUntilComplete(client->store.setString("library_dir", (h.data.path() / "library").string()));
    runUntilComplete(client->library().open());
    listenToClient();
  }

  // Closes the client (its file writes finished) and opens a new one on the same folders, as a
  // restart of the program would; the fixture listens to the new client.
  TolvekClient& reopenClient() {
    h.closeClient();
    client = &h.openClient();
    listenToClient();
    return *client;
  }

  // ---- rooms and messages ----
  Room& room() { return room(lobby); }
  Room& room(const std::string& roomId) {
    auto r = client->room(roomId);
    if (!r) throw std::runtime_error("no such room: " + roomId);
    return *r;
  }
  // A message by event id (in the lobby or the given room), or null.
  Message* message(const std::string& eventId) { return message(lobby, eventId); }
  Message* message(const std::string& roomId, const std::string& eventId) {
    return find(roomId, [&](const Message& m) { return m.eventId == eventId; });
  }
  // The local echo of a send (or its server copy, which keeps the transaction id), or null.
  Message* echo(const std::string& txnId) { return echo(lobby, txnId); }
  Message* echo(const std::string& roomId, const std::string& txnId) {
    return find(roomId, [&](const Message& m) { return m.txnId == txnId; });
  }
  // Waits until the sync has brought the event into the timeline.
  Message& waitFor(const std::string& eventId) { return waitFor(lobby, eventId); }
  Message& waitFor(const std::string& roomId, const std::string& eventId) {
    pumpUntil([&] { return message(roomId, eventId) != nullptr; });
    Message* m = message(roomId, eventId);
    if (!m) throw std::runtime_error("event never arrived: " + eventId);
    return *m;
  }
  // Waits until the room is in the client's map.
  Room& waitRoom(const std::string& roomId) {
    pumpUntil([&] { return client->room(roomId) != nullptr; });
    return room(roomId);
  }
  // Waits until the room is in the client's map with membership join.
  Room& waitJoined(const std::string& roomId) {
    pumpUntil([&] {
      auto r = client->room(roomId);
      return r && r->membership == Membership::join;
    });
    return room(roomId);
  }

  // ---- requests the server received ----
  // By method ("" for any) and a part of the path.
  std::vector<fake::RecordedRequest> requests(const std::string& method, const std::string& pathPart) const {
    std::vector<fake::RecordedRequest> out;
    for (const auto& r : h.hs.requests())
      if ((method.empty() || r.method == method) && r.path.find(pathPart) != std::string::npos) out.push_back(r);
    return out;
  }
  size_t count(const std::string& method, const std::string& pathPart) const {
    return requests(method, pathPart).size();
  }
  // The events sent into a room (the lobby unless named).
  std::vector<fake::RecordedRequest> sends(const std::string& roomId = "") const {
    return requests("PUT", "/rooms/" + (roomId.empty() ? lobby : roomId) + "/send/");
  }

  // ---- driving ----
  // Waits until the client has applied everything the server holds.
  void caughtUp() {
    pumpUntil([&] { return client->store.nextBatch() == "s" + std::to_string(h.hs.streamPosition()); });
    // The response is announced after its room files and token are written.
    runUntilComplete(flushFileWrites());
    settle(5);
  }
  // Stops applying sync responses, so that notifications and room changes come only from the
  // operation under test.
  void quiet() {
    client->stopSync();
    settle();
  }
  // Runs a task to its end. When the earliest timer is one of the delivery back-off waits, time
  // jumps to it; other timers (a request's connect watch, the sync poll's deadline) are left alone.
  template <typename T>
  T drive(Task<T>& task) {
    static const std::set<int64_t> kWaits = {800, 1600, 3200, 6400, 12800};
    for (int guard = 0; guard < 200 && !task.done(); ++guard) {
      pumpUntil([&] {
        if (task.done()) return true;
        auto due = clock->nextDue();
        return due && kWaits.count(*due - clock->nowMs()) > 0;
      }, 30000);
      if (task.done()) break;
      clock->advance(*clock->nextDue() - clock->nowMs());
    }
    return runUntilComplete(task, 30000);
  }
  // The ApiException a task ends with (a default one with status -1 when it ends without).
  template <typename T>
  ApiException failureOf(Task<T>& task) {
    try {
      drive(task);
    } catch (const ApiException& e) {
      return e;
    }
    return ApiException(-1, "NONE", "no failure");
  }

  void listenToClient() {
    changedSub = client->roomChanged().listen([this](const std::string& id) { changed.push_back(id); });
    noticeSub = client->notices().listen([this](const std::string& n) { notices.push_back(n); });
    notifySub = client->listen([this] { ++notified; });
  }

 private:
  // The first message of a room's timeline that matches, or null (also when the room is unknown).
  Message* find(const std::string& roomId, const std::function<bool(const Message&)>& match) {
    auto r = client->room(roomId);
    if (r)
      for (auto& m : r->timeline)
        if (match(m)) return &m;
    return nullptr;
  }

  Subscription changedSub, noticeSub, notifySub;
};

}  // namespace tolvek::testing
