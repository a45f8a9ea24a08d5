#include "ui/components/confirm_dialog.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "l10n/l10n_choice.h"
#include "shell/dialog_rules.h"
#include "shell/when_shortcuts.h"
#include "ui/components/button.h"
#include "ui/components/dialog.h"
#include "ui/components/key_events.h"
#include "ui/components/ui_scale.h"

namespace tolvek {

Task<bool> confirm(Gtk::Widget& opener, std::string title, std::string message, std::string confirmLabel,
                   ConfirmOptions options) {
  // Repeats of a key held since before the dialog opened are told apart from new presses.
  if (auto* window = dynamic_cast<Gtk::Window*>(opener.get_toplevel())) trackHeldKeys(*window);
  std::function<Gtk::Widget*(DialogCloser<bool>)> build = [&](DialogCloser<bool> close) -> Gtk::Widget* {
    auto* body = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    auto* text = Gtk::manage(new Gtk::Label(message));
    text->set_name("confirm-message");
    text->set_xalign(0);
    text->set_line_wrap(true);
    text->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    text->set_max_width_chars(1);  // wraps at the dialog's width instead of widening it
    body->pack_start(*text, false, false);
    if (options.detail) {
      options.detail->set_hexpand(true);
      options.detail->set_halign(Gtk::ALIGN_FILL);
      followUiScale(*options.detail, [d = options.detail] { d->set_margin_top(px(10)); });
      body->pack_start(*options.detail, false, false);
    }
    auto* cancel = Gtk::manage(new AppButton(tr("Cancelar", "Cancel"), [close] { close(false); }, ButtonKind::text));
    cancel->set_name("confirm-cancel");
    auto* yes = Gtk::manage(new AppButton(confirmLabel, [close] { close(true); },
                                          options.danger ? ButtonKind::danger : ButtonKind::primary));
    yes->set_name("confirm-yes");
    auto* dialog = Gtk::manage(new AppDialog(title, body, {cancel, yes}, {.width = DialogWidth::narrow}));
    dialog->set_name("confirm-dialog");
    // Enter confirms while the dialog's own focus (its host) holds; a focused button takes it.
    dialog->signal_parent_changed().connect([dialog, close](Gtk::Widget*) {
      Gtk::Widget* host = dialog->get_parent();
      if (!host) return;
      WhenShortcuts keys;
      for (const KeyCombo& combo : confirmDialogKeys())
        keys.add(combo, [close] { close(true); }, [host] { return host->is_focus(); });
      bindWhenShortcuts(*host, std::move(keys));
    });
    return dialog;
  };
  // Started outside the co_await: temporaries inside a co_await expression are not safe with GCC 12.
  Task<std::optional<bool>> answer = showDialog<bool>(opener, std::move(build), {.name = "confirm"});
  const std::optional<bool> result = co_await answer;
  co_return result.value_or(false);
}

}  // namespace tolvek
