// The entries of a pop-up menu: plain values that the caller builds anew whenever it builds the
// menu. Display-free; custom rows and header children are built by a function when shown.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/app_keys.h"

namespace Gtk {
class Widget;
}

namespace tolvek {

// What choosing an entry closes: nothing (the menu refreshes), its own level, or the whole menu.
enum class MenuDismiss { none, level, all };

struct MenuEntry;
using MenuEntries = std::vector<MenuEntry>;
using MenuEntriesBuilder = std::function<std::optional<MenuEntries>()>;
using MenuWidgetBuilder = std::function<Gtk::Widget*()>;

struct MenuAction {
  std::optional<char32_t> icon{};
  std::string label{};
  std::function<void()> onTap{};
  bool danger = false;
  bool enabled = true;
  std::optional<KeyCombo> shortcut{};
  std::optional<std::string> detail{};
  MenuDismiss dismiss = MenuDismiss::all;
};

struct MenuCheck {
  std::string label{};
  bool checked = false;
  std::function<void(bool)> onChanged{};  // given the new value
  std::optional<char32_t> icon{};
  bool enabled = true;
  MenuDismiss dismiss = MenuDismiss::none;
};

struct MenuRadio {
  std::string label{};
  bool selected = false;
  std::function<void()> onSelect{};
  std::optional<std::string> detail{};
  std::optional<char32_t> icon{};
  bool enabled = true;
  MenuDismiss dismiss = MenuDismiss::level;
};

struct MenuSubmenu {
  std::optional<char32_t> icon{};
  std::string label{};
  std::optional<std::string> detail{};
  std::optional<MenuEntries> entries{};
  MenuEntriesBuilder builder{};  // wins over entries when it gives a list
  std::optional<double> width{};
  bool enabled = true;
};

struct MenuHeader {
  std::optional<std::string> title{};
  MenuWidgetBuilder child{};
};

struct MenuCustom {
  MenuWidgetBuilder child{};
  double paddingH = 10, paddingV = 8;
};

struct MenuDivider {};

struct MenuEntry : std::variant<MenuAction, MenuCheck, MenuRadio, MenuSubmenu, MenuHeader, MenuCustom, MenuDivider> {
  using variant::variant;
};

inline const MenuEntry kMenuDivider{MenuDivider{}};

// A submenu's entries at this build: its builder's list when it gives one, else its list.
MenuEntries effectiveEntries(const MenuSubmenu& submenu);
// Actions, checks and radios by their flag; a submenu by its flag and non-empty effective
// entries; headers, custom rows and dividers never.
bool isEnabled(const MenuEntry& entry, const MenuEntries* effective = nullptr);

// The key-combination hint: "Ctrl", "Meta", "Alt", "Shift" as set, then the key's name ("Enter"
// for either Enter key, a single character upper-cased), joined by "+".
std::string shortcutKeys(const KeyCombo& combo);

}  // namespace tolvek
