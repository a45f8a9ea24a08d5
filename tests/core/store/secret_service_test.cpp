// The session token in a real Secret Service: gnome-keyring on a private session bus that the
// fixture starts (its own dbus-daemon, no service activation, a throw-away HOME), unlocked
// without a prompt. Nothing here touches the desktop's own keyring.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include "base/files.h"
#include "core/model/room.h"
#include "core/store/secret_store.h"
#include "core/store/store.h"
#include "support/temp_dir.h"

using namespace tolvek;
namespace fs = std::filesystem;

namespace {

// Starts argv with env; fills pid and, when asked, the child's stdin and stdout pipes.
GPid keyringSpawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int* in, int* out) {
  // These arrays only borrow the characters of argv and env, which outlive the call, and each must
  // end in a null pointer. The child gets env as its whole environment and inherits nothing else
  // from this process.
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  GPid pid = 0;
  GError* err = nullptr;
  // Without the do-not-reap flag GLib would arrange for the child to be reaped itself, and the
  // waitpid in keyringStop could not rely on finding it.
  if (!g_spawn_async_with_pipes(nullptr, a.data(), e.data(),
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                nullptr, &pid, in, out, nullptr, &err)) {
    std::string m = err->message;
    g_error_free(err);
    throw std::runtime_error(m);
  }
  return pid;
}

// Returns only after the child has ended, and sets the pid to 0 so that a second call does
// nothing.
void keyringStop(GPid& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  g_spawn_close_pid(pid);
  pid = 0;
}

// The private bus with gnome-keyring-daemon on it, for the whole suite.
class KeyringBus {
 public:
  // The order matters: the folders and the configuration must exist before the daemon starts, its
  // address is known only once it has printed it, and the environment variable must be set before
  // this process opens its session connection.
  KeyringBus() {
    fs::create_directories(home_ / "data");
    fs::create_directories(home_ / "config");
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all);
    // The bus listens on a socket inside the temporary home, and the policy lets any client own
    // any name, which the keyring daemon needs to claim org.freedesktop.secrets.
    writeFileAtomicNow(home_ / "bus.conf",
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:dir=" +
                           home_.path().string() +
                           "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n");
    // The daemon prints its address on descriptor 1, its standard output, which is the pipe read
    // by connect.
    int out = -1;
    bus_ = keyringSpawn({"dbus-daemon", "--config-file=" + (home_ / "bus.conf").string(), "--nofork",
                         "--print-address=1"},
                        {"PATH=/usr/bin:/bin"}, nullptr, &out);
    // A constructor that throws never gets its destructor run, so the daemon has to be stopped
    // here.
    try {
      connect(out);
    } catch (...) {
      keyringStop(bus_);  // no daemon is left behind when the suite cannot start
      throw;
    }
    // Every libsecret call of this process goes to this bus. The process-wide session
    // connection would raise SIGTERM in this process when the bus goes away at the end of the
    // suite: it is taken here first and told not to.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), TRUE);
    session_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Each bus reports its own id, so equal ids show that the shared connection and the private
    // one reach the same daemon.
    const std::string privateId = busId(conn_);
    if (!session_ || privateId.empty() || busId(session_) != privateId) {
      // Opened earlier in this process on another bus: libsecret would talk to that one.
      if (session_) g_object_unref(session_);
      session_ = nullptr;
      g_object_unref(conn_);
      keyringStop(bus_);
      throw std::runtime_error("the session bus of this process is not the private one");
    }
    g_dbus_connection_set_exit_on_close(session_, FALSE);
  }
  // The keyring goes first, because waiting for its name to disappear needs conn_ and a running
  // bus; the bus daemon is stopped last.
  ~KeyringBus() {
    stopKeyring();
    if (session_) {
      g_dbus_connection_close_sync(session_, nullptr, nullptr);
      g_object_unref(session_);
    }
    g_object_unref(conn_);
    keyringStop(bus_);
  }

  // Reads up to the first newline, which also waits until the daemon has printed its address. If
  // the daemon ends early, the pipe closes, the line is empty and this throws.
  void connect(int out) {
    std::string line;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') line += c;
    close(out);
    if (line.empty()) throw std::runtime_error("dbus-daemon gave no address");
    address_ = line;
    GError* err = nullptr;
    // A connection of its own, apart from the shared one of the process. The message bus flag
    // makes GDBus register with the bus, without which calls to other names would not work.
    conn_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    if (!conn_) {
      std::string m = err->message;
      g_error_free(err);
      throw std::runtime_error(m);
    }
  }

  // Returns an empty string when the call fails or takes longer than 5 seconds; the constructor
  // treats that as a mismatch.
  static std::string busId(GDBusConnection* c) {
    GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "GetId", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000,
                                              nullptr, nullptr);
    if (!r) return {};
    const gchar* id = nullptr;
    // The & in the format borrows the string from the reply, so it is copied before the reply is
    // released.
    g_variant_get(r, "(&s)", &id);
    std::string out = id ? id : "";
    g_variant_unref(r);
    return out;
  }

  // Does nothing while the daemon runs, so each test's SetUp can call it. After a stop it starts a
  // new daemon on the same folders.
  void startKeyring() {
    if (keyring_ > 0) return;
    int in = -1;
    keyring_ = keyringSpawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                            {"PATH=/usr/bin:/bin", "HOME=" + home_.path().string(),
                             "XDG_DATA_HOME=" + (home_ / "data").string(),
                             "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                             "XDG_RUNTIME_DIR=" + (home_ / "run").string(), "DBUS_SESSION_BUS_ADDRESS=" + address_},
                            &in, nullptr);
    // The unlock password, then end of input: no prompt is ever shown.
    if (write(in, "pw", 2) != 2) throw std::runtime_error("keyring password not written");
    close(in);
    // Spawning returns before the daemon has claimed its name on the bus, and a test that ran
    // sooner would find no service.
    waitForOwner(true);
  }
  void stopKeyring() {
    if (keyring_ <= 0) return;
    keyringStop(keyring_);
    waitForOwner(false);
    secret_service_disconnect();  // forget the proxy of the service that went away
  }

 private:
  // Asks every 50 ms, up to 200 times, so it gives up after about 10 seconds plus the time of the
  // calls. A failed call counts as not owned.
  void waitForOwner(bool wanted) {
    for (int i = 0; i < 200; ++i) {
      GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.freedesktop.secrets"),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      gboolean owned = FALSE;
      if (r) {
        g_variant_get(r, "(b)", &owned);
        g_variant_unref(r);
      }
      if (bool(owned) == wanted) return;
      g_usleep(50'000);
    }
    throw std::runtime_error("the secret service did not come or go");
  }

  // Members are destroyed after the destructor's body, so the folders outlast both daemons.
  TempDir home_;
  GPid bus_ = 0;
  // Zero while no keyring daemon is running; startKeyring and stopKeyring both go by this.
  GPid keyring_ = 0;
  std::string address_;
  GDBusConnection* conn_ = nullptr;
  // The shared session connection of the process, which libsecret uses as well; conn_ serves only
  // this class's own calls.
  GDBusConnection* session_ = nullptr;
};

// The bus is static and shared by the suite, while googletest builds a new fixture for each test,
// so each one gets its own secret store object and data folder.
class SecretServiceTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { bus = new KeyringBus(); }
  static void TearDownTestSuite() {
    delete bus;
    bus = nullptr;
  }
  // Brings the service back if an earlier test ended while it was stopped.
  void SetUp() override { bus->startKeyring(); }

  static Session session(const std::string& token) {
    Session s;
    s.homeserver = "https://hs.example";
    s.userId = "@me:hs.example";
    s.deviceId = "DEV";
    s.accessToken = token;
    return s;
  }

  static KeyringBus* bus;
  std::unique_ptr<SecretStore> secrets = makeLibsecretStore();
  TempDir dir;
};
KeyringBus* SecretServiceTest::bus = nullptr;

}  // namespace

// A token is filed under the data folder and the user together: the same user in two folders has
// two tokens, and another user in the same folder has none.
TEST_F(SecretServiceTest, TokenIsKeptPerDataDirectoryAndUserAndDeleted) {
  TempDir otherDir;
  runUntilComplete(secrets->save(dir.path().string(), "@me:hs.example", "syt_one"));
  runUntilComplete(secrets->save(otherDir.path().string(), "@me:hs.example", "syt_two"));
  runUntilComplete(secrets->save(dir.path().string(), "@me:hs.example", "syt_one_again"));  // replaces
  EXPECT_EQ(runUntilComplete(secrets->load(dir.path().string(), "@me:hs.example")), "syt_one_again");
  EXPECT_EQ(runUntilComplete(secrets->load(otherDir.path().string(), "@me:hs.example")), "syt_two");
  EXPECT_EQ(runUntilComplete(secrets->load(dir.path().string(), "@other:hs.example")), std::nullopt);
  runUntilComplete(secrets->remove(dir.path().string(), "@me:hs.example"));
  runUntilComplete(secrets->remove(dir.path().string(), "@me:hs.example"));  // nothing left: no error
  EXPECT_EQ(runUntilComplete(secrets->load(dir.path().string(), "@me:hs.example")), std::nullopt);
  EXPECT_EQ(runUntilComplete(secrets->load(otherDir.path().string(), "@me:hs.example")), "syt_two");
  // The keyring lives as long as the suite, so the test removes what it saved.
  runUntilComplete(secrets->remove(otherDir.path().string(), "@me:hs.example"));
}

TEST_F(SecretServiceTest, StoreSignsInAcrossRestartsAndSignsOut) {
  {
    // The block ends this store's life, so the next one can know the session only from the file
    // and the keyring, as after a restart.
    Store store(dir.path(), *secrets);
    runUntilComplete(store.open());
    runUntilComplete(store.setSession(session("syt_real_keyring")));
    EXPECT_FALSE(store.sessionOnlyForThisRun());
  }
  // Looks for the prefix the token starts with, so even a part of it in the file would be noticed.
  EXPECT_EQ(readFileNow(dir / "meta.json").find("syt_"), std::string::npos);
  {
    Store store(dir.path(), *secrets);
    runUntilComplete(store.open());
    ASSERT_TRUE(store.session());
    EXPECT_EQ(store.session()->accessToken, "syt_real_keyring");
    runUntilComplete(store.setSession(std::nullopt));
  }
  EXPECT_EQ(runUntilComplete(secrets->load(dir.path().string(), "@me:hs.example")), std::nullopt);
}

// The old file format carries the token in the session's "t" field. Opening the store is enough to
// move it: the file is rewritten without it, and the keyring then returns it.
TEST_F(SecretServiceTest, LegacyTokenMovesIntoTheKeyring) {
  writeFileAtomicNow(dir / "meta.json", R"({"schema":"tolvek-cache-v1","session":{"hs":"https://hs.example",)"
                                        R"("u":"@me:hs.example","d":"DEV","t":"syt_legacy_real"}})");
  Store store(dir.path(), *secrets);
  runUntilComplete(store.open());
  EXPECT_EQ(readFileNow(dir / "meta.json").find("syt_"), std::string::npos);
  EXPECT_EQ(runUntilComplete(secrets->load(dir.path().string(), "@me:hs.example")), "syt_legacy_real");
  runUntilComplete(store.setSession(std::nullopt));
}

TEST_F(SecretServiceTest, WithTheServiceGoneTheSessionIsNotRemembered) {
  bus->stopKeyring();
  EXPECT_THROW(runUntilComplete(secrets->save(dir.path().string(), "@me:hs.example", "syt_x")), SecretStoreError);
  {
    Store store(dir.path(), *secrets);
    runUntilComplete(store.open());
    // Setting a session does not throw here, unlike the direct save above: the store keeps the
    // session in memory and reports that it lasts only for this run.
    runUntilComplete(store.setSession(session("syt_no_service")));
    EXPECT_TRUE(store.sessionOnlyForThisRun());
    EXPECT_EQ(store.session()->accessToken, "syt_no_service");
  }
  // The whole file is compared, which shows that not even the user or the server was written, let
  // alone the token.
  EXPECT_EQ(readFileNow(dir / "meta.json"), R"({"schema":"tolvek-cache-v1"})");
  bus->startKeyring();
  Store store(dir.path(), *secrets);
  runUntilComplete(store.open());
  // The service is back, but nothing was saved while it was gone, so a new store starts signed
  // out.
  EXPECT_FALSE(store.session());
}
