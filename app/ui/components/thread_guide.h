// ThreadGuide paints the connector lines of a thread behind its child: a trunk under the origin
// anchor (a thread root's avatar) and a rounded elbow to every branch anchor (a thread summary's
// leading mark) below and right of it. ThreadGuideAnchor marks a descendant as the origin or a
// branch; anchors find the nearest guide above them, so the code that places them needs no
// wiring. A guide inside another guide is a branch of the outer one (through its own origin).
// Without onTap the lines are inert and clicks pass to whatever is below.
#pragma once

#include <cairomm/context.h>
#include <gtkmm/eventbox.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "chat/thread_guide_geometry.h"

namespace tolvek {

class ThreadGuideAnchor;

struct ThreadGuideOptions {
  std::function<void()> onTap{};
  uint32_t color = 0x12FFFFFF;
  double strokeWidth = 2;
  double radius = 12;
  double gap = 4;
};

// The lines of a guide, drawn by the widget that hosts them: a ThreadGuide, or a widget that is
// its own guide and calls the hooks below from its handlers (so it needs no box around its
// content for them). Anchors find the nearest host above them.
class ThreadGuideLines {
 public:
  explicit ThreadGuideLines(Gtk::Widget& host, ThreadGuideOptions options = {});
  virtual ~ThreadGuideLines();
  ThreadGuideLines(const ThreadGuideLines&) = delete;
  ThreadGuideLines& operator=(const ThreadGuideLines&) = delete;

  // The widget the lines are drawn on; the geometry lies in its coordinates.
  Gtk::Widget& host() const { return host_; }
  // The lines as they are now, in the host's coordinates (logical pixels of the widget).
  std::optional<ThreadGuideGeometry> geometry() const;
  // The widget the trunk starts under: the owner's own origin when it set one, else the origin
  // anchor.
  Gtk::Widget* origin() const;
  // An origin that the guide's owner names itself instead of an anchor that registers (it holds
  // the widget and clears it before the widget goes); lines are drawn from it while it is mapped.
  void setOwnOrigin(Gtk::Widget* widget);
  size_t branchCount() const { return branches_.size(); }

 protected:
  // From the host's draw, before its children; map, unmap and size-allocate, after its own.
  void drawLines(const Cairo::RefPtr<Cairo::Context>& cr) const;
  void linesMapped();
  void linesUnmapped();
  void linesAllocated();
  // A primary release on the lines taps them (true when it did); the hand over them.
  bool tapLines(const GdkEventButton* event) const;
  void hoverLines(const GdkEventMotion* event) const;

 private:
  friend class ThreadGuideAnchor;
  void setOrigin(ThreadGuideAnchor* anchor);
  void clearOrigin(ThreadGuideAnchor* anchor);
  void addBranch(Gtk::Widget* branch);
  void removeBranch(Gtk::Widget* branch);
  std::optional<GuideRect> rectOf(const Gtk::Widget* widget) const;
  void attach();
  void detach();

  Gtk::Widget& host_;
  ThreadGuideOptions options_;
  ThreadGuideAnchor* origin_ = nullptr;
  Gtk::Widget* ownOrigin_ = nullptr;
  std::vector<Gtk::Widget*> branches_;  // in the order they registered
  ThreadGuideLines* parentGuide_ = nullptr;
};

// A guide of its own around its child.
class ThreadGuide : public Gtk::EventBox, public ThreadGuideLines {
 public:
  explicit ThreadGuide(ThreadGuideOptions options = {});

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_map() override;
  void on_unmap() override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
};

class ThreadGuideAnchor : public Gtk::EventBox {
 public:
  explicit ThreadGuideAnchor(bool branch);
  ~ThreadGuideAnchor() override;
  bool branch() const { return branch_; }
  // Changes the role; registers again when attached.
  void setBranch(bool branch);
  ThreadGuideLines* guide() const { return guide_; }

 private:
  friend class ThreadGuideLines;
  void attach();
  void detach();
  void on_map() override;
  void on_unmap() override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

  bool branch_;
  ThreadGuideLines* guide_ = nullptr;
};

// The nearest guide hosted at widget or above it, or nullptr.
ThreadGuideLines* nearestGuide(Gtk::Widget* widget);

}  // namespace tolvek
