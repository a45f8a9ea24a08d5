/*
 * Builds the simple pages for friends, exploring groups and a voice channel, each a panel header
 * over a divider with little or nothing below. The constructors do all the work and read their
 * data once; nothing here updates a page afterwards. friendsViewKey() sums up the same counts that
 * FriendsView draws, so comparing two keys tells whether those counts would make the page look
 * different.
 */
#include "ui/groups/group_views.h"

#include <gtkmm/label.h>
#include <gtkmm/separator.h>

#include "core/client/tolvek_client.h"
#include "core/model/friends.h"
#include "core/model/room.h"
#include "l10n/l10n_choice.h"
#include "shell/nav.h"
#include "ui/components/panel_header.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"
#include "ui/theme/stylesheet.h"

namespace tolvek {

namespace {


void addDivider(Gtk::Box& box) { box.pack_start(*Gtk::manage(new Gtk::Separator), false, false); }

// A centred muted text of one or more lines.
Gtk::Widget* emptyState(std::initializer_list<std::string> lines) {
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(4)));
  column->set_name("empty-state");
  column->set_valign(Gtk::ALIGN_CENTER);
  column->set_halign(Gtk::ALIGN_CENTER);
  for (const auto& line : lines) {
    auto* label = Gtk::manage(new Gtk::Label(line));
    label->get_style_context()->add_class(textstyle::kMuted);
    label->get_style_context()->add_class(textstyle::kBodyMedium);
    label->set_justify(Gtk::JUSTIFY_CENTER);
    // Wrapping lets a long sentence break in a narrow column instead of forcing it wider.
    label->set_line_wrap(true);
    column->pack_start(*label, false, false);
  }
  return column;
}

// The pages fill what their host gives them; they ask for no room of their own, so that a
// side column keeps the width the shell gives it.
void page(Gtk::Box& box, const char* name) {
  // A Gtk::Box is horizontal by default, while header, divider and content have to stack.
  box.set_orientation(Gtk::ORIENTATION_VERTICAL);
  box.set_name(name);
}

struct FriendCounts {
  int pending = 0;
  int friends = 0;
};

// Goes through the friends list once. Incoming requests count as pending; an entry in any state
// other than these two counts in neither.
FriendCounts countFriends(const TolvekClient& client) {
  FriendCounts counts;
  for (const auto& f : client.friends()) {
    if (f.state == FriendState::incoming) ++counts.pending;
    if (f.state == FriendState::friend_) ++counts.friends;
  }
  return counts;
}

}  // namespace

// Two pending requests and five friends give "2:friends"; none of either gives "0:alone". The
// number of friends is left out because the page only depends on whether there are any. The open
// tab is not part of the key.
std::string friendsViewKey(const TolvekClient& client) {
  const FriendCounts counts = countFriends(client);
  return std::to_string(counts.pending) + (counts.friends > 0 ? ":friends" : ":alone");
}

FriendsView::FriendsView(Nav& nav, const TolvekClient& client) {
  page(*this, "friends-view");
  PanelHeaderOptions header;
  header.icon = icon::kPeople;
  header.title = tr("Amigos", "Friends");
  const FriendCounts counts = countFriends(client);
  // The order fixes the tab numbers shared with Nav: 0 is All, 1 Pending, 2 Add. The check for tab
  // 0 below relies on it too.
  header.tabs = {{tr("Todos", "All")}, {tr("Pendentes", "Pending"), counts.pending}, {tr("Adicionar", "Add")}};
  header.selected = nav.friendsTab();
  // Holds nav by reference, so nav must outlive the header. A click only asks nav to open the tab.
  header.onSelect = [&nav](int tab) { nav.openFriends(tab); };
  pack_start(*Gtk::manage(new PanelHeader(header)), false, false);
  addDivider(*this);
  // Pending requests are not friends: with three of them and no friend yet, the All tab still
  // shows this text.
  if (nav.friendsTab() == 0 && counts.friends == 0) {
    pack_start(*emptyState({tr("Ninguém por aqui ainda.", "No one here yet."),
                            tr("Use Adicionar para procurar alguém pelo nome de usuário.",
                               "Use Add to look someone up by username.")}),
               true, true);
  }
}

namespace {

// The explore page and the explore side both open with its heading over a divider.
void exploreHeading(Gtk::Box& box, const char* name) {
  page(box, name);
  PanelHeaderOptions header;
  header.icon = icon::kExplore;
  header.title = tr("Explorar grupos", "Explore groups");
  box.pack_start(*Gtk::manage(new PanelHeader(header)), false, false);
  addDivider(box);
}

}  // namespace

GroupsView::GroupsView(Nav&) { exploreHeading(*this, "groups-view"); }

// below may be null, which leaves the heading alone. The margins are set on the caller's widget
// itself, and it keeps its natural height under the divider.
ExploreSide::ExploreSide(Gtk::Widget* below) {
  exploreHeading(*this, "explore-side");
  if (!below) return;
  below->set_margin_start(px(12));
  below->set_margin_end(px(12));
  below->set_margin_top(px(12));
  pack_start(*below, false, false);
}

VoiceChannelView::VoiceChannelView(const Room& room, const Room* group, Nav&, bool, const TolvekClient& client) {
  page(*this, "voice-channel-view");
  PanelHeaderOptions header;
  header.title = TolvekClient::channelName(room);
  // A channel without a name of its own falls back to the room's display name as this user sees
  // it. Without a group the header gets no subtitle.
  if (header.title.empty()) header.title = room.displayName(client.myUserId());
  if (group) header.subtitle = group->displayName(client.myUserId());
  pack_start(*Gtk::manage(new PanelHeader(header)), false, false);
  addDivider(*this);
}

}  // namespace tolvek
