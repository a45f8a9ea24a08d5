// The demo homeserver: the fake homeserver serving the demo world on 127.0.0.1, its state kept in
// a folder of its own so that what its users do survives a restart.
//
//   tolvek_demo_server [--state-dir DIR] [--port N] [--password PASSWORD] [--exit-with-parent]
//
// The first line on standard output is "listening on http://127.0.0.1:<port>" once it accepts
// connections (scripts read the port from it); the second names the demo account. Nothing else
// goes to standard output. It serves until SIGINT or SIGTERM (or, with --exit-with-parent, until
// the process that started it ends), saves and exits 0.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include <glib-unix.h>
#include <glib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "demo_state_folder.h"
#include "demo_world.h"
#include "fake_homeserver.h"

namespace {

struct Options {
  gchar* stateDir = nullptr;
  gint port = -1;  // none given
  gchar* password = nullptr;
  gboolean exitWithParent = FALSE;
};

// The server on the port of its last run (so the program's stored session still reaches it), or on
// any free port when that one is taken or unknown.
std::unique_ptr<tolvek::fake::FakeHomeserver> listen(uint16_t port) {
  using tolvek::fake::FakeHomeserver;
  const std::string name(tolvek::demo::kDemoServerName);
  if (port == 0) return std::make_unique<FakeHomeserver>(0, name);
  try {
    return std::make_unique<FakeHomeserver>(port, name);
  } catch (const std::runtime_error& e) {
    g_printerr("demo server: port %u is taken (%s); using another\n", port, e.what());
    return std::make_unique<FakeHomeserver>(0, name);
  }
}

gboolean quitLoop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tolvek;
  Options o;
  const GOptionEntry entries[] = {
      {"state-dir", 0, 0, G_OPTION_ARG_FILENAME, &o.stateDir, "Folder of the server's state (default: tolvek-demo in the user's data folder)", "DIR"},
      {"port", 0, 0, G_OPTION_ARG_INT, &o.port, "Port on 127.0.0.1 (0: any free port; default: the last run's when free)", "N"},
      {"password", 0, 0, G_OPTION_ARG_STRING, &o.password, "Password of the demo account", "PASSWORD"},
      {"exit-with-parent", 0, 0, G_OPTION_ARG_NONE, &o.exitWithParent, "Exit when the process that started the server ends", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  GOptionContext* context = g_option_context_new("- the Tolvek demo homeserver");
  g_option_context_add_main_entries(context, entries, nullptr);
  GError* error = nullptr;
  const bool parsed = g_option_context_parse(context, &argc, &argv, &error);
  g_option_context_free(context);
  if (!parsed || o.port < -1 || o.port > 65535) {
    g_printerr("%s: %s\n", argv[0], error ? error->message : "the port must be 0 to 65535");
    g_clear_error(&error);
    return 2;
  }

  if (o.exitWithParent) {
    // The parent's end arrives as SIGTERM, handled below like any other stop.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) return 0;  // it ended before the request took hold
  }
  // A reader of the first lines may go away; a later write must not kill the server.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    demo::DemoStateFolder folder(o.stateDir ? std::filesystem::path(o.stateDir) : demo::defaultDemoStateDir());
    std::unique_ptr<fake::FakeHomeserver> server =
        o.port >= 0 ? std::make_unique<fake::FakeHomeserver>(static_cast<uint16_t>(o.port), std::string(demo::kDemoServerName))
                    : listen(folder.rememberedPort());
    fake::FakeHomeserver& hs = *server;
    hs.recordRequests = false;
    hs.unstableFeatures = JsonObject{{"zentor.signup", true}};
    hs.callRegions = {{"local", "Local", 0, true}};
    const std::string demoUserId = "@" + std::string(demo::kDemoUsername) + ":" + std::string(demo::kDemoServerName);
    std::string password = o.password ? o.password : std::string(demo::kDemoPassword);
    if (folder.load(hs)) {
      g_printerr("demo server: state read from %s\n", folder.path().c_str());
      fake::Account* demoAccount = hs.account(demoUserId);
      if (demoAccount && o.password) demoAccount->password = password;
      if (demoAccount && !o.password) password = demoAccount->password;
    } else {
      // Seeding starts from nothing: media left by a first run that never saved its state go.
      std::filesystem::remove_all(folder.path() / "media");
      demo::DemoWorldOptions options;
      options.nowMs = g_get_real_time() / 1000;
      options.password = password;
      const demo::DemoWorld world = demo::seedDemoWorld(hs, options);
      hs.saveTo(folder.path());
      g_printerr("demo server: seeded %zu rooms and %d messages into %s\n",
                 world.directRoomIds.size() + world.groupIds.size() + world.textChannelIds.size() +
                     world.voiceChannelIds.size(),
                 world.messages, folder.path().c_str());
    }
    folder.saveChanges(hs);
    folder.rememberPort(hs.port());

    std::printf("listening on %s\n", hs.baseUrl().c_str());
    std::printf("account: %s / %s\n", std::string(demo::kDemoUsername).c_str(), password.c_str());
    std::fflush(stdout);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    const guint term = g_unix_signal_add(SIGTERM, quitLoop, loop);
    const guint intr = g_unix_signal_add(SIGINT, quitLoop, loop);
    const guint hup = g_unix_signal_add(SIGHUP, quitLoop, loop);
    g_main_loop_run(loop);
    g_source_remove(term);
    g_source_remove(intr);
    g_source_remove(hup);
    g_main_loop_unref(loop);
    folder.flush();
  } catch (const std::exception& e) {
    g_printerr("demo server: %s\n", e.what());
    return 1;
  }
  g_free(o.stateDir);
  g_free(o.password);
  return 0;
}
