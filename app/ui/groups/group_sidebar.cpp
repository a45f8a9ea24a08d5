/*
 * Keeps a group's column of channels and categories in step with a GroupSidebarState. The
 * constructor builds the header, the scrolled list and the Reorder around it, then subscribes to
 * the state; each notification runs refresh(), which reads the rows again, destroys widgets whose
 * key has gone, makes the missing ones and rebinds the rest. Widgets are found by row key, and
 * items_ and entries_ must hold the same keys. Taps and drops go to the state, and what they
 * change comes back through refresh().
 */
#include "ui/groups/group_sidebar.h"

#include <glibmm/ustring.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>

#include <algorithm>

#include "call/call_controller.h"
#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "groups/groups_api.h"
#include "l10n/l10n_choice.h"
#include "shell/nav.h"
#include "ui/components/avatar.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon.h"
#include "ui/components/icon_button.h"
#include "ui/components/muted_mark.h"
#include "ui/components/rail.h"
#include "ui/components/reorder.h"
#include "ui/components/toast.h"
#include "ui/components/ui_scale.h"
#include "ui/people/name_line.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

constexpr uint32_t kCallGreen = 0xFF23A559;

// Swaps the only child of a slot.
void fill(Gtk::Box& slot, Gtk::Widget* child) {
  // get_children() returns a copy, so removing while looping is sound; an empty slot simply skips
  // to adding the child.
  for (Gtk::Widget* w : slot.get_children()) slot.remove(*w);
  slot.pack_start(*child, false, false);
  child->show_all();
}

// One label on one line, cut with an ellipsis when the column is narrow.
Gtk::Label* lineLabel() {
  auto* label = Gtk::manage(new Gtk::Label);
  label->set_xalign(0);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  label->set_single_line_mode(true);
  // A requested width of one character lets a long name shrink to its ellipsis instead of setting
  // the least width of the column.
  label->set_width_chars(1);
  return label;
}

// What a channel line shows; compared so that an unchanged line is not touched.
struct ChannelLook {
  std::string name;
  bool voice = false;
  bool nested = false;
  bool selected = false;
  // refresh() leaves this at 0 for a voice channel, which therefore never shows a badge or the
  // unread style.
  int64_t unread = 0;
  int people = 0;  // distinct people in a voice channel's call
  std::optional<int64_t> limit;
  bool operator==(const ChannelLook&) const = default;
};

// A voice channel's limit chip: count "/" limit, bright once the channel is full.
class VoiceLimitCount : public Gtk::Label {
 public:
  VoiceLimitCount() { get_style_context()->add_class("voice-limit-count"); }
  // With 3 people and a limit of 5 the chip reads "3/5" in the muted colour; at 5 it turns bright
  // and stays so if the count goes above the limit.
  void set(int count, int64_t limit) {
    set_text(std::to_string(count) + "/" + std::to_string(limit));
    setTextStyle(*this, 11, count >= limit ? palette::kText : palette::kMuted);
    set_tooltip_text(std::to_string(count) + tr(" de ", " of ") + std::to_string(limit) + tr(" pessoas", " people"));
  }
};

}  // namespace

// One entry of the list: a channel line (with, for a voice channel, the people in its call under
// it) or a category header. The kind follows from the key and never changes; the rest is rebound.
class GroupSidebarEntry : public Gtk::Box {
 public:
  // Builds the fixed widgets only; texts, icon and margins wait for the first bind call. limit_
  // and badge_ are made for channels alone and stay null in a category, so bindChannel() must not
  // be called on a category entry.
  GroupSidebarEntry(const GroupSidebarRow& row, std::function<void()> onTap)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL), category_(row.isCategory()) {
    auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(6)));
    line->pack_start(iconSlot_, false, false);
    name_ = lineLabel();
    line->pack_start(*name_, true, true);
    if (category_) {
      tile_ = Gtk::manage(new HoverTile(line, {.onTap = std::move(onTap)}));
      tile_->set_name("group-category:" + row.category.id);
      tile_->set_size_request(-1, px(24));
    } else {
      limit_ = Gtk::manage(new VoiceLimitCount);
      // The chip and the badge opt out of show_all(), which the sidebar calls on new items and on
      // itself; otherwise an empty chip or a zero badge would appear. bindChannel() alone decides
      // whether they are visible.
      limit_->set_no_show_all(true);
      line->pack_start(*limit_, false, false);
      badge_ = Gtk::manage(new Badge2(0, palette::kAccent));
      badge_->set_no_show_all(true);
      line->pack_start(*badge_, false, false);
      tile_ = Gtk::manage(new HoverTile(line, {.onTap = std::move(onTap)}));
      tile_->set_name("group-channel:" + row.channelId);
      tile_->set_size_request(-1, px(32));
    }
    line->set_margin_end(px(8));
    tile_->set_margin_start(px(8));
    tile_->set_margin_end(px(8));
    pack_start(*tile_, false, false);
    pack_start(members_, false, false);
    // The name brightens under the pointer.
    tile_->signal_enter_notify_event().connect([this](GdkEventCrossing*) { restyle(true); return false; }, false);
    // Both handlers return false so that the event still reaches the tile's own handling.
    tile_->signal_leave_notify_event().connect([this](GdkEventCrossing*) { restyle(false); return false; }, false);
  }

  void bindCategory(const GroupCategory& category, bool collapsed, bool first) {
    // ustring changes case by Unicode character, so "ação" becomes "AÇÃO"; a byte-wise conversion
    // would miss the accented letters.
    const std::string title = Glib::ustring(category.name).uppercase();
    // built_ lets the first call through: collapsed_ and first_ start as false, so an expanded
    // category with an empty name further down the list would otherwise look already drawn and get
    // no icon.
    if (built_ && collapsed == collapsed_ && title == name_->get_text() && first == first_) return;
    built_ = true;
    collapsed_ = collapsed;
    first_ = first;
    name_->set_text(title);
    tile_->set_tooltip_text(category.name);
    tile_->get_accessible()->set_name(category.name);
    fill(iconSlot_, Gtk::manage(new Icon(collapsed ? icon::kChevronRight : icon::kChevronDown, 12, palette::kMuted)));
    set_margin_top(first ? 0 : px(12));
    iconSlot_.set_margin_start(px(6));
    // Asks the tile for the pointer's state, so a rebind under the pointer keeps the name bright.
    restyle(tile_->hovered());
  }

  void bindChannel(const ChannelLook& look, std::vector<Gtk::Widget*> members) {
    // Must run before look_ is overwritten, since it compares the old look with the new one. Only
    // the kind and the head count are checked here; a change in selection or unread messages is
    // noticed in restyle() through iconLit_.
    if (!built_ || look.voice != look_.voice || look.people != look_.people)
      iconDirty_ = true;
    built_ = true;
    look_ = look;
    name_->set_text(look.name);
    tile_->get_accessible()->set_name(look.name);
    tile_->setSelected(look.selected);
    iconSlot_.set_margin_start(px(look.nested ? 10 : 6));
    badge_->setCount(int(look.unread));
    badge_->set_visible(look.unread >= 1);
    if (look.limit) limit_->set(look.people, *look.limit);
    limit_->set_visible(look.limit.has_value());
    for (Gtk::Widget* w : members_.get_children()) members_.remove(*w);
    for (Gtk::Widget* w : members) members_.pack_start(*w, false, false);
    members_.show_all();
    restyle(tile_->hovered());
  }

  bool category() const { return category_; }

 private:
  // Applies the current look for a given pointer state; called after each bind that changes
  // something and on enter and leave. Before the first bind there is nothing to style, so it
  // returns.
  void restyle(bool hovered) {
    if (!built_) return;
    if (category_) {
      setTextStyle(*name_, 11, hovered ? palette::kText : palette::kMuted, true);
      return;
    }
    // A selected or unread channel is bright without the pointer. Hovering brightens the name
    // only, because the icon's colour goes by lit and the call, not by hovered.
    const bool lit = look_.selected || look_.unread >= 1;
    setTextStyle(*name_, 14, lit || hovered ? palette::kText : palette::kMuted, look_.unread >= 1, look_.unread < 1);
    if (iconDirty_) {
      iconDirty_ = false;
      // People in the call win over lit: a channel with 2 people is green whether or not it is
      // selected. Without them the icon follows lit.
      const uint32_t colour = look_.people >= 1 ? kCallGreen : lit ? palette::kText : palette::kMuted;
      fill(iconSlot_, Gtk::manage(new Icon(look_.voice ? icon::kVoice : icon::kChannel, 16, colour)));
      iconLit_ = lit;
    } else if (iconLit_ != lit && look_.people < 1) {
      // Reached when lit has flipped and nobody is in the call. With people present the icon is
      // green either way, so it is left alone until the head count changes and marks it dirty.
      iconLit_ = lit;
      fill(iconSlot_, Gtk::manage(new Icon(look_.voice ? icon::kVoice : icon::kChannel, 16,
                                           lit ? palette::kText : palette::kMuted)));
    }
  }

  bool category_;
  bool built_ = false;
  bool collapsed_ = false, first_ = false;
  // iconDirty_ asks restyle() for a new icon whatever its colour; iconLit_ is the lit value that
  // the last icon was made with.
  bool iconDirty_ = true, iconLit_ = false;
  ChannelLook look_;
  HoverTile* tile_ = nullptr;
  Gtk::Box iconSlot_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label* name_ = nullptr;
  VoiceLimitCount* limit_ = nullptr;
  Badge2* badge_ = nullptr;
  Gtk::Box members_{Gtk::ORIENTATION_VERTICAL};
};

namespace {

// A person in a voice channel's call: picture (with the speaking ring) and name.
Gtk::Widget* voiceMemberRow(const TolvekClient& client, const CallController& call, const Room& room,
                            const std::string& userId, bool nested) {
  // One's own name comes from the profile, with the handle when no display name is set; other
  // people's names are looked up in the context of this room.
  const bool me = userId == client.myUserId();
  std::string name;
  if (me) {
    name = client.displayname().value_or(client.myHandle());
  } else {
    name = client.nameOf(userId, &room);
  }
  const bool speaking = call.isUserSpeaking(userId);
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(8)));
  row->set_name("group-voice-member:" + userId);
  row->set_size_request(-1, px(30));
  // People under a nested channel start 4 units further in (34 against 30), the same step as
  // between the icon margins 10 and 6 in bindChannel().
  row->set_margin_start(px(8) + px(nested ? 34 : 30));
  row->set_margin_end(px(8));
  auto* avatar = Gtk::manage(new UserAvatar({.userId = userId, .size = 20, .roomId = room.id, .speaking = speaking}));
  avatar->set_valign(Gtk::ALIGN_CENTER);
  row->pack_start(*avatar, false, false);
  auto* label = lineLabel();
  label->set_text(name);
  setTextStyle(*label, 13, speaking ? palette::kText : palette::kMuted);
  row->pack_start(*label, true, true);
  return row;
}

}  // namespace

GroupSidebar::GroupSidebar(const Room& group, Nav& nav, TolvekClient& client, std::shared_ptr<GroupsApi> api,
                           CallController& call)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), client_(client), call_(call), api_(std::move(api)) {
  set_name("group-sidebar");
  // Uses api_ because the api parameter has already been moved from. The state gets a plain
  // reference to the object, so api_ is declared before state_ in the class: members are destroyed
  // in reverse order, and the API outlives the state.
  state_ = std::make_unique<GroupSidebarState>(group.id, client, nav, *api_, call);
  state_->onError = [this](const std::string& text) { showToast(*this, text); };

  // The header: picture, name and mute mark.
  auto* header = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(8)));
  header->set_name("group-sidebar-header");
  header->set_size_request(-1, px(52));
  header->set_margin_start(px(12));
  header->set_margin_end(px(8));
  auto* avatar = Gtk::manage(new RoomAvatar({.roomId = group.id, .size = 28}));
  avatar->set_valign(Gtk::ALIGN_CENTER);
  header->pack_start(*avatar, false, false);
  title_ = lineLabel();
  title_->set_name("group-sidebar-title");
  // The title does not expand, so the mute mark sits right after the name; the empty box packed
  // last takes up the spare width.
  header->pack_start(*title_, false, true);
  auto* muted = Gtk::manage(new MutedMark(group.id, 14));
  muted->set_valign(Gtk::ALIGN_CENTER);
  header->pack_start(*muted, false, false);
  header->pack_start(*Gtk::manage(new Gtk::Box), true, true);
  // The group menu's "More" button joins the header with the menu itself: a button that opens
  // nothing would only mislead.
  pack_start(*header, false, false);
  pack_start(*Gtk::manage(new Gtk::Separator), false, false);

  // The channel list on a reorderable container, with the end area below the rows.
  auto* scroller = Gtk::manage(new Gtk::ScrolledWindow);
  // Without horizontal scrolling the scroller takes its width from the rows, which is why their
  // labels must be able to shrink.
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  list_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  list_->set_name("group-channels");
  list_->set_margin_top(px(8));
  column->pack_start(*list_, false, false);
  auto* end = Gtk::manage(new ReorderEnd(8, 8));
  // Keeps a strip of this height below the last row even when the rows fill the column; when they
  // don't, the area expands over the free space.
  end->set_size_request(-1, px(24));
  column->pack_start(*end, true, true);
  GroupSidebarState& state = *state_;
  ReorderOptions options;
  options.onMove = [this](const Move& move) {
    // The ids in a move are row keys, as given to setIds(), and rows_ is the list that the last
    // refresh() drew from.
    state_->drop({move.after, move.dragged, move.target}, rows_);
    // A refused or empty move leaves the order as it was: hand it back either way.
    refresh();
  };
  options.permit = [&state](const Move& move) { return state.canDrop({move.after, move.dragged, move.target}); };
  options.label = [&state](const ReorderId& key) { return state.label(key); };
  options.group = [&state](const ReorderId& key) { return state.section(key); };
  options.enabled = state.canManage();
  reorder_ = Gtk::manage(new Reorder(*column, std::move(options)));
  scroller->add(*reorder_);
  pack_start(*scroller, true, true);

  // Subscribes only now because refresh() uses title_, list_ and reorder_. The direct call after
  // it draws the first state without waiting for a notification.
  sub_ = state_->listen([this] { refresh(); });
  refresh();
  show_all();
}

GroupSidebar::~GroupSidebar() = default;

void GroupSidebar::refreshHeader() {
  auto group = state_->room(state_->groupId());
  // When the group's room can't be found, the header keeps its last title.
  if (!group) return;
  const std::string name = group->displayName(client_.myUserId());
  if (title_->get_text() != name) title_->set_text(name);
  setTextStyle(*title_, 14, palette::kText, true);
}

// Can be run at any time and any number of times: entries whose key is still present are kept and
// rebound. Row keys must be unique, since each key has one widget in items_ and one in entries_.
void GroupSidebar::refresh() {
  refreshHeader();
  rows_ = state_->rows();
  std::vector<std::string> keys;
  for (const auto& row : rows_) keys.push_back(row.key());

  // Entries whose row left go; the others stay and only move.
  for (auto it = items_.begin(); it != items_.end();) {
    if (std::find(keys.begin(), keys.end(), it->first) == keys.end()) {
      // Destroyed, not only removed: a managed widget that leaves its box stays alive.
      gtk_widget_destroy(GTK_WIDGET(it->second->gobj()));
      // The entry lives inside the item just destroyed, so its pointer has to leave entries_ as
      // well. This comes before items_.erase(), which would invalidate the key being read.
      entries_.erase(it->first);
      it = items_.erase(it);
    } else {
      ++it;
    }
  }
  const std::string me = state_->me();
  const std::optional<std::string> selected = state_->selectedRoom();
  std::vector<std::string> shown;
  // Counts the rows drawn, not the rows read: if the second of three rows has no room, it is
  // skipped and the third gets position 1 while i is 2.
  int position = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const GroupSidebarRow& row = rows_[i];
    const std::string key = keys[i];
    std::shared_ptr<Room> room;
    if (!row.isCategory()) {
      room = state_->room(row.channelId);
      if (!room) continue;
    }
    auto it = items_.find(key);
    if (it == items_.end()) {
      std::function<void()> onTap;
      if (row.isCategory()) {
        // The id is copied because the entry outlives this row: rows_ is replaced on the next
        // refresh().
        onTap = [this, id = row.category.id] { state_->toggleCollapsed(id); };
      } else {
        // The room is looked up at the tap rather than kept, so a tap on a channel that has gone
        // since does nothing.
        onTap = [this, id = row.channelId] {
          if (auto r = state_->room(id)) state_->openChannel(*r);
        };
      }
      auto* entry = Gtk::manage(new GroupSidebarEntry(row, std::move(onTap)));
      ReorderItemOptions itemOptions;
      const std::string ghostText = row.isCategory() ? row.category.name : state_->label(key);
      itemOptions.ghost = [ghostText] {
        auto* label = Gtk::manage(new Gtk::Label(ghostText));
        return Gtk::manage(new ReorderGhost(*label));
      };
      auto* item = Gtk::manage(new ReorderItem(key, *entry, std::move(itemOptions)));
      list_->pack_start(*item, false, false);
      item->show_all();
      it = items_.emplace(key, item).first;
      entries_[key] = entry;
    }
    GroupSidebarEntry& entry = *entries_[key];
    if (row.isCategory()) {
      entry.bindCategory(row.category, state_->collapsed(row.category.id), i == 0);
    } else {
      ChannelLook look;
      look.name = GroupSidebarState::name(*room);
      look.voice = room->isVoiceChannel();
      look.nested = row.categoryId.has_value();
      look.selected = selected == room->id;
      look.unread = look.voice ? 0 : room->unread;
      std::vector<Gtk::Widget*> members;
      if (look.voice) {
        // A user may appear more than once in the call: user ids a, b, a give a head count of 2.
        // This count drives the chip and the green icon, while the member rows come separately
        // from voiceMembersOf().
        std::vector<std::string> inCall;
        for (const auto& m : room->call)
          if (std::find(inCall.begin(), inCall.end(), m.userId) == inCall.end()) inCall.push_back(m.userId);
        look.people = int(inCall.size());
        look.limit = room->voiceLimit;
        for (const auto& id : voiceMembersOf(*room, call_, me))
          members.push_back(voiceMemberRow(client_, call_, *room, id, look.nested));
      }
      entry.bindChannel(look, std::move(members));
    }
    // New items were packed at the end; moving each drawn item to its position puts them in place
    // and applies a changed order to the old ones.
    list_->reorder_child(*it->second, position++);
    shown.push_back(key);
  }
  reorder_->setIds(shown);
  // The right to manage may change while the group is open, so it is asked again on each refresh.
  reorder_->setEnabled(state_->canManage());
}

}  // namespace tolvek
