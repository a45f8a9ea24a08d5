// PanelHeader: the 52 px bar at the top of a main or side panel: an icon, the bold title, then a
// one-line subtitle or a row of tab chips (a subtitle wins over tabs), and the actions at the
// right end. It keeps no state: the owner keeps the selected tab and builds a new header.
#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvek {

struct PanelTab {
  std::string label{};
  int count = 0;  // 0 shows no count
};

struct PanelHeaderOptions {
  char32_t icon = 0;
  std::string title{};
  std::vector<PanelTab> tabs{};
  int selected = 0;  // an index outside the tabs selects none
  std::function<void(int)> onSelect{};
  std::optional<std::string> subtitle{};
  std::vector<Gtk::Widget*> actions{};  // managed widgets
};

class PanelHeader : public Gtk::Box {
 public:
  explicit PanelHeader(PanelHeaderOptions options);
};

}  // namespace tolvek
