// The group dialog: a new group from chosen friends, or friends invited into an existing group.
// It reads the client from the Scope of the widget that opens it; the state and the work after
// the main button live in GroupDialogState and its two helpers.
#pragma once

#include <optional>
#include <string>

#include <gtkmm/widget.h>

#include "base/task.h"

namespace tolvek {

class Nav;

// Opens the dialog and finishes when it closes; the work after a valid press goes on without it.
// With inviteTo (a group room id) it invites into that group.
Task<void> showGroupDialog(Gtk::Widget& context, Nav& nav, std::optional<std::string> inviteTo = std::nullopt);

}  // namespace tolvek
