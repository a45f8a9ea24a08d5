#include "ui/components/ui_scale.h"

#include "ui/components/providers.h"
#include "ui/theme/theme.h"

namespace tolvek {

UiScale& UiScale::current() {
  static UiScale scale;
  return scale;
}

void UiScale::apply(double f) {
  if (f == factor_.value()) return;
  Theme::instance().setScale(f);
  factor_.set(f);
}

double UiScale::of(const Gtk::Widget& widget) {
  return maybeLookup<UiScale>(widget) ? current().factor() : 1.0;
}

double UiScale::logicalWidth(const Gtk::Widget& widget) { return widget.get_allocated_width() / of(widget); }
double UiScale::logicalHeight(const Gtk::Widget& widget) { return widget.get_allocated_height() / of(widget); }

void UiScale::scaleTree(Gtk::Widget& root) { provide(root, current()); }

void followUiScale(Gtk::Widget& widget, std::function<void()> fn) {
  fn();
  keepWhileAlive(widget, UiScale::current().listen(std::move(fn)));
}

}  // namespace tolvek
