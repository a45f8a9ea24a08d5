// The rail's kit side: Badge2 (the rounded count badge of rail buttons, sidebar rows and chips),
// RailButton with its selection pill, tooltip and corner mark, and Rail, the scrolling strip.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/fixed.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/components/tween.h"
#include "ui/theme/palette.h"

namespace tolvek {

// An 18 px pill (at least 18 wide) in colour with the count in white 10 px bold; "99+" from 100.
class Badge2 : public Gtk::Label {
 public:
  explicit Badge2(int count, uint32_t argb = palette::kDanger);
  void setCount(int count);
  uint32_t colour() const { return argb_; }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  uint32_t argb_;
};

struct RailButtonOptions {
  std::string label{};                 // tooltip and accessible name
  std::function<void()> onTap{};
  Gtk::Widget* picture = nullptr;    // managed; replaces the whole tile
  std::optional<char32_t> icon{};
  std::string text{};                  // without picture or icon
  bool selected = false;
  bool unread = false;
  int badgeCount = 0;
  Gtk::Widget* callMark = nullptr;   // managed
  std::function<Gtk::Widget*()> peopleCard{};  // a rich tooltip beside the button
};

// One 48 px square of the rail (72 x 56 with the space under it), its pill at the rail's left edge.
class RailButton : public Gtk::EventBox {
 public:
  explicit RailButton(RailButtonOptions options);
  ~RailButton() override;
  bool hovered() const { return hovered_; }
  // The pill's height as drawn now (animated over 120 ms).
  double pillHeight() const { return pill_; }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_enter_notify_event(GdkEventCrossing* e) override;
  bool on_leave_notify_event(GdkEventCrossing* e) override;
  bool on_button_release_event(GdkEventButton* e) override;
  bool on_key_press_event(GdkEventKey* e) override;
  void setHovered(bool hovered);
  void showCard();
  void hideCard();

  RailButtonOptions options_;
  Gtk::Fixed fixed_;
  Gtk::Box* tile_ = nullptr;
  bool hovered_ = false;
  double pill_ = 0;
  uint32_t pillColour_ = palette::kText;
  Tween pillTween_;
  Gtk::Widget* card_ = nullptr;
  guint cardTimer_ = 0;
};

// The shell's left strip: 72 px wide on the base colour, scrolling without a bar.
class Rail : public Gtk::ScrolledWindow {
 public:
  Rail();
  void add(Gtk::Widget& child);
  Gtk::Box& column() { return column_; }

 private:
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
};

}  // namespace tolvek
