#include "ui/components/lazy_list.h"

#include <glibmm/main.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <tuple>

namespace tolvek {

detail::LazyListCanvas::LazyListCanvas()
    : hadjustment_(Gtk::Adjustment::create(0, 0, 0)), vadjustment_(Gtk::Adjustment::create(0, 0, 0)),
      canvas_(hadjustment_, vadjustment_) {}

// The canvas comes with the scrollbars' own adjustments, so adding it configures nothing: a canvas
// that brought adjustments of its own would reconfigure both, and each scrollbar would then compute
// the styles of the whole list around it while the list is not yet in a window (seventeen styles,
// all computed again once it is placed).
LazyList::LazyList(Rows rows)
    : detail::LazyListCanvas(), Gtk::ScrolledWindow(hadjustment_, vadjustment_), rows_(std::move(rows)) {
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  add(canvas_);
  canvas_.show();
  // Never scrolled sideways: the canvas follows an adjustment of its own from now on, so the
  // horizontal scrollbar's never changes, and hidden, that scrollbar has no styles to compute.
  canvas_.set_hadjustment(Gtk::Adjustment::create(0, 0, 0));
  get_hscrollbar()->hide();
  get_vadjustment()->signal_value_changed().connect([this] { onScrolled(); });
  get_vadjustment()->signal_changed().connect([this] {
    if (arranging_ || get_vadjustment()->get_page_size() == page_) return;
    page_ = get_vadjustment()->get_page_size();
    queueLayout();
  });
  canvas_.signal_size_allocate().connect([this](Gtk::Allocation& a) {
    if (a.get_width() != width_) queueLayout();
  });
}

LazyList::~LazyList() {
  self_.reset();  // holds dropped while the rows go below release nothing
  if (idle_) g_source_remove(idle_);
  fill_.cancel();
  for (auto* w : pool_) delete w;
  for (auto& [key, live] : live_) delete live.widget;  // leaves the canvas as it goes
  // The canvas outlives the scrolled window around it. Finalized by GTK (a managed list whose
  // parent went), the window was destroyed first and has let go of the canvas already.
  if (gobj()) remove();
}

LazyList::KeepAlive& LazyList::KeepAlive::operator=(KeepAlive&& o) noexcept {
  if (this != &o) {
    reset();
    list_ = std::move(o.list_);
    id_ = o.id_;
    o.id_ = 0;
  }
  return *this;
}

void LazyList::KeepAlive::reset() {
  if (auto list = list_.lock(); list && id_) (*list)->release(id_);
  list_.reset();
  id_ = 0;
}

LazyList::KeepAlive LazyList::keepAlive(Gtk::Widget& inside) {
  KeepAlive hold;
  for (Gtk::Widget* w = &inside; w; w = w->get_parent()) {
    Gtk::Widget* parent = w->get_parent();
    auto* list = dynamic_cast<LazyList*>(parent ? parent->get_parent() : nullptr);
    if (!list || parent != &list->canvas_) continue;
    hold.id_ = list->nextHold_++;
    list->holds_[hold.id_] = w;
    hold.list_ = list->self_;
    break;
  }
  return hold;
}

void LazyList::release(uint64_t hold) {
  if (holds_.erase(hold)) queueLayout();  // out of view now, the row may go back to the pool
}

bool LazyList::held(const Gtk::Widget* row) const {
  return std::any_of(holds_.begin(), holds_.end(), [row](const auto& h) { return h.second == row; });
}

bool LazyList::heldAlive(const std::string& key) const {
  Gtk::Widget* row = rowOf(key);
  return row && held(row);
}

double LazyList::heightOf(const std::string& key) const {
  auto it = heights_.find(key);
  return it == heights_.end() ? kEstimate : it->second;
}

void LazyList::splice(size_t position, size_t removed, const std::vector<std::string>& added) {
  if (!stuck_ && !anchor_) anchor_ = visibleAnchor();
  position = std::min(position, keys_.size());
  removed = std::min(removed, keys_.size() - position);
  for (size_t i = position; i < position + removed; ++i) {
    auto it = live_.find(keys_[i]);
    if (it != live_.end()) {
      Gtk::Widget* row = it->second.widget;
      std::erase_if(holds_, [row](const auto& h) { return h.second == row; });
      canvas_.remove(*row);
      pool_.push_back(row);
      live_.erase(it);
    }
    heights_.erase(keys_[i]);
  }
  keys_.erase(keys_.begin() + position, keys_.begin() + position + removed);
  keys_.insert(keys_.begin() + position, added.begin(), added.end());
  queueLayout();
}

void LazyList::rebind(const std::string& key) {
  heights_.erase(key);
  auto it = live_.find(key);
  if (it != live_.end()) rows_.bind(*it->second.widget, it->second.position, key);
  queueLayout();
}

void LazyList::rebindAll() {
  heights_.clear();
  for (auto& [key, live] : live_) rows_.bind(*live.widget, live.position, key);
  queueLayout();
}

Gtk::Widget* LazyList::rowOf(const std::string& key) const {
  auto it = live_.find(key);
  return it == live_.end() ? nullptr : it->second.widget;
}

std::optional<double> LazyList::screenOffsetOf(const std::string& key) const {
  auto it = live_.find(key);
  if (it == live_.end()) return std::nullopt;
  return tops_.at(it->second.position) - get_vadjustment()->get_value();
}

double LazyList::distanceFromTop() const { return get_vadjustment()->get_value(); }

double LazyList::distanceFromBottom() const {
  auto adj = get_vadjustment();
  return std::max(0.0, adj->get_upper() - adj->get_page_size() - adj->get_value());
}

void LazyList::scrollToBottom() {
  stuck_ = true;
  queueLayout();
}

void LazyList::scrollToOffset(double value) {
  auto adj = get_vadjustment();
  value = std::clamp(value, 0.0, std::max(0.0, adj->get_upper() - adj->get_page_size()));
  anchor_.reset();
  adj->set_value(value);  // onScrolled decides whether the bottom is followed
  queueLayout();
}

void LazyList::queueLayout() {
  if (idle_) return;
  idle_ = g_idle_add_full(
      G_PRIORITY_HIGH_IDLE + 15,
      [](gpointer self) -> gboolean {
        auto* list = static_cast<LazyList*>(self);
        list->idle_ = 0;
        list->relayout();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void LazyList::layoutNow() {
  filled_ = true;
  if (idle_) {
    g_source_remove(idle_);
    idle_ = 0;
  }
  relayout();
}

std::optional<std::pair<std::string, double>> LazyList::visibleAnchor() const {
  std::optional<std::pair<std::string, double>> best;
  if (tops_.size() != keys_.size()) return best;
  const double value = get_vadjustment()->get_value();
  for (const auto& [key, live] : live_) {
    const double top = tops_.at(live.position);
    if (top + heightOf(key) > value && (!best || top - value < best->second)) best = std::pair(key, top - value);
  }
  return best;
}

void LazyList::onScrolled() {
  if (arranging_) return;
  stuck_ = distanceFromBottom() <= 1;
  queueLayout();
  moved.emit();
}

void LazyList::relayout() {
  auto adj = get_vadjustment();
  const int width = canvas_.get_allocated_width();
  if (width <= 1) return;
  if (width != width_) {
    heights_.clear();
    width_ = width;
  }
  // The row that must stay still: the first whose bottom lies below the viewport's top.
  std::optional<std::string> anchor;
  double anchorOffset = 0;
  if (!stuck_) {
    auto found = anchor_ ? anchor_ : visibleAnchor();
    if (found) std::tie(anchor, anchorOffset) = *found;
  }
  anchor_.reset();
  double value = adj->get_value();
  const double overscan = filled_ ? kOverscan : 0;
  const double page = std::max(1.0, adj->get_page_size() > 0 ? adj->get_page_size() : double(get_allocated_height()));
  for (int pass = 0; pass < 4; ++pass) {
    tops_.assign(keys_.size(), 0);
    double y = kPadTop;
    for (size_t i = 0; i < keys_.size(); ++i) {
      tops_[i] = y;
      y += heightOf(keys_[i]);
    }
    const double total = std::max(y + kPadBottom, page);
    if (stuck_) {
      value = total - page;
    } else if (anchor) {
      auto at = std::find(keys_.begin(), keys_.end(), *anchor);
      if (at != keys_.end()) value = tops_[at - keys_.begin()] - anchorOffset;
    }
    value = std::clamp(value, 0.0, total - page);
    // Which rows must be live, and which can go back to the pool.
    std::set<std::string> wanted;
    for (size_t i = 0; i < keys_.size(); ++i) {
      const double top = tops_[i], bottom = top + heightOf(keys_[i]);
      if (bottom >= value - overscan && top <= value + page + overscan) wanted.insert(keys_[i]);
    }
    for (auto it = live_.begin(); it != live_.end();) {
      if (wanted.contains(it->first) || held(it->second.widget)) {
        ++it;
        continue;
      }
      canvas_.remove(*it->second.widget);
      pool_.push_back(it->second.widget);
      it = live_.erase(it);
    }
    // Held rows out of reach keep their widgets; a splice above may have moved their keys.
    for (auto& [key, live] : live_)
      if (!wanted.contains(key)) live.position = size_t(std::find(keys_.begin(), keys_.end(), key) - keys_.begin());
    bool measured = false;
    for (size_t i = 0; i < keys_.size(); ++i) {
      const auto& key = keys_[i];
      if (!wanted.contains(key)) continue;
      auto it = live_.find(key);
      if (it == live_.end()) {
        Gtk::Widget* w;
        if (!pool_.empty()) {
          w = pool_.back();
          pool_.pop_back();
        } else {
          w = rows_.create();
          ++created_;
        }
        rows_.bind(*w, i, key);
        w->set_size_request(width, -1);
        w->show();
        canvas_.put(*w, 0, int(std::lround(tops_[i])));
        it = live_.emplace(key, Live{w, i}).first;
      } else {
        it->second.position = i;  // moved by a splice above it: kept as it is
      }
      if (!heights_.contains(key)) {
        int minimum = 0, natural = 0;
        it->second.widget->set_size_request(width, -1);
        it->second.widget->get_preferred_height_for_width(width, minimum, natural);
        heights_[key] = std::max(1, natural);
        measured = true;
      }
    }
    if (!measured) {
      arranging_ = true;
      canvas_.set_size(width, guint(std::ceil(total)));
      for (auto& [key, live] : live_) {
        live.widget->set_size_request(width, int(std::lround(heightOf(key))));
        canvas_.move(*live.widget, 0, int(std::lround(tops_[live.position])));
      }
      adj->set_upper(total);
      adj->set_value(value);
      arranging_ = false;
      if (!filled_) {
        // The rows beyond the viewport once the frame that shows these has been drawn.
        filled_ = true;
        fill_.start(*this, Glib::PRIORITY_DEFAULT_IDLE, [this] {
          // A list hidden meanwhile (a pane being replaced) builds nothing it would not show; it
          // fills once it lays out on screen again.
          if (get_mapped()) queueLayout();
          else filled_ = false;
        });
      }
      moved.emit();
      return;
    }
  }
  if (anchor) anchor_ = std::pair(*anchor, anchorOffset);  // still measuring: go on at the next turn
  queueLayout();
}

}  // namespace tolvek
