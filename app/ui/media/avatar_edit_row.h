// The two small views the editors use to show a picked picture: AvatarPreview (the image at
// 64 by 64 with rounded corners, keeping the old picture until a new one decodes) and
// AvatarEditRow (the preview in a hover tile beside the change and remove links).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gdkmm/pixbuf.h>
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>

namespace tolvek {

class HoverTile;

class AvatarPreview : public Gtk::DrawingArea {
 public:
  explicit AvatarPreview(const std::string& bytes);
  // A picture that does not decode leaves the current one on screen.
  void setBytes(const std::string& bytes);
  bool hasImage() const { return bool(image_); }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  Glib::RefPtr<Gdk::Pixbuf> image_;
};

struct AvatarEditRowOptions {
  std::optional<std::string> removeLabel{};
  std::function<void()> onRemove{};
  Gtk::Widget* caption = nullptr;
  bool busy = false;
};

class AvatarEditRow : public Gtk::Box {
 public:
  using Options = AvatarEditRowOptions;
  AvatarEditRow(Gtk::Widget* preview, const std::string& label, std::function<void()> onChange, Options options = {});
};

}  // namespace tolvek
