#include "base/files.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <deque>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <map>
#include <set>
#include <unistd.h>

#include <glib.h>

namespace tolvek {

namespace {
std::string errnoText(const fs::path& p, int err) { return p.string() + ": " + std::strerror(err); }

void writeAll(int fd, std::string_view bytes, const fs::path& p) {
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(errnoText(p, errno));
    }
    off += static_cast<size_t>(n);
  }
}

// Writes all of bytes to fd and flushes them to disk; on failure closes fd and throws FileError.
void writeAndSync(int fd, std::string_view bytes, const fs::path& p) {
  try {
    writeAll(fd, bytes, p);
    if (::fsync(fd) != 0) throw FileError(errnoText(p, errno));
  } catch (...) {
    ::close(fd);
    throw;
  }
}
}  // namespace

void writeFileAtomicNow(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  std::string tmpl = path.string() + ".tmp-XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) throw FileError(errnoText(path, errno));
  try {
    writeAndSync(fd, bytes, path);
  } catch (...) {
    ::unlink(tmpl.c_str());
    throw;
  }
  ::fchmod(fd, 0600);
  ::close(fd);
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    throw FileError(errnoText(path, err));
  }
  // Make the rename itself durable.
  if (path.has_parent_path()) {
    int dfd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
}

std::string readFileNow(const fs::path& path) { return readFilePrefixNow(path, std::numeric_limits<size_t>::max()); }

std::string readFilePrefixNow(const fs::path& path, size_t max) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(errnoText(path, errno));
  std::string out;
  char buf[65536];
  while (out.size() < max) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, max - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw FileError(errnoText(path, err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

void writeFileNow(const fs::path& path, std::string_view bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw FileError(errnoText(path, errno));
  writeAndSync(fd, bytes, path);
  if (::close(fd) != 0) throw FileError(errnoText(path, errno));
}

std::optional<std::string> tryReadFileNow(const fs::path& path) {
  try {
    return readFileNow(path);
  } catch (const FileError&) {
    return std::nullopt;
  }
}

void appendFileNow(const fs::path& path, std::string_view bytes, bool sync) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw FileError(errnoText(path, errno));
  try {
    writeAll(fd, bytes, path);
    if (sync && ::fdatasync(fd) != 0) throw FileError(errnoText(path, errno));
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

namespace {
// Per-path chains of pending operations; each runs on a worker after the one before it.
struct WriteQueue {
  struct Op {
    std::function<void()> work;
    Completion<void> done;
  };
  std::map<std::string, std::deque<Op>> byPath;
  // Paths whose chain is being worked off. A finished write resumes its writer at once, and the
  // writer may queue its next write before the loop looks again: that one joins the running
  // chain instead of starting a second, concurrent one.
  std::set<std::string> draining;
  size_t pending = 0;
  std::vector<Completion<void>> idleWaiters;
};
WriteQueue& queue() {
  static WriteQueue q;
  return q;
}

Task<void> drain(std::string key) {
  auto& q = queue();
  while (true) {
    auto it = q.byPath.find(key);
    if (it == q.byPath.end() || it->second.empty()) break;
    std::function<void()> work = it->second.front().work;
    Completion<void> done = it->second.front().done;
    std::exception_ptr error;
    try {
      Task<void> running = runOnWorker(std::move(work));
      co_await running;
    } catch (...) {
      error = std::current_exception();
    }
    q.byPath[key].pop_front();
    --q.pending;
    // Resume the writer only after the queue is consistent again.
    if (error) {
      done.setError(error);
    } else {
      done.setValue();
    }
  }
  q.byPath.erase(key);
  q.draining.erase(key);
  if (q.pending == 0) {
    auto waiters = std::move(q.idleWaiters);
    q.idleWaiters.clear();
    for (auto& w : waiters) w.setValue();
  }
}

Task<void> enqueue(const fs::path& path, std::function<void()> work) {
  auto& q = queue();
  std::string key = path.lexically_normal().string();
  Completion<void> done;
  const bool start = q.draining.insert(key).second;
  q.byPath[key].push_back({std::move(work), done});
  ++q.pending;
  if (start) drain(key).detach("files");
  co_await done;
}
}  // namespace

// Work is built into named locals before co_await: GCC 12 mis-destroys non-trivial temporaries
// that live inside a co_await expression.
Task<void> writeFileAtomic(fs::path path, std::string bytes) {
  auto shared = std::make_shared<std::string>(std::move(bytes));
  std::function<void()> work = [path, shared] { writeFileAtomicNow(path, *shared); };
  Task<void> queued = enqueue(path, std::move(work));
  co_await queued;
}

Task<void> removeFileQueued(fs::path path) {
  std::function<void()> work = [path] {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) throw FileError(path.string() + ": " + ec.message());
  };
  Task<void> queued = enqueue(path, std::move(work));
  co_await queued;
}

Task<std::string> readFile(fs::path path) {
  std::string out;
  co_await runOnWorker([&] { out = readFileNow(path); });
  co_return out;
}

Task<void> flushFileWrites() {
  auto& q = queue();
  if (q.pending == 0) co_return;
  Completion<void> c;
  q.idleWaiters.push_back(c);
  co_await c;
}

size_t pendingFileWrites() { return queue().pending; }

bool finishFileWritesNow(std::chrono::milliseconds limit) {
  GMainContext* context = g_main_context_default();
  const gint64 end = g_get_monotonic_time() + gint64(limit.count()) * 1000;
  // A write in flight hands back to the main loop from its worker; polling keeps the wait bounded
  // even when nothing is dispatched.
  while (queue().pending > 0 && g_get_monotonic_time() < end)
    if (!g_main_context_iteration(context, FALSE)) g_usleep(1000);
  return queue().pending == 0;
}

bool isSafeFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace tolvek
