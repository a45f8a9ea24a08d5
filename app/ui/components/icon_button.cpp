#include "ui/components/icon_button.h"

#include <atkmm/object.h>

#include "shell/display_rules.h"
#include "ui/components/icon.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/palette.h"

namespace tolvek {

IconBtn::IconBtn(char32_t glyph, std::function<void()> action, Options options)
    : action_(std::move(action)), options_(std::move(options)), glyph_(glyph) {
  get_style_context()->add_class("icon-btn");
  set_relief(Gtk::RELIEF_NONE);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  signal_realize().connect([this] {
    shownHand_.reset();  // a new event window
    refresh();
  });
  // Hover comes from the toolkit's prelight state, which also ends when the button is disabled;
  // on_draw reads it (and the focus), nothing else of the button depends on it.
  signal_state_flags_changed().connect([this](Gtk::StateFlags) { queue_draw(); });
  followUiScale(*this, [this] {
    set_size_request(px(options_.size), px(options_.size));
    refresh();
  });
}

IconBtn::~IconBtn() = default;

bool IconBtn::hovered() const { return (get_state_flags() & Gtk::STATE_FLAG_PRELIGHT) != 0; }

void IconBtn::setAction(std::function<void()> action) {
  action_ = std::move(action);
  refresh();
}
void IconBtn::setEnabled(bool enabled) {
  options_.enabled = enabled;
  refresh();
}
void IconBtn::setActive(bool active) {
  options_.active = active;
  refresh();
}
void IconBtn::setDanger(bool danger) {
  options_.danger = danger;
  refresh();
}
void IconBtn::setGlyph(char32_t glyph) {
  glyph_ = glyph;
  iconKey_.clear();
  refresh();
}
void IconBtn::setTooltip(const std::string& tooltip) {
  options_.tooltip = tooltip;
  refresh();
}

void IconBtn::refresh() {
  const IconBtnLook look = iconBtnLook({.active = options_.active,
                                        .danger = options_.danger,
                                        .hovered = hovered(),
                                        .enabled = options_.enabled,
                                        .hasAction = bool(action_),
                                        .iconColour = options_.iconColour});
  // The icon is rebuilt only when its colour or size changes.
  const double glyphSize = iconBtnGlyphSize(options_.size);
  const std::string key = std::to_string(look.icon) + "/" + std::to_string(px(glyphSize));
  if (!icon_ || key != iconKey_) {
    if (icon_) remove();
    icon_ = std::make_unique<Icon>(glyph_, glyphSize, look.icon);
    iconKey_ = key;
    add(*icon_);
    icon_->show();
  } else if (icon_->codePoint() != glyph_) {
    icon_->setCodePoint(glyph_);
  }
  set_sensitive(interactive());
  // The opacity reads the style: before the button is realized (in a tree not yet in its window)
  // that would compute a style only to compute it again once the tree is in place. The realize
  // applies it.
  if (get_realized() && get_opacity() != look.opacity) set_opacity(look.opacity);
  if (shownTooltip_ != options_.tooltip) {
    shownTooltip_ = options_.tooltip;
    set_tooltip_text(options_.tooltip);
    // Only an accessible object already made needs the new name (the vfunc gives it); a later
    // one takes it when made.
    if (accessibleMade_) get_accessible();
  }
  if (Glib::RefPtr<Gdk::Window> window = get_event_window(); window && shownHand_ != look.handCursor) {
    shownHand_ = look.handCursor;
    window->set_cursor(look.handCursor ? Gdk::Cursor::create(get_display(), "pointer") : Glib::RefPtr<Gdk::Cursor>());
  }
  queue_draw();
}

Glib::RefPtr<Atk::Object> IconBtn::get_accessible_vfunc() {
  Glib::RefPtr<Atk::Object> accessible = Gtk::Button::get_accessible_vfunc();
  accessibleMade_ = bool(accessible);
  if (accessible && !options_.tooltip.empty() && accessible->get_name() != options_.tooltip)
    accessible->set_name(options_.tooltip);
  return accessible;
}

bool IconBtn::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const IconBtnLook look = iconBtnLook({.active = options_.active,
                                        .danger = options_.danger,
                                        .hovered = hovered(),
                                        .enabled = options_.enabled,
                                        .hasAction = bool(action_),
                                        .iconColour = options_.iconColour});
  const double w = get_allocated_width(), h = get_allocated_height();
  if (look.background) {
    setSourceArgb(cr, *look.background);
    roundedRect(cr, 0, 0, w, h, pxf(6));
    cr->fill();
  }
  if (has_visible_focus()) {
    setSourceArgb(cr, palette::kAccent);
    cr->set_line_width(pxf(2));
    roundedRect(cr, pxf(1), pxf(1), w - pxf(2), h - pxf(2), pxf(5));
    cr->stroke();
  }
  propagate_draw(*icon_, cr);
  return true;
}

void IconBtn::on_clicked() {
  if (!interactive()) return;
  if (auto action = action_) action();
}

}  // namespace tolvek
