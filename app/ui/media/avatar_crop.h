// Picking and cropping pictures: the user picks an image file, moves and zooms it in a crop frame
// (drag to move, scroll or pinch to zoom) and saves a PNG of a fixed size: 512 by 512 for
// avatars, any given size for other images (brand images).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include <gdkmm/pixbuf.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/gesturezoom.h>

#include "base/task.h"
#include "core/media/crop_state.h"

namespace Gtk {
class Widget;
}

namespace tolvek {

struct AvatarPick {
  std::string bytes;  // the PNG
  std::string mime = "image/png";
  std::string name = "avatar.png";
};

// Bytes that do not decode as an image.
class ImageFormatError : public std::runtime_error {
 public:
  ImageFormatError() : std::runtime_error("não é uma imagem") {}
};

// Decodes image bytes; throws ImageFormatError.
Glib::RefPtr<Gdk::Pixbuf> decodeImage(const std::string& bytes);
// The source rectangle of the image drawn over the whole output, as PNG bytes (on a worker).
Task<std::string> renderCropPng(Glib::RefPtr<Gdk::Pixbuf> image, CropRect source, CropSize output);

Task<std::optional<AvatarPick>> pickAvatar(Gtk::Widget& context);
Task<std::optional<std::string>> pickCroppedImage(Gtk::Widget& context, CropSize output, std::string title);
Task<std::optional<std::string>> showAvatarCrop(Gtk::Widget& context, std::string bytes);
// Without a frame: 400 wide in the output's proportions. PNG bytes, or none when cancelled.
Task<std::optional<std::string>> showImageCrop(Gtk::Widget& context, std::string bytes, CropSize output,
                                               std::optional<CropSize> frame = std::nullopt,
                                               std::optional<std::string> title = std::nullopt);

// The crop frame: the image at the current state, moved by dragging and zoomed by the wheel or a
// pinch about the pointer.
class CropFrame : public Gtk::DrawingArea {
 public:
  CropFrame(Glib::RefPtr<Gdk::Pixbuf> image, CropSize frame);
  const CropState& state() const { return state_; }
  CropSize imageSize() const;
  CropSize frameSize() const { return frame_; }
  // The gestures, in frame coordinates (what the event handlers call).
  void wheel(CropPoint at, double deltaY);
  void beginGesture(CropPoint focal);
  void updateGesture(CropPoint focal, double scale);

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_scroll_event(GdkEventScroll* e) override;
  bool on_button_press_event(GdkEventButton* e) override;
  bool on_motion_notify_event(GdkEventMotion* e) override;
  bool on_button_release_event(GdkEventButton* e) override;
  void on_realize() override;
  CropPoint toFrame(double x, double y) const;
  void set(CropState s);

  Glib::RefPtr<Gdk::Pixbuf> image_;
  CropSize frame_;
  CropState state_;
  CropState gestureStart_;
  CropPoint focalStart_;
  bool dragging_ = false;
  Glib::RefPtr<Gtk::GestureZoom> pinch_;
};

}  // namespace tolvek
