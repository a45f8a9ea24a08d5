// A private PulseAudio sound server for one test: its socket and state live in a temporary
// folder, it plays a sine wave as its only capture source ("sine_input", module-sine-source), and
// the test's own programs (parecord, pactl) reach it through PULSE_SERVER. It is ended with the
// object. installed() is false when the machine has no pulseaudio; available() tells whether the
// server answered (within 30 s: a loaded machine starts it slowly).
#pragma once

#include <gio/gio.h>
#include <glib.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace tolvek::testing {

class PulseServer {
 public:
  PulseServer() {
    // Two of these servers started at once keep each other from coming up: tests that need one
    // take turns, across test programs too.
    const std::string lock = std::string(g_get_tmp_dir()) + "/tolvek-test-pulse.lock";
    lock_ = ::open(lock.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock_ >= 0) ::flock(lock_, LOCK_EX);
    const std::string socket = (dir_.path() / "pulse" / "native").string();
    GSubprocessLauncher* l = g_subprocess_launcher_new(
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    g_subprocess_launcher_setenv(l, "XDG_RUNTIME_DIR", dir_.path().c_str(), TRUE);
    g_subprocess_launcher_setenv(l, "HOME", dir_.path().c_str(), TRUE);
    g_subprocess_launcher_unsetenv(l, "PULSE_SERVER");
    GError* error = nullptr;
    proc_ = g_subprocess_launcher_spawn(l, &error, "pulseaudio", "-n", "--daemonize=no", "--system=false",
                                        "--exit-idle-time=-1", "--disallow-exit", "--log-target=stderr",
                                        "--load=module-native-protocol-unix", "--load=module-null-sink",
                                        "--load=module-sine-source frequency=440", nullptr);
    g_object_unref(l);
    g_clear_error(&error);
    if (!proc_) return;
    const char* old = g_getenv("PULSE_SERVER");
    if (old) saved_ = old;
    g_setenv("PULSE_SERVER", ("unix:" + socket).c_str(), TRUE);
    // Ready once pactl gets an answer.
    for (int i = 0; i < 300 && !ready_; ++i) {
      g_usleep(100000);
      ready_ = pactl("info", nullptr);
    }
  }
  ~PulseServer() {
    if (saved_.empty())
      g_unsetenv("PULSE_SERVER");
    else
      g_setenv("PULSE_SERVER", saved_.c_str(), TRUE);
    if (proc_) {
      g_subprocess_send_signal(proc_, SIGTERM);
      g_subprocess_wait(proc_, nullptr, nullptr);
      g_object_unref(proc_);
    }
    if (lock_ >= 0) ::close(lock_);
  }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool installed() const { return proc_ != nullptr; }
  bool available() const { return ready_; }

  // Runs "pactl <args...>" (blocking; a test helper) and gives its output.
  bool pactl(const char* a1, const char* a2, const char* a3 = nullptr, std::string* out = nullptr) {
    GSubprocessLauncher* l = g_subprocess_launcher_new(
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    g_subprocess_launcher_setenv(l, "LC_ALL", "C", TRUE);
    GError* error = nullptr;
    GSubprocess* p = g_subprocess_launcher_spawn(l, &error, "pactl", a1, a2, a3, nullptr);
    g_object_unref(l);
    g_clear_error(&error);
    if (!p) return false;
    char* text = nullptr;
    g_subprocess_communicate_utf8(p, nullptr, nullptr, &text, nullptr, nullptr);
    const bool ok = g_subprocess_get_if_exited(p) && g_subprocess_get_exit_status(p) == 0;
    if (out && text) *out = text;
    g_free(text);
    g_object_unref(p);
    return ok;
  }
  // Takes the sine source away, as when a microphone is unplugged.
  bool unloadSine() { return pactl("unload-module", "module-sine-source"); }

 private:
  TempDir dir_;
  GSubprocess* proc_ = nullptr;
  bool ready_ = false;
  std::string saved_;
  int lock_ = -1;
};

}  // namespace tolvek::testing
