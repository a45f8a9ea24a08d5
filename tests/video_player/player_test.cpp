// The plug-in driven over its channel, as the application drives it, on generated videos.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gst/pbutils/pbutils.h>

#include "base/task.h"
#include "tolvek_embedder/client/channel.h"
#include "tolvek_embedder/fl_plugin_registrar.h"
#include "video_player/media_fixtures.h"
#include "video_player_internal.h"

using tolvek::runMainLoopUntil;
using tolvek::runUntilComplete;
using tolvek::embed::MethodChannel;
using tolvek::embed::MethodError;
using tolvek::embed::MethodNotImplemented;
using tolvek::embed::Value;
using tolvek::testing::MediaFolder;

namespace {

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gst_init(nullptr, nullptr);
    // The machine's sound output is not under test: with a sound server's client installed but
    // no server running, its sink fails only once playing starts. Without these sinks the
    // players' sound goes to the automatic sink's silent stand-in, as on a machine without sound.
    for (const char* name : {"pulsesink", "alsasink", "pipewiresink", "jackaudiosink", "osssink", "oss4sink"}) {
      if (GstPluginFeature* sink = gst_registry_lookup_feature(gst_registry_get(), name)) {
        gst_plugin_feature_set_rank(sink, GST_RANK_NONE);
        gst_object_unref(sink);
      }
    }
    // What the plug-in prints goes on to standard error and is kept for the checks.
    printed().clear();
    g_set_printerr_handler([](const gchar* text) {
      printed() += text;
      fputs(text, stderr);
    });
    fl_binary_messenger_new_pair(&platform_, &app_);
    textures_ = fl_texture_registrar_new();
    g_autoptr(FlPluginRegistrar) registrar = fl_plugin_registrar_new(nullptr, platform_, textures_);
    plugin_ = video_plugin_new(registrar);
    channel_ = std::make_unique<MethodChannel>(app_, "zentor/video_player");
    channel_->onCall([this](const std::string& method, const Value& args) {
      if (method == "event") events_.push_back(args);
      return MethodChannel::Reply{};
    });
  }
  void TearDown() override {
    g_set_printerr_handler(nullptr);
    channel_.reset();
    // The plug-in's state lives for the process; its players are disposed by the tests.
    wait(50);
  }

  Value call(const std::string& method, Value args = Value()) {
    return runUntilComplete(channel_->invoke(method, std::move(args)), 10000);
  }
  Value callId(const std::string& method, int64_t id, std::pair<const char*, Value> extra = {"", Value()}) {
    Value args = Value::map({{"id", Value::integer(id)}});
    if (*extra.first) args.set(extra.first, extra.second);
    return call(method, args);
  }
  int64_t create(const std::string& path) {
    Value id = call("create", Value::map({{"uri", Value::string("file://" + path)}}));
    EXPECT_TRUE(id.asInt().has_value());
    return id.asInt().value_or(0);
  }

  std::vector<Value> eventsOf(int64_t id, const std::string& kind) const {
    std::vector<Value> out;
    for (const Value& e : events_)
      if (e["id"].asInt() == id && e["event"].asString() == kind) out.push_back(e);
    return out;
  }
  Value waitFor(int64_t id, const std::string& kind, size_t count = 1, int64_t ms = 20000) {
    runMainLoopUntil([&] { return eventsOf(id, kind).size() >= count; }, ms);
    return eventsOf(id, kind)[count - 1];
  }
  static std::string& printed() {
    static std::string text;
    return text;
  }
  static void wait(int64_t ms) {
    const gint64 until = g_get_monotonic_time() + ms * 1000;
    while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
  }
  // An error as an element of the player's pipeline would post it.
  static void postError(Player* player, GQuark domain, gint code, const char* text) {
    GError* error = g_error_new_literal(domain, code, text);
    gst_element_post_message(player->pipeline,
                             gst_message_new_error(GST_OBJECT(player->pipeline), error, "test"));
    g_error_free(error);
  }
  double volumeOf(int64_t id) {
    Player* player = video_plugin_lookup(plugin_, id);
    double v = -1;
    if (player) g_object_get(player->pipeline, "volume", &v, nullptr);
    return v;
  }

  MediaFolder media_;
  FlBinaryMessenger* platform_ = nullptr;
  FlBinaryMessenger* app_ = nullptr;
  FlTextureRegistrar* textures_ = nullptr;
  VideoPlugin* plugin_ = nullptr;
  std::unique_ptr<MethodChannel> channel_;
  std::vector<Value> events_;
};

}  // namespace

TEST_F(PlayerTest, PlaysPausesSeeksAndDisposesAVideo) {
  std::string clip = media_.webm("clip.webm", 20, 10, 320, 240);
  ASSERT_FALSE(clip.empty());
  EXPECT_TRUE(call("init").isNull());
  const int64_t id = create(clip);
  ASSERT_GT(id, 0);
  Value init = waitFor(id, "initialized");
  EXPECT_EQ(init["width"].asInt(), 320);
  EXPECT_EQ(init["height"].asInt(), 240);
  EXPECT_NEAR(double(init["duration"].asInt().value_or(0)), 2000.0, 150.0);

  // The preroll frame is in the texture, tightly packed.
  FlTexture* texture = fl_texture_registrar_lookup_texture(textures_, id);
  ASSERT_NE(texture, nullptr);
  const uint8_t* pixels = nullptr;
  uint32_t w = 0, h = 0;
  runMainLoopUntil([&] {
    fl_pixel_buffer_texture_copy_pixels(FL_PIXEL_BUFFER_TEXTURE(texture), &pixels, &w, &h, nullptr);
    return w == 320;
  }, 15000);
  EXPECT_EQ(h, 240u);

  EXPECT_TRUE(callId("play", id).isNull());
  EXPECT_EQ(waitFor(id, "playing")["on"].asBool(), true);
  runMainLoopUntil([&] { return callId("position", id).asInt().value_or(0) > 200; }, 15000);
  EXPECT_TRUE(callId("pause", id).isNull());
  EXPECT_EQ(waitFor(id, "playing", 2)["on"].asBool(), false);

  callId("seek", id, {"ms", Value::integer(1500)});
  runMainLoopUntil([&] { return std::abs(callId("position", id).asInt().value_or(0) - 1500) < 150; }, 15000);
  // Without "ms" the seek goes to the start.
  callId("seek", id);
  runMainLoopUntil([&] { return callId("position", id).asInt().value_or(-1) < 150; }, 15000);
  EXPECT_EQ(eventsOf(id, "initialized").size(), 1u);  // seeks announce nothing

  // Unknown methods: "not implemented" for a live player, null otherwise.
  EXPECT_THROW(callId("rewind", id), MethodNotImplemented);
  EXPECT_TRUE(callId("rewind", id + 1000).isNull());

  EXPECT_TRUE(callId("dispose", id).isNull());
  EXPECT_EQ(fl_texture_registrar_lookup_texture(textures_, id), nullptr);
  const size_t seen = events_.size();
  EXPECT_TRUE(callId("dispose", id).isNull());
  EXPECT_EQ(callId("position", id).asInt(), 0);
  EXPECT_TRUE(callId("play", id).isNull());
  wait(300);
  EXPECT_EQ(events_.size(), seen);
}

TEST_F(PlayerTest, VolumeIsClampedAndNonFloatValuesMeanFullVolume) {
  std::string clip = media_.webm("v.webm", 5, 10, 64, 48);
  const int64_t id = create(clip);
  struct Case {
    Value v;
    double expected;
  };
  const Case cases[] = {
      {Value::real(1.5), 1.0}, {Value::real(0.3), 0.3}, {Value::real(-0.2), 0.0},
      {Value::integer(0), 1.0}, {Value::real(0.0), 0.0}, {Value(), 1.0},
  };
  for (const Case& c : cases) {
    callId("volume", id, {"v", c.v});
    EXPECT_DOUBLE_EQ(volumeOf(id), c.expected);
  }
  callId("dispose", id);
}

TEST_F(PlayerTest, LoopingRestartsWithoutCompletedAndPlainEndCompletes) {
  std::string clip = media_.webm("loop.webm", 5, 10, 64, 48);  // half a second
  const int64_t id = create(clip);
  waitFor(id, "initialized");
  callId("looping", id, {"on", Value::boolean(true)});
  callId("play", id);
  EXPECT_EQ(waitFor(id, "playing")["on"].asBool(), true);
  // The position climbs towards the end and starts again from the beginning, twice, without
  // any call from the application.
  int restarts = 0;
  int64_t last = -1;
  runMainLoopUntil([&] {
    const int64_t now = callId("position", id).asInt().value_or(-1);
    if (last >= 250 && now >= 0 && now < last - 150) ++restarts;
    last = now;
    return restarts >= 2;
  }, 30000);
  EXPECT_TRUE(eventsOf(id, "completed").empty());
  EXPECT_EQ(eventsOf(id, "playing").back()["on"].asBool(), true);

  callId("looping", id, {"on", Value::boolean(false)});
  waitFor(id, "completed", 1, 30000);
  // Completion pauses: the last playing event says so.
  runMainLoopUntil([&] { return eventsOf(id, "playing").back()["on"].asBool() == false; }, 10000);
  EXPECT_EQ(eventsOf(id, "completed").size(), 1u);
  callId("dispose", id);
}

TEST_F(PlayerTest, ReportedWidthFollowsThePixelAspectRatio) {
  std::string clip = media_.webm("par.webm", 3, 10, 720, 576, "4/3");
  const int64_t id = create(clip);
  Value init = waitFor(id, "initialized");
  EXPECT_EQ(init["width"].asInt(), 960);
  EXPECT_EQ(init["height"].asInt(), 576);
  callId("dispose", id);
}

TEST_F(PlayerTest, SoundOnlyFileAnnouncesItsDurationWithoutASize) {
  std::string tone = media_.audioOnly("tone.wav");  // 20 buffers of 1024 samples at 44.1 kHz
  const int64_t id = create(tone);
  Value init = waitFor(id, "initialized");
  EXPECT_EQ(init["width"].asInt(), 0);
  EXPECT_EQ(init["height"].asInt(), 0);
  EXPECT_NEAR(double(init["duration"].asInt().value_or(0)), 464.0, 20.0);
  callId("dispose", id);
}

TEST_F(PlayerTest, MissingDecoderIsReportedAsMissingPlugin) {
  std::string clip = media_.webm("nodec.webm", 5, 10, 64, 48);
  GstPluginFeature* decoder = gst_registry_lookup_feature(gst_registry_get(), "vp8dec");
  ASSERT_NE(decoder, nullptr);
  gst_plugin_feature_set_rank(decoder, GST_RANK_NONE);
  const int64_t id = create(clip);
  Value error = waitFor(id, "error");
  EXPECT_EQ(error["code"].asString(), "missing_plugin");
  const std::string description = error["message"].asString().value_or("");
  EXPECT_FALSE(description.empty());
  // The missing element is named on standard error before the error that follows it.
  const size_t missing = printed().find("video_player: falta o plugin " + description + "\n");
  const size_t failed = printed().find("video_player: erro em ");
  EXPECT_NE(missing, std::string::npos) << printed();
  EXPECT_NE(failed, std::string::npos) << printed();
  EXPECT_LT(missing, failed);
  gst_plugin_feature_set_rank(decoder, GST_RANK_PRIMARY);
  gst_object_unref(decoder);
  // The player stays until the application disposes it; its stopped pipeline has no position,
  // so the last seek target answers, within what a position can be.
  Player* player = video_plugin_lookup(plugin_, id);
  ASSERT_NE(player, nullptr);
  const std::pair<int64_t, int64_t> seeks[] = {
      {700, 700}, {-500, 0}, {INT64_MAX, INT64_MAX / GST_MSECOND}};
  for (const auto& [target, stored] : seeks) {
    callId("seek", id, {"ms", Value::integer(target)});
    EXPECT_EQ(callId("position", id).asInt(), stored) << target;
  }

  // Played again (the decoder is back), a later error of the same player has nothing to do
  // with the missing element.
  callId("play", id);
  postError(player, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "disco falhou");
  Value later = waitFor(id, "error", 2);
  EXPECT_EQ(later["code"].asString(), "gstreamer");
  EXPECT_EQ(later["message"].asString(), "disco falhou");
  callId("dispose", id);
}

TEST_F(PlayerTest, MissingElementThatStopsNothingDoesNotExplainALaterError) {
  // A missing element reported while the video goes on (its sound has no decoder, say), then an
  // error of another kind.
  std::string clip = media_.webm("clip.webm", 20, 10, 64, 48);
  const int64_t id = create(clip);
  waitFor(id, "initialized");
  Player* player = video_plugin_lookup(plugin_, id);
  ASSERT_NE(player, nullptr);
  GstMessage* missing = gst_missing_decoder_message_new(
      player->pipeline, gst_caps_new_empty_simple("audio/x-made-up"));
  gst_element_post_message(player->pipeline, missing);
  runMainLoopUntil([&] { return printed().find("video_player: falta o plugin ") != std::string::npos; }, 10000);
  EXPECT_NE(printed().find("video_player: falta o plugin "), std::string::npos) << printed();
  postError(player, GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, "quadro estragado");
  Value error = waitFor(id, "error");
  EXPECT_EQ(error["code"].asString(), "gstreamer");
  EXPECT_EQ(error["message"].asString(), "quadro estragado");
  callId("dispose", id);
}

TEST_F(PlayerTest, SeeksStayWithinTheVideo) {
  std::string clip = media_.webm("clip.webm", 20, 10, 64, 48);
  const int64_t id = create(clip);
  const int64_t duration = waitFor(id, "initialized")["duration"].asInt().value_or(0);
  ASSERT_GT(duration, 0);
  Player* player = video_plugin_lookup(plugin_, id);
  ASSERT_NE(player, nullptr);
  const std::pair<int64_t, int64_t> seeks[] = {
      {700, 700}, {-500, 0}, {duration + 5000, duration}, {INT64_MAX, duration}, {INT64_MIN, 0}};
  for (const auto& [target, stored] : seeks) {
    callId("seek", id, {"ms", Value::integer(target)});
    EXPECT_EQ(player->last_position_ms, stored) << target;
  }
  callId("dispose", id);
}

TEST_F(PlayerTest, CreateRefusesBadArgumentsAndOtherSchemesWithoutEchoingCredentials) {
  struct Case {
    Value args;
    const char* code;
  };
  const Case cases[] = {
      {Value(), "bad_args"},
      {Value::map({{"uri", Value::integer(3)}}), "bad_args"},
      {Value::map({{"url", Value::string("file:///x.webm")}}), "bad_args"},
      {Value::map({{"uri", Value::string("http://user:s3cret@127.0.0.1/v.webm")}}), "create_failed"},
      {Value::map({{"uri", Value::string("rtsp://user:s3cret@127.0.0.1/cam?token=t0k")}}), "create_failed"},
      {Value::map({{"uri", Value::string("/tmp/plain/path.webm")}}), "create_failed"},
  };
  for (const Case& c : cases) {
    try {
      call("create", c.args);
      ADD_FAILURE() << "created";
    } catch (const MethodError& e) {
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.message.find("s3cret"), std::string::npos) << e.message;
      EXPECT_EQ(e.message.find("t0k"), std::string::npos) << e.message;
      if (std::string(c.code) == "bad_args") {
        EXPECT_EQ(e.message, "uri");
      }
    }
  }
}

TEST_F(PlayerTest, HttpsPlaybackErrorsNeverCarryTheCredentials) {
  // Nothing listens on this loopback port: the pipeline fails to connect.
  Value id = call("create", Value::map({{"uri", Value::string("https://me:s3cret@127.0.0.1:9/v.webm?token=t0k")}}));
  ASSERT_TRUE(id.asInt().has_value());
  Value error = waitFor(*id.asInt(), "error");
  const std::string message = error["message"].asString().value_or("");
  EXPECT_EQ(error["code"].asString(), "gstreamer");
  EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
  EXPECT_EQ(message.find("t0k"), std::string::npos) << message;
  // Nor does what the plug-in prints.
  EXPECT_NE(printed().find("video_player: erro em "), std::string::npos) << printed();
  EXPECT_EQ(printed().find("s3cret"), std::string::npos) << printed();
  EXPECT_EQ(printed().find("t0k"), std::string::npos) << printed();
  callId("dispose", *id.asInt());
}

TEST(VideoUriText, CredentialsQueriesAndFragmentsAreLeftOut) {
  const std::pair<const char*, const char*> safe[] = {
      {"https://me:pw@host:8443/a/b.webm?sig=1#t", "https://host:8443/a/b.webm"},
      {"file:///home/me/v%20x.webm", "file:///home/me/v%20x.webm"},
  };
  for (const auto& [in, out] : safe) {
    g_autofree gchar* s = tolvek_video_safe_uri(in);
    EXPECT_STREQ(s, out);
  }
  const std::pair<const char*, const char*> texts[] = {
      {"falhou (https://me:pw@host/x) e rtsp://a@b/c e http://h/p",
       "falhou (https://host/x) e rtsp://b/c e http://h/p"},
      {"Not found: https://h/m?access_token=abc#x done", "Not found: https://h/m done"},
      {"https://u:p@h?t=1", "https://h"},
      {"no address here @ all", "no address here @ all"},
      {"mailto-like a@b and https://h/p@q", "mailto-like a@b and https://h/p@q"},
  };
  for (const auto& [in, out] : texts) {
    g_autofree gchar* stripped = tolvek_video_strip_credentials(in);
    EXPECT_STREQ(stripped, out);
  }
}
