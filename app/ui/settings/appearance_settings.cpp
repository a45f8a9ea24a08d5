/*
 * Builds the two pickers of the appearance page as rows of chips. A tap on a chip asks the client
 * to change the locale or the scale and does not touch the chips itself. The client's notification
 * then queues a rebuild, which draws the chips again from the client's current value.
 */
#include "ui/settings/appearance_settings.h"

#include <cmath>

#include "core/client/tolvek_client.h"
#include "l10n/l10n_choice.h"
#include "shell/ui_scale_steps.h"
#include "ui/components/chip.h"
#include "ui/components/small_elements.h"
#include "ui/components/ui_scale.h"
#include "ui/settings/settings_parts.h"

namespace tolvek {

namespace {
Gtk::FlowBox* chipRow() {
  auto* row = Gtk::manage(new Gtk::FlowBox);
  row->set_selection_mode(Gtk::SELECTION_NONE);
  row->set_column_spacing(px(8));
  row->set_row_spacing(px(8));
  row->set_homogeneous(false);
  // An upper limit; fewer fit on a line when the page is narrow, and the rest wrap to the next.
  row->set_max_children_per_line(12);
  return row;
}

// FlowBox wraps an added widget in a FlowBoxChild of its own, so the chip's parent after add() is
// that holder.
void addChip(Gtk::FlowBox& row, Chip2* chip) {
  row.add(*chip);
  // The flow box's own child must not take the focus from the chip.
  if (auto* holder = dynamic_cast<Gtk::FlowBoxChild*>(chip->get_parent())) holder->set_can_focus(false);
}
}  // namespace

std::string uiScaleChipLabel(double preset) {
  // Rounded, because a cut to int can lose one: 1.15 * 100 comes out just below 115 in a double
  // and would be cut to 114.
  const std::string n = std::to_string(int(std::lround(preset * 100)));
  return tr(n + " %", n + "%");
}

LanguagePicker::LanguagePicker(TolvekClient& client) : client_(client) {
  set_selection_mode(Gtk::SELECTION_NONE);
  set_column_spacing(px(8));
  set_row_spacing(px(8));
  set_max_children_per_line(6);
  set_name("language-picker");
  sub_ = client_.locale().listen([this] { later_.queue(); });
  rebuild();
}

void LanguagePicker::rebuild() {
  // These children are the FlowBoxChild holders; deleting one also destroys the managed chip in
  // it. get_children returns a separate list, so deleting during the loop is fine.
  for (Gtk::Widget* child : get_children()) delete child;
  struct Choice {
    AppLocale locale;
    std::string label;
    const char* name;
  };
  // The two languages are named in themselves, not through tr, so they can be recognised whatever
  // language is in force.
  const Choice choices[] = {{AppLocale::system, tr("Automático (sistema)", "Automatic (system)"), "system"},
                            {AppLocale::pt, "Português (Brasil)", "pt"},
                            {AppLocale::en, "English", "en"}};
  for (const Choice& c : choices) {
    const bool selected = client_.locale().value() == c.locale;
    // The locale is captured by value, as the choices array ends with this function. The client's
    // value is read again at the tap, so choosing the language already set does nothing.
    auto* chip = Gtk::manage(new Chip2(c.label, selected, [this, locale = c.locale] {
      if (client_.locale().value() != locale) spawn("locale", client_.setLocale(locale));
    }));
    chip->set_name(std::string("locale-") + c.name);
    addChip(*this, chip);
  }
  show_all_children();
}

UiScalePicker::UiScalePicker(TolvekClient& client) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(8)), client_(client) {
  set_name("scale-picker");
  sub_ = client_.uiScale().listen([this] { later_.queue(); });
  rebuild();
}

void UiScalePicker::rebuild() {
  clearBox(*this);
  auto* row = chipRow();
  // A scale between two steps marks the nearest one. The exact comparison with preset below relies
  // on getting back the step's own value.
  const double selected = nearestUiScale(client_.uiScale().value());
  for (double preset : kUiScaleSteps) {
    // The client stores nothing when the preset is the scale already in force.
    auto* chip = Gtk::manage(new Chip2(uiScaleChipLabel(preset), preset == selected,
                                       [this, preset] { spawn("ui_scale", client_.setUiScale(preset)); }));
    chip->set_name("scale-" + std::to_string(int(std::lround(preset * 100))));
    addChip(*row, chip);
  }
  pack_start(*row, Gtk::PACK_SHRINK);
  std::string hint = tr("{mod} + e {mod} - também mudam a escala; {mod} 0 volta a 100 %.",
                        "{mod} + and {mod} - also change the scale; {mod} 0 goes back to 100%.");
  // Replaces the five characters of each mark and searches on from the same place. It ends because
  // "Ctrl" contains no mark, giving "Ctrl + and Ctrl - also change the scale; Ctrl 0 goes back to
  // 100%."
  for (size_t at = hint.find("{mod}"); at != std::string::npos; at = hint.find("{mod}", at)) hint.replace(at, 5, "Ctrl");
  pack_start(*settingsText(hint, 0xFF9CA3AE, 12), Gtk::PACK_SHRINK);
  show_all_children();
}

// Needs no subscription of its own, since each picker listens to the client itself.
AppearanceSettings::AppearanceSettings(TolvekClient& client) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(6)) {
  pack_start(*Gtk::manage(new SectionTitle(tr("IDIOMA", "LANGUAGE"), false, true)), Gtk::PACK_SHRINK);
  pack_start(*Gtk::manage(new LanguagePicker(client)), Gtk::PACK_SHRINK);
  pack_start(*Gtk::manage(new SectionTitle(tr("Escala da interface", "Interface scale"), false, true)), Gtk::PACK_SHRINK);
  pack_start(*Gtk::manage(new UiScalePicker(client)), Gtk::PACK_SHRINK);
  show_all_children();
}

}  // namespace tolvek
