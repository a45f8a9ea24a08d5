// The clickable rows of the interface.
//
// HoverTile: a rounded area that lights up under the pointer, can show a selected state, runs an
// action on a click (or Enter / Space when focused) and another on a right-click (or the menu
// key) with the pointer position. The pointer is a hand with a tap action; with no action at all
// the tile is inert and never lights up.
// ListRow: the 54-high row of people, rooms, communities and codes: leading element, title,
// optional subtitle and trailing actions in an ActionRow.
// HoverBuilder: rebuilds its child with a hovered flag while the pointer is inside it.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tolvek {

// The look of a tile: its fills and corners. The selected colour is raised-high unless an option
// tile asks for the accent at 15 % (0x268352F4); the hover colour is white at 8 % unless the row
// shows hover by other means (0 for transparent).
struct TileLook {
  std::optional<uint32_t> colour{};     // ARGB at rest; none for transparent
  uint32_t selectedColour = 0xFF3A3C43;
  uint32_t hoverColour = 0x14FFFFFF;
  double radius = 6;
};

// Paints a tile's background, hover fill and keyboard focus ring over the whole widget.
void paintTile(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, const TileLook& look, bool selected,
               bool lit);

struct HoverTileOptions {
  std::function<void()> onTap{};
  std::function<void(double x, double y)> onSecondaryTap{};  // position in the tile
  bool selected = false;
  TileLook look{};
  double verticalMargin = 0;  // half of it above the tile, half below (2 in lists)
};

class HoverTile : public Gtk::Button {
 public:
  using Options = HoverTileOptions;
  HoverTile(Gtk::Widget* child, Options options);

  void setSelected(bool selected);
  bool selected() const { return options_.selected; }
  bool hovered() const;
  bool inert() const { return !options_.onTap && !options_.onSecondaryTap; }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_clicked() override;
  void updateCursor();
  Options options_;
};

struct ListRowOptions {
  Gtk::Widget* subtitle = nullptr;
  std::vector<Gtk::Widget*> actions{};
  std::function<void()> onTap{};
  std::function<void(double x, double y)> onSecondaryTap{};
  bool selected = false;
};

class ListRow : public HoverTile {
 public:
  using Options = ListRowOptions;
  ListRow(Gtk::Widget* leading, Gtk::Widget* title, Options options);
};

class HoverBuilder : public Gtk::EventBox {
 public:
  explicit HoverBuilder(std::function<Gtk::Widget*(bool hovered)> build);
  bool hovered() const { return hovered_; }

 private:
  void rebuild();
  std::function<Gtk::Widget*(bool)> build_;
  bool hovered_ = false;
};

}  // namespace tolvek
