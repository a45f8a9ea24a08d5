/*
 * Assembles a styled button from a box holding an optional icon and a label. Whether it can be
 * clicked depends on the stored action alone: setAction keeps the action, sets the sensitivity
 * from it and refreshes the cursor. Label, kind and action can each be replaced later without
 * rebuilding the widget, while the compact, header and icon options are fixed at construction. The
 * gap between icon and label follows the UI scale.
 */
#include "ui/components/button.h"

#include <atkmm/object.h>

#include "ui/components/icon.h"
#include "ui/components/ui_scale.h"

namespace tolvek {

const char* buttonKindClass(ButtonKind kind) {
  switch (kind) {
    case ButtonKind::primary: return "kind-primary";
    case ButtonKind::secondary: return "kind-secondary";
    case ButtonKind::text: return "kind-text";
    case ButtonKind::quiet: return "kind-quiet";
    case ButtonKind::neutral: return "kind-neutral";
    case ButtonKind::danger: return "kind-danger";
    case ButtonKind::dangerOutline: return "kind-danger-outline";
  }
  // Reached only by a value outside the enum; callers still get a usable class name rather than
  // null.
  return "kind-primary";
}

AppButton::AppButton(const std::string& label, std::function<void()> action, ButtonKind kind, Options options)
    : kind_(kind), options_(options) {
  auto style = get_style_context();
  style->add_class("app-button");
  style->add_class(buttonKindClass(kind));
  if (options.compact) style->add_class("compact");
  if (options.header) style->add_class("header");
  // A header button keeps its 34 in a taller header; a compact one its own height in a row.
  if (options.header || options.compact) set_valign(Gtk::ALIGN_CENTER);
  setLabel(label);
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  label_.set_single_line_mode(true);
  label_.set_xalign(0.5);
  if (options.icon) {
    icon_ = std::make_unique<Icon>(*options.icon, options.compact ? 14 : 16);
    box_.pack_start(*icon_, false, false);
  }
  box_.pack_start(label_, true, true);
  box_.set_halign(Gtk::ALIGN_CENTER);
  add(box_);
  box_.show_all();
  signal_realize().connect([this] { updateCursor(); });
  signal_state_flags_changed().connect([this](Gtk::StateFlags) { updateCursor(); });
  followUiScale(*this, [this] { restyle(); });
  // The button has no window yet, so only the action and sensitivity take effect here; the realize
  // handler sets the first cursor.
  setAction(std::move(action));
}

AppButton::~AppButton() = default;

void AppButton::setLabel(const std::string& label) {
  label_.set_text(label);
  // The icon is text too: the label alone names the button.
  get_accessible()->set_name(label);
}

void AppButton::setAction(std::function<void()> action) {
  action_ = std::move(action);
  set_sensitive(bool(action_));
  updateCursor();
}

void AppButton::setKind(ButtonKind kind) {
  // The old class goes before kind_ is overwritten, or both kinds would style the button.
  get_style_context()->remove_class(buttonKindClass(kind_));
  kind_ = kind;
  get_style_context()->add_class(buttonKindClass(kind_));
}

void AppButton::on_clicked() {
  // A disabled button never gets here; the copy keeps the action alive if it replaces itself.
  if (auto action = action_) action();
}

void AppButton::updateCursor() {
  Glib::RefPtr<Gdk::Window> window = get_event_window();
  if (!window) return;
  // A null cursor makes the window use its parent's.
  window->set_cursor(is_sensitive() ? Gdk::Cursor::create(get_display(), "pointer") : Glib::RefPtr<Gdk::Cursor>());
}

void AppButton::restyle() { box_.set_spacing(px(options_.compact ? 6 : 8)); }

}  // namespace tolvek
