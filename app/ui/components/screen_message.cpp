/*
 * Builds a centred column of title, sentence and button row, and sizes its gaps again whenever the
 * UI scale changes. The button row stays hidden until the first button is added.
 */
#include "ui/components/screen_message.h"

#include "ui/components/ui_scale.h"
#include "ui/theme/stylesheet.h"

namespace tolvek {

ScreenMessage::ScreenMessage(const std::string& name, const std::string& title, const std::string& sentence)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), title_(title), sentence_(sentence) {
  set_name(name);
  get_style_context()->add_class("screen-message");
  set_hexpand(true);
  set_vexpand(true);
  column_.set_halign(Gtk::ALIGN_CENTER);
  column_.set_valign(Gtk::ALIGN_CENTER);
  column_.set_vexpand(true);
  title_.get_style_context()->add_class("screen-title");
  title_.set_name("screen-title");
  sentence_.get_style_context()->add_class(textstyle::kBodyLarge);
  sentence_.get_style_context()->add_class(textstyle::kMuted);
  sentence_.set_name("screen-sentence");
  sentence_.set_line_wrap(true);
  sentence_.set_justify(Gtk::JUSTIFY_CENTER);
  sentence_.set_max_width_chars(56);
  sentence_.set_selectable(true);
  // Making a label selectable also makes it focusable, so this has to come after it; otherwise the
  // sentence would be a stop for the Tab key.
  sentence_.set_can_focus(false);
  column_.pack_start(title_, false, false);
  column_.pack_start(sentence_, false, false);
  buttons_.set_halign(Gtk::ALIGN_CENTER);
  column_.pack_start(buttons_, false, false);
  pack_start(column_, true, true);
  followUiScale(*this, [this] { restyle(); });
  show_all();
  // Set after show_all, so that a later show_all from a parent does not reveal the empty row and
  // its spacing.
  buttons_.set_no_show_all(true);
  buttons_.hide();
}

Gtk::Button& ScreenMessage::addButton(const std::string& label, const std::string& kind) {
  auto* button = Gtk::manage(new Gtk::Button(label));
  button->get_style_context()->add_class(kind);
  buttons_.pack_start(*button, false, false);
  // Lifted first, because show_all does nothing on a widget that still has this flag.
  buttons_.set_no_show_all(false);
  buttons_.show_all();
  restyle();
  return *button;
}

void ScreenMessage::restyle() {
  column_.set_spacing(px(12));
  column_.set_margin_start(px(24));
  column_.set_margin_end(px(24));
  buttons_.set_spacing(px(8));
  buttons_.set_margin_top(px(12));
}

}  // namespace tolvek
