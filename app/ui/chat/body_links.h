// How a message body's links leave it: through the message-link rules, asking before a foreign
// site with the kit's confirm dialog and reporting with its toast.
#pragma once

#include <gtkmm/widget.h>

#include <string>

namespace tolvek {

// Opens uri as a link clicked inside from (a message body, a preview card). Not awaited.
void openBodyLink(Gtk::Widget& from, const std::string& uri);

}  // namespace tolvek
