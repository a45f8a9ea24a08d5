// LazyList: a scrolling list of keyed rows that creates row widgets only in and near the viewport.
// It is fed splices (the keys of rows that go and come), keeps each live row by its key, gives rows
// that scroll far away back to a pool and rebinds them for other keys, caches measured heights for
// the current width, stays at the bottom while it was there, and keeps the first visible row still
// on screen when rows are added or measured above it (history paged in at the top). A widget
// inside a row may hold the row live while it is out of view (a playing video goes on playing).
#pragma once

#include <gtkmm/layout.h>
#include <gtkmm/scrolledwindow.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/components/after_frame.h"

namespace tolvek {

namespace detail {
// The canvas of a LazyList and the adjustments that scroll it, made before the scrolled window
// around them (see the list's constructor).
struct LazyListCanvas {
  LazyListCanvas();
  Glib::RefPtr<Gtk::Adjustment> hadjustment_, vadjustment_;
  Gtk::Layout canvas_;
};
}  // namespace detail

class LazyList : private detail::LazyListCanvas, public Gtk::ScrolledWindow {
 public:
  struct Rows {
    // A new, unbound row widget made with plain new (not managed): the list owns and deletes it.
    std::function<Gtk::Widget*()> create;
    // Shows the row at this position (oldest first) with this key in the widget.
    std::function<void(Gtk::Widget& row, size_t position, const std::string& key)> bind;
  };
  explicit LazyList(Rows rows);
  ~LazyList() override;

  // Holds the row around a widget live and bound to its key while out of view; the row goes back
  // to the pool as usual once every hold is dropped. A row whose key is spliced away is given up
  // whatever holds it. Empty when the widget is in no list's row (yet).
  class KeepAlive {
   public:
    KeepAlive() = default;
    ~KeepAlive() { reset(); }
    KeepAlive(KeepAlive&& o) noexcept : list_(std::move(o.list_)), id_(o.id_) { o.id_ = 0; }
    KeepAlive& operator=(KeepAlive&& o) noexcept;
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;
    explicit operator bool() const { return id_ && !list_.expired(); }
    void reset();

   private:
    friend class LazyList;
    std::weak_ptr<LazyList*> list_;
    uint64_t id_ = 0;
  };
  static KeepAlive keepAlive(Gtk::Widget& inside);
  // Whether the live row of this key is held (tests).
  bool heldAlive(const std::string& key) const;

  // Replace `removed` keys from `position` on with `added`.
  void splice(size_t position, size_t removed, const std::vector<std::string>& added);
  // The row with this key shows something else now: bound and measured again when live.
  void rebind(const std::string& key);
  // Every live row bound and measured again (a change that touches many rows).
  void rebindAll();

  size_t size() const { return keys_.size(); }
  const std::vector<std::string>& keys() const { return keys_; }
  // The live row of this key, or nullptr.
  Gtk::Widget* rowOf(const std::string& key) const;
  size_t liveRows() const { return live_.size(); }
  size_t pooledRows() const { return pool_.size(); }
  size_t createdRows() const { return created_; }
  // Screen offset of the row's top from the viewport's top (none when not live).
  std::optional<double> screenOffsetOf(const std::string& key) const;

  double distanceFromTop() const;
  double distanceFromBottom() const;
  void scrollToBottom();
  // Scrolls so that the viewport's top lies this far from the content's top (clamped); the list
  // stops following the bottom unless that is where it ends up.
  void scrollToOffset(double value);
  // Lays out now instead of on the next idle turn (tests).
  void layoutNow();

  // After every change of the scroll position or of the content's height.
  sigc::signal<void()> moved;

  static constexpr double kPadTop = 8;
  static constexpr double kPadBottom = 12;
  static constexpr double kEstimate = 56;
  // Rows are kept this far beyond the viewport on both sides. The first layout builds only the
  // rows on screen, so that a list that has just opened shows in one cheap frame; the rows
  // beyond follow once the main loop is idle after it.
  static constexpr double kOverscan = 600;

 private:
  struct Live {
    Gtk::Widget* widget = nullptr;
    size_t position = 0;
  };
  double heightOf(const std::string& key) const;
  void queueLayout();
  void relayout();
  void onScrolled();
  std::optional<std::pair<std::string, double>> visibleAnchor() const;
  void release(uint64_t hold);
  bool held(const Gtk::Widget* row) const;

  Rows rows_;
  std::vector<std::string> keys_;
  std::map<std::string, double> heights_;  // measured at width_
  std::map<std::string, Live> live_;
  std::vector<Gtk::Widget*> pool_;
  std::map<uint64_t, Gtk::Widget*> holds_;  // hold -> the row it keeps
  uint64_t nextHold_ = 1;
  std::shared_ptr<LazyList*> self_ = std::make_shared<LazyList*>(this);  // what holds point at
  std::vector<double> tops_;  // the top of each row in the canvas
  int width_ = 0;
  double page_ = 0;
  size_t created_ = 0;
  // The first visible row and its screen offset, taken before a splice changed the positions.
  std::optional<std::pair<std::string, double>> anchor_;
  bool stuck_ = true;       // the view follows the bottom
  bool arranging_ = false;  // our own scroll moves
  guint idle_ = 0;
  bool filled_ = false;  // the rows beyond the viewport have been built at least once
  AfterFrame fill_;
};

}  // namespace tolvek
