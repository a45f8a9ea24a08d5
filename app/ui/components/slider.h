// AppSlider: a painted horizontal slider (track, filled part, an optional mark that near values
// snap to, a pill thumb) that reports values while the pointer moves and once more when the
// gesture ends. SliderRow puts a label, a slider and a value text on one 40 px row, or on two
// lines when the row is too narrow.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/gesturemultipress.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>

#include "ui/components/slider_state.h"

namespace tolvek {

struct AppSliderOptions {
  double value = 0;
  SliderRange range{};
  std::function<void(double)> onChanged{};  // required
  std::function<void(double)> onChangeEnd{};
};

class AppSlider : public Gtk::DrawingArea {
 public:
  explicit AppSlider(AppSliderOptions options);
  // The owner's value (drawn whenever no gesture runs).
  void setValue(double value);
  double shownValue() const { return drag_.value_or(options_.value); }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_key_press_event(GdkEventKey* e) override;
  void set(double v, bool end);
  double valueAt(double x) const;

  AppSliderOptions options_;
  std::optional<double> drag_;
  Glib::RefPtr<Gtk::GestureMultiPress> press_;
  Glib::RefPtr<Gtk::GestureDrag> pan_;
};

struct SliderRowOptions {
  std::string label{};
  double value = 0;
  double max = 1;
  std::optional<double> mark{};
  std::string valueText{};
  std::function<void(double)> onChanged{};
  std::function<void(double)> onChangeEnd{};
  std::optional<double> labelWidth{};
  double valueWidth = 56;
};

class SliderRow : public Gtk::Box {
 public:
  explicit SliderRow(SliderRowOptions options);
  ~SliderRow() override;
  bool wide() const { return wide_; }
  AppSlider& slider() { return slider_; }
  // The owner's new value text (the row keeps its slider while it is dragged).
  void setValueText(const std::string& text) { value_.set_text(text); }
  std::string valueText() const { return value_.get_text(); }

 private:
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void arrange(bool wide);

  SliderRowOptions options_;
  Gtk::Label label_, value_;
  AppSlider slider_;
  Gtk::Box line_{Gtk::ORIENTATION_HORIZONTAL};
  bool wide_ = true;
  bool arranged_ = false;
  guint pending_ = 0;
};

}  // namespace tolvek
