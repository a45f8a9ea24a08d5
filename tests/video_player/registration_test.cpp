// What registering the plug-in costs the program's start: nothing of GStreamer until the
// application asks for its first video.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "base/task.h"
#include "tolvek_embedder/client/channel.h"
#include "tolvek_embedder/fl_plugin_registrar.h"
#include "tolvek_video_player_plugin.h"
#include "video_player/media_fixtures.h"
#include "video_player_internal.h"

using tolvek::runUntilComplete;
using tolvek::embed::MethodChannel;
using tolvek::embed::Value;

namespace {

// Registers the plug-in as the runner does, asks for "init" and then for a video, and prints
// whether GStreamer had started at each step; ends the process.
[[noreturn]] void startThenCreate() {
  tolvek::testing::MediaFolder media;
  const std::string clip = media.webm("clip.webm", 5, 10, 64, 48);
  const bool atStart = gst_is_initialized();
  FlBinaryMessenger* platform = nullptr;
  FlBinaryMessenger* app = nullptr;
  fl_binary_messenger_new_pair(&platform, &app);
  g_autoptr(FlTextureRegistrar) textures = fl_texture_registrar_new();
  g_autoptr(FlPluginRegistrar) registrar = fl_plugin_registrar_new(nullptr, platform, textures);
  tolvek_video_player_plugin_register_with_registrar(registrar);
  const bool afterRegistration = gst_is_initialized();
  MethodChannel channel(app, "zentor/video_player");
  runUntilComplete(channel.invoke("init", Value()), 10000);
  const bool afterInit = gst_is_initialized();
  Value uri = Value::map({{"uri", Value::string("file://" + clip)}});
  Value id = runUntilComplete(channel.invoke("create", uri), 10000);
  fprintf(stderr, "start=%d registered=%d init=%d created=%d id=%d\n", atStart, afterRegistration,
          afterInit, gst_is_initialized(), id.asInt().value_or(0) > 0);
  fflush(stderr);
  _exit(0);
}

}  // namespace

TEST(VideoPlayerRegistration, GStreamerStartsWithTheFirstVideoNotWithTheProgram) {
  // In a process of its own: other tests of this program start GStreamer themselves.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(startThenCreate(), ::testing::ExitedWithCode(0), "start=0 registered=0 init=0 created=1 id=1");
}
