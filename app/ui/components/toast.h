// Toasts: the short notice that rises at the bottom centre of the window, stays three seconds and
// fades away. At most one is on screen: a new one replaces the old at once. It never takes the
// pointer (a click where it shows reaches what lies under it) and is announced as a notification.
//
//   showToast(*this, tr("Salvo", "Saved"));
//   spawn("copy", copyWithToast(*this, link, tr("Link copiado", "Link copied")));
#pragma once

#include <gtkmm/widget.h>

#include <optional>
#include <string>

#include "base/task.h"

namespace tolvek {

// Shows message (with an optional icon of the icon table) above everything open in from's root
// overlay. Does nothing when from is gone from its window or has no root overlay.
void showToast(Gtk::Widget& from, const std::string& message, std::optional<char32_t> icon = std::nullopt);

// Puts text on the clipboard, then, when from is still shown, confirms it with a toast.
Task<void> copyWithToast(Gtk::Widget& from, std::string text, std::string message);

// The toast on screen, or nullptr (tests and screenshots).
Gtk::Widget* currentToast();

}  // namespace tolvek
