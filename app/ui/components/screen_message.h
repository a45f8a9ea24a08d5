// A full-window message: the product name over one or two lines of text, centred on the base
// colour, with an optional button row. The first screens and the start-up error view use it.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <string>

namespace tolvek {

class ScreenMessage : public Gtk::Box {
 public:
  // name: the widget name tests and screenshots find it by.
  ScreenMessage(const std::string& name, const std::string& title, const std::string& sentence);
  // Adds a button of a kind (a CSS class of the button kinds) under the text.
  Gtk::Button& addButton(const std::string& label, const std::string& kind);

 private:
  void restyle();
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label title_, sentence_;
  Gtk::Box buttons_{Gtk::ORIENTATION_HORIZONTAL};
};

}  // namespace tolvek
