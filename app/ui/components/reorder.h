// Reorderable lists: Reorder wraps a list whose entries are ReorderItems; the user drags an entry
// (or moves a focused one with Alt+Up / Alt+Down) and the container reports the move to its
// owner, who applies it (reorderIds), stores the order and hands the new ids back with setIds.
// It draws the insertion line, the drop line of the ReorderEnd zone after the last entry and the
// drag image, scrolls the enclosing list near its edges, asks the owner's permission for every
// move, and announces the result to screen readers.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/notifier.h"
#include "ui/components/reorder_state.h"

namespace tolvek {

using ReorderId = std::string;
using Move = ReorderMove<ReorderId>;

class ReorderItem;

struct ReorderOptions {
  std::vector<ReorderId> ids{};
  std::function<void(const Move&)> onMove{};               // required
  std::function<bool(const Move&)> permit{};               // optional drop permission
  std::function<std::string(const ReorderId&)> label{};    // required: the name announcements use
  std::function<std::string(const ReorderId&)> group{};    // optional
  bool enabled = true;
};

class Reorder : public Gtk::EventBox {
 public:
  Reorder(Gtk::Widget& child, ReorderOptions options);
  ~Reorder() override;
  static Reorder* of(const Gtk::Widget& widget);

  // The owner's new order; after a requested move it is announced once this frame is drawn.
  void setIds(std::vector<ReorderId> ids);
  void setEnabled(bool enabled);
  bool enabled() const { return options_.enabled; }
  const std::vector<ReorderId>& ids() const { return options_.ids; }
  bool allowed(const Move& move) const { return reorderAllowed(move, options_.permit); }
  // Requests a permitted move (remembering it for the announcement); false when refused.
  bool requestMove(const Move& move, bool keyboard = false);
  bool keyMove(const ReorderId& id, bool down);
  std::optional<ReorderId> dragged() const { return dragged_; }
  ReorderItem* itemFor(const ReorderId& id) const;
  // Every announcement made, for listeners such as tests and a log.
  Broadcast<std::string>& announced() { return announced_; }
  double scrollSpeed() const { return speed_; }

  // The drag's life, called by the items and the end zone.
  void dragStarted(ReorderItem& item);
  void dragMoved(Gtk::Widget& over, double x, double y);
  void dragEnded();

 private:
  friend class ReorderItem;
  friend class ReorderEnd;
  void registerItem(const ReorderId& id, ReorderItem* item);
  void unregisterItem(const ReorderId& id, ReorderItem* item);
  void announce(const ReorderId& id, bool keyboard);
  void tick();

  ReorderOptions options_;
  std::map<ReorderId, ReorderItem*> registry_;
  std::optional<ReorderId> dragged_;
  Gtk::ScrolledWindow* scroller_ = nullptr;
  double speed_ = 0;
  Timer scrollTimer_;
  std::optional<ReorderId> toAnnounce_;
  bool announceKeyboard_ = false;
  guint announceIdle_ = 0;
  Broadcast<std::string> announced_;
};

struct ReorderItemOptions {
  bool focusable = false;
  double gap = 0;                    // at the entry's bottom, counted in its height
  double insetLeft = 0, insetRight = 0;
  double ghostX = 0, ghostY = 0;     // the drag image's shift from the pointer
  std::function<Gtk::Widget*()> ghost{};  // the drag image; none: the entry itself
  Gtk::Widget* below = nullptr;      // managed; part of the drop zone, not of the drag handle
};

class ReorderItem : public Gtk::EventBox {
 public:
  friend class Reorder;
  ReorderItem(ReorderId id, Gtk::Widget& child, ReorderItemOptions options = {});
  ~ReorderItem() override;
  const ReorderId& id() const { return id_; }
  void setId(ReorderId id);
  // The side the insertion line shows on now (none when no line).
  std::optional<bool> lineAfter() const { return lineAfter_; }

 private:
  void attach();
  void detach();
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_key_press_event(GdkEventKey* e) override;
  void startDrag();
  void endDrag();
  // The pointer of a drag of this container is over the entry at y (local), or has left it.
  void dragOver(int y);
  void dragLeft();
  void on_hierarchy_changed(Gtk::Widget* previous) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  Reorder* sourceContainer() const;
  void refreshDragSource();

  ReorderId id_;
  ReorderItemOptions options_;
  Gtk::Box box_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Widget& child_;
  Reorder* container_ = nullptr;
  std::optional<bool> lineAfter_;
  bool sourceSet_ = false;
};

// The drop zone after the last entry.
class ReorderEnd : public Gtk::EventBox {
 public:
  friend class ReorderItem;
  explicit ReorderEnd(double insetLeft = 0, double insetRight = 0);
  bool lineShown() const { return shown_; }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void dragOver();
  void dragLeft();
  std::optional<Move> moveFor() const;
  double insetLeft_, insetRight_;
  bool shown_ = false;
};

// A small card around a name (or an icon and a name), used as a drag image.
class ReorderGhost : public Gtk::Box {
 public:
  explicit ReorderGhost(Gtk::Widget& child);
};

}  // namespace tolvek
