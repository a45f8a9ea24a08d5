// The video session's open against a scripted player on a messenger pair, in virtual time: a
// player that never says it is ready fails the session after 20 s and is let go; one that gets
// ready just in time opens and stays open.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/app_log.h"
#include "base/clock.h"
#include "base/task.h"
#include "core/media/media_playback.h"
#include "platform/video_player_channel.h"
#include "platform/video_session.h"
#include "tolvek_embedder/client/channel.h"
#include "tolvek_embedder/client/value.h"
#include "tolvek_embedder/fl_binary_messenger.h"

namespace tolvek {
namespace {

using embed::MethodChannel;
using embed::Value;

// The plug-in's side: makes a player for every "create" and reports nothing unless told.
struct ScriptedPlugin {
  FlBinaryMessenger* platform = nullptr;
  FlBinaryMessenger* app = nullptr;
  std::unique_ptr<MethodChannel> native;
  std::vector<std::string> calls;
  int64_t lastId = 40;
  ScriptedPlugin() {
    fl_binary_messenger_new_pair(&platform, &app);
    native = std::make_unique<MethodChannel>(platform, "zentor/video_player");
    native->onCall([this](const std::string& method, const Value& args) {
      std::string line = method;
      if (auto id = args["id"].asInt()) line += " " + std::to_string(*id);
      calls.push_back(line);
      MethodChannel::Reply reply;
      if (method == "create") reply.result = Value::integer(++lastId);
      return reply;
    });
    TolvekVideoPlayerLinux::registerWith(app);
  }
  void ready(int64_t id) {
    native->send("event", Value::map({{"id", Value::integer(id)},
                                      {"event", Value::string("initialized")},
                                      {"width", Value::integer(320)},
                                      {"height", Value::integer(180)},
                                      {"duration", Value::integer(4000)}}));
  }
  bool called(const std::string& line) const { return std::find(calls.begin(), calls.end(), line) != calls.end(); }
};

// One for the process: the video players reach the plug-in through the one registered client.
ScriptedPlugin& plugin() {
  static auto* p = new ScriptedPlugin;
  return *p;
}

void settle() {
  for (int k = 0; k < 50; ++k) g_main_context_iteration(nullptr, FALSE);
}

TEST(VideoSessionOpen, ThePlayerHas20SecondsToGetReady) {
  struct Case {
    const char* name;
    std::optional<int64_t> readyAfterMs;  // none: never
    bool failed;
  };
  const std::vector<Case> cases = {
      {"never ready", std::nullopt, true},
      {"ready just in time", 19999, false},
  };
  ScriptedPlugin& native = plugin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppLog::instance().resetForTests();
    ScopedVirtualClock clock;
    MediaPlayback playback(nullptr);
    VideoSession session("/videos/slow clip.webm", false, playback);
    spawn("test", session.open(true));
    runMainLoopUntil([&] { return clock->pendingTimers() > 0; }, 10000);
    ASSERT_TRUE(session.opening());
    const int64_t id = native.lastId;

    clock->advance(c.readyAfterMs.value_or(19999));
    settle();
    EXPECT_TRUE(session.opening()) << "still waiting a moment before the limit";
    EXPECT_FALSE(session.failed());
    if (c.readyAfterMs) {
      native.ready(id);
      runMainLoopUntil([&] { return !session.opening(); }, 10000);
    }
    clock->advance(1);
    settle();
    EXPECT_FALSE(session.opening());
    EXPECT_EQ(session.failed(), c.failed);
    EXPECT_EQ(session.controller().has_value(), !c.failed);
    EXPECT_FALSE(session.failure()) << "no decoder was named";
    const bool logged = AppLog::instance().recent().find("não abriu /videos/slow clip.webm: time-out") !=
                        std::string::npos;
    EXPECT_EQ(logged, c.failed);
    const std::string dispose = "dispose " + std::to_string(id);
    if (c.failed) runMainLoopUntil([&] { return native.called(dispose); }, 5000);
    settle();
    EXPECT_EQ(native.called(dispose), c.failed) << "a player that gave up is let go";

    // Later opens try nothing more when failed; an open session keeps its player.
    const size_t creates = std::count(native.calls.begin(), native.calls.end(), "create");
    runUntilComplete(session.open(true), 10000);
    EXPECT_EQ(size_t(std::count(native.calls.begin(), native.calls.end(), "create")), creates);
    EXPECT_EQ(session.failed(), c.failed);
    session.close();
    settle();
  }
}

}  // namespace
}  // namespace tolvek
