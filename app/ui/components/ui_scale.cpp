/*
 * Holds one process-wide scale factor and spreads it to widgets and style sheets. apply changes
 * the factor, while followUiScale and addScaledScreenStyles run their function once at the present
 * factor and again through a subscription. Trees opt in through scaleTree; outside them, of
 * reports 1.
 */
#include "ui/components/ui_scale.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <memory>
#include <vector>

#include "ui/components/providers.h"
#include "ui/theme/theme.h"

namespace tolvek {

UiScale& UiScale::current() {
  static UiScale scale;
  return scale;
}

void UiScale::apply(double f) {
  if (f == factor_.value()) return;
  // The theme goes first, so that code reacting to factor_ finds it already at the new scale.
  Theme::instance().setScale(f);
  factor_.set(f);
}

double UiScale::of(const Gtk::Widget& widget) {
  return maybeLookup<UiScale>(widget) ? current().factor() : 1.0;
}

// At a factor of 1.5, an allocation of 300 is 200 logical pixels.
double UiScale::logicalWidth(const Gtk::Widget& widget) { return widget.get_allocated_width() / of(widget); }
double UiScale::logicalHeight(const Gtk::Widget& widget) { return widget.get_allocated_height() / of(widget); }

void UiScale::scaleTree(Gtk::Widget& root) { provide(root, current()); }

void followUiScale(Gtk::Widget& widget, std::function<void()> fn) {
  // Must run before fn is moved into the subscription.
  fn();
  keepWhileAlive(widget, UiScale::current().listen(std::move(fn)));
}

void addScaledScreenStyles(std::function<std::string(double factor)> sheet) {
  struct Installed {
    Glib::RefPtr<Gtk::CssProvider> provider;
    Subscription scaleSub;
  };
  // For the life of the process, like the screen they style.
  static std::vector<std::unique_ptr<Installed>> installed;
  auto& one = *installed.emplace_back(std::make_unique<Installed>());
  one.provider = Gtk::CssProvider::create();
  one.provider->load_from_data(sheet(UiScale::current().factor()));
  // One above the application priority, so these rules win over providers added at that level.
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), one.provider,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  one.scaleSub = UiScale::current().listen(
      [provider = one.provider, sheet = std::move(sheet)] { provider->load_from_data(sheet(UiScale::current().factor())); });
}

}  // namespace tolvek
