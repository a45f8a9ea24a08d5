#include "ui/shell/startup_error_view.h"

#include "l10n/l10n_choice.h"
#include "ui/components/screen_message.h"
#include "ui/theme/stylesheet.h"

namespace tolvek {

Gtk::Widget* makeStartupErrorView(const std::string& errorText, std::function<void()> quit) {
  auto* view =
      Gtk::manage(new ScreenMessage("startup-error", tr("Não deu para abrir o Tolvek", "Tolvek couldn't start"), errorText));
  Gtk::Button& button = view->addButton(tr("Sair", "Quit"), buttonkind::kFilled);
  button.set_name("startup-error-quit");
  button.signal_clicked().connect(std::move(quit));
  // The one thing to do here: Enter quits. (The focus can only be taken once the view is shown.)
  button.signal_map().connect([&button] { button.grab_focus(); });
  return view;
}

}  // namespace tolvek
