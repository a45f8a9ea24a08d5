// The road of a frame: streaming threads copy samples into the texture, one notice per player
// reaches the main loop, and whoever draws reads the newest frame.
#include <gtest/gtest.h>

#include <gst/video/video.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "video_player_internal.h"

namespace {

struct Marks {
  std::vector<gint64> ids;
  static void onFrame(FlTextureRegistrar*, gint64 id, gpointer data) {
    static_cast<Marks*>(data)->ids.push_back(id);
  }
};

// A player record as the plug-in makes one, without a pipeline.
struct HandoffFixture : ::testing::Test {
  FlTextureRegistrar* registrar = nullptr;
  Player* player = nullptr;
  Marks marks;

  void SetUp() override {
    static gsize once = 0;
    if (g_once_init_enter(&once)) {
      gst_init(nullptr, nullptr);
      g_once_init_leave(&once, 1);
    }
    registrar = fl_texture_registrar_new();
    g_signal_connect(registrar, "frame-available", G_CALLBACK(Marks::onFrame), &marks);
    player = g_new0(Player, 1);
    player->registrar = registrar;
    player->texture = tolvek_video_texture_new();
    fl_texture_registrar_register_texture(registrar, FL_TEXTURE(player->texture));
    player->texture_id = fl_texture_get_id(FL_TEXTURE(player->texture));
  }
  void TearDown() override {
    if (player && !player->disposed) player_free(player);
    drain();
    g_object_unref(registrar);
  }

  static void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  // An RGBA sample of w by h whose rows are stride bytes apart; pixel (x, y) holds
  // (x, y, fill, 255) and the padding holds 0xEE.
  static GstSample* sample(int w, int h, int stride, uint8_t fill) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_RGBA, w, h);
    gsize offsets[GST_VIDEO_MAX_PLANES] = {0};
    gint strides[GST_VIDEO_MAX_PLANES] = {stride};
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, gsize(stride) * h, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    memset(map.data, 0xEE, map.size);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = map.data + gsize(y) * stride + 4 * x;
        p[0] = uint8_t(x);
        p[1] = uint8_t(y);
        p[2] = fill;
        p[3] = 255;
      }
    gst_buffer_unmap(buffer, &map);
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_RGBA, w, h,
                                   1, offsets, strides);
    GstCaps* caps = gst_video_info_to_caps(&info);
    GstSample* s = gst_sample_new(buffer, caps, nullptr, nullptr);
    gst_caps_unref(caps);
    gst_buffer_unref(buffer);
    return s;
  }

  void give(int w, int h, int stride, uint8_t fill) {
    GstSample* s = sample(w, h, stride, fill);
    take_sample(player, s);
    gst_sample_unref(s);
  }

  struct Pixels {
    const uint8_t* data;
    uint32_t w, h;
  };
  Pixels pixels() {
    Pixels p{};
    EXPECT_TRUE(fl_pixel_buffer_texture_copy_pixels(FL_PIXEL_BUFFER_TEXTURE(player->texture),
                                                    &p.data, &p.w, &p.h, nullptr));
    return p;
  }
};

}  // namespace

TEST_F(HandoffFixture, BeforeAnyFrameTheTextureIsOneOpaqueBlackPixel) {
  Pixels p = pixels();
  ASSERT_EQ(p.w, 1u);
  ASSERT_EQ(p.h, 1u);
  EXPECT_EQ(std::vector<uint8_t>(p.data, p.data + 4), (std::vector<uint8_t>{0, 0, 0, 255}));
}

TEST_F(HandoffFixture, PaddedRowsArriveRepackedAndNarrowStridesAreDropped) {
  give(3, 2, 16, 7);  // 12 bytes of pixels in rows of 16
  Pixels p = pixels();
  ASSERT_EQ(p.w, 3u);
  ASSERT_EQ(p.h, 2u);
  std::vector<uint8_t> expected;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) expected.insert(expected.end(), {uint8_t(x), uint8_t(y), 7, 255});
  EXPECT_EQ(std::vector<uint8_t>(p.data, p.data + 24), expected);

  // Rows shorter than width times 4 cannot be RGBA of that width: the frame is dropped and the
  // previous one stays.
  give(4, 2, 8, 9);
  Pixels after = pixels();
  EXPECT_EQ(after.w, 3u);
  EXPECT_EQ(after.data[2], 7);
}

TEST_F(HandoffFixture, ManyFramesWhileTheMainLoopIsBusyMakeOneNoticeShowingTheNewest) {
  for (uint8_t k = 1; k <= 20; ++k) give(2, 2, 8, k);
  EXPECT_EQ(g_atomic_int_get(&player->frame_pending), 1);
  EXPECT_TRUE(marks.ids.empty());
  drain();
  EXPECT_EQ(marks.ids, std::vector<gint64>{player->texture_id});
  EXPECT_EQ(g_atomic_int_get(&player->frame_pending), 0);
  EXPECT_EQ(pixels().data[2], 20);
  // The next frame queues a new notice.
  give(2, 2, 8, 21);
  drain();
  EXPECT_EQ(marks.ids.size(), 2u);
}

TEST_F(HandoffFixture, NoticeThatRunsAfterTeardownMarksNothing) {
  give(2, 2, 8, 1);
  TolvekVideoTexture* texture = TOLVEK_VIDEO_TEXTURE(g_object_ref(player->texture));
  player_free(player);  // the notice is still queued and holds its own references
  player = nullptr;     // the record goes with the low-priority idle
  drain();
  EXPECT_TRUE(marks.ids.empty());
  EXPECT_EQ(fl_texture_registrar_lookup_texture(registrar, fl_texture_get_id(FL_TEXTURE(texture))),
            nullptr);
  g_object_unref(texture);
}

TEST_F(HandoffFixture, ConcurrentFramesAndDrawsNeverShowATornFrame) {
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::atomic<int> finished{0};
  auto producer = [&](uint8_t base) {
    for (int k = 0; k < 400; ++k) {
      GstSample* s = sample(16, 16, 64 + 16 * (k % 2), uint8_t(base + k % 100));
      take_sample(player, s);
      gst_sample_unref(s);
    }
    ++finished;
  };
  std::thread drawer([&] {
    while (!stop.load()) {
      const uint8_t* data = nullptr;
      uint32_t w = 0, h = 0;
      fl_pixel_buffer_texture_copy_pixels(FL_PIXEL_BUFFER_TEXTURE(player->texture), &data, &w, &h,
                                          nullptr);
      // Every pixel of one frame carries the same fill byte.
      for (uint32_t i = 0; i < w * h; ++i)
        if (data[4 * i + 2] != data[2] || data[4 * i + 3] != 255) ++torn;
    }
  });
  std::thread a(producer, 0), b(producer, 100);
  while (finished.load() < 2) g_main_context_iteration(nullptr, FALSE);
  a.join();
  b.join();
  drain();
  stop = true;
  drawer.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GE(marks.ids.size(), 1u);
  EXPECT_LE(marks.ids.size(), 800u);
  EXPECT_EQ(g_atomic_int_get(&player->frame_pending), 0);
}
