// The pixel-buffer texture of one player and the road of a frame from a streaming thread to it.
#include <gst/video/video.h>

#include <cstring>

#include "tsan_sync.h"
#include "video_player_internal.h"

// The mutex guards latest and its size, which a streaming thread replaces while copy_pixels reads
// them. held is a second reference to the frame last given out, so those pixels stay valid after
// the lock is dropped, even when take_sample replaces latest.
struct _TolvekVideoTexture {
  FlPixelBufferTexture parent_instance;
  GMutex mutex;
  GBytes* latest;
  guint32 frame_width;
  guint32 frame_height;
  GBytes* held;
};

G_DEFINE_TYPE(TolvekVideoTexture, tolvek_video_texture, fl_pixel_buffer_texture_get_type())

namespace {

// One opaque black pixel: what the texture shows before its first frame.
const uint8_t kBlackPixel[4] = {0x00, 0x00, 0x00, 0xFF};

void lockTexture(TolvekVideoTexture* self) {
  g_mutex_lock(&self->mutex);
  TOLVEK_SYNC_ACQUIRE(&self->mutex);
}

// The release is recorded while the lock is still held; after the unlock, another thread could
// acquire before it was noted.
void unlockTexture(TolvekVideoTexture* self) {
  TOLVEK_SYNC_RELEASE(&self->mutex);
  g_mutex_unlock(&self->mutex);
}

// data is the pixel address that releaseFrame marks before each unref, so the last owner sees all
// earlier uses as finished.
void frameDataFree(gpointer data) {
  TOLVEK_SYNC_ACQUIRE(data);
  g_free(data);
}

// Drops one reference to a frame; whichever thread drops the last one frees the pixels.
void releaseFrame(GBytes* frame) {
  if (!frame) return;
  TOLVEK_SYNC_RELEASE(g_bytes_get_data(frame, nullptr));
  g_bytes_unref(frame);
}

// Owns references to registrar and texture, but only borrows pending and player, so the Player
// record must outlive the queued notice.
struct FrameNotice {
  FlTextureRegistrar* registrar;
  TolvekVideoTexture* texture;
  gint* pending;
  Player* player;
};

gboolean frame_available(gpointer data) {
  auto* notice = static_cast<FrameNotice*>(data);
  TOLVEK_SYNC_ACQUIRE(notice);
  // Cleared before the texture is marked, so a frame stored from here on queues a notice of its
  // own instead of being lost.
  g_atomic_int_set(notice->pending, 0);
  if (!notice->player->disposed)
    fl_texture_registrar_mark_texture_frame_available(notice->registrar,
                                                      FL_TEXTURE(notice->texture));
  return G_SOURCE_REMOVE;
}

void frame_notice_free(gpointer data) {
  auto* notice = static_cast<FrameNotice*>(data);
  TOLVEK_SYNC_ACQUIRE(notice);
  g_object_unref(notice->registrar);
  g_object_unref(notice->texture);
  g_free(notice);
}

}  // namespace

static gboolean tolvek_video_texture_copy_pixels(FlPixelBufferTexture* texture,
                                                 const uint8_t** buffer, uint32_t* width,
                                                 uint32_t* height, GError**) {
  TolvekVideoTexture* self = TOLVEK_VIDEO_TEXTURE(texture);
  GBytes* released = nullptr;
  lockTexture(self);
  if (self->latest) {
    // With no new frame since the last call, held already is latest and is handed out again.
    // Otherwise the old one is swapped out here and released after the unlock, keeping a possible
    // free of the pixels outside the lock.
    if (self->held != self->latest) {
      released = self->held;
      self->held = g_bytes_ref(self->latest);
    }
    *buffer = static_cast<const uint8_t*>(g_bytes_get_data(self->held, nullptr));
    *width = self->frame_width;
    *height = self->frame_height;
    unlockTexture(self);
  } else {
    unlockTexture(self);
    *buffer = kBlackPixel;
    *width = 1;
    *height = 1;
  }
  releaseFrame(released);
  return TRUE;
}

// latest and held may be the same frame, but each has its own reference, so both are released.
static void tolvek_video_texture_finalize(GObject* object) {
  TolvekVideoTexture* self = TOLVEK_VIDEO_TEXTURE(object);
  releaseFrame(self->latest);
  releaseFrame(self->held);
  g_mutex_clear(&self->mutex);
  G_OBJECT_CLASS(tolvek_video_texture_parent_class)->finalize(object);
}

static void tolvek_video_texture_class_init(TolvekVideoTextureClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = tolvek_video_texture_finalize;
  FL_PIXEL_BUFFER_TEXTURE_CLASS(klass)->copy_pixels = tolvek_video_texture_copy_pixels;
}

// GObject zero-fills the instance, so latest and held start as NULL and copy_pixels answers with
// the black pixel.
static void tolvek_video_texture_init(TolvekVideoTexture* self) {
  g_mutex_init(&self->mutex);
}

TolvekVideoTexture* tolvek_video_texture_new(void) {
  return TOLVEK_VIDEO_TEXTURE(g_object_new(TOLVEK_TYPE_VIDEO_TEXTURE, nullptr));
}

// Copies the pixels, so the sample stays the caller's and can be unreferenced on return. A missing
// or unusable sample leaves the previous frame in place. Pixels are taken as four bytes each.
void take_sample(Player* player, GstSample* sample) {
  GstCaps* caps = sample ? gst_sample_get_caps(sample) : nullptr;
  GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
  if (!caps || !buffer) return;
  GstVideoInfo info;
  GstVideoFrame frame;
  if (!gst_video_info_from_caps(&info, caps)) return;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return;
  const guint32 w = GST_VIDEO_FRAME_WIDTH(&frame);
  const guint32 h = GST_VIDEO_FRAME_HEIGHT(&frame);
  const gint stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
  const gsize row = gsize(w) * 4;
  // The sign is tested before the cast, which would turn a negative stride into a huge size.
  if (w == 0 || h == 0 || stride < 0 || gsize(stride) < row) {
    gst_video_frame_unmap(&frame);
    return;
  }
  const auto* src = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  auto* copy = static_cast<uint8_t*>(g_malloc(row * h));
  // Padding is dropped: at width 101 a row is 404 bytes, so with a stride of 416 row 2 is read at
  // 832 and written at 808.
  if (gsize(stride) == row) {
    memcpy(copy, src, row * h);
  } else {
    for (guint32 y = 0; y < h; ++y) memcpy(copy + y * row, src + gsize(y) * stride, row);
  }
  GBytes* bytes = g_bytes_new_with_free_func(copy, row * h, frameDataFree, copy);

  TolvekVideoTexture* texture = player->texture;
  lockTexture(texture);
  GBytes* previous = texture->latest;
  texture->latest = bytes;
  texture->frame_width = w;
  texture->frame_height = h;
  unlockTexture(texture);
  releaseFrame(previous);

  // At most one notice is queued at a time. If three frames arrive before the main loop runs, the
  // first queues it and the others just replace latest.
  if (g_atomic_int_compare_and_exchange(&player->frame_pending, 0, 1)) {
    auto* notice = g_new0(FrameNotice, 1);
    notice->registrar = FL_TEXTURE_REGISTRAR(g_object_ref(player->registrar));
    notice->texture = TOLVEK_VIDEO_TEXTURE(g_object_ref(texture));
    notice->pending = &player->frame_pending;
    notice->player = player;
    GSource* source = g_idle_source_new();
    // Raised from the idle default so that it is dispatched ahead of the low-priority idle that
    // frees the Player.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, frame_available, notice, frame_notice_free);
    // Everything built so far, the source included, is handed to the main thread here.
    TOLVEK_SYNC_RELEASE(notice);
    // The main thread may run and free the notice at once, so it must not be touched after this.
    g_source_attach(source, nullptr);
    g_source_unref(source);
  }
  gst_video_frame_unmap(&frame);
}

// Shows the preroll frame, so a pipeline that is paused before playing already has a picture. The
// pulled sample is owned here and may be NULL; OK is returned even then, so a dropped frame
// doesn't stop the stream.
GstFlowReturn on_new_preroll(GstAppSink* appsink, gpointer player) {
  GstSample* sample = gst_app_sink_pull_preroll(appsink);
  take_sample(static_cast<Player*>(player), sample);
  if (sample) gst_sample_unref(sample);
  return GST_FLOW_OK;
}

GstFlowReturn on_new_sample(GstAppSink* appsink, gpointer player) {
  GstSample* sample = gst_app_sink_pull_sample(appsink);
  take_sample(static_cast<Player*>(player), sample);
  if (sample) gst_sample_unref(sample);
  return GST_FLOW_OK;
}
