// A real client on a data folder of its own, signing in to a homeserver by URL: how the demo
// server's tests look at the world as the program would.
#pragma once

#include <memory>
#include <string>

#include "base/files.h"
#include "base/task.h"
#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "core/store/secret_store.h"
#include "support/temp_dir.h"

namespace tolvek::testing {

struct DemoClient {
  TempDir data;
  TempDir cache;
  MemorySecretStore secrets;
  std::unique_ptr<TolvekClient> client;

  DemoClient() {
    client = std::make_unique<TolvekClient>(data.path(), cache.path(), secrets);
    runUntilComplete(client->open());
  }
  ~DemoClient() {
    client.reset();
    runUntilComplete(flushFileWrites());
  }
  // Signs in and waits until the first sync has been applied.
  void signIn(const std::string& base, const std::string& user, const std::string& password) {
    runUntilComplete(client->login(base, user, password), 30000);
    runMainLoopUntil([&] { return client->connection() == Connection::online && client->store.nextBatch(); }, 30000);
  }
  // Pages every joined room back to its first event.
  void loadAllHistory() {
    for (const auto& [id, room] : client->rooms()) {
      if (room->membership != Membership::join) continue;
      for (int page = 0; page < 100 && client->room(id)->hasMore; ++page) {
        runUntilComplete(client->loadMore(id), 30000);
      }
    }
  }
  TolvekClient* operator->() { return client.get(); }
};

}  // namespace tolvek::testing
