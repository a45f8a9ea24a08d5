/*
 * Holds the behaviour of one menu panel without touching any widget: which row is highlighted,
 * which submenu is open, and what keys, hovering and choosing a row do. Input methods change the
 * indices and then call the changed hook, from which the panel redraws and opens or drops its
 * child. Pointer moves between rows go through a close timer, while keys act at once. Hover is
 * reported upwards from panel to panel, so a parent knows when the pointer is in a submenu below
 * it. The build step must run before input has any effect, as it fills the entries and their
 * enabled flags.
 */
#include "ui/components/menu_panel_state.h"

#include <cctype>

namespace tolvek {

namespace {

constexpr unsigned kHome = 0xff50, kEnd = 0xff57, kSpace = 0x20;

std::string keyName(unsigned key) {
  if (key == keysym::kReturn || key == keysym::kKpEnter) return "Enter";
  struct Named {
    unsigned key;
    const char* name;
  } static const names[] = {
      {keysym::kTab, "Tab"},     {keysym::kEscape, "Esc"},   {keysym::kDelete, "Delete"}, {keysym::kInsert, "Insert"},
      {keysym::kLeft, "Left"},   {keysym::kRight, "Right"},  {keysym::kUp, "Up"},         {keysym::kDown, "Down"},
      {kHome, "Home"},           {kEnd, "End"},              {kSpace, "Space"},           {0xff08, "Backspace"},
      {0xff55, "Page Up"},       {0xff56, "Page Down"},
  };
  // Searched before the printable range below, or the space key would come out as a blank instead
  // of "Space".
  for (const auto& n : names)
    if (n.key == key) return n.name;
  // 0xffbe gives F1 and 0xffc9, 11 further on, gives F12.
  if (key >= 0xffbe && key <= 0xffc9) return "F" + std::to_string(key - 0xffbe + 1);
  if (key >= 0x20 && key < 0x7f) return std::string(1, char(std::toupper(int(key))));
  return "?";
}

}  // namespace

MenuEntries effectiveEntries(const MenuSubmenu& submenu) {
  if (submenu.builder)
    if (auto built = submenu.builder()) return std::move(*built);
  return submenu.entries.value_or(MenuEntries{});
}

// A caller that already has the submenu's list passes it in, which spares a second run of the
// builder. With null the builder runs here.
bool isEnabled(const MenuEntry& entry, const MenuEntries* effective) {
  return std::visit(
      [&](const auto& e) -> bool {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, MenuAction> || std::is_same_v<T, MenuCheck> || std::is_same_v<T, MenuRadio>)
          return e.enabled;
        else if constexpr (std::is_same_v<T, MenuSubmenu>)
          return e.enabled && !(effective ? *effective : effectiveEntries(e)).empty();
        else
          return false;
      },
      static_cast<const MenuEntry::variant&>(entry));
}

// Ctrl, Shift and the k key give "Ctrl+Shift+K".
std::string shortcutKeys(const KeyCombo& combo) {
  std::string out;
  auto add = [&](const std::string& part) {
    if (!out.empty()) out += "+";
    out += part;
  };
  if (combo.ctrl) add("Ctrl");
  if (combo.meta) add("Meta");
  if (combo.alt) add("Alt");
  if (combo.shift) add("Shift");
  add(keyName(combo.key));
  return out;
}

MenuPanelState::MenuPanelState(bool root, bool autofocus, Hooks hooks) : root_(root), hooks_(std::move(hooks)) {
  // A submenu opened by key starts on its first enabled row; a root panel starts with no
  // highlight.
  highlightFirst_ = autofocus && !root;
}

// Highlight and open submenu are kept by position, and dropped when the index is past the end or,
// for the open one, no longer a submenu. No hook is called, so the caller has to redraw
// afterwards.
void MenuPanelState::build(MenuEntries entries) {
  entries_ = std::move(entries);
  const int n = int(entries_.size());
  effective_.assign(entries_.size(), {});
  enabled_.assign(entries_.size(), false);
  for (int i = 0; i < n; ++i) {
    if (auto* sub = std::get_if<MenuSubmenu>(&entries_[size_t(i)])) effective_[size_t(i)] = effectiveEntries(*sub);
    enabled_[size_t(i)] = isEnabled(entries_[size_t(i)], &effective_[size_t(i)]);
  }
  if (open_ && (*open_ >= n || !isSubmenuAt(*open_))) {
    open_.reset();
    childHover_ = false;
    closeTimer_.cancel();
  }
  if (highlight_ && *highlight_ >= n) highlight_.reset();
  if (pending_ && *pending_ >= n) pending_.reset();
  if (highlightFirst_) {
    // Cleared after one use, so a later rebuild does not pull the highlight back to the top.
    highlightFirst_ = false;
    highlight_.reset();
    for (int i = 0; i < n; ++i)
      if (enabled_[size_t(i)]) {
        highlight_ = i;
        break;
      }
  }
}

bool MenuPanelState::enabledAt(int index) const {
  return index >= 0 && index < int(enabled_.size()) && enabled_[size_t(index)];
}

bool MenuPanelState::isSubmenuAt(int index) const {
  return index >= 0 && index < int(entries_.size()) && std::holds_alternative<MenuSubmenu>(entries_[size_t(index)]);
}

bool MenuPanelState::rowHighlighted(int index) const {
  return enabledAt(index) && (highlight_ == index || open_ == index);
}

void MenuPanelState::changed() {
  if (hooks_.changed) hooks_.changed();
}

bool MenuPanelState::onKey(const KeyPress& key) {
  const unsigned k = key.keyval;
  if (k == keysym::kDown || (k == keysym::kTab && !key.shift)) {
    move(+1);
    return true;
  }
  if (k == keysym::kUp || k == keysym::kLeftTab || (k == keysym::kTab && key.shift)) {
    move(-1);
    return true;
  }
  if (k == kHome || k == kEnd) {
    // Without a highlight, move starts outside the list: Home steps from -1 to 0, End from n to n
    // - 1.
    highlight_.reset();
    move(k == kHome ? +1 : -1);
    return true;
  }
  if (k == keysym::kReturn || k == keysym::kKpEnter || k == kSpace) {
    // Auto-repeat is ignored so that a held key chooses once, yet the key still counts as handled.
    if (!key.repeat && highlight_) activate(*highlight_, true);
    return true;
  }
  if (k == keysym::kRight) {
    if (highlight_ && isSubmenuAt(*highlight_) && enabledAt(*highlight_)) openSubmenu(*highlight_, true);
    return true;
  }
  if (k == keysym::kLeft) {
    if (auto close = hooks_.onClose) close();
    return true;
  }
  if (k == keysym::kEscape) {
    // Left unhandled at the root, so that the surroundings of the menu can act on Escape.
    if (root_) return false;
    if (auto close = hooks_.onClose) close();
    return true;
  }
  return false;
}

void MenuPanelState::move(int step) {
  const int n = int(entries_.size());
  if (n == 0) return;
  int i = highlight_ ? *highlight_ : (step < 0 ? n : -1);
  for (int tries = 0; tries < n; ++tries) {
    // Adding n keeps the remainder from going negative. With 5 entries, up from 0 gives 4 and down
    // from 4 gives 0. The loop stops after n tries, so a list with nothing enabled leaves the
    // highlight alone.
    i = ((i + step) % n + n) % n;
    if (enabledAt(i)) {
      setHighlight(i, step > 0);
      return;
    }
  }
}

void MenuPanelState::setHighlight(std::optional<int> index, bool forward) {
  // Moving to another row closes the submenu at once, without the timer used for the pointer.
  if (open_ && open_ != index) closeSubmenu();
  highlight_ = index;
  if (index && hooks_.scrollTo) hooks_.scrollTo(*index, forward);
  changed();
}

void MenuPanelState::onItemEnter(int index) {
  if (highlight_ != index) {
    if (enabledAt(index)) highlight_ = index;
    else highlight_.reset();
  }
  if (isSubmenuAt(index) && enabledAt(index)) {
    if (!open_) {
      openSubmenu(index);
    } else if (*open_ == index) {
      closeTimer_.cancel();
      pending_.reset();
    } else {
      // The open submenu stays until the timer fires, which lets the pointer cross other rows on
      // its way into the child panel.
      pending_ = index;
      startCloseTimer();
    }
  } else if (open_) {
    pending_.reset();
    startCloseTimer();
  }
  changed();
}

void MenuPanelState::onItemExit(int index) {
  if (pending_ == index) pending_.reset();
  if (open_ == index) startCloseTimer();
  else if (highlight_ == index) highlight_.reset();
  changed();
}

void MenuPanelState::startCloseTimer() {
  // A running timer is not restarted, so wandering over rows does not put off the close. The
  // pending row is read when it fires, so the latest one wins.
  if (!open_ || closeTimer_.active()) return;
  closeTimer_.start(kSubmenuSwitchMs, [this] {
    if (childHover_) return;
    // Copied because closeSubmenu clears pending_.
    const std::optional<int> next = pending_;
    closeSubmenu();
    if (next && enabledAt(*next)) openSubmenu(*next);
  });
}

void MenuPanelState::onChildHover(bool hovering) {
  childHover_ = hovering;
  if (hovering) {
    closeTimer_.cancel();
    pending_.reset();
    // Rows crossed on the way may have taken the highlight; it returns to the row that owns the
    // submenu.
    highlight_ = open_;
    changed();
  } else {
    startCloseTimer();
  }
  reportHover();
}

void MenuPanelState::setSelfHover(bool hovering) {
  selfHover_ = hovering;
  reportHover();
}

void MenuPanelState::reportHover() {
  // Hover in a child counts as hover here, so with three levels open the pointer in the last keeps
  // the first from closing the second.
  const bool hover = selfHover_ || childHover_;
  if (reportedHover_ == hover) return;
  reportedHover_ = hover;
  if (hooks_.onHover) hooks_.onHover(hover);
}

void MenuPanelState::onScroll() {
  if (open_) closeSubmenu();
}

void MenuPanelState::openSubmenu(int index, bool focus) {
  closeTimer_.cancel();
  pending_.reset();
  // Opening the same row by key also counts as new: the higher generation makes the panel replace
  // the child with one that takes focus.
  if (open_ != index || focus) {
    open_ = index;
    highlight_ = index;
    openedByKeyboard_ = focus;
    childHover_ = false;
    ++generation_;
  } else {
    highlight_ = index;
  }
  changed();
}

void MenuPanelState::closeSubmenu(bool refocus) {
  closeTimer_.cancel();
  pending_.reset();
  if (!open_) return;
  // Asked before anything closes, because the changed hook below drops the child and its focus
  // could no longer be seen.
  const bool focusWasInside = hooks_.focusInChild && hooks_.focusInChild();
  open_.reset();
  childHover_ = false;
  if ((refocus || focusWasInside) && hooks_.takeFocus) hooks_.takeFocus();
  reportHover();
  changed();
}

void MenuPanelState::activate(int index, bool fromKeyboard) {
  if (index < 0 || index >= int(entries_.size()) || !enabledAt(index)) return;
  if (isSubmenuAt(index)) {
    openSubmenu(index, fromKeyboard);
    return;
  }
  MenuDismiss mode = MenuDismiss::none;
  std::function<void()> callback;
  const MenuEntry& entry = entries_[size_t(index)];
  if (auto* a = std::get_if<MenuAction>(&entry)) {
    mode = a->dismiss;
    callback = a->onTap;
  } else if (auto* c = std::get_if<MenuCheck>(&entry)) {
    mode = c->dismiss;
    // The new value is captured now, so the callback does not depend on the entry, which may be
    // gone by then.
    if (c->onChanged) callback = [fn = c->onChanged, v = !c->checked] { fn(v); };
  } else if (auto* r = std::get_if<MenuRadio>(&entry)) {
    mode = r->dismiss;
    callback = r->onSelect;
  }
  // At the root there is no outer level to return to, so closing the level means closing the menu.
  const bool closeAll = mode == MenuDismiss::all || (mode == MenuDismiss::level && root_);
  // Closing may end this panel; what follows uses copies only.
  auto refresh = hooks_.refreshMenu;
  if (closeAll) {
    if (auto close = hooks_.closeMenu) close();
  } else if (mode == MenuDismiss::level) {
    if (auto close = hooks_.onClose) close();
  }
  if (callback) callback();
  // Runs after the callback, so that builders see what it changed, such as a check just switched.
  // A menu that is closing is not refreshed.
  if (!closeAll && refresh) refresh();
}

}  // namespace tolvek
