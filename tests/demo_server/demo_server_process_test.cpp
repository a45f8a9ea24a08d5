// The demo server as ./scripts/run.sh uses it: a process that prints its address on its first
// line, serves the demo account, keeps what happened in its state folder across a restart (on the
// same port, so a signed-in program still reaches it), and stops when told or when the process
// that started it ends.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/files.h"
#include "core/api/api.h"
#include "demo_client.h"
#include "demo_world.h"
#include "support/temp_dir.h"

namespace tolvek {
namespace {

using testing::DemoClient;

// One started process with its standard output read on the main loop.
class Spawned {
 public:
  // dataHome: the XDG_DATA_HOME it sees; ownGroup: it leads a process group of its own, as a
  // script started from a terminal does (a Ctrl+C reaches the whole group).
  explicit Spawned(std::vector<std::string> args, const std::string& dataHome = "", bool ownGroup = false) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    gchar** env = g_get_environ();
    if (!dataHome.empty()) env = g_environ_setenv(env, "XDG_DATA_HOME", dataHome.c_str(), TRUE);
    GSpawnChildSetupFunc setup = nullptr;
    if (ownGroup) setup = [](gpointer) { setpgid(0, 0); };
    GError* error = nullptr;
    const bool ok = g_spawn_async_with_pipes(nullptr, argv.data(), env, G_SPAWN_DO_NOT_REAP_CHILD, setup,
                                             nullptr, &pid_, nullptr, &out_, nullptr, &error);
    g_strfreev(env);
    if (!ok) {
      std::string m = error->message;
      g_clear_error(&error);
      throw std::runtime_error(m);
    }
    fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
    watch_ = g_unix_fd_add(out_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), [](gint, GIOCondition, gpointer self) -> gboolean {
      auto* spawned = static_cast<Spawned*>(self);
      spawned->read();
      if (!spawned->ended_) return G_SOURCE_CONTINUE;
      spawned->watch_ = 0;
      return G_SOURCE_REMOVE;
    }, this);
    childWatch_ = g_child_watch_add(pid_, [](GPid, gint status, gpointer self) {
      auto* spawned = static_cast<Spawned*>(self);
      spawned->status_ = status;
      spawned->childWatch_ = 0;
    }, this);
  }
  ~Spawned() {
    if (!status_) {
      kill(pid_, SIGKILL);
      runMainLoopUntil([&] { return status_.has_value(); }, 10000);
    }
    if (watch_) g_source_remove(watch_);
    if (childWatch_) g_source_remove(childWatch_);
    close(out_);
  }
  GPid pid() const { return pid_; }

  // The next line of its output (without the line feed); "" when the output ended first.
  std::string line(int64_t timeoutMs = 60000) {
    runMainLoopUntil([&] { return seen_.find('\n') != std::string::npos || ended_; }, timeoutMs);
    const size_t end = seen_.find('\n');
    if (end == std::string::npos) return "";
    std::string first = seen_.substr(0, end);
    seen_.erase(0, end + 1);
    return first;
  }
  // Waits until every writer of its output has closed it.
  bool outputEnds(int64_t timeoutMs = 30000) {
    runMainLoopUntil([&] { return ended_; }, timeoutMs);
    return ended_;
  }
  // Waits for its exit and gives the wait status.
  std::optional<int> exitStatus(int64_t timeoutMs = 30000) {
    runMainLoopUntil([&] { return status_.has_value(); }, timeoutMs);
    return status_;
  }

 private:
  void read() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n > 0) {
        seen_.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) ended_ = true;
      return;
    }
  }

  GPid pid_ = 0;
  int out_ = -1;
  guint watch_ = 0;
  guint childWatch_ = 0;
  std::string seen_;
  bool ended_ = false;
  std::optional<int> status_;
};

// The base URL of a "listening on <url>" line.
std::string urlOf(const std::string& line) {
  const std::string prefix = "listening on ";
  EXPECT_EQ(line.substr(0, prefix.size()), prefix) << line;
  return line.size() > prefix.size() ? line.substr(prefix.size()) : "";
}

std::vector<std::string> serverArgs(const TempDir& state) {
  return {TOLVEK_DEMO_SERVER, "--state-dir", (state / "demo").string()};
}

bool answers(const std::string& base) {
  try {
    runUntilComplete(Api::features(base), 30000);
    return true;
  } catch (const ApiException&) {
    return false;
  }
}

TEST(DemoServerProcess, KeepsWhatHappenedAcrossARestartOnTheSamePort) {
  TempDir state;
  std::string base, token, dm, eventId, uploaded;
  const std::string upload = "bytes of a file the demo user sent";
  {
    Spawned server(serverArgs(state));
    base = urlOf(server.line());
    EXPECT_EQ(server.line(), "account: demo / " + std::string(demo::kDemoPassword));

    DemoClient c;
    c.signIn(base, std::string(demo::kDemoUsername), std::string(demo::kDemoPassword));
    token = c->session()->accessToken;
    for (const auto& [id, room] : c->rooms()) {
      if (room->isDirect && room->membership == Membership::join) dm = id;
    }
    ASSERT_FALSE(dm.empty());
    c->sendText(dm, "Esta mensagem sobrevive ao reinício");
    runMainLoopUntil([&] {
      for (const Message& m : c->room(dm)->timeline) {
        if (m.body == "Esta mensagem sobrevive ao reinício" && !m.isLocal()) eventId = m.eventId;
      }
      return !eventId.empty();
    }, 30000);
    ASSERT_FALSE(eventId.empty());
    runUntilComplete(c->setDisplayName("Dani M."), 30000);
    uploaded = runUntilComplete(c->api().upload("nota.txt", "text/plain", upload), 30000);

    kill(server.pid(), SIGTERM);
    const std::optional<int> status = server.exitStatus();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  }
  EXPECT_FALSE(answers(base));

  Spawned again(serverArgs(state));
  EXPECT_EQ(urlOf(again.line()), base);  // the same address: the stored session still works
  Api api(base, token);
  const JsonObject page = runUntilComplete(api.messages(dm), 30000);
  bool found = false;
  for (const Json& e : *optArray(page, "chunk")) found = found || optString(e, "event_id") == eventId;
  EXPECT_TRUE(found) << "the message sent before the restart is gone";
  EXPECT_EQ(optString(runUntilComplete(api.profile("@demo:tolvek.demo"), 30000), "displayname"), "Dani M.");
  EXPECT_EQ(runUntilComplete(api.download(*api.mediaUri(uploaded)), 30000), upload);

  kill(again.pid(), SIGINT);
  const std::optional<int> status = again.exitStatus();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// A process that started the server with --exit-with-parent takes it along when it is killed.
TEST(DemoServerProcess, EndsWithTheProcessThatStartedIt) {
  TempDir state;
  std::vector<std::string> shell = {"/bin/sh", "-c", "\"$@\" --exit-with-parent & wait", "sh"};
  for (const std::string& a : serverArgs(state)) shell.push_back(a);
  Spawned parent(shell);
  const std::string base = urlOf(parent.line());
  ASSERT_TRUE(answers(base));

  kill(parent.pid(), SIGKILL);
  // Once the server is gone too, nothing holds the output open any more.
  EXPECT_TRUE(parent.outputEnds());
  EXPECT_FALSE(answers(base));
}

// ---- scripts/with-demo-server.sh, which ./scripts/run.sh runs the program with ----

// A command that prints the server's address and runs until a file appears, then exits 3. It also
// ends when the test's folder is gone, so an orphaned one never holds the test's output open.
std::vector<std::string> scriptRunning(const std::filesystem::path& flag) {
  return {TOLVEK_SOURCE_DIR "/scripts/with-demo-server.sh", TOLVEK_DEMO_SERVER, "/bin/sh", "-c",
          "echo \"$TOLVEK_HOMESERVER\"; while [ ! -e \"$0\" ] && [ -d \"${0%/*}\" ]; do sleep 0.05; done; exit 3", flag.string()};
}

// The server stops a moment after its parent; waits until its port no longer answers.
bool stopsAnswering(const std::string& base) {
  for (int i = 0; i < 300; ++i) {
    if (!answers(base)) return true;
    g_usleep(100 * 1000);
  }
  return false;
}

TEST(DemoServerScript, RunsTheCommandAgainstTheServerAndStopsItAfter) {
  TempDir home;
  Spawned script(scriptRunning(home / "done"), home.path().string());
  const std::string base = script.line();
  ASSERT_EQ(base.rfind("http://127.0.0.1:", 0), 0u) << base;
  EXPECT_TRUE(answers(base));
  EXPECT_TRUE(std::filesystem::exists(home / "tolvek-demo" / "state.json"));  // the user's data folder

  writeFileAtomicNow(home / "done", "");
  const std::optional<int> status = script.exitStatus();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3) << *status;  // the command's own
  EXPECT_FALSE(answers(base));
}

TEST(DemoServerScript, CtrlCStopsTheServer) {
  TempDir home;
  Spawned script(scriptRunning(home / "done"), home.path().string(), true);
  const std::string base = script.line();
  ASSERT_TRUE(answers(base));

  kill(-script.pid(), SIGINT);
  const std::optional<int> status = script.exitStatus();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 130) << *status;
  EXPECT_FALSE(answers(base));
}

TEST(DemoServerScript, AKilledScriptTakesTheServerAlong) {
  TempDir home;
  Spawned script(scriptRunning(home / "done"), home.path().string());
  const std::string base = script.line();
  ASSERT_TRUE(answers(base));

  kill(script.pid(), SIGKILL);
  EXPECT_TRUE(stopsAnswering(base));
  writeFileAtomicNow(home / "done", "");  // the orphaned command ends too
}

// A second server on the same folder would overwrite the first one's state: it refuses to start.
TEST(DemoServerProcess, OneServerPerStateFolder) {
  TempDir state;
  Spawned first(serverArgs(state));
  urlOf(first.line());
  Spawned second(serverArgs(state));
  EXPECT_EQ(second.line(), "");
  const std::optional<int> status = second.exitStatus();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
}

}  // namespace
}  // namespace tolvek
