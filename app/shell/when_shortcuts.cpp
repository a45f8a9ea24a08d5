/*
 * Tries key bindings in list order and runs the first whose keys and condition both accept the
 * press.
 */
#include "shell/when_shortcuts.h"

namespace tolvek {

void WhenShortcuts::add(KeyCombo keys, std::function<void()> run, std::function<bool()> when) {
  bindings_.push_back({keys, std::move(run), std::move(when)});
}

bool WhenShortcuts::handle(const KeyPress& press) const {
  for (const auto& b : bindings_) {
    if (!b.keys.accepts(press)) continue;
    // A missing condition counts as true; a failing one leaves the key to later bindings.
    if (b.when && !b.when()) continue;
    if (b.run) b.run();
    return true;
  }
  return false;
}

}  // namespace tolvek
