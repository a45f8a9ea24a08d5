#include "core/store/store.h"

#include "base/app_log.h"
#include "base/files.h"
#include "base/text.h"
#include "core/model/room.h"
#include "core/store/secret_store.h"

namespace tolvek {

namespace {
constexpr std::string_view kStoreTag = "store";
// The longest file name the file systems we run on take, and what a replace adds to it while the
// new content is written (".tmp-XXXXXX").
constexpr size_t kMaxFileNameBytes = 255;
constexpr size_t kTempSuffixBytes = 11;

// What a worker hands back from the rooms folder: the text of each readable file.
struct StoreRoomFiles {
  std::vector<std::string> texts;
};

// Leftovers of writes that a crash interrupted ("<name>.tmp-XXXXXX"); the finished files
// beside them are whole.
void storeRemoveStaleTemps(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find(".tmp-") != std::string::npos && it->is_regular_file(ec)) fs::remove(it->path(), ec);
  }
}
}  // namespace

Store::Store(fs::path dir, SecretStore& secrets) : dir_(std::move(dir)), secrets_(secrets) {}

std::string Store::roomFileName(std::string_view roomId) {
  std::string name = base64UrlEncode(roomId) + ".json";
  if (name.size() + kTempSuffixBytes <= kMaxFileNameBytes) return name;
  // A room id of 178 bytes or more (ids may have 255) makes a name the file system refuses once
  // the temporary suffix is added: such rooms get a fixed-length name derived from the id. Its
  // length (71 before ".json") is no multiple of four, so it never equals a padded base64 name.
  return "sha256_" + sha256Hex(roomId) + ".json";
}

fs::path Store::roomFile(std::string_view roomId) const { return dir_ / "rooms" / roomFileName(roomId); }

Task<void> Store::atomicWrite(fs::path file, std::string text) {
  Task<void> write = writeFileAtomic(std::move(file), std::move(text));
  co_await write;
}

Task<void> Store::writeMeta() {
  // The record of a session whose token could not be kept stays out of the file: the next
  // start is signed out instead of holding a session without a token.
  std::string text;
  if (sessionOnlyForThisRun_ && data_.contains("session")) {
    JsonObject copy = data_;
    copy.stable_erase("session");
    text = toJson(copy);
  } else {
    text = toJson(data_);
  }
  Task<void> write = atomicWrite(dir_ / "meta.json", std::move(text));
  co_await write;
}

Task<void> Store::open() {
  auto alive = life_.watch();
  const fs::path dir = dir_;
  std::optional<std::string> metaText;
  std::function<void()> prepare = [dir, &metaText] {
    fs::create_directories(dir / "rooms");
    storeRemoveStaleTemps(dir);
    storeRemoveStaleTemps(dir / "rooms");
    metaText = tryReadFileNow(dir / "meta.json");
  };
  Task<void> prepared = runOnWorker(std::move(prepare));
  co_await prepared;
  if (!alive) co_return;

  data_.clear();
  if (metaText) {
    if (auto parsed = tryParseJson(*metaText); parsed && parsed->is_object()) data_ = std::move(parsed->get_object());
  }
  const Json* schema = data_.if_contains("schema");
  if (!schema || !schema->is_string() || sv(schema->get_string()) != kStoreSchema) {
    co_await clear();
    if (!alive) co_return;
    data_.clear();
    data_["schema"] = kStoreSchema;
    co_await writeMeta();
    if (!alive) co_return;
  }

  const Json* record = data_.if_contains("session");
  hadSession_ = record && !record->is_null();
  if (!hadSession_) co_return;

  std::optional<Session> stored;
  try {
    stored = Session::fromJson(*record);
  } catch (const FormatError&) {
    logE(kStoreTag, "sessão guardada incompleta; entrar de novo");
    co_return;
  }
  if (auto legacy = optString(*record, "t")) {
    // Earlier versions kept the token in this file: move it to the secret store and rewrite
    // the file without it, whether or not the secret store takes it.
    record = nullptr;
    data_["session"].get_object().stable_erase("t");
    stored->accessToken = std::move(*legacy);
    co_await storeToken(*stored);
    if (!alive) co_return;
    co_await writeMeta();
    co_return;
  }
  try {
    Task<std::optional<std::string>> lookup = secrets_.load(dir_.string(), stored->userId);
    auto token = co_await lookup;
    if (!alive) co_return;
    if (token && !token->empty()) {
      token_ = std::move(*token);
    } else {
      logI(kStoreTag, "sessão guardada sem token no cofre de senhas; entrar de novo");
    }
  } catch (const std::exception& e) {
    logE(kStoreTag, std::string("cofre de senhas indisponível, sessão guardada não aberta: ") + e.what());
  }
}

Task<void> Store::storeToken(const Session& session) {
  auto alive = life_.watch();
  token_ = session.accessToken;
  try {
    Task<void> save = secrets_.save(dir_.string(), session.userId, session.accessToken);
    co_await save;
    if (!alive) co_return;
    sessionOnlyForThisRun_ = false;
  } catch (const std::exception& e) {
    if (!alive) co_return;
    // Never fall back to a file: the session lasts for this run only.
    sessionOnlyForThisRun_ = true;
    logE(kStoreTag, std::string("sessão não será lembrada, cofre de senhas indisponível: ") + e.what());
  }
}

std::optional<Session> Store::session() const {
  const Json* record = data_.if_contains("session");
  if (!record || record->is_null() || token_.empty()) return std::nullopt;
  try {
    Session s = Session::fromJson(*record);
    s.accessToken = token_;
    return s;
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

Task<void> Store::setSession(std::optional<Session> session) {
  auto alive = life_.watch();
  if (session) {
    co_await storeToken(*session);
    if (!alive) co_return;
    data_["session"] = session->toJson();
    co_await writeMeta();
    co_return;
  }
  hadSession_ = false;
  if (const Json* record = data_.if_contains("session")) {
    if (auto userId = optString(*record, "u")) {
      try {
        Task<void> forget = secrets_.remove(dir_.string(), *userId);
        co_await forget;
      } catch (const std::exception& e) {
        if (!alive) co_return;
        logE(kStoreTag, std::string("não foi possível apagar a sessão do cofre de senhas: ") + e.what());
      }
    }
  }
  if (!alive) co_return;
  token_.clear();
  sessionOnlyForThisRun_ = false;
  co_await clear();
  if (!alive) co_return;
  data_.clear();
  data_["schema"] = kStoreSchema;
  co_await writeMeta();
}

Task<std::vector<Room>> Store::rooms() {
  const fs::path folder = dir_ / "rooms";
  auto files = std::make_shared<StoreRoomFiles>();
  std::function<void()> readAll = [folder, files] {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code typeEc;
      if (!it->is_regular_file(typeEc) || !endsWith(it->path().filename().string(), ".json")) continue;
      if (auto text = tryReadFileNow(it->path())) files->texts.push_back(std::move(*text));
    }
  };
  Task<void> read = runOnWorker(std::move(readAll));
  co_await read;
  // Rooms are built here, on the UI thread: reading members teaches People their names.
  std::vector<Room> out;
  out.reserve(files->texts.size());
  for (const auto& text : files->texts) {
    try {
      out.push_back(Room::fromCacheText(text));
    } catch (const FormatError&) {
      // A damaged file is skipped and left in place; the next save of that room replaces it.
    }
  }
  co_return out;
}

Task<void> Store::save(std::vector<const Room*> changed, std::vector<std::string> removed,
                       std::optional<std::string> nextBatch) {
  auto alive = life_.watch();
  // Encode everything now: later changes of the rooms do not alter what this call writes.
  std::vector<fs::path> removedFiles;
  for (const auto& id : removed) removedFiles.push_back(roomFile(id));
  std::vector<std::string> ids;
  std::vector<Task<void>> writes;
  ids.reserve(changed.size());
  writes.reserve(changed.size());
  for (const Room* room : changed) {
    ids.push_back(room->id);
    writes.push_back(atomicWrite(roomFile(room->id), room->toCacheText()));
  }
  // A file that cannot be written costs that room's cache, never the caller's work: the failure
  // is logged and the room counts as behind until a later save of it lands.
  std::vector<std::string> failed;
  for (size_t i = 0; i < writes.size(); ++i) {
    std::exception_ptr failure;
    Task<void>& write = writes[i];
    try {
      co_await write;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
      logE(kStoreTag, "sala não guardada: " + describeException(failure));
      failed.push_back(std::move(ids[i]));
    } else {
      roomsBehind_.erase(ids[i]);
    }
  }
  for (auto& id : failed) roomsBehind_.insert(std::move(id));
  for (size_t i = 0; i < removedFiles.size(); ++i) {
    std::exception_ptr failure;
    try {
      Task<void> drop = removeFileQueued(std::move(removedFiles[i]));
      co_await drop;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
      logE(kStoreTag, "arquivo de sala não apagado: " + describeException(failure));
    } else {
      roomsBehind_.erase(removed[i]);
    }
  }
  if (!nextBatch && roomsBehind_.empty()) co_return;
  // While some room file is behind, no sync token is kept: the next start then syncs from the
  // beginning and gets every room from the server again.
  if (!roomsBehind_.empty()) {
    if (!data_.stable_erase("next_batch")) co_return;
  } else {
    data_["next_batch"] = *nextBatch;
  }
  try {
    co_await writeMeta();
  } catch (const std::exception& e) {
    logE(kStoreTag, std::string("token da sincronização não guardado: ") + e.what());
  }
}

std::optional<std::string> Store::getString(std::string_view key) const {
  const Json* v = data_.if_contains(boost::json::string_view(key.data(), key.size()));
  if (!v) return std::nullopt;
  return asString(*v);
}

Task<void> Store::setString(std::string key, std::string text) {
  data_[key] = text;
  co_await writeMeta();
}

Task<void> Store::remove(std::string key) {
  // Keys keep their order in the file: erase without moving the last key into the gap.
  if (!data_.stable_erase(key)) co_return;
  co_await writeMeta();
}

Task<void> Store::clear() {
  auto alive = life_.watch();
  // Queued room writes land first, so none of them can recreate a file after the folder is gone.
  Task<void> flushed = flushFileWrites();
  co_await flushed;
  const fs::path dir = dir_;
  std::function<void()> wipe = [dir] {
    std::error_code ec;
    fs::remove_all(dir / "rooms", ec);
    if (ec) throw FileError((dir / "rooms").string() + ": " + ec.message());
    fs::create_directories(dir / "rooms");
    fs::remove_all(dir / "media", ec);
    if (ec) throw FileError((dir / "media").string() + ": " + ec.message());
  };
  Task<void> wiped = runOnWorker(std::move(wipe));
  co_await wiped;
  if (alive) roomsBehind_.clear();
}

}  // namespace tolvek
