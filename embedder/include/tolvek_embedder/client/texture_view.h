// TextureView: a widget that draws one registered pixel-buffer texture, letterboxed on black
// and scaled to fit. When the texture's owner marks a new frame, one converter thread (shared by
// every view) reads the pixels and turns them into a Cairo image of the widget's size; the main
// thread copies that once into a surface like its window's and draws it as it is, however often
// it redraws. The main thread never converts or scales pixels.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>

#include <gtkmm/drawingarea.h>

#include "tolvek_embedder/fl_texture.h"

namespace tolvek::embed {

class TextureView : public Gtk::DrawingArea {
 public:
  TextureView(FlTextureRegistrar* registrar, int64_t textureId);
  ~TextureView() override;

  int64_t textureId() const { return textureId_; }
  // Draws that showed a frame.
  int framesDrawn() const { return framesDrawn_; }
  // Frames made ready for drawing (one per new frame or new size).
  int framesPrepared() const { return framesPrepared_; }
  // Size of the frame shown, as the texture gave it.
  int frameWidth() const { return frameWidth_; }
  int frameHeight() const { return frameHeight_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  struct Link;
  struct Job;
  static void onFrameAvailable(FlTextureRegistrar*, gint64 id, gpointer self);
  static void convert(gpointer job, gpointer);
  static gboolean deliver(gpointer job);
  // Asks the converter for the newest frame at the current size; while one is on its way, the
  // request waits for it and is then made once.
  void prepareFrame();
  void take(Job& job);
  cairo_surface_t* onDisplay(cairo_surface_t* image);

  FlTextureRegistrar* registrar_;
  int64_t textureId_;
  gulong handler_ = 0;
  std::shared_ptr<Link> link_;
  bool allocated_ = false;
  bool preparing_ = false;
  bool prepareAgain_ = false;
  // The ready frame, its size and place in device pixels, and the widget size it was made for.
  cairo_surface_t* ready_ = nullptr;
  int readyWidth_ = 0, readyHeight_ = 0;
  bool readyOpaque_ = false;
  int readyX_ = 0, readyY_ = 0;
  int readyForWidth_ = 0, readyForHeight_ = 0;
  int framesDrawn_ = 0;
  int framesPrepared_ = 0;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
};

}  // namespace tolvek::embed
