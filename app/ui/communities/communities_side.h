// The sidebar's side in the communities section: the filter field, the Communities and Replies
// entries, the "my communities" heading, then the invited communities (tagged) and the joined
// ones, or a line saying there are none. It follows the communities controller, the navigation
// state and the filter text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "base/notifier.h"
#include "communities/communities.h"

namespace tolvek {

class ListRow;
class Nav;
class SearchField;
class SideEntry;

struct CommunityRowOptions {
  std::function<void()> onTap{};
  // Shown in the accent's light shade in place of "c/" and the slug (an invitation's tag).
  std::optional<std::string> subtitle{};
  std::vector<Gtk::Widget*> actions{};
  bool selected = false;
};

// A community's 54-high list row: its avatar (the name's initial without a picture), the name in
// semi-bold and, under it, the tag or "c/" and the slug.
class CommunityRow : public Gtk::Box {
 public:
  CommunityRow(const Community& community, CommunityRowOptions options);
  const Community& community() const { return community_; }
  ListRow& tile() { return *tile_; }

 private:
  Community community_;
  ListRow* tile_ = nullptr;
};

class CommunitiesSide : public Gtk::Box {
 public:
  CommunitiesSide(Nav& nav, const Communities& communities, ValueNotifier<std::string>& filter);

  SearchField& filterField() { return *filterField_; }
  SideEntry& communitiesEntry() { return *communitiesEntry_; }
  SideEntry& repliesEntry() { return *repliesEntry_; }
  // The rows shown now, in order.
  const std::vector<CommunityRow*>& rows() const { return rows_; }

 private:
  void refresh();

  Nav& nav_;
  const Communities& communities_;
  ValueNotifier<std::string>& filter_;
  SearchField* filterField_ = nullptr;
  SideEntry* communitiesEntry_ = nullptr;
  SideEntry* repliesEntry_ = nullptr;
  Gtk::ScrolledWindow* scroller_ = nullptr;
  Gtk::Box list_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label none_;
  std::vector<CommunityRow*> rows_;
  std::string shown_;
  Subscriptions subs_;
};

}  // namespace tolvek
