// The whole-interface zoom on GTK: the factor multiplies every length of the stylesheet and every
// size set in code (through px()); layout rules that compare the window with a breakpoint use the
// window's size divided by the factor. One window, so one factor for the process.
#pragma once

#include <gtkmm/widget.h>

#include <cmath>
#include <functional>
#include <string>

#include "base/notifier.h"

namespace tolvek {

class UiScale {
 public:
  static UiScale& current();

  double factor() const { return factor_.value(); }
  // Rebuilds the stylesheet for f and tells the listeners; an equal factor does nothing.
  void apply(double f);
  [[nodiscard]] Subscription listen(std::function<void()> fn) { return factor_.listen(std::move(fn)); }

  // The factor that applies to widget: the current one inside a window whose interface is
  // scaled, 1.0 elsewhere.
  static double of(const Gtk::Widget& widget);
  // The widget's allocated size as the scaled layout sees it.
  static double logicalWidth(const Gtk::Widget& widget);
  static double logicalHeight(const Gtk::Widget& widget);
  // Marks widget's tree as scaled (the root view does this once).
  static void scaleTree(Gtk::Widget& root);

 private:
  ValueNotifier<double> factor_{1.0};
};

// A length set in code, in logical pixels, converted to window pixels.
inline int px(double logical) { return int(std::lround(logical * UiScale::current().factor())); }
inline double pxf(double logical) { return logical * UiScale::current().factor(); }

// Calls fn now and whenever the factor changes, for as long as widget lives.
void followUiScale(Gtk::Widget& widget, std::function<void()> fn);

// Rules of a group of widgets for the whole screen, above the application's stylesheet (where a
// widget's own rules go), built from the current factor and rebuilt whenever it changes. One
// sheet for every widget of the group instead of a provider per widget: a widget with rules of
// its own gets a style cascade of its own, which GTK cannot share between widgets.
void addScaledScreenStyles(std::function<std::string(double factor)> sheet);

}  // namespace tolvek
