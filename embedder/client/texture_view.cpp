#include "tolvek_embedder/client/texture_view.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tolvek::embed {

// What the converter's results go back to; view is cleared when the widget goes away. Read and
// written on the main thread only.
struct TextureView::Link {
  TextureView* view;
};

// One frame to prepare: made on the main thread, filled on the converter thread, taken back on
// the main thread.
struct TextureView::Job {
  std::shared_ptr<Link> link;
  FlPixelBufferTexture* texture;  // one reference
  int width, height;              // the widget, in device pixels
  int scale;
  cairo_surface_t* surface = nullptr;  // the frame at its place's size, in device pixels
  int x = 0, y = 0;                    // where it goes, in device pixels
  int frameWidth = 0, frameHeight = 0;
};

namespace {

struct Fit {
  int x, y, width, height;
};

// The largest rectangle of the frame's shape inside width by height, centred.
Fit fitInside(int frameWidth, int frameHeight, int width, int height) {
  const double scale = std::min(double(width) / frameWidth, double(height) / frameHeight);
  const int w = std::max(1, int(std::lround(frameWidth * scale)));
  const int h = std::max(1, int(std::lround(frameHeight * scale)));
  return {(width - w) / 2, (height - h) / 2, w, h};
}

// c times a divided by 255, rounded.
inline uint32_t premultiply(uint32_t c, uint32_t a) {
  const uint32_t t = c * a + 128;
  return (t + (t >> 8)) >> 8;
}

// Packed RGBA rows into Cairo's premultiplied native-endian ARGB; answers whether every pixel
// was opaque.
bool copyIntoSurface(const uint8_t* rgba, int width, int height, cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  bool opaque = true;
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = rgba + size_t(y) * width * 4;
    auto* out = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
    for (int x = 0; x < width; ++x, in += 4) {
      const uint32_t a = in[3];
      if (a == 0xFF) {
        out[x] = 0xFF000000u | uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
      } else {
        opaque = false;
        out[x] = a << 24 | premultiply(in[0], a) << 16 | premultiply(in[1], a) << 8 | premultiply(in[2], a);
      }
    }
  }
  cairo_surface_mark_dirty(surface);
  return opaque;
}

void paintScaled(cairo_surface_t* from, cairo_surface_t* to) {
  const double sx = double(cairo_image_surface_get_width(to)) / cairo_image_surface_get_width(from);
  const double sy = double(cairo_image_surface_get_height(to)) / cairo_image_surface_get_height(from);
  cairo_t* cr = cairo_create(to);
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, from, 0, 0);
  // Edge pixels repeat outward, so the border is not blended with nothing.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
}

cairo_surface_t* newSurface(cairo_format_t format, int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(format, width, height);
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) return surface;
  cairo_surface_destroy(surface);
  return nullptr;
}

// from (taken) scaled to width by height. Large reductions go by halves first: a bilinear step
// to half the size averages each 2 by 2 block, so detail is kept without aliasing, and every
// step costs a quarter of the one before.
cairo_surface_t* scaleTo(cairo_surface_t* from, int width, int height, cairo_format_t format) {
  int w = cairo_image_surface_get_width(from), h = cairo_image_surface_get_height(from);
  while (w >= 2 * width && h >= 2 * height) {
    cairo_surface_t* half = newSurface(CAIRO_FORMAT_ARGB32, w / 2, h / 2);
    if (!half) break;
    paintScaled(from, half);
    cairo_surface_destroy(from);
    from = half;
    w /= 2;
    h /= 2;
  }
  if (w == width && h == height && format == CAIRO_FORMAT_ARGB32) return from;
  cairo_surface_t* to = newSurface(format, width, height);
  if (to) paintScaled(from, to);
  cairo_surface_destroy(from);
  return to;
}

}  // namespace

TextureView::TextureView(FlTextureRegistrar* registrar, int64_t textureId)
    : registrar_(FL_TEXTURE_REGISTRAR(g_object_ref(registrar))),
      textureId_(textureId),
      link_(std::make_shared<Link>(Link{this})) {
  g_autofree gchar* signal = fl_texture_registrar_frame_signal(textureId_);
  handler_ = g_signal_connect(registrar_, signal, G_CALLBACK(onFrameAvailable), this);
  property_scale_factor().signal_changed().connect([this] { prepareFrame(); });
}

TextureView::~TextureView() {
  link_->view = nullptr;
  g_signal_handler_disconnect(registrar_, handler_);
  g_object_unref(registrar_);
  if (ready_) cairo_surface_destroy(ready_);
}

void TextureView::onFrameAvailable(FlTextureRegistrar*, gint64, gpointer self) {
  static_cast<TextureView*>(self)->prepareFrame();
}

void TextureView::prepareFrame() {
  if (preparing_) {
    prepareAgain_ = true;
    return;
  }
  FlTexture* texture = fl_texture_registrar_lookup_texture(registrar_, textureId_);
  if (!texture || !FL_IS_PIXEL_BUFFER_TEXTURE(texture) || !allocated_) return;
  const int scale = get_scale_factor();
  const int width = get_allocated_width() * scale, height = get_allocated_height() * scale;
  if (width <= 0 || height <= 0) return;
  // One thread for every view: a texture's pixels are read by one thread at a time, so the
  // pointer its copy_pixels hands out stays valid while it is read.
  static GThreadPool* converter = g_thread_pool_new(convert, nullptr, 1, FALSE, nullptr);
  preparing_ = true;
  auto* job = new Job{link_, FL_PIXEL_BUFFER_TEXTURE(g_object_ref(texture)), width, height, scale};
  g_thread_pool_push(converter, job, nullptr);
}

void TextureView::convert(gpointer data, gpointer) {
  auto* job = static_cast<Job*>(data);
  const uint8_t* pixels = nullptr;
  uint32_t fw = 0, fh = 0;
  // Cairo's images are at most 32767 pixels a side.
  if (fl_pixel_buffer_texture_copy_pixels(job->texture, &pixels, &fw, &fh, nullptr) && pixels &&
      fw > 0 && fh > 0 && fw <= 32767 && fh <= 32767) {
    if (cairo_surface_t* full = newSurface(CAIRO_FORMAT_ARGB32, int(fw), int(fh))) {
      const bool opaque = copyIntoSurface(pixels, int(fw), int(fh), full);
      const Fit place = fitInside(int(fw), int(fh), job->width, job->height);
      job->surface = scaleTo(full, place.width, place.height,
                             opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32);
      if (job->surface) cairo_surface_set_device_scale(job->surface, job->scale, job->scale);
      job->x = place.x;
      job->y = place.y;
      job->frameWidth = int(fw);
      job->frameHeight = int(fh);
    }
  }
  // Always by way of the main loop: invoking the default context from here could run the
  // delivery on this thread whenever the main thread is between two iterations.
  g_idle_add_full(G_PRIORITY_DEFAULT, deliver, job, nullptr);
}

gboolean TextureView::deliver(gpointer data) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  if (TextureView* view = job->link->view) view->take(*job);
  if (job->surface) cairo_surface_destroy(job->surface);
  g_object_unref(job->texture);
  return G_SOURCE_REMOVE;
}

void TextureView::take(Job& job) {
  preparing_ = false;
  if (job.surface) {
    if (ready_) cairo_surface_destroy(ready_);
    readyOpaque_ = cairo_image_surface_get_format(job.surface) == CAIRO_FORMAT_RGB24;
    readyWidth_ = cairo_image_surface_get_width(job.surface);
    readyHeight_ = cairo_image_surface_get_height(job.surface);
    ready_ = onDisplay(std::exchange(job.surface, nullptr));
    readyX_ = job.x;
    readyY_ = job.y;
    readyForWidth_ = job.width;
    readyForHeight_ = job.height;
    frameWidth_ = job.frameWidth;
    frameHeight_ = job.frameHeight;
    ++framesPrepared_;
    queue_draw();
  }
  if (prepareAgain_) {
    prepareAgain_ = false;
    prepareFrame();
  }
}

// The frame copied once into a surface like the window's, so that every draw until the next
// frame is a copy the display server makes, not an upload of the pixels from here. Without a
// window the image itself is kept.
cairo_surface_t* TextureView::onDisplay(cairo_surface_t* image) {
  GdkWindow* window = get_realized() ? gtk_widget_get_window(GTK_WIDGET(gobj())) : nullptr;
  if (!window) return image;
  const int scale = get_scale_factor();
  const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
  const cairo_content_t content = cairo_image_surface_get_format(image) == CAIRO_FORMAT_RGB24
                                      ? CAIRO_CONTENT_COLOR
                                      : CAIRO_CONTENT_COLOR_ALPHA;
  // Sizes here are logical; GDK gives the surface the window's scale.
  cairo_surface_t* similar = gdk_window_create_similar_surface(window, content, (width + scale - 1) / scale,
                                                               (height + scale - 1) / scale);
  if (cairo_surface_status(similar) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(similar);
    return image;
  }
  cairo_t* cr = cairo_create(similar);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(image);
  return similar;
}

void TextureView::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::DrawingArea::on_size_allocate(allocation);
  allocated_ = true;
  const int scale = get_scale_factor();
  if (allocation.get_width() * scale != readyForWidth_ || allocation.get_height() * scale != readyForHeight_)
    prepareFrame();
}

bool TextureView::on_draw(const Cairo::RefPtr<Cairo::Context>& context) {
  cairo_t* cr = context->cobj();
  const int width = get_allocated_width(), height = get_allocated_height();
  const int scale = get_scale_factor();
  cairo_set_source_rgb(cr, 0, 0, 0);
  if (!ready_ || !fl_texture_registrar_lookup_texture(registrar_, textureId_)) {
    cairo_paint(cr);
    return true;
  }
  const double readyWidth = double(readyWidth_) / scale;
  const double readyHeight = double(readyHeight_) / scale;
  if (width * scale == readyForWidth_ && height * scale == readyForHeight_) {
    // The usual draw: the ready frame as it is, and black bars around it (or below it, where
    // the frame lets them through).
    const double x = double(readyX_) / scale, y = double(readyY_) / scale;
    if (readyOpaque_) {
      cairo_rectangle(cr, 0, 0, width, height);
      cairo_rectangle(cr, x, y, readyWidth, readyHeight);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_fill(cr);
    } else {
      cairo_paint(cr);
    }
    cairo_set_source_surface(cr, ready_, x, y);
    cairo_rectangle(cr, x, y, readyWidth, readyHeight);
    cairo_fill(cr);
  } else {
    // The widget changed size and the frame for the new size is on its way: stretch this one.
    cairo_paint(cr);
    const Fit place = fitInside(frameWidth_, frameHeight_, width, height);
    cairo_translate(cr, place.x, place.y);
    cairo_scale(cr, place.width / readyWidth, place.height / readyHeight);
    cairo_set_source_surface(cr, ready_, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
    cairo_rectangle(cr, 0, 0, readyWidth, readyHeight);
    cairo_fill(cr);
  }
  ++framesDrawn_;
  return true;
}

}  // namespace tolvek::embed
