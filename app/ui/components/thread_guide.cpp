/*
 * Draws the lines that join an origin widget to its branches, working out their positions from the
 * current layout at each draw, click or hover. Anchors and nested guides look up the widget tree
 * for the nearest guide when mapped, register with it, and withdraw when unmapped. Such changes
 * queue a redraw of the guide's host. The links are plain pointers in both directions, so
 * whichever side is destroyed first has to clear the other's.
 */
#include "ui/components/thread_guide.h"

#include <gdkmm/cursor.h>

#include <algorithm>
#include <cmath>

#include "ui/components/rounded_rect.h"

namespace tolvek {

// The search includes the widget it is given, so callers pass their parent; a guide passing its
// own host would find itself.
ThreadGuideLines* nearestGuide(Gtk::Widget* widget) {
  for (Gtk::Widget* w = widget; w; w = w->get_parent())
    if (auto* guide = dynamic_cast<ThreadGuideLines*>(w)) return guide;
  return nullptr;
}

ThreadGuideLines::ThreadGuideLines(Gtk::Widget& host, ThreadGuideOptions options)
    : host_(host), options_(std::move(options)) {}

ThreadGuideLines::~ThreadGuideLines() {
  // Leaves the parent guide first, then clears the pointers back to this one, so that a later
  // detach() by an anchor or nested guide does not reach freed memory.
  detach();
  // Anchors still registered outlive us only while being torn down with us.
  if (origin_) origin_->guide_ = nullptr;
  for (auto* b : branches_) {
    if (auto* anchor = dynamic_cast<ThreadGuideAnchor*>(b)) anchor->guide_ = nullptr;
    if (auto* guide = dynamic_cast<ThreadGuideLines*>(b)) guide->parentGuide_ = nullptr;
  }
}

// An origin set by the owner takes precedence over a registered anchor.
Gtk::Widget* ThreadGuideLines::origin() const { return ownOrigin_ ? ownOrigin_ : origin_; }

void ThreadGuideLines::setOwnOrigin(Gtk::Widget* widget) {
  ownOrigin_ = widget;
  // A host finalized by GTK has no widget left to draw by the time its owner lets go.
  if (host_.gobj() && host_.get_realized()) host_.queue_draw();
}

void ThreadGuideLines::setOrigin(ThreadGuideAnchor* anchor) {
  origin_ = anchor;
  host_.queue_draw();
}

void ThreadGuideLines::clearOrigin(ThreadGuideAnchor* anchor) {
  // A later origin replaced this one: leave it.
  if (origin_ == anchor) origin_ = nullptr;
  host_.queue_draw();
}

void ThreadGuideLines::addBranch(Gtk::Widget* branch) {
  // A branch registered twice is kept once, so its elbow is not drawn double.
  if (std::find(branches_.begin(), branches_.end(), branch) == branches_.end()) branches_.push_back(branch);
  host_.queue_draw();
}

void ThreadGuideLines::removeBranch(Gtk::Widget* branch) {
  std::erase(branches_, branch);
  host_.queue_draw();
}

void ThreadGuideLines::attach() {
  if (parentGuide_) return;
  parentGuide_ = nearestGuide(host_.get_parent());
  if (parentGuide_) parentGuide_->addBranch(&host_);
}

void ThreadGuideLines::detach() {
  if (parentGuide_) parentGuide_->removeBranch(&host_);
  parentGuide_ = nullptr;
}

void ThreadGuideLines::linesMapped() { attach(); }

void ThreadGuideLines::linesUnmapped() { detach(); }

void ThreadGuideLines::linesAllocated() {
  // Moving or resizing a nested guide shifts the elbow that its parent draws to it.
  if (parentGuide_) parentGuide_->host_.queue_draw();
}

// The widget's rectangle in the host's coordinates, or nothing when it is null, unmapped or shares
// no toplevel with the host. GTK gives widgets a 1 by 1 size before layout, so that is skipped as
// well, while 1 by 20 counts.
std::optional<GuideRect> ThreadGuideLines::rectOf(const Gtk::Widget* widget) const {
  if (!widget || !widget->get_mapped()) return std::nullopt;
  const int w = widget->get_allocated_width(), h = widget->get_allocated_height();
  if (w <= 1 && h <= 1) return std::nullopt;
  int x = 0, y = 0;
  if (!const_cast<Gtk::Widget*>(widget)->translate_coordinates(host_, 0, 0, x, y)) return std::nullopt;
  return GuideRect{double(x), double(y), double(w), double(h)};
}

std::optional<ThreadGuideGeometry> ThreadGuideLines::geometry() const {
  std::vector<GuideRect> rects;
  for (auto* b : branches_) {
    const Gtk::Widget* target = b;
    // A nested guide joins through its own origin.
    if (auto* nested = dynamic_cast<const ThreadGuideLines*>(b)) target = nested->origin();
    // A branch without a usable rectangle is left out, including a nested guide that has no origin
    // yet.
    if (auto r = rectOf(target)) rects.push_back(*r);
  }
  return threadGuideGeometry(rectOf(origin()), rects, {.radius = options_.radius, .gap = options_.gap});
}

void ThreadGuideLines::drawLines(const Cairo::RefPtr<Cairo::Context>& cr) const {
  auto g = geometry();
  if (!g) return;
  cr->save();
  // Opaque lines in a translucent layer: where segments overlap, no darker joints.
  cr->push_group();
  cr->set_source_rgb(double((options_.color >> 16) & 0xFF) / 255, double((options_.color >> 8) & 0xFF) / 255,
                     double(options_.color & 0xFF) / 255);
  cr->set_line_width(options_.strokeWidth);
  // Needs at least one elbow, and the last must be the lowest, because the trunk ends where that
  // one starts to curve.
  const auto& last = g->elbows.back();
  cr->move_to(g->x, g->top);
  cr->line_to(g->x, last.y - last.corner);
  for (const auto& e : g->elbows) {
    // With the trunk at x 10 and an elbow at y 100 with corner 8, the path starts at (10, 92),
    // curves round the centre (18, 92) to (18, 100), then runs straight to the branch.
    cr->move_to(g->x, e.y - e.corner);
    // A quarter circle from the trunk turning right, its centre at (x + corner, y - corner).
    if (e.corner > 0) cr->arc_negative(g->x + e.corner, e.y - e.corner, e.corner, M_PI, M_PI / 2);
    cr->line_to(e.x, e.y);
  }
  cr->stroke();
  cr->pop_group_to_source();
  // The colour's top byte is applied once to the finished group: 0x80 gives about half opacity.
  cr->paint_with_alpha(double((options_.color >> 24) & 0xFF) / 255);
  cr->restore();
}

bool ThreadGuideLines::tapLines(const GdkEventButton* event) const {
  // Returning false lets the event travel on, here for other buttons or a guide without a tap
  // action.
  if (!options_.onTap || event->button != 1) return false;
  auto g = geometry();
  if (!g || !g->hits(event->x, event->y)) return false;
  options_.onTap();
  return true;
}

void ThreadGuideLines::hoverLines(const GdkEventMotion* event) const {
  auto window = host_.get_window();
  if (!options_.onTap || !window) return;
  auto g = geometry();
  const bool over = g && g->hits(event->x, event->y);
  // A null cursor makes the window use its parent's again.
  window->set_cursor(over ? Gdk::Cursor::create(host_.get_display(), "pointer") : Glib::RefPtr<Gdk::Cursor>());
}

// The widget passes itself as host while still under construction, which works because the base
// constructor only stores the reference.
ThreadGuide::ThreadGuide(ThreadGuideOptions options) : ThreadGuideLines(*this, std::move(options)) {
  // Without a visible window no background is painted, and with the event window below the
  // children they get the pointer first.
  set_visible_window(false);
  set_above_child(false);
  add_events(Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
}

void ThreadGuide::on_map() {
  Gtk::EventBox::on_map();
  linesMapped();
}

void ThreadGuide::on_unmap() {
  linesUnmapped();
  Gtk::EventBox::on_unmap();
}

void ThreadGuide::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::EventBox::on_size_allocate(allocation);
  linesAllocated();
}

bool ThreadGuide::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Drawn before the children, so that they paint over the lines.
  drawLines(cr);
  return Gtk::EventBox::on_draw(cr);
}

bool ThreadGuide::on_button_release_event(GdkEventButton* event) { return tapLines(event); }

bool ThreadGuide::on_motion_notify_event(GdkEventMotion* event) {
  hoverLines(event);
  return false;
}

ThreadGuideAnchor::ThreadGuideAnchor(bool branch) : branch_(branch) {
  set_visible_window(false);
  set_above_child(false);
}

// An anchor can be destroyed while registered, and the guide would then keep a dangling pointer.
ThreadGuideAnchor::~ThreadGuideAnchor() { detach(); }

void ThreadGuideAnchor::attach() {
  if (guide_) return;
  guide_ = nearestGuide(get_parent());
  if (!guide_) return;
  if (branch_)
    guide_->addBranch(this);
  else
    guide_->setOrigin(this);
}

void ThreadGuideAnchor::detach() {
  // Being detached already is normal: after an unmap the destructor comes through here again.
  if (!guide_) return;
  if (branch_)
    guide_->removeBranch(this);
  else
    guide_->clearOrigin(this);
  guide_ = nullptr;
}

void ThreadGuideAnchor::setBranch(bool branch) {
  if (branch == branch_) return;
  const bool attached = guide_ != nullptr;
  // Must run before branch_ changes, since detach() uses the old value to choose what to withdraw
  // from; otherwise the old registration would stay behind.
  detach();
  branch_ = branch;
  // An anchor that was not attached waits for its next map.
  if (attached) attach();
}

void ThreadGuideAnchor::on_map() {
  Gtk::EventBox::on_map();
  attach();
}

void ThreadGuideAnchor::on_unmap() {
  detach();
  Gtk::EventBox::on_unmap();
}

void ThreadGuideAnchor::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::EventBox::on_size_allocate(allocation);
  if (guide_) {
    guide_->host_.queue_draw();
    // This anchor may be the origin of a nested guide, and the outer guide's elbow ends at that
    // origin.
    if (guide_->parentGuide_) guide_->parentGuide_->host_.queue_draw();
  }
}

}  // namespace tolvek
