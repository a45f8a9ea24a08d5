// WhenShortcuts: key bindings that take their key only while a condition holds; otherwise the
// key goes on to the focused control (Up moves the caret when there is nothing to edit).
#pragma once

#include <functional>
#include <vector>

#include "shell/app_keys.h"

namespace tolvek {

class WhenShortcuts {
 public:
  struct Binding {
    KeyCombo keys;
    std::function<void()> run;
    std::function<bool()> when;
  };

  WhenShortcuts() = default;
  explicit WhenShortcuts(std::vector<Binding> bindings) : bindings_(std::move(bindings)) {}
  void add(KeyCombo keys, std::function<void()> run, std::function<bool()> when);

  // Runs the first binding whose keys accept the press and whose condition holds; false (the
  // key is not consumed) when there is none.
  bool handle(const KeyPress& press) const;

 private:
  std::vector<Binding> bindings_;
};

}  // namespace tolvek
