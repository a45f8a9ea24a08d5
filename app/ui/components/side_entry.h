// An entry at the top of a sidebar side (Friends; Communities and Replies): a 40-high tile with an
// 18-size icon, the label in semi-bold and a red count badge from 1 on. Icon and label are bright
// and the tile lit while it is selected, muted otherwise.
#pragma once

#include <functional>
#include <string>

#include <gtkmm/label.h>

#include "ui/components/hover_tile.h"

namespace tolvek {

class Badge2;
class Icon;

class SideEntry : public HoverTile {
 public:
  SideEntry(char32_t icon, const std::string& label, std::function<void()> onTap);
  // The count (below 1: no badge) and whether the entry is selected.
  void set(int count, bool selected);
  int count() const { return count_; }
  const Gtk::Label& label() const { return *label_; }

 private:
  Icon* icon_ = nullptr;
  Gtk::Label* label_ = nullptr;
  Badge2* badge_ = nullptr;
  int count_ = 0;
};

}  // namespace tolvek
