// The kit's two row layouts with rules of their own.
//
// ShrinkRow lays texts side by side (a panel title beside its tabs) and, when they do not fit,
// shares the width fairly: short pieces keep their width, only the longest give way, equally.
// ActionRow lays buttons at their natural widths with a gap of 6 between the visible ones; a
// hidden child (an action its owner hides) takes no room and no gap. Both centre their children
// vertically and never add space of their own.
#pragma once

#include <gtkmm/container.h>

#include <vector>

namespace tolvek {

class RowLayoutBase : public Gtk::Container {
 public:
  ~RowLayoutBase() override;
  // Adds managed or owned children in order.
  void append(Gtk::Widget& child);
  const std::vector<Gtk::Widget*>& children() const { return children_; }

 protected:
  RowLayoutBase();
  // The natural widths of the children (0 for hidden ones).
  std::vector<int> naturalWidths() const;
  void placeCentred(Gtk::Widget& child, const Gtk::Allocation& row, int x, int width);

  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) override;
  void on_add(Gtk::Widget* child) override;
  void on_remove(Gtk::Widget* child) override;
  GType child_type_vfunc() const override;

  std::vector<Gtk::Widget*> children_;
};

class ShrinkRow : public RowLayoutBase {
 public:
  explicit ShrinkRow(const std::vector<Gtk::Widget*>& children = {});

 private:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
};

// WrapRow lays children at their natural widths, left to right, and wraps them onto further
// lines: each line packs its own children (names of any width sit side by side, with no columns
// lined up across lines).
class WrapRow : public RowLayoutBase {
 public:
  // The gaps between two children on a line and between two lines, in logical pixels.
  WrapRow(int spacing, int runSpacing);

 private:
  struct Placed;
  Placed placedFor(int width) const;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

  int spacing_;
  int runSpacing_;
};

class ActionRow : public RowLayoutBase {
 public:
  explicit ActionRow(const std::vector<Gtk::Widget*>& children = {});

 private:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
};

}  // namespace tolvek
