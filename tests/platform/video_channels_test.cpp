// The video-player channel client and the poster frames, against scripted native sides on a
// connected messenger pair: what crosses the channel, event routing, and the frame cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/task.h"
#include "platform/video_frames.h"
#include "platform/video_player_channel.h"
#include "tolvek_embedder/client/channel.h"
#include "tolvek_embedder/client/value.h"
#include "tolvek_embedder/fl_binary_messenger.h"

using namespace tolvek;
using embed::MethodChannel;
using embed::Value;

namespace {

// Two connected messenger ends: what is sent on one arrives at the handler on the other. The tests
// declare it before their channels and clients, so it is destroyed after them.
struct Pair {
  FlBinaryMessenger* platform = nullptr;
  FlBinaryMessenger* app = nullptr;
  Pair() { fl_binary_messenger_new_pair(&platform, &app); }
  ~Pair() {
    g_object_unref(platform);
    g_object_unref(app);
  }
};

// Runs the main loop until the task ends and returns its value; the by-value parameter keeps the
// task alive meanwhile.
template <typename T>
T await(Task<T> t) {
  return runUntilComplete(t, 10000);
}

// Turns the loop 50 times without blocking. It serves checks that something does not happen, where
// there is no condition to wait for.
void settle() {
  for (int k = 0; k < 50; ++k) g_main_context_iteration(nullptr, FALSE);
}

TEST(VideoPlayerChannel, UrisForFilesAndOtherSources) {
  // The '#' has to become %23, or the rest of the name would be read as a URI fragment; the
  // slashes stay as they are.
  EXPECT_EQ(TolvekVideoPlayerLinux::gstUriFor({VideoDataSource::Kind::file, "/tmp/my clips/a b#1.webm"}),
            "file:///tmp/my%20clips/a%20b%231.webm");
  // A source that is already a file URI passes through unchanged and is not escaped a second time.
  EXPECT_EQ(TolvekVideoPlayerLinux::gstUriFor({VideoDataSource::Kind::file, "file:///already/there.mp4"}),
            "file:///already/there.mp4");
  EXPECT_EQ(TolvekVideoPlayerLinux::gstUriFor({VideoDataSource::Kind::network, "https://x.test/v.mp4"}),
            "https://x.test/v.mp4");
  EXPECT_EQ(TolvekVideoPlayerLinux::gstUriFor({VideoDataSource::Kind::asset, ""}), "");
}

TEST(VideoPlayerChannel, CallsCrossTheChannelAndEventsReachTheirPlayer) {
  Pair pair;
  MethodChannel native(pair.platform, "zentor/video_player");
  std::vector<std::string> calls;
  // Writes each call as one line, appending only the arguments that are present with the expected
  // type. A line such as "seek id=7 ms=4000" therefore shows both what crossed the channel and
  // that nothing else among these keys did.
  native.onCall([&](const std::string& method, const Value& args) {
    std::string line = method;
    if (auto uri = args["uri"].asString()) line += " " + *uri;
    if (auto id = args["id"].asInt()) line += " id=" + std::to_string(*id);
    if (auto ms = args["ms"].asInt()) line += " ms=" + std::to_string(*ms);
    // to_string gives "0.250000" for 0.25; the first four characters, "0.25", are kept.
    if (auto v = args["v"].asDouble()) line += " v=" + std::to_string(*v).substr(0, 4);
    if (auto on = args["on"].asBool()) line += std::string(" on=") + (*on ? "1" : "0");
    calls.push_back(line);
    MethodChannel::Reply reply;
    if (method == "create") {
      // The plug-in is ready before its answer arrives: the event must wait for the listener.
      native.send("event", Value::map({{"id", Value::integer(7)},
                                       {"event", Value::string("initialized")},
                                       {"width", Value::integer(640)},
                                       {"height", Value::integer(360)},
                                       {"duration", Value::integer(12500)}}));
      reply.result = Value::integer(7);
    }
    // Only player 7 has a position; any other id gets null, which the client has to turn into 0.
    if (method == "position") reply.result = args["id"].asInt() == 7 ? Value::integer(1234) : Value::null();
    return reply;
  });

  TolvekVideoPlayerLinux player(pair.app);
  await(player.init());
  EXPECT_TRUE(calls.empty());  // init sends nothing
  std::optional<int64_t> id = await(player.create({VideoDataSource::Kind::file, "/tmp/a b.webm"}));
  ASSERT_EQ(id, 7);
  // Lets the early "initialized" event arrive while nobody listens yet.
  settle();
  std::vector<VideoEventItem> events;
  ASSERT_TRUE(player.listen(7, [&](const VideoEventItem& e) { events.push_back(e); }));
  // The loop has not run since listen was called, so listen itself must have handed over the held
  // event.
  ASSERT_EQ(events.size(), 1u);
  const auto* ready = std::get_if<VideoEvent>(&events[0]);
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->kind, VideoEvent::Kind::initialized);
  EXPECT_EQ(ready->width, 640);
  EXPECT_EQ(ready->height, 360);
  EXPECT_EQ(ready->durationMs, 12500);

  await(player.play(7));
  await(player.seekTo(7, 4000));
  await(player.setVolume(7, 0.25));
  await(player.setLooping(7, true));
  await(player.pause(7));
  EXPECT_EQ(await(player.getPosition(7)), 1234);
  EXPECT_EQ(await(player.getPosition(8)), 0);  // an answer of nothing is zero
  // Comparing the whole list also fixes the order of the calls and shows that each request was
  // sent exactly once.
  EXPECT_EQ(calls, (std::vector<std::string>{"create file:///tmp/a%20b.webm", "play id=7", "seek id=7 ms=4000",
                                             "volume id=7 v=0.25", "looping id=7 on=1", "pause id=7",
                                             "position id=7", "position id=8"}));

  // Events by kind; errors keep their code, or "gstreamer" without one.
  auto event = [&](Value members) {
    // The map is taken by value, so the id can be added here and the cases below list only what
    // differs.
    members.set("id", Value::integer(7));
    native.send("event", members);
  };
  events.clear();
  event(Value::map({{"event", Value::string("buffering")}, {"on", Value::boolean(true)}}));
  event(Value::map({{"event", Value::string("buffering")}, {"on", Value::boolean(false)}}));
  event(Value::map({{"event", Value::string("playing")}, {"on", Value::boolean(true)}}));
  event(Value::map({{"event", Value::string("completed")}}));
  // An unknown event name is dropped. Of the nine messages sent here six arrive: this one, the one
  // under the method "other" and the one whose id is a string are ignored.
  event(Value::map({{"event", Value::string("something-new")}}));
  event(Value::map({{"event", Value::string("error")}, {"message", Value::string("internal data flow")}}));
  event(Value::map({{"event", Value::string("error")},
                    {"code", Value::string("missing_plugin")},
                    {"message", Value::string("avdec_h264")}}));
  native.send("other", Value::map({{"id", Value::integer(7)}, {"event", Value::string("completed")}}));
  native.send("event", Value::map({{"id", Value::string("7")}, {"event", Value::string("completed")}}));
  runMainLoopUntil([&] { return events.size() >= 6; }, 10000);
  // The two stray messages are sent after the sixth valid event, so the wait above may end before
  // they are handled; this gives them time to show up.
  settle();
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(std::get<VideoEvent>(events[0]).kind, VideoEvent::Kind::bufferingStart);
  EXPECT_EQ(std::get<VideoEvent>(events[1]).kind, VideoEvent::Kind::bufferingEnd);
  EXPECT_EQ(std::get<VideoEvent>(events[2]).kind, VideoEvent::Kind::isPlayingStateUpdate);
  EXPECT_TRUE(std::get<VideoEvent>(events[2]).playing);
  EXPECT_EQ(std::get<VideoEvent>(events[3]).kind, VideoEvent::Kind::completed);
  const auto& plain = std::get<VideoPlatformError>(events[4]);
  EXPECT_EQ(plain.code, "gstreamer");
  // The message is prefixed with the code, here the fallback one.
  EXPECT_EQ(plain.message, "gstreamer: internal data flow");
  const auto& missing = std::get<VideoPlatformError>(events[5]);
  EXPECT_EQ(missing.code, "missing_plugin");
  EXPECT_EQ(missing.message, "missing_plugin: avdec_h264");

  // After dispose, late events for the id are dropped.
  await(player.dispose(7));
  EXPECT_EQ(calls.back(), "dispose id=7");
  event(Value::map({{"event", Value::string("completed")}}));
  settle();
  EXPECT_EQ(events.size(), 6u);
  // A disposed id is unknown again, so listening to it is refused.
  EXPECT_FALSE(player.listen(7, [](const VideoEventItem&) {}));
}

TEST(VideoPlayerChannel, ARefusedCreateReachesTheCaller) {
  Pair pair;
  MethodChannel native(pair.platform, "zentor/video_player");
  native.onCall([](const std::string&, const Value&) {
    MethodChannel::Reply reply;
    reply.errorCode = "create_failed";
    reply.errorMessage = "no element \"playbin\"";
    return reply;
  });
  TolvekVideoPlayerLinux player(pair.app);
  Task<std::optional<int64_t>> created = player.create({VideoDataSource::Kind::file, "/tmp/x.webm"});
  // Waits for completion without taking the result, so that the error is thrown by result() inside
  // the try block.
  runMainLoopUntil([&] { return created.done(); }, 10000);
  try {
    created.result();
    ADD_FAILURE() << "create succeeded";
  } catch (const embed::MethodError& e) {
    EXPECT_EQ(e.code, "create_failed");
  }
}

// The byte count is separate from the size so that a test can send a buffer that does not match: a
// whole 4 x 2 RGBA frame needs 4 * 2 * 4 = 32 bytes.
Value frameAnswer(int64_t w, int64_t h, size_t bytes) {
  std::vector<uint8_t> rgba(bytes, 0x80);
  return Value::map({{"w", Value::integer(w)}, {"h", Value::integer(h)}, {"rgba", Value::bytes(rgba)}});
}

TEST(VideoFramesTest, DecodesOnlyWholeFramesAndKeepsTheRecent24) {
  Pair pair;
  MethodChannel grabber(pair.platform, "zentor/video_frame");
  std::vector<std::string> asked;
  grabber.onCall([&](const std::string& method, const Value& args) {
    MethodChannel::Reply reply;
    const std::string path = args["path"].asString().value_or("");
    asked.push_back(method + " " + path + " " + std::to_string(args["width"].asInt().value_or(-1)));
    // One byte short, 31 instead of 32, so the frame must be refused rather than read past its
    // end.
    if (path == "/v/short.webm")
      reply.result = frameAnswer(4, 2, 4 * 2 * 4 - 1);
    else if (path == "/v/refused.webm") {
      reply.errorCode = "frame_failed";
      reply.errorMessage = "no";
    } else if (path == "/v/none.webm")
      reply.result = Value::null();
    else
      reply.result = frameAnswer(4, 2, 4 * 2 * 4);
    return reply;
  });
  VideoFrames frames(pair.app);
  VideoFrames::Frame frame = await(frames.of("/v/a.webm", 480));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->get_width(), 4);
  EXPECT_EQ(frame->get_height(), 2);
  EXPECT_TRUE(frame->get_has_alpha());
  EXPECT_EQ(asked, std::vector<std::string>{"frame /v/a.webm 480"});
  // A short buffer, an error reply and a null answer all end as an empty frame; none of them
  // throws to the caller.
  EXPECT_FALSE(await(frames.of("/v/short.webm", 480)));
  EXPECT_FALSE(await(frames.of("/v/refused.webm", 480)));
  EXPECT_FALSE(await(frames.of("/v/none.webm", 480)));
  // Two requests at once share one call; an answer of none stays cached.
  Task<VideoFrames::Frame> one = frames.of("/v/b.webm", 480);
  // Requested before the loop has been run for the first one, so that request is still unanswered
  // and the two have to share it.
  Task<VideoFrames::Frame> two = frames.of("/v/b.webm", 480);
  EXPECT_TRUE(await(std::move(one)));
  EXPECT_TRUE(await(std::move(two)));
  EXPECT_FALSE(await(frames.of("/v/none.webm", 480)));
  // The five calls are a, short, refused, none and b; the second requests for b and none were
  // served without asking.
  EXPECT_EQ(asked.size(), 5u);

  // 24 entries: the 25th distinct request evicts the least recently used.
  await(frames.of("/v/a.webm", 480));  // a is now the most recent
  asked.clear();
  // Five entries are cached already, from oldest to newest short, refused, b, none, a. Nineteen
  // more fill the cache to exactly 24, so nothing is evicted yet.
  for (int i = 0; i < 19; ++i) await(frames.of("/v/f" + std::to_string(i) + ".webm", 480));
  EXPECT_EQ(frames.keys().size(), 24u);
  // A key is the width and the path, and the front is the next to be evicted.
  EXPECT_EQ(frames.keys().front(), "480|/v/short.webm");
  await(frames.of("/v/g.webm", 480));  // the 25th
  EXPECT_EQ(frames.keys().size(), 24u);
  // g pushed out short, which leaves refused as the oldest.
  EXPECT_EQ(frames.keys().front(), "480|/v/refused.webm");
  asked.clear();
  await(frames.of("/v/short.webm", 480));  // evicted: asked again
  // a was the first path ever requested and survives only because its later use moved it to the
  // recent end.
  await(frames.of("/v/a.webm", 480));      // kept: not asked
  EXPECT_EQ(asked, std::vector<std::string>{"frame /v/short.webm 480"});
}

TEST(VideoFramesTest, WithoutAGrabberThereIsNoFrame) {
  Pair pair;  // nobody listens on the platform side
  VideoFrames frames(pair.app);
  // A call that nobody handles gives an empty frame, not an error.
  EXPECT_FALSE(await(frames.of("/v/a.webm", 480)));
}

}  // namespace
