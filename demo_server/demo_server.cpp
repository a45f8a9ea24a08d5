// The demo homeserver: the fake homeserver with a seeded account, listening on 127.0.0.1.
//
//   tolvek_demo_server [port]      (port 0 or none: any free port)
//
// Prints "listening on http://127.0.0.1:<port>" and the demo account, then serves until killed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <glib.h>

#include "fake_homeserver.h"

int main(int argc, char** argv) {
  using tolvek::fake::FakeHomeserver;
  long port = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (port < 0 || port > 65535) {
    std::fprintf(stderr, "usage: %s [port]\n", argv[0]);
    return 2;
  }
  FakeHomeserver hs(static_cast<uint16_t>(port), "tolvek.test");
  hs.unstableFeatures = tolvek::JsonObject{{"zentor.signup", true}};
  hs.callRegions = {{"local", "Local", 0, true}};
  const std::string demo = hs.addAccount("demo", "demo-password", std::string("Demo"));
  const std::string ana = hs.addAccount("ana", "ana-password", std::string("Ana"));
  const std::string lobby = hs.createRoom(ana, "Lobby", true, std::string("lobby"));
  hs.setMembership(lobby, demo, "join");
  hs.sendText(lobby, ana, "Bem-vindo ao Tolvek!");
  hs.sendText(lobby, demo, "Olá, Ana.");

  std::printf("listening on %s\n", hs.baseUrl().c_str());
  std::printf("account: demo / demo-password (%s)\n", demo.c_str());
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
