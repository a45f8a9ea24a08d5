// One grid of the emoji picker: 9 columns of 32-pixel cells in rows 34 pixels high, 10 pixels
// from the sides, each cell an emoji glyph drawn at 22 pixels or an emote's image at 22 pixels,
// with a hover tile. Drawn in one widget so the whole catalogue costs one widget per section;
// the visible rows only are painted. Arrow keys move a highlight and Enter or Space picks it.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/drawingarea.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chat/emoji_picker_state.h"

namespace tolvek {

// The image of an emote's content URI, or an empty pointer while there is none.
using EmoteImageSource = std::function<Glib::RefPtr<Gdk::Pixbuf>(const std::string& url)>;

class EmojiGrid : public Gtk::DrawingArea {
 public:
  static constexpr int kColumns = 9;

  EmojiGrid(std::vector<std::string> glyphs, std::function<void(EmojiPick)> onPick);
  EmojiGrid(std::vector<Emote> emotes, EmoteImageSource images, std::function<void(EmojiPick)> onPick);

  size_t cellCount() const { return glyphs_.empty() ? emotes_.size() : glyphs_.size(); }
  // The centre of a cell in the grid's own coordinates (for tests and keyboard scrolling).
  std::pair<double, double> cellCentre(size_t index) const;
  // The cell under a point, or none.
  std::optional<size_t> cellAt(double x, double y) const;
  void pick(size_t index);

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_focus_out_event(GdkEventFocus* event) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void setup();
  double columnWidth() const;
  void setHot(std::optional<size_t> index);
  std::string tooltipOf(size_t index) const;

  std::vector<std::string> glyphs_;
  std::vector<Emote> emotes_;
  EmoteImageSource images_;
  std::function<void(EmojiPick)> onPick_;
  std::optional<size_t> hot_;  // hovered or highlighted by keys
};

}  // namespace tolvek
