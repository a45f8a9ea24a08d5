// The composer's two menus as entry lists: the field's context menu (spelling suggestions, undo
// and redo, cut, copy and the pastes, the composer's switches) and the attach button's menu.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/components/menu_entries.h"

namespace tolvek {

class ComposerPrefs;

struct ContextMenuInputs {
  std::vector<std::string> suggestions{};  // for the word at the caret; only the first 3 show
  bool canUndo = false, canRedo = false;
  bool hasSelection = false;
  bool spellCheckAvailable = false;
};

struct ContextMenuActions {
  std::function<void(const std::string&)> replaceWord{};
  std::function<void()> undo{}, redo{}, cut{}, copy{}, paste{}, pastePlain{};
};

MenuEntries composerContextMenu(const ContextMenuInputs& in, const ContextMenuActions& act, ComposerPrefs& prefs);

struct AttachMenuActions {
  std::function<void()> file{}, image{};
  // The voice recorder's entry; absent until the recorder is there (the entry is then left out).
  std::function<void()> record{};
};

MenuEntries composerAttachMenu(const AttachMenuActions& act);

}  // namespace tolvek
