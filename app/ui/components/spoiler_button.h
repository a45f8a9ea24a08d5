// The way into a hidden spoiler for the keyboard and for assistive technology. The message body
// paints its spoilers itself; over each hidden one it lays this button, which has no look of its
// own: it takes focus in the body's tab order, draws the focus ring around the spoiler's box,
// is announced as one button "Spoiler: clique para mostrar" / "Spoiler: click to show", and
// Enter, Space or the accessible "click" action reveal the spoiler. Its input window is never
// shown, so the pointer keeps talking to the body under it (hover, clicks and selection).
#pragma once

#include <gtkmm/button.h>

#include <functional>
#include <vector>

namespace tolvek {

class SpoilerButton : public Gtk::Button {
 public:
  // onReveal is told on a click; the body reveals the spoiler and drops this button.
  SpoilerButton(int spoiler, std::function<void(int spoiler)> onReveal);

  int spoiler() const { return spoiler_; }
  // Where the spoiler's box lies on each of its lines, in the button's own coordinates.
  void setBoxes(std::vector<Gdk::Rectangle> boxes);
  // The name follows the language of the moment.
  void refreshName();

 protected:
  void on_map() override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_clicked() override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  int spoiler_;
  std::function<void(int)> onReveal_;
  std::vector<Gdk::Rectangle> boxes_;
};

}  // namespace tolvek
