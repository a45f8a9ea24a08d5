// Store: the client's state on disk. meta.json holds the stored session (without its token),
// the sync token and every setting kept under a fixed key; rooms/ holds one cache record per
// room. Reads come from memory; every change is written through at once with a crash-safe
// replace, one write at a time per file, in the order asked.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/life_guard.h"
#include "base/task.h"
#include "core/model/session.h"

namespace tolvek {

class Room;
class SecretStore;

inline constexpr std::string_view kStoreSchema = "tolvek-cache-v1";

class Store {
 public:
  // secrets must outlive the store.
  Store(std::filesystem::path dir, SecretStore& secrets);

  const std::filesystem::path& dir() const { return dir_; }
  // meta.json held a session when the store was opened (false again after sign-out).
  bool hadSession() const { return hadSession_; }
  // True when the signed-in session could not be put into the secret store: it lasts for this
  // run only and the next start asks to sign in again.
  bool sessionOnlyForThisRun() const { return sessionOnlyForThisRun_; }

  // Prepares the folders, loads meta.json (an unreadable or foreign one empties the store) and
  // fetches the session's token. Throws when the store cannot be set up.
  Task<void> open();

  // The stored session with its token, or none (signed out, or no token to go with it).
  std::optional<Session> session() const;
  // Stores the session (its token in the secret store), or with none signs out: the secret is
  // deleted, the room files are removed and every key but the schema is dropped.
  Task<void> setSession(std::optional<Session> session);
  std::optional<std::string> nextBatch() const { return getString("next_batch"); }

  // Every readable room file; unreadable ones are skipped and left on disk.
  Task<std::vector<Room>> rooms();
  // Writes the files of the changed rooms, then deletes those of the removed ids (through the
  // same per-file queue, so a queued write cannot bring a left room back), then stores the
  // sync token. The room records are taken when the call is made. Never throws for a file that
  // cannot be written or deleted: the failure is logged, and until every such room has been
  // saved again no sync token is stored, so the next start fetches all rooms afresh.
  Task<void> save(std::vector<const Room*> changed, std::vector<std::string> removed,
                  std::optional<std::string> nextBatch);

  std::optional<std::string> getString(std::string_view key) const;
  Task<void> setString(std::string key, std::string text);
  Task<void> remove(std::string key);
  // Deletes rooms/ with its content and creates it again, and deletes the legacy media/ folder.
  Task<void> clear();

  // rooms/<base64url of the room id>.json, or for an id too long for that,
  // rooms/sha256_<hex digest of the id>.json.
  std::filesystem::path roomFile(std::string_view roomId) const;
  static std::string roomFileName(std::string_view roomId);

 private:
  Task<void> writeMeta();
  static Task<void> atomicWrite(std::filesystem::path file, std::string text);
  Task<void> storeToken(const Session& session);

  std::filesystem::path dir_;
  SecretStore& secrets_;
  JsonObject data_;
  bool hadSession_ = false;
  std::string token_;
  bool sessionOnlyForThisRun_ = false;
  // Rooms whose file could not be written (or, once left, deleted) in this run.
  std::set<std::string> roomsBehind_;
  // Work still in flight when the store goes away checks this after each wait and stops.
  LifeGuard life_;
};

}  // namespace tolvek
