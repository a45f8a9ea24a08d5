#include "ui/media/media_styles.h"

#include <string>

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "base/notifier.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/palette.h"
#include "ui/theme/stylesheet.h"

namespace tolvek {

using namespace palette;

void ensureMediaStyles() {
  static Glib::RefPtr<Gtk::CssProvider> provider;
  static Subscription scaleSub;
  if (provider) return;
  auto sheet = [] {
    const double f = UiScale::current().factor();
    auto len = [f](double v) { return cssLength(v, f); };
    std::string s;
    s += ".media-note { font-size: " + len(12) + "; color: " + css(kMuted) + "; }\n";
    s += ".media-path { font-size: " + len(13) + "; color: " + css(kText) + "; }\n";
    s += ".crop-hint { font-size: " + len(12) + "; color: " + css(kMuted) + "; }\n";
    s += ".expiry-badge { font-size: " + len(11) + "; color: " + css(kMuted) + "; }\n";
    s += ".expiry-badge.boxed { background-color: " + css(0xCC1E1F22) + "; border-radius: " + len(4) +
         "; padding: " + len(2) + " " + len(6) + "; }\n";
    s += ".media-link { font-size: " + len(12) + "; font-weight: 600; color: " + css(kAccentLight) + "; }\n";
    s += ".media-link-off { font-size: " + len(12) + "; font-weight: 600; color: " + css(kMuted) + "; }\n";
    s += ".media-error { font-size: " + len(11) + "; color: " + css(kDanger) + "; }\n";
    return s;
  };
  provider = Gtk::CssProvider::create();
  provider->load_from_data(sheet());
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  scaleSub = UiScale::current().listen([sheet] { provider->load_from_data(sheet()); });
}

}  // namespace tolvek
