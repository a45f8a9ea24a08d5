/*
 * Supplies the building blocks of the sign-in screens: a scrolling page with a centred column, and
 * helpers for texts, status lines and buttons. Colours and font sizes come from one stylesheet for
 * the whole screen, which the card's constructor installs. The helpers just attach class names, so
 * their styling depends on a card having been made first. Box spacing is not in the stylesheet and
 * follows the UI scale separately.
 */
#include "ui/signin/auth_card.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/viewport.h>

#include "ui/components/icon.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include "ui/theme/stylesheet.h"

namespace tolvek {

using namespace palette;

namespace {

// Shared by the stylesheet and the tick icon, so the mark and its text have the same green.
constexpr uint32_t kSuccessGreen = 0xFF23A559;

std::string signinCss(double scale) {
  auto len = [scale](double v) { return cssLength(v, scale); };
  std::string s;
  s += ".auth-card { background-color: " + css(kPanel) + "; border: 1px solid " + css(kHairline) +
       "; border-radius: " + len(10) + "; padding: " + len(24) + "; margin: " + len(16) + "; }\n";
  s += ".auth-heading { font-size: " + len(26) + "; font-weight: 700; }\n";
  s += ".auth-title { font-size: " + len(18) + "; font-weight: 700; }\n";
  s += ".auth-body { color: " + css(kMuted) + "; font-size: " + len(14) + "; }\n";
  s += ".auth-small { color: " + css(kMuted) + "; font-size: " + len(12) + "; }\n";
  s += ".auth-strong { font-weight: 600; font-size: " + len(14) + "; }\n";
  s += ".auth-ok { color: " + css(kSuccessGreen) + "; font-size: " + len(12) + "; }\n";
  s += ".auth-error { color: " + css(kDanger) + "; font-size: " + len(12) + "; }\n";
  s += ".auth-card button { min-height: " + len(22) + "; }\n";
  return s;
}

}  // namespace

// Can be called repeatedly: the static provider doubles as the "already done" mark. The
// subscription is static too, so scale changes are followed until the process ends. Loading
// replaces the provider's earlier rules, so they don't pile up.
void ensureSigninStyles() {
  static Glib::RefPtr<Gtk::CssProvider> provider;
  static Subscription scaleSub;
  if (provider) return;
  provider = Gtk::CssProvider::create();
  provider->load_from_data(signinCss(UiScale::current().factor()));
  // One step above application priority, so these rules win over a provider added at that level.
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  scaleSub = UiScale::current().listen([] { provider->load_from_data(signinCss(UiScale::current().factor())); });
}

// The card's column: as wide as it may be up to 380 px (plus its margins), never wider.
class AuthCard::Column : public Gtk::Box {
 public:
  Column() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {}

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    Gtk::Box::get_preferred_width_vfunc(minimum, natural);
    // The CSS margin counts towards the widget's width, so the request is 380 + 2 * 16 = 412
    // before scaling. The 16 must match the margin in signinCss(). A larger minimum wins, since
    // GTK requires the natural width to be no smaller.
    natural = std::max(minimum, px(380 + 2 * 16));
  }
};

AuthCard::AuthCard() : centre_(Gtk::ORIENTATION_VERTICAL), column_(*Gtk::manage(new Column)) {
  ensureSigninStyles();
  // With no horizontal scrolling the content has to wrap to fit the window; a card taller than the
  // window scrolls.
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  set_hexpand(true);
  set_vexpand(true);
  column_.set_name("auth-card");
  column_.get_style_context()->add_class("auth-card");
  // Centring is what makes the natural width a limit: with the default fill alignment the column
  // would stretch across the window.
  column_.set_halign(Gtk::ALIGN_CENTER);
  column_.set_valign(Gtk::ALIGN_CENTER);
  column_.set_vexpand(true);
  centre_.pack_start(column_, true, true);
  add(centre_);
  followUiScale(column_, [this] { column_.set_spacing(px(12)); });
  show_all();
}

void AuthCard::clear() {
  // get_children() returns a separate list, so removing while looping is sound. Managed children
  // without another reference are destroyed here, so don't use pointers to them afterwards.
  for (Gtk::Widget* child : column_.get_children()) column_.remove(*child);
}

Gtk::Label* makeText(const std::string& text, const std::string& classes) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_xalign(0);
  label->set_max_width_chars(1);  // wrap at the card's width, not at the text's
  label->set_hexpand(true);
  // Takes several classes separated by spaces. A double space yields an empty part, which is
  // skipped.
  for (const auto& cls : Glib::Regex::split_simple(" ", classes)) {
    if (!cls.empty()) label->get_style_context()->add_class(cls);
  }
  return label;
}

namespace {

Gtk::Widget* iconLine(char32_t glyph, uint32_t colour, const std::string& text, const char* cls, const char* name) {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
  row->set_name(name);
  auto* icon = Gtk::manage(new Icon(glyph, 16, colour));
  // Keeps the icon beside the first line when the text wraps.
  icon->set_valign(Gtk::ALIGN_START);
  row->pack_start(*icon, false, false);
  row->pack_start(*makeText(text, cls), true, true);
  followUiScale(*row, [row] { row->set_spacing(px(6)); });
  row->show_all();
  return row;
}

}  // namespace

Gtk::Widget* makeOkLine(const std::string& text) { return iconLine(icon::kCheck, kSuccessGreen, text, "auth-ok", "ok-line"); }

Gtk::Widget* makeInlineError(const std::string& text) {
  return iconLine(icon::kError, kDanger, text, "auth-error", "error-line");
}

// kind is used directly as a CSS class name.
Gtk::Button* makePageButton(const std::string& label, const char* kind, const std::string& name) {
  auto* button = Gtk::manage(new Gtk::Button(label));
  button->set_name(name);
  button->get_style_context()->add_class(kind);
  button->set_hexpand(true);
  return button;
}

}  // namespace tolvek
