// Alice signed in on the fake homeserver, in a group room with Bob, with time on a virtual clock.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "client_harness.h"
#include "core/api/api.h"
#include "core/api/api_exception.h"
#include "base/text.h"
#include "core/media/media_library.h"

namespace tolvek::testing {

struct SignedIn {
  ScopedVirtualClock clock;
  ClientHarness h;
  std::string alice, bob, lobby;
  TolvekClient* client = nullptr;

  SignedIn() {
    auto cast = h.signInAliceWithBobInLobby();
    alice = cast.alice, bob = cast.bob, lobby = cast.lobby;
    client = h.client.get();
    // The media library writes into the test's own folder, never the user's home.
    runUntilComplete(client->store.setString("library_dir", (h.data.path() / "library").string()));
    runUntilComplete(client->library().open());
  }
  Room& room() { return *client->room(lobby); }
  // Stops applying sync responses, so that notifications and room changes come only from the
  // operation under test.
  void quiet() {
    client->syncGeneration++;
    settle();
  }

  std::vector<fake::RecordedRequest> to(const std::string& pathPart, const std::string& method = "") const {
    std::vector<fake::RecordedRequest> out;
    for (const auto& r : h.hs.requests())
      if (r.path.find(pathPart) != std::string::npos && (method.empty() || r.method == method)) out.push_back(r);
    return out;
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
};

}  // namespace tolvek::testing
