// The communities area of the main pane, as the navigation state's page picks it.
#pragma once

#include <gtkmm/box.h>

namespace tolvek {

class Communities;
class Nav;

class CommunitiesView : public Gtk::Box {
 public:
  CommunitiesView(Nav& nav, const Communities* communities, bool narrow);
};

}  // namespace tolvek
