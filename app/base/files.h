// File helpers. Every replace of a stored file is crash-safe: the bytes go to a temporary file
// beside the target, are flushed to disk, and the temporary is renamed over the target. Writes
// to one path run one at a time in the order they were asked for; the slow part runs on a
// worker thread so the UI thread never waits for the disk.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "base/task.h"

namespace tolvek {

namespace fs = std::filesystem;

// Thrown by the blocking helpers below; what() names the path and the system's reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Blocking forms, for workers and tests.
void writeFileAtomicNow(const fs::path& path, std::string_view bytes);
std::string readFileNow(const fs::path& path);            // throws FileError
std::optional<std::string> tryReadFileNow(const fs::path& path);  // none when missing/unreadable
void appendFileNow(const fs::path& path, std::string_view bytes, bool sync = true);  // throws FileError
// Writes bytes as the whole content of path (created with mode when missing) and flushes them
// to disk; no rename, so the caller decides where the file ends up. Throws FileError.
void writeFileNow(const fs::path& path, std::string_view bytes, mode_t mode = 0644);
// Up to max bytes from the start of a file. Throws FileError.
std::string readFilePrefixNow(const fs::path& path, size_t max);

// Asynchronous, ordered per path: replaces path with bytes (creating missing parent folders).
Task<void> writeFileAtomic(fs::path path, std::string bytes);
// Deletes path through the same per-path queue (so a queued write cannot bring it back).
Task<void> removeFileQueued(fs::path path);
// Reads a whole file on a worker; throws FileError.
Task<std::string> readFile(fs::path path);
// Waits until every queued write and delete has finished.
Task<void> flushFileWrites();
// Number of writes or deletes queued or running (for tests and shutdown).
size_t pendingFileWrites();
// For the end of the process, when nothing will run the main loop again: runs the default main
// context until every queued write and delete has finished, or limit has passed. True when none
// is left.
bool finishFileWritesNow(std::chrono::milliseconds limit);

// True when name is a plain file name: not empty, not "." or "..", no separator or NUL.
bool isSafeFileName(std::string_view name);

}  // namespace tolvek
