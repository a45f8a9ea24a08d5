// Settings rows with a switch or a check box. Neither row changes its value itself: a click calls
// the change action with the opposite value and the owner sets the new one (setValue). Both are
// 40 high, light up under the pointer and are announced with their role, label and state.
//
// AppToggle: the switch (36 x 20 track, 16 x 16 thumb) that only draws; its slide and colours move
// over 120 ms.
// ToggleRow: the switch, an optional leading symbol and the label (14, bold when asked).
// CheckRow: a check box, an optional badge icon and the label; disabled, it ignores clicks and
// dims its badge to 40 %.
#pragma once

#include <gtkmm/checkbutton.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/togglebutton.h>

#include <functional>
#include <string>

#include "ui/components/tween.h"

namespace tolvek {

class AppToggle : public Gtk::DrawingArea {
 public:
  explicit AppToggle(bool value);
  void setValue(bool value);
  bool value() const { return value_; }
  // The thumb's travel, 0 at the left (off) to 1 at the right (on), as drawn now.
  double position() const { return position_; }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool value_;
  double position_, colour_;
  Tween slide_, tint_;
};

struct ToggleRowOptions {
  bool bold = false;
  Gtk::Widget* leading = nullptr;  // a managed symbol before the label
};

class ToggleRow : public Gtk::ToggleButton {
 public:
  using Options = ToggleRowOptions;
  ToggleRow(const std::string& label, bool value, std::function<void(bool)> onChange, Options options = {});
  void setValue(bool value);
  bool value() const { return toggle_.value(); }
  AppToggle& toggle() { return toggle_; }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_clicked() override;
  std::function<void(bool)> onChange_;
  AppToggle toggle_;
  Gtk::Label label_;
  bool setting_ = false;
};

struct CheckRowOptions {
  bool enabled = true;
  Gtk::Widget* badge = nullptr;  // a managed icon before the label
};

class CheckRow : public Gtk::CheckButton {
 public:
  using Options = CheckRowOptions;
  CheckRow(const std::string& label, bool value, std::function<void(bool)> onChange, Options options = {});
  void setValue(bool value);
  void setEnabled(bool enabled);
  bool value() const { return get_active(); }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_clicked() override;
  std::function<void(bool)> onChange_;
  Gtk::Widget* badge_;
  Gtk::Label label_;
  bool setting_ = false;
};

}  // namespace tolvek
