// The desktop side of openMessageLink: links leave the program through GIO's default handler for
// their scheme (never a shell command), launched on the display of the widget they came from.
#pragma once

#include <gtkmm/widget.h>

#include <string>

#include "core/client/message_links.h"

namespace tolvek {

// True when the desktop accepted the URI; display may be empty (the default display).
bool launchDefaultForUri(const Glib::RefPtr<Gdk::Display>& display, const std::string& uri);

// openMessageLink for a click inside from: hooks gives the screen's confirm dialog and toast;
// the launcher is the desktop's unless hooks brings one. Not awaited: errors are logged.
void openMessageLinkFrom(Gtk::Widget& from, std::string uri, MessageLinkHooks hooks);

}  // namespace tolvek
