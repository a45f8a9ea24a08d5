// Named entry points into the client's own state, for tests that set up what a running client
// would have learnt from its server or from an earlier run. Everything else a test does goes
// through the client's public interface.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/client/tolvek_client.h"
#include "core/model/room.h"

namespace tolvek::testing {

struct ClientTestAccess {
  // A room in the client's map that the server never sent.
  static void putRoom(TolvekClient& client, std::shared_ptr<Room> room) {
    std::string id = room->id;
    client.rooms_.put(std::move(id), std::move(room));
  }
  // The signed-in session as the screens see it, without an Api behind it.
  static void setSession(TolvekClient& client, std::optional<Session> session) {
    client.session_ = std::move(session);
  }
  static void setOwnAvatar(TolvekClient& client, std::optional<std::string> url) {
    client.avatarUrl_ = std::move(url);
  }
  static void setConnection(TolvekClient& client, Connection connection) { client.connection_ = connection; }
  // State of an account that should never reach the next one, put back as if it had leaked.
  static void leakAccountState(TolvekClient& client, const std::string& hiddenRoom) {
    client.hiddenIds_.insert(hiddenRoom);
    client.isDeveloper_.set(true);
  }
};

}  // namespace tolvek::testing
