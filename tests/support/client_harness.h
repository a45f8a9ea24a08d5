// A fake homeserver on loopback, a data directory and a client on it, not yet signed in: the
// ground of the client tests (SignedInFixture adds the signed-in cast). Network I/O needs real
// main-loop turns; waits of the client go through the virtual clock the test installs.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/files.h"
#include "base/task.h"
#include "core/model/room.h"
#include "core/store/secret_store.h"
#include "core/client/tolvek_client.h"
#include "fake_homeserver.h"
#include "support/temp_dir.h"

namespace tolvek::testing {

// Iterates the main loop until done() (real time limit), without touching virtual time.
inline void pumpUntil(const std::function<bool()>& done, int64_t realTimeoutMs = 10000) {
  runMainLoopUntil(done, realTimeoutMs);
}

// Lets pending network work and file writes settle.
inline void settle(int rounds = 20) {
  for (int i = 0; i < rounds; ++i) {
    drainMainContext();
    g_usleep(2000);
  }
  drainMainContext();
}

struct ClientHarness {
  fake::FakeHomeserver hs;
  TempDir data;
  TempDir cache;
  MemorySecretStore secrets;
  std::unique_ptr<TolvekClient> client;

  TolvekClient& makeClient() {
    client = std::make_unique<TolvekClient>(data.path(), cache.path(), secrets);
    return *client;
  }
  TolvekClient& openClient() {
    makeClient();
    runUntilComplete(client->open());
    return *client;
  }
  // Signs in with a password and waits for the first sync to be applied.
  void signIn(const std::string& user, const std::string& password) {
    runUntilComplete(client->login(hs.baseUrl(), user, password));
    pumpUntil([&] { return client->connection() == Connection::online && client->store.nextBatch(); });
  }
  void closeClient() {
    client.reset();
    runUntilComplete(flushFileWrites());
  }
  ~ClientHarness() {
    client.reset();
    // A write the test left on the worker would finish after the loop stops and hold its chain
    // of waiting tasks (and the store's bytes) forever.
    runUntilComplete(flushFileWrites());
    settle(3);
  }
};

}  // namespace tolvek::testing
