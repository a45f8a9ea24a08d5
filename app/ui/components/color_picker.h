// ColorPicker: chooses an opaque colour by swatch (optionally led by a "default" swatch), by the
// saturation and brightness area, by the hue bar, or by a "#RRGGBB" code with a preview, a format
// error and a low-contrast warning. The area and the bar work by pointer and arrow keys (Shift
// for bigger steps) and read as sliders. Every change goes to the owner as (text or none, valid);
// the owner keeps the value and passes it back with setValue.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/flowbox.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/components/color.h"

namespace tolvek {

class AppTextField;

struct ColorPickerOptions {
  std::optional<std::string> value{};  // "#RRGGBB"; none: the default
  std::function<void(std::optional<std::string>, bool)> onChanged{};
  std::vector<uint32_t> swatches{};
  uint32_t defaultColour = 0xFF8352F4;
  bool defaultOffered = false;
};

class ColorPicker : public Gtk::Box {
 public:
  explicit ColorPicker(ColorPickerOptions options);
  // The owner's value again: the field keeps what was typed when it means the same colour.
  void setValue(std::optional<std::string> value);
  const Hsv& hsv() const { return hsv_; }
  AppTextField& field() { return *field_; }
  Gtk::Widget& area() { return *area_; }
  Gtk::Widget& hueBar() { return *hue_; }

 private:
  void pick(std::optional<uint32_t> colour);
  void dragged(const Hsv& hsv);
  void typed(const std::string& text);
  void follow(uint32_t colour);
  void redraw();
  void rebuildSwatches();

  ColorPickerOptions options_;
  std::optional<std::string> given_;
  Hsv hsv_;
  Gtk::FlowBox swatches_;
  Gtk::DrawingArea* area_ = nullptr;
  Gtk::DrawingArea* hue_ = nullptr;
  Gtk::DrawingArea* preview_ = nullptr;
  AppTextField* field_ = nullptr;
  bool settingField_ = false;
};

}  // namespace tolvek
