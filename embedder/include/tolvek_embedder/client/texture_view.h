// TextureView: a widget that draws one registered pixel-buffer texture, letterboxed on black
// and scaled to fit; it redraws whenever the texture's owner marks a new frame.
#pragma once

#include <cstdint>

#include <gtkmm/drawingarea.h>

#include "tolvek_embedder/fl_texture.h"

namespace tolvek::embed {

class TextureView : public Gtk::DrawingArea {
 public:
  TextureView(FlTextureRegistrar* registrar, int64_t textureId);
  ~TextureView() override;

  int64_t textureId() const { return textureId_; }
  // Frames drawn so far (a draw that found pixels).
  int framesDrawn() const { return framesDrawn_; }
  // Size of the last frame drawn.
  int frameWidth() const { return frameWidth_; }
  int frameHeight() const { return frameHeight_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  static void onFrameAvailable(FlTextureRegistrar*, gint64 id, gpointer self);
  FlTextureRegistrar* registrar_;
  int64_t textureId_;
  gulong handler_ = 0;
  int framesDrawn_ = 0;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
};

}  // namespace tolvek::embed
