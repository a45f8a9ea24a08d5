// The poster-frame channel driven from the application side, on generated videos.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <memory>
#include <string>
#include <vector>

#include "base/task.h"
#include "tolvek_embedder/client/channel.h"
#include "video_frame.h"
#include "video_player/media_fixtures.h"

using tolvek::runUntilComplete;
using tolvek::Task;
using tolvek::embed::MethodChannel;
using tolvek::embed::MethodError;
using tolvek::embed::MethodNotImplemented;
using tolvek::embed::Value;
using tolvek::testing::MediaFolder;

namespace {

// Holds both ends of a messenger pair: the handler is registered on the platform end, and the
// channel calls it from the application end, as the application itself would.
class PosterFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fl_binary_messenger_new_pair(&platform_, &app_);
    tolvek_video_frame_register(platform_);
    channel_ = std::make_unique<MethodChannel>(app_, "zentor/video_frame");
  }
  // Waits for the reply and returns its value; an error reply comes out as a thrown MethodError,
  // which the bad-argument test catches.
  Value frame(Value args) { return runUntilComplete(channel_->invoke("frame", std::move(args)), 30000); }
  // A null width leaves the key out of the arguments altogether, which is how the cases below ask
  // for the default width.
  Value frameOf(const std::string& path, Value width = Value()) {
    Value args = Value::map({{"path", Value::string(path)}});
    if (!width.isNull()) args.set("width", width);
    return frame(args);
  }
  // Checks on the way that the pixels are tightly packed, four bytes each. A reply without its
  // fields fails here too: -1 * -1 * 4 expects 4 bytes, and the missing buffer has 0.
  static std::pair<int64_t, int64_t> sizeOf(const Value& reply) {
    const int64_t w = reply["w"].asInt().value_or(-1), h = reply["h"].asInt().value_or(-1);
    EXPECT_EQ(reply["rgba"].asBytes().value_or(std::vector<uint8_t>{}).size(), size_t(w * h * 4));
    return {w, h};
  }

  MediaFolder media_;
  FlBinaryMessenger* platform_ = nullptr;
  FlBinaryMessenger* app_ = nullptr;
  std::unique_ptr<MethodChannel> channel_;
};

}  // namespace

TEST_F(PosterFrameTest, ScalesToTheRequestedWidthWithinTheDisplayWidthAndTheCap) {
  const std::string hd = media_.mjpeg("hd.avi", 2, 10, 1920, 1080);
  const std::string small = media_.mjpeg("small.avi", 2, 10, 320, 240);
  // The pixel aspect widens the picture: 720 * 16/15 gives a display width of 768. Scaled to 640,
  // the height becomes 576 * 640/768 = 480.
  const std::string pal = media_.mjpeg("pal.avi", 2, 10, 720, 576, "16/15");
  ASSERT_FALSE(hd.empty() || small.empty() || pal.empty());
  struct Case {
    std::string path;
    Value width;
    std::pair<int64_t, int64_t> size;
  };
  // The default width is 640 and the cap 1280, so 1920x1080 gives 1080 * 640/1920 = 360 lines, or
  // 720 at the cap. Widths below 1 count as 1, and the height does not fall below 1 either. The
  // 320 wide video is not enlarged to the default.
  const Case cases[] = {
      {hd, Value(), {640, 360}},
      {hd, Value::integer(2000), {1280, 720}},
      {hd, Value::real(2000.0), {640, 360}},  // not an integer: the default
      {hd, Value::integer(0), {1, 1}},
      {hd, Value::integer(-5), {1, 1}},
      {small, Value(), {320, 240}},
      {pal, Value(), {640, 480}},
  };
  for (const Case& c : cases) {
    Value reply = frameOf(c.path, c.width);
    ASSERT_EQ(reply.type(), FL_VALUE_TYPE_MAP) << c.path;
    EXPECT_EQ(sizeOf(reply), c.size) << c.path;
  }
}

TEST_F(PosterFrameTest, TakesTheFrameAtHalfTheDurationButNoLaterThanOneSecond) {
  // Runs of solid frames: only the frame at the expected seek point is white.
  const std::string tenSeconds =
      media_.runs("ten.avi", 2, {{"black", 2}, {"white", 2}, {"red", 16}});
  // The first clip has 20 frames at 2 per second: half of its 10 s is cut to 1 s, which is frame
  // 2, the first white one. This one has 6 frames at 4 per second: half of 1.5 s is 0.75 s, frame
  // 3, its single white one.
  const std::string shortClip =
      media_.runs("short.avi", 4, {{"black", 3}, {"white", 1}, {"red", 2}});
  ASSERT_FALSE(tenSeconds.empty() || shortClip.empty());
  for (const std::string& path : {tenSeconds, shortClip}) {
    Value reply = frameOf(path);
    ASSERT_EQ(reply.type(), FL_VALUE_TYPE_MAP) << path;
    const std::vector<uint8_t> rgba = reply["rgba"].asBytes().value_or(std::vector<uint8_t>{});
    ASSERT_GE(rgba.size(), 4u);
    // Dividing by 4 and multiplying again rounds down to the first byte of a pixel, so the offsets
    // 0 to 3 below are red, green, blue and alpha.
    const size_t middle = rgba.size() / 2 / 4 * 4;
    EXPECT_GT(rgba[middle], 200) << path;      // red
    EXPECT_GT(rgba[middle + 1], 200) << path;  // green
    EXPECT_GT(rgba[middle + 2], 200) << path;  // blue
    EXPECT_EQ(rgba[middle + 3], 255) << path;
  }
}

TEST_F(PosterFrameTest, FilesWithoutAFrameGiveNull) {
  const std::string audio = media_.audioOnly("tone.wav");
  ASSERT_FALSE(audio.empty());
  EXPECT_TRUE(frameOf(audio).isNull());
  EXPECT_TRUE(frameOf(media_.file("missing.webm")).isNull());
}

TEST_F(PosterFrameTest, BadArgumentsAndOtherMethodsAreRefused) {
  // In turn: no arguments, arguments that are not a map, a path of the wrong type, and a map
  // without a path.
  const Value badArgs[] = {Value(), Value::string("/tmp/x.webm"),
                           Value::map({{"path", Value::integer(3)}}),
                           Value::map({{"width", Value::integer(100)}})};
  for (const Value& args : badArgs) {
    try {
      frame(args);
      // This records a failure without throwing, so the remaining arguments are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const MethodError& e) {
      EXPECT_EQ(e.code, "bad_args");
      EXPECT_EQ(e.message, "path");
    }
  }
  EXPECT_THROW(runUntilComplete(channel_->invoke("thumbnail", Value()), 5000), MethodNotImplemented);
}

TEST_F(PosterFrameTest, ConcurrentRequestsEachGetTheirOwnFrame) {
  // The sizes differ from each other and lie below the default width, so no frame is scaled and
  // the size alone tells which video a reply belongs to.
  const std::vector<std::pair<int, int>> sizes = {{320, 240}, {160, 120}, {400, 200}, {64, 64}};
  std::vector<std::string> paths;
  for (size_t k = 0; k < sizes.size(); ++k)
    paths.push_back(media_.mjpeg("c" + std::to_string(k) + ".avi", 3, 10, sizes[k].first, sizes[k].second));
  std::vector<Task<Value>> tasks;
  for (const std::string& path : paths)
    tasks.push_back(channel_->invoke("frame", Value::map({{"path", Value::string(path)}})));
  // The calls are all made before the first wait; each task is then matched to its own video by
  // index, whichever finishes first.
  for (size_t k = 0; k < tasks.size(); ++k) {
    Value reply = runUntilComplete(tasks[k], 30000);
    EXPECT_EQ(sizeOf(reply), (std::pair<int64_t, int64_t>{sizes[k].first, sizes[k].second}));
  }
}
