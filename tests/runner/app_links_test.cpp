// Links given to later launches travel from the runner's command-line handling to the
// application's link stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_links_plugin.h"
#include "base/task.h"
#include "tolvek_embedder/client/app_links.h"

using tolvek::runMainLoopUntil;
using tolvek::embed::AppLinks;

namespace {

// Stands in for the runner's own handler; its 0 replaces the initial -1 of status, which shows
// that the emission completed normally.
int answerCommandLine(GApplication*, GApplicationCommandLine*, gpointer) { return 0; }

}  // namespace

TEST(AppLinks, LinksOfLaterLaunchesReachTheApplicationAndTheFirstComesFromItsArguments) {
  FlBinaryMessenger *platform, *app;
  fl_binary_messenger_new_pair(&platform, &app);
  g_autoptr(FlTextureRegistrar) textures = fl_texture_registrar_new();
  g_autoptr(FlPluginRegistrar) registrar = fl_plugin_registrar_new(nullptr, platform, textures);
  tolvek_app_links_plugin_register_with_registrar(registrar);

  // The option is skipped and the first link becomes the initial one; the second link in the
  // arguments is not delivered through the stream either.
  AppLinks links(app, {"--verbose", "tolvek://room/!a:b", "tolvek://c/later"});
  EXPECT_EQ(links.initialLink(), "tolvek://room/!a:b");
  std::vector<std::string> received;
  auto subscription = links.links().listen([&](const std::string& l) { received.push_back(l); });

  g_autoptr(GApplication) application =
      g_application_new("zentor.tolvek.linktest", G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(application, "command-line", G_CALLBACK(answerCommandLine), nullptr);
  // The program name and the https address must be filtered out. The scheme is matched without
  // regard to case, yet the link is passed on as it was typed.
  const gchar* argv[] = {"tolvek", "tolvek://c/abc", "https://example.org/x", "TOLVEK://c/up", nullptr};
  // Built by hand from its "arguments" property, so no second process has to be launched.
  g_autoptr(GApplicationCommandLine) command_line = G_APPLICATION_COMMAND_LINE(g_object_new(
      G_TYPE_APPLICATION_COMMAND_LINE, "arguments", g_variant_new_bytestring_array(argv, -1), nullptr));
  int status = -1;
  g_signal_emit_by_name(application, "command-line", command_line, &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(received.empty());  // delivered from the main loop
  // Turns the loop until both links have crossed from the platform end of the pair to the
  // application end.
  runMainLoopUntil([&] { return received.size() >= 2; }, 15000);
  EXPECT_EQ(received, (std::vector<std::string>{"tolvek://c/abc", "TOLVEK://c/up"}));
  g_object_unref(platform);
  g_object_unref(app);
}
