// Small display pieces that many screens share, each drawn alike everywhere: the spinner, the
// progress line, section titles, the divider with a centred label of system events, the message
// of an empty list, a one-line error, a text with inline icons, and invite codes.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/task.h"

namespace tolvek {

// A circle of stroke 2 in the accent: partly drawn for a value in [0, 1], turning without one.
class Spinner : public Gtk::DrawingArea {
 public:
  explicit Spinner(double size, std::optional<double> value = std::nullopt);
  void setValue(std::optional<double> value);

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  std::optional<double> value_;
  double size_;
  guint tick_ = 0;
};

// A progress bar at least height high in a colour, showing the value or running without one.
// Rounded: on the raised-high track, clipped to a radius of 2; else on no track, square ends.
class ProgressLine : public Gtk::DrawingArea {
 public:
  ProgressLine(std::optional<double> value, double height = 4, uint32_t colour = 0xFF8352F4, bool rounded = true);
  void setValue(std::optional<double> value);

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  // At least the line's height, whatever width the owner asks for.
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  std::optional<double> value_;
  double height_;
  uint32_t colour_;
  bool rounded_;
  guint tick_ = 0;
};

// A list's section title: 11 bold muted grey on one line, in capitals when upper, with 16 above
// and 8 below when padded.
class SectionTitle : public Gtk::Label {
 public:
  SectionTitle(const std::string& text, bool upper = false, bool padded = false);
};

// The divider of system events: hairlines on both sides of a centred label (12 muted) and an
// optional second label (11 muted) under it; 8 of space above or below where asked, else 2.
class SystemDivider : public Gtk::Box {
 public:
  SystemDivider(const std::string& label, std::optional<std::string> second = std::nullopt, bool spaceAbove = false,
                bool spaceBelow = false);
  Gtk::Widget& labelGroup() { return group_; }

 private:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  int groupWidthFor(int width) const;
  Gtk::Box group_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label label_, second_;
  bool spaceAbove_, spaceBelow_;
};

// The message of an empty list: an optional icon (28 muted), the text (muted, centred) and an
// optional button, centred with 24 of space on every side.
class EmptyState : public Gtk::Box {
 public:
  EmptyState(const std::string& text, std::optional<char32_t> icon = std::nullopt, Gtk::Widget* button = nullptr);
};

// A one-line error: the error glyph (16) and the text (12), in the danger red; the text wraps.
class InlineError : public Gtk::Box {
 public:
  explicit InlineError(const std::string& text);
  void setText(const std::string& text);

 private:
  Gtk::Label label_;
};

// A centred 12 muted text in which every U+E000 stands for the icon (14, muted, centred on the
// line).
class InlineIconText : public Gtk::Label {
 public:
  InlineIconText(const std::string& text, char32_t icon, double iconSize = 14);

 private:
  void restyle();
  std::string text_;
  char32_t icon_;
  double iconSize_;
};

// An invite code in its pretty form ("ABCD-EFGH") in the code font; muted and struck through once
// used.
class InviteCodeText : public Gtk::Label {
 public:
  InviteCodeText(const std::string& code, bool used);
};

// Copies the pretty form of the code and confirms it with the toast "Código copiado".
Task<void> copyInviteCode(Gtk::Widget& from, std::string code);

}  // namespace tolvek
