// Theme: applies the stylesheet to the whole screen at application priority and rebuilds it when
// the UI scale changes, so that every length and text size follows the scale. Standard controls
// draw with the toolkit's dark variant underneath.
#pragma once

#include <gtkmm/cssprovider.h>
#include <gtkmm/widget.h>

#include <string>

namespace tolvek {

class Theme {
 public:
  // The process's theme on the default screen; made and applied on first use.
  static Theme& instance();

  double scale() const { return scale_; }
  // Rebuilds the stylesheet for a new scale; an equal scale changes nothing.
  void setScale(double scale);
  // Switches the standard controls to the toolkit's dark variant. Reloading the toolkit's theme
  // costs a good share of a start-up, and nothing of the first screen needs it (the stylesheet
  // draws it all), so start-up asks for it once the window is up.
  void useDarkControls();
  // The parse errors of the last load (empty when the stylesheet was read whole).
  const std::string& errors() const { return errors_; }

 private:
  Theme();
  void load();

  Glib::RefPtr<Gtk::CssProvider> provider_;
  double scale_ = 1.0;
  std::string errors_;
};

// Rules of one widget's own, above the application's stylesheet (for values that only that
// widget knows, such as a colour or a size computed when it is made).
void styleWidget(Gtk::Widget& widget, const std::string& css);

}  // namespace tolvek
