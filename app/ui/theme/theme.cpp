/*
 * Feeds the text from buildStylesheet into one CSS provider registered on the default screen. A
 * scale change reloads that same provider, so registration happens once. Parse errors gather in
 * errors_ during a load and are logged at its end.
 */
#include "ui/theme/theme.h"

#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>

#include "base/app_log.h"
#include "ui/theme/stylesheet.h"

namespace tolvek {

Theme& Theme::instance() {
  static Theme theme;
  return theme;
}

Theme::Theme() : provider_(Gtk::CssProvider::create()) {
  // Connected before the first load, so that its errors are caught too.
  provider_->signal_parsing_error().connect(
      [this](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
        // GTK counts lines from 0: a start of 4 is reported as 5, and 0 means no section.
        errors_ += std::to_string(section ? section->get_start_line() + 1 : 0) + ": " + error.what() + "\n";
      });
  load();
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider_,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void Theme::useDarkControls() {
  if (auto settings = Gtk::Settings::get_default()) settings->property_gtk_application_prefer_dark_theme() = true;
}

void Theme::setScale(double scale) {
  if (scale == scale_) return;
  scale_ = scale;
  load();
}

void Theme::load() {
  errors_.clear();
  try {
    provider_->load_from_data(buildStylesheet(scale_));
  } catch (const Glib::Error& e) {
    errors_ += std::string(e.what()) + "\n";
  }
  if (!errors_.empty()) logE("theme", "folha de estilo: " + errors_);
}

void styleWidget(Gtk::Widget& widget, const std::string& css) {
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css);
  // Priority 601 beats the theme's 600 whatever the selectors; the provider reaches this widget
  // alone, not its children.
  widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

}  // namespace tolvek
