/*
 * Keeps a demo server's state and last port in one folder, which a lock file reserves for a single
 * process while the object lives. After saveChanges, a reported change marks the state dirty and
 * starts a timer on the GLib main loop, whose end writes the state. Call flush before destruction,
 * since the destructor drops a pending save.
 */
#include "demo_state_folder.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/files.h"
#include "fake_homeserver.h"

namespace tolvek::demo {

namespace {

// Changes closer together than this are written once.
constexpr guint kSaveDelayMs = 200;

}  // namespace

DemoStateFolder::DemoStateFolder(std::filesystem::path dir) : dir_(std::move(dir)) {
  std::filesystem::create_directories(dir_);
  const std::string lock = (dir_ / "lock").string();
  lockFd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) throw std::runtime_error(lock + ": " + std::strerror(errno));
  // Fails at once instead of waiting for the holder. The descriptor is closed by hand because a
  // throwing constructor never reaches the destructor.
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd_);
    throw std::runtime_error("another demo server is using " + dir_.string());
  }
}

DemoStateFolder::~DemoStateFolder() {
  if (timer_) g_source_remove(timer_);
  ::close(lockFd_);  // releases the lock
}

// Returns 0 for a missing file, text without a leading number, or a value out of range such as
// 70000.
uint16_t DemoStateFolder::rememberedPort() const {
  const std::optional<std::string> text = tryReadFileNow(dir_ / "port");
  if (!text) return 0;
  const long port = std::strtol(text->c_str(), nullptr, 10);
  return port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

void DemoStateFolder::rememberPort(uint16_t port) { writeFileAtomicNow(dir_ / "port", std::to_string(port) + "\n"); }

bool DemoStateFolder::load(fake::FakeHomeserver& hs) { return hs.loadFrom(dir_); }

void DemoStateFolder::saveChanges(fake::FakeHomeserver& hs) {
  // The server must outlive this pointer, which flush clears.
  hs_ = &hs;
  hs.onStateChanged = [this] {
    dirty_ = true;
    // A running timer is not restarted: changes at 0, 50 and 150 ms share the write due at 200.
    if (!timer_) timer_ = g_timeout_add(kSaveDelayMs, onTimer, this);
  };
}

gboolean DemoStateFolder::onTimer(gpointer self) {
  auto* folder = static_cast<DemoStateFolder*>(self);
  // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first and a later change
  // can start another.
  folder->timer_ = 0;
  folder->save();
  return G_SOURCE_REMOVE;
}

void DemoStateFolder::flush() {
  if (timer_) {
    g_source_remove(timer_);
    timer_ = 0;
  }
  // Also retries a save that failed earlier, when no timer is pending.
  if (dirty_) save();
  if (hs_) hs_->onStateChanged = nullptr;
  hs_ = nullptr;
}

void DemoStateFolder::save() {
  if (!hs_) return;
  dirty_ = false;
  try {
    hs_->saveTo(dir_);
  } catch (const std::exception& e) {
    // The server keeps serving; the next change tries again.
    dirty_ = true;
    g_printerr("demo server: could not save into %s: %s\n", dir_.c_str(), e.what());
  }
}

std::filesystem::path defaultDemoStateDir() { return std::filesystem::path(g_get_user_data_dir()) / "tolvek-demo"; }

}  // namespace tolvek::demo
