// ThreadGuide paints the connector lines of a thread behind its child: a trunk under the origin
// anchor (a thread root's avatar) and a rounded elbow to every branch anchor (a thread summary's
// leading mark) below and right of it. ThreadGuideAnchor marks a descendant as the origin or a
// branch; anchors find the nearest guide above them, so the code that places them needs no
// wiring. A guide inside another guide is a branch of the outer one (through its own origin).
// Without onTap the lines are inert and clicks pass to whatever is below.
#pragma once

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

class ThreadGuide : public Gtk::EventBox {
 public:
  explicit ThreadGuide(ThreadGuideOptions options = {});
  ~ThreadGuide() override;

  // The lines as they are now, in this widget's coordinates (logical pixels of the widget).
  std::optional<ThreadGuideGeometry> geometry() const;
  // The widget the trunk starts under: the owner's own origin when it set one, else the origin
  // anchor.
  Gtk::Widget* origin() const;
  // An origin that the guide's owner names itself instead of an anchor that registers (it holds
  // the widget and clears it before the widget goes); lines are drawn from it while it is mapped.
  void setOwnOrigin(Gtk::Widget* widget);
  size_t branchCount() const { return branches_.size(); }

 private:
  friend class ThreadGuideAnchor;
  void setOrigin(ThreadGuideAnchor* anchor);
  void clearOrigin(ThreadGuideAnchor* anchor);
  void addBranch(Gtk::Widget* branch);
  void removeBranch(Gtk::Widget* branch);
  std::optional<GuideRect> rectOf(const Gtk::Widget* widget) const;
  void attach();
  void detach();

  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_map() override;
  void on_unmap() override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;

  ThreadGuideOptions options_;
  ThreadGuideAnchor* origin_ = nullptr;
  Gtk::Widget* ownOrigin_ = nullptr;
  std::vector<Gtk::Widget*> branches_;  // in the order they registered
  ThreadGuide* parentGuide_ = nullptr;
};

class ThreadGuideAnchor : public Gtk::EventBox {
 public:
  explicit ThreadGuideAnchor(bool branch);
  ~ThreadGuideAnchor() override;
  bool branch() const { return branch_; }
  // Changes the role; registers again when attached.
  void setBranch(bool branch);
  ThreadGuide* guide() const { return guide_; }

 private:
  friend class ThreadGuide;
  void attach();
  void detach();
  void on_map() override;
  void on_unmap() override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

  bool branch_;
  ThreadGuide* guide_ = nullptr;
};

// The nearest ThreadGuide at widget or above it, or nullptr.
ThreadGuide* nearestGuide(Gtk::Widget* widget);

}  // namespace tolvek
