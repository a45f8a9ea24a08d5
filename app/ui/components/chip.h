// Chip2: a selectable 30 px chip with a label and, when the count is above 0, a red count badge;
// used for filters and tabs. The owner keeps the selection.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

namespace tolvek {

class Chip2 : public Gtk::EventBox {
 public:
  Chip2(const std::string& label, bool selected, std::function<void()> onTap, int count = 0);
  bool selected() const { return selected_; }
  const Gtk::Label& label() const { return label_; }

 private:
  bool on_button_release_event(GdkEventButton* e) override;
  bool on_key_press_event(GdkEventKey* e) override;
  bool on_enter_notify_event(GdkEventCrossing* e) override;
  bool on_leave_notify_event(GdkEventCrossing* e) override;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label label_;
  bool selected_;
  std::function<void()> onTap_;
};

}  // namespace tolvek
