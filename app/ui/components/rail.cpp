/*
 * Builds the rail's buttons and badges and reacts to pointer and keyboard. A button's tile, corner
 * mark and resting pill are fixed in the constructor; afterwards only hovering changes its look,
 * through setHovered and the pill's tween. Hovering also starts a timer that opens the people card
 * in the root overlay, and leaving the button or destroying it undoes both. The heights, badge
 * text and choice of mark come from the functions in rail_state.
 */
#include "ui/components/rail.h"

#include <cmath>

#include "ui/components/icon.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/popover.h"
#include "ui/components/rail_state.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/route_scopes.h"
#include "ui/components/ui_scale.h"

namespace tolvek {

namespace {

}  // namespace

Badge2::Badge2(int count, uint32_t argb) : argb_(argb) {
  get_style_context()->add_class("badge");
  set_justify(Gtk::JUSTIFY_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  setCount(count);
}

void Badge2::setCount(int count) {
  set_text(badgeText(count));
  get_accessible()->set_name(get_text());
}

// The pill is painted first, so that the label's text lands on top of it.
bool Badge2::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto c = palette::rgba(argb_);
  roundedRect(cr, 0, 0, get_allocated_width(), get_allocated_height(), pxf(6));
  cr->set_source_rgba(c.r, c.g, c.b, c.a);
  cr->fill();
  return Gtk::Label::on_draw(cr);
}

RailButton::RailButton(RailButtonOptions options) : options_(std::move(options)) {
  set_visible_window(false);
  set_can_focus(true);
  set_name("rail-button");
  set_size_request(px(72), px(56));
  get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  get_accessible()->set_name(options_.label);
  if (options_.selected) get_accessible()->notify_state_change(ATK_STATE_SELECTED, true);
  // With a people card the plain tooltip is left out, or both would appear beside the button.
  if (!options_.peopleCard) set_tooltip_text(options_.label);

  const bool lit = options_.selected;
  Gtk::Widget* tile = options_.picture;
  // A given picture leaves tile_ null, so the lit style is not applied to it on hover.
  if (!tile) {
    tile_ = Gtk::manage(new Gtk::Box);
    tile_->get_style_context()->add_class("rail-tile");
    if (lit) tile_->get_style_context()->add_class("lit");
    Gtk::Widget* inner = nullptr;
    if (options_.icon) {
      inner = Gtk::manage(new Icon(*options_.icon, 24));
    } else {
      auto* text = Gtk::manage(new Gtk::Label(options_.text));
      text->get_style_context()->add_class("rail-text");
      inner = text;
    }
    tile_->set_center_widget(*inner);
    tile = tile_;
  }
  tile->set_size_request(px(48), px(48));
  fixed_.put(*tile, px(12), 0);

  Gtk::Widget* mark = nullptr;
  // The badge outranks the call mark, so a button with a count of 1 or more does not show its call
  // mark.
  switch (railCornerMark(options_.badgeCount, options_.callMark != nullptr)) {
    case RailCornerMark::badge: mark = Gtk::manage(new Badge2(options_.badgeCount, palette::kDanger)); break;
    case RailCornerMark::callMark: mark = options_.callMark; break;
    case RailCornerMark::none: break;
  }
  if (mark) {
    auto* frame = Gtk::manage(new Gtk::Box);
    frame->get_style_context()->add_class("rail-mark-frame");
    frame->add(*mark);
    // Shown before it is measured, because GTK reports a size of 0 for hidden widgets and the mark
    // would then be put too far right and down. At scale 1 a frame of 18 x 18 goes to x = 64 - 18
    // = 46 and y = 52 - 18 = 34.
    frame->show_all();
    int minW = 0, natW = 0, minH = 0, natH = 0;
    frame->get_preferred_width(minW, natW);
    frame->get_preferred_height(minH, natH);
    // Its bottom-right corner 4 px outside the tile's.
    fixed_.put(*frame, px(12 + 48 + 4) - natW, px(48 + 4) - natH);
  }
  add(fixed_);
  pill_ = railPillHeight(options_.selected, false, options_.unread);
  pillColour_ = railPillAccent(options_.selected) ? palette::kAccent : palette::kText;
}

// The timer holds a bare pointer to this button and the card's placement uses its widget, so both
// are taken down here.
RailButton::~RailButton() {
  if (cardTimer_) g_source_remove(cardTimer_);
  hideCard();
}

void RailButton::setHovered(bool hovered) {
  // A repeated enter changes nothing, so a running tween is not started again.
  if (hovered == hovered_) return;
  hovered_ = hovered;
  if (tile_) {
    if (hovered || options_.selected) tile_->get_style_context()->add_class("lit");
    else tile_->get_style_context()->remove_class("lit");
  }
  const double target = railPillHeight(options_.selected, hovered, options_.unread);
  // Starts from the height drawn now, so a change of direction halfway does not jump. An unread
  // button grows from 8 to 20 on hover and shrinks back to 8.
  pillTween_.start(*this, Motion{120, Curve::linear}, pill_, target, [this](double v) {
    pill_ = v;
    queue_draw();
  });
}

bool RailButton::on_enter_notify_event(GdkEventCrossing*) {
  setHovered(true);
  if (options_.peopleCard && !cardTimer_)
    cardTimer_ = g_timeout_add(500, +[](gpointer self) -> gboolean {
      auto* b = static_cast<RailButton*>(self);
      // Cleared first, because the source ends with this call and its id must not be removed again
      // by a later leave or the destructor.
      b->cardTimer_ = 0;
      b->showCard();
      return G_SOURCE_REMOVE;
    }, this);
  return false;
}

bool RailButton::on_leave_notify_event(GdkEventCrossing* e) {
  // The pointer only went into a child's window and is still inside the button.
  if (e->detail == GDK_NOTIFY_INFERIOR) return false;
  setHovered(false);
  if (cardTimer_) g_source_remove(cardTimer_);
  cardTimer_ = 0;
  hideCard();
  return false;
}

// Does nothing without an overlay, with a card already up, or when the builder gives none.
void RailButton::showCard() {
  OverlayLayer* layer = OverlayLayer::of(*this);
  if (!layer || card_ || !options_.peopleCard) return;
  Gtk::Widget* card = options_.peopleCard();
  if (!card) return;
  card_ = card;
  card_->get_accessible()->set_name(options_.label);
  GtkWidget* self = GTK_WIDGET(gobj());
  layer->addLayer(card_, [self, layer](const PlacementInput& in) {
    // The overlay hands over real pixels; they are divided by the scale for tooltipBeside and
    // multiplied back for the result. If the button has no rectangle on screen, the target stays a
    // point at the origin.
    const double s = UiScale::current().factor();
    Point target{0, 0};
    Size targetSize{0, 0};
    if (auto r = globalRectOf(*Glib::wrap(self))) {
      const Rect rect = toOverlay(*layer, *r);
      // The tile's middle: the target point of the tooltip.
      target = {rect.left + 12 + 24, rect.top + 24};
      targetSize = {48, 48};
    }
    const Point p = tooltipBeside(PopoverSide::right, {in.areaWidth / s, in.areaHeight / s}, target, targetSize,
                                  {in.childWidth / s, in.childHeight / s});
    return Placed{int(p.x * s), int(p.y * s), in.childWidth, in.childHeight};
  }, this);
  // The card can also go without hideCard; this keeps card_ from pointing at a destroyed widget.
  whenDestroyed(*card_, [this] { card_ = nullptr; });
}

void RailButton::hideCard() {
  if (!card_) return;
  Gtk::Widget* card = card_;
  // Cleared before the removal, so that a call coming back in during it finds nothing left to
  // hide.
  card_ = nullptr;
  if (OverlayLayer* layer = OverlayLayer::of(*card)) layer->removeLayer(card);
}

bool RailButton::on_button_release_event(GdkEventButton* e) {
  if (e->button != 1) return false;
  if (options_.onTap) options_.onTap();
  return true;
}

// Return, keypad Enter and space act like a click; other keys go on to the base class.
bool RailButton::on_key_press_event(GdkEventKey* e) {
  if (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter || e->keyval == GDK_KEY_space) {
    if (options_.onTap) options_.onTap();
    return true;
  }
  return Gtk::EventBox::on_key_press_event(e);
}

bool RailButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  Gtk::EventBox::on_draw(cr);
  // Painted after the children, so the pill lies on top. At scale 1 a selected button's pill is 32
  // high and runs from y = 24 - 16 = 8 to 40.
  if (pill_ <= 0.01) return false;
  // A 3 px bar at the left edge, centred on the tile, right corners rounded 2 px.
  const double w = pxf(3), h = pxf(pill_), r = pxf(2), y = pxf(24) - h / 2;
  const auto c = palette::rgba(pillColour_);
  cr->set_source_rgba(c.r, c.g, c.b, c.a);
  cr->begin_new_sub_path();
  cr->move_to(0, y);
  cr->arc(w - r, y + r, r, -M_PI / 2, 0);
  cr->arc(w - r, y + h - r, r, 0, M_PI / 2);
  cr->line_to(0, y + h);
  cr->close_path();
  cr->fill();
  return false;
}

Rail::Rail() {
  get_style_context()->add_class("rail");
  set_name("rail");
  // The external policy lets the content scroll without GTK showing a scrollbar.
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_EXTERNAL);
  set_size_request(px(72), -1);
  column_.get_style_context()->add_class("rail");
  // The base class's add is named in full because Rail::add hides it and would pack the column
  // into itself.
  Gtk::ScrolledWindow::add(column_);
}

void Rail::add(Gtk::Widget& child) { column_.pack_start(child, false, false); }

}  // namespace tolvek
