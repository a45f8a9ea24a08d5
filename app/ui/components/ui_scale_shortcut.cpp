/*
 * Passes every key press the handler delivers to a step logic that owns both callbacks, and
 * reports back to the handler whatever that logic returns.
 */
#include "ui/components/ui_scale_shortcut.h"

#include "shell/ui_scale_steps.h"
#include "ui/components/key_events.h"

namespace tolvek {

Subscription installUiScaleShortcut(Gtk::Window& window, std::function<double()> current,
                                    std::function<void(double)> setter) {
  UiScaleShortcutLogic logic(std::move(current), std::move(setter));
  return addWindowKeyHandler(window, [logic](const KeyPress& press) { return logic.handle(press); });
}

}  // namespace tolvek
