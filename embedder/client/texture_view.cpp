#include "tolvek_embedder/client/texture_view.h"

#include <algorithm>
#include <vector>

#include <cairomm/surface.h>

namespace tolvek::embed {

TextureView::TextureView(FlTextureRegistrar* registrar, int64_t textureId)
    : registrar_(FL_TEXTURE_REGISTRAR(g_object_ref(registrar))), textureId_(textureId) {
  handler_ = g_signal_connect(registrar_, "frame-available", G_CALLBACK(onFrameAvailable), this);
}

TextureView::~TextureView() {
  g_signal_handler_disconnect(registrar_, handler_);
  g_object_unref(registrar_);
}

void TextureView::onFrameAvailable(FlTextureRegistrar*, gint64 id, gpointer self) {
  auto* view = static_cast<TextureView*>(self);
  if (id == view->textureId_) view->queue_draw();
}

bool TextureView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const int w = get_allocated_width();
  const int h = get_allocated_height();
  cr->set_source_rgb(0, 0, 0);
  cr->paint();
  FlTexture* texture = fl_texture_registrar_lookup_texture(registrar_, textureId_);
  if (!texture || !FL_IS_PIXEL_BUFFER_TEXTURE(texture)) return true;
  const uint8_t* pixels = nullptr;
  uint32_t fw = 0, fh = 0;
  if (!fl_pixel_buffer_texture_copy_pixels(FL_PIXEL_BUFFER_TEXTURE(texture), &pixels, &fw, &fh,
                                           nullptr) ||
      !pixels || fw == 0 || fh == 0)
    return true;
  // Cairo wants premultiplied native-endian ARGB.
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, int(fw), int(fh));
  surface->flush();
  unsigned char* out = surface->get_data();
  const int stride = surface->get_stride();
  for (uint32_t y = 0; y < fh; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(out + size_t(y) * stride);
    const uint8_t* in = pixels + size_t(y) * fw * 4;
    for (uint32_t x = 0; x < fw; ++x) {
      uint32_t a = in[4 * x + 3];
      uint32_t r = in[4 * x] * a / 255, g = in[4 * x + 1] * a / 255, b = in[4 * x + 2] * a / 255;
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  surface->mark_dirty();
  const double scale = std::min(double(w) / fw, double(h) / fh);
  cr->translate((w - fw * scale) / 2, (h - fh * scale) / 2);
  cr->scale(scale, scale);
  cr->set_source(surface, 0, 0);
  cr->paint();
  ++framesDrawn_;
  frameWidth_ = int(fw);
  frameHeight_ = int(fh);
  return true;
}

}  // namespace tolvek::embed
