// IconBtn: the square icon-only button of headers, rows, dialogs, the composer and call panels.
// The glyph is 0.53 of the side; the rounded square (radius 6) is red with danger, the accent when
// active, a light wash under the pointer, else clear. Interactive only while enabled and given an
// action; a disabled button is drawn at 35 % opacity. The tooltip is also its accessible name.
//
//   auto* close = Gtk::manage(new IconBtn(icon::kClose, [this] { close(); },
//                                         {.tooltip = tr("Fechar", "Close"), .size = 28}));
#pragma once

#include <atkmm/object.h>
#include <gtkmm/button.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolvek {

class Icon;

struct IconBtnOptions {
  std::string tooltip{};                 // also the name assistive technology reads
  bool active = false;
  bool danger = false;
  double size = 32;                      // the side, in logical pixels
  std::optional<uint32_t> iconColour{};  // ARGB; default white when active, else the text colour
  bool enabled = true;
};

class IconBtn : public Gtk::Button {
 public:
  using Options = IconBtnOptions;

  IconBtn(char32_t glyph, std::function<void()> action, Options options);
  ~IconBtn() override;

  void setAction(std::function<void()> action);
  void setEnabled(bool enabled);
  void setActive(bool active);
  void setDanger(bool danger);
  void setGlyph(char32_t glyph);
  void setTooltip(const std::string& tooltip);

  bool interactive() const { return options_.enabled && bool(action_); }
  bool hovered() const;

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_clicked() override;
  // The accessible object is made when assistive technology (or a test) first asks for it; it
  // takes the tooltip as its name then.
  Glib::RefPtr<Atk::Object> get_accessible_vfunc() override;
  void refresh();

  std::function<void()> action_;
  Options options_;
  char32_t glyph_;
  std::unique_ptr<Icon> icon_;
  std::string iconKey_;  // colour and size the icon was made with
  std::optional<std::string> shownTooltip_;
  std::optional<bool> shownHand_;
  bool accessibleMade_ = false;  // the cursor set on the event window, none until it is set
};

}  // namespace tolvek
