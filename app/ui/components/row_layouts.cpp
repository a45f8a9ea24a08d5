/*
 * Measures and places children in rows that have no window of their own. The base class holds the
 * child list and the vertical centring, and each row type decides the widths. GTK first asks for
 * the preferred sizes and then calls on_size_allocate; the wrapping row and the action row use the
 * same layout function in both steps, so what is placed matches what was measured. Hidden children
 * stay in the list but get no allocation.
 */
#include "ui/components/row_layouts.h"

#include <algorithm>

#include "shell/row_layout.h"
#include "ui/components/ui_scale.h"

namespace tolvek {

RowLayoutBase::RowLayoutBase() {
  // The row shares its parent's window, so the position of a child must include the row's own x
  // and y.
  set_has_window(false);
  set_redraw_on_allocate(false);
}

RowLayoutBase::~RowLayoutBase() {
  // GTK's own teardown reaches a container's children through forall_vfunc, which is gone with
  // this object: the children are let go here, or they would outlive the row.
  for (Gtk::Widget* child : children_) child->unparent();
}

void RowLayoutBase::append(Gtk::Widget& child) { add(child); }

void RowLayoutBase::on_add(Gtk::Widget* child) {
  children_.push_back(child);
  child->set_parent(*this);
  queue_resize();
}

void RowLayoutBase::on_remove(Gtk::Widget* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  // Read before unparent, which may drop the last reference to the child. A hidden child took no
  // room, so its leaving needs no new layout.
  const bool visible = child->get_visible();
  child->unparent();
  children_.erase(it);
  if (visible) queue_resize();
}

GType RowLayoutBase::child_type_vfunc() const { return Gtk::Widget::get_type(); }

void RowLayoutBase::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  // A copy: the callback may remove the child (destroying the row does).
  const std::vector<Gtk::Widget*> copy = children_;
  for (Gtk::Widget* child : copy) callback(child->gobj(), data);
}

// Returns one entry per child, hidden ones included, so the indexes match children_: 40, hidden,
// 60 gives {40, 0, 60}.
std::vector<int> RowLayoutBase::naturalWidths() const {
  std::vector<int> out;
  for (const Gtk::Widget* child : children_) {
    int minimum = 0, natural = 0;
    if (child->get_visible()) child->get_preferred_width(minimum, natural);
    out.push_back(child->get_visible() ? natural : 0);
  }
  return out;
}

// The tallest visible child sets the height; a row with none asks for 0.
void RowLayoutBase::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = 0;
  for (const Gtk::Widget* child : children_) {
    if (!child->get_visible()) continue;
    int m = 0, n = 0;
    child->get_preferred_height(m, n);
    minimum = std::max(minimum, m);
    natural = std::max(natural, n);
  }
}

// The width plays no part in the height here; WrapRow overrides this because its line breaks
// depend on it.
void RowLayoutBase::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  get_preferred_height_vfunc(minimum, natural);
}

void RowLayoutBase::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

// x counts from the row's left edge, and a negative width is taken as 0. In a row at y 10 with
// height 40, a child of natural height 24 lands at 10 + (40 - 24) / 2 = 18. One of height 50 is
// held to 40 and starts at 10.
void RowLayoutBase::placeCentred(Gtk::Widget& child, const Gtk::Allocation& row, int x, int width) {
  int minimum = 0, natural = 0;
  child.get_preferred_height_for_width(std::max(width, 0), minimum, natural);
  const int height = std::min(natural, row.get_height());
  Gtk::Allocation a(row.get_x() + x, row.get_y() + (row.get_height() - height) / 2, std::max(width, 0), height);
  child.size_allocate(a);
}

// ---- ShrinkRow ----

ShrinkRow::ShrinkRow(const std::vector<Gtk::Widget*>& children) {
  get_style_context()->add_class("shrink-row");
  for (Gtk::Widget* c : children) append(*c);
}

void ShrinkRow::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = 0;
  for (const Gtk::Widget* child : children_) {
    if (!child->get_visible()) continue;
    int m = 0, n = 0;
    child->get_preferred_width(m, n);
    minimum += m;
    natural += n;
  }
}

void ShrinkRow::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  // Widths may come back smaller than the natural ones, so placeCentred asks each child for its
  // height at the width it really gets.
  const std::vector<int> widths = fairWidths(naturalWidths(), allocation.get_width());
  int x = 0;
  for (size_t i = 0; i < children_.size(); ++i) {
    // Skipped without moving x; the index still counts the child, as it does in widths.
    if (!children_[i]->get_visible()) continue;
    placeCentred(*children_[i], allocation, x, widths[i]);
    x += widths[i];
  }
}

// ---- WrapRow ----

struct WrapRow::Placed {
  std::vector<Gtk::Widget*> shown;  // the visible children, in order
  // Its x, y and width entries run in step with shown, not with children_, which may contain
  // hidden widgets.
  WrapLayout layout;
};

WrapRow::WrapRow(int spacing, int runSpacing) : spacing_(spacing), runSpacing_(runSpacing) {
  get_style_context()->add_class("wrap-row");
  // The gaps are scaled through px, so a new UI scale changes the layout even when no child has
  // changed.
  followUiScale(*this, [this] { queue_resize(); });
}

WrapRow::Placed WrapRow::placedFor(int width) const {
  Placed out;
  std::vector<int> widths, heights;
  for (Gtk::Widget* child : children_) {
    if (!child->get_visible()) continue;
    int minimum = 0, natural = 0;
    child->get_preferred_width(minimum, natural);
    // A child wider than the row is cut to the row's width, and its height is then asked for at
    // that width. With a natural width of 300 in a row of 200, it is measured at 200, where a
    // wrapping text grows taller.
    const int w = std::min(natural, std::max(width, 0));
    child->get_preferred_height_for_width(w, minimum, natural);
    out.shown.push_back(child);
    widths.push_back(w);
    heights.push_back(natural);
  }
  out.layout = wrapLayout(widths, heights, width, px(spacing_), px(runSpacing_));
  return out;
}

void WrapRow::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // At least the widest child's least width; at best every child on one line.
  minimum = natural = 0;
  int shown = 0;
  for (const Gtk::Widget* child : children_) {
    if (!child->get_visible()) continue;
    int m = 0, n = 0;
    child->get_preferred_width(m, n);
    minimum = std::max(minimum, m);
    // The gap is added before each visible child except the first: widths 30, 40 and 50 with a
    // scaled gap of 6 give 30 + 46 + 56 = 132.
    natural += n + (shown++ ? px(spacing_) : 0);
  }
}

// With no width given, the answer is the height at the minimum width.
void WrapRow::get_preferred_height_vfunc(int& minimum, int& natural) const {
  int width = 0, unused = 0;
  get_preferred_width_vfunc(width, unused);
  get_preferred_height_for_width_vfunc(width, minimum, natural);
}

void WrapRow::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  // Once the width is known the line breaks are fixed, so there is no smaller height to offer.
  minimum = natural = placedFor(width).layout.height;
}

void WrapRow::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  const Placed placed = placedFor(allocation.get_width());
  for (size_t i = 0; i < placed.shown.size(); ++i) {
    Gtk::Widget& child = *placed.shown[i];
    int minimum = 0, natural = 0;
    child.get_preferred_height_for_width(placed.layout.width[i], minimum, natural);
    // The layout counts from the row's corner, so the row's own position is added.
    child.size_allocate(Gtk::Allocation(allocation.get_x() + placed.layout.x[i], allocation.get_y() + placed.layout.y[i],
                                        placed.layout.width[i], natural));
  }
}

// ---- ActionRow ----

ActionRow::ActionRow(const std::vector<Gtk::Widget*>& children) {
  get_style_context()->add_class("action-row");
  for (Gtk::Widget* c : children) append(*c);
  followUiScale(*this, [this] { queue_resize(); });
}

void ActionRow::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // Minimum and natural are the same because the buttons do not shrink.
  minimum = natural = actionRowLayout(naturalWidths(), px(kActionRowGap)).width;
}

void ActionRow::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  const std::vector<int> widths = naturalWidths();
  const ActionRowLayout layout = actionRowLayout(widths, px(kActionRowGap));
  // The widths include a 0 for each hidden child, so layout.x can be read with the child's own
  // index. The allocated width is not consulted: each button keeps its natural width.
  for (size_t i = 0; i < children_.size(); ++i) {
    if (!children_[i]->get_visible()) continue;
    placeCentred(*children_[i], allocation, layout.x[i], widths[i]);
  }
}

}  // namespace tolvek
