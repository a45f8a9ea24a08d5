/*
 * Draws the column beside the rail: a list of rooms for home, or a side supplied by the caller for
 * sections 1 and 2. Changes of section go through showSection(), which throws the old side away
 * and builds the new one. The rooms come from SidebarModel: its change events reach applyChange(),
 * which rebinds the rows named and, when the list itself changed, lets syncList() match the
 * widgets to the model's ids. Taps, the Friends entry and typing in the filter go out to the
 * navigation state, the last through the model first. The pointers to home's widgets are null
 * while another side shows, and the update methods test for that.
 */
#include "ui/shell/sidebar.h"

#include <algorithm>

#include "base/task.h"
#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "l10n/l10n_choice.h"
#include "shell/sidebar_model.h"
#include "shell/sidebar_nav.h"
#include "ui/components/avatar.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon.h"
#include "ui/components/rail.h"
#include "ui/components/reorder.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/side_entry.h"
#include "ui/components/small_elements.h"
#include "ui/components/text_field.h"
#include "ui/components/ui_scale.h"
#include "ui/components/muted_mark.h"
#include "ui/people/badge.h"
#include "ui/people/name_line.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

constexpr char32_t kFriendsIcon = 0xF108;
constexpr char32_t kAddHintIcon = 0xF140;
constexpr uint32_t kCallGreen = 0xFF23A559;

// Unread messages make the name bold, bright and title-styled; selection alone only brightens it.
// So a selected row with 0 unread is bright but keeps the list style and normal weight.
NicknameOptions nicknameOf(const SidebarRow& row) {
  NicknameOptions o;
  o.style = row.unread > 0 ? NicknameStyle::title : NicknameStyle::list;
  o.badges.badges = manualBadges(row.peerBadges);
  o.badges.bot = row.peerBot;
  o.bright = row.selected || row.unread > 0;
  o.bold = row.unread > 0;
  return o;
}

}  // namespace

// ---- SidebarRoomRow ----

SidebarRoomRow::SidebarRoomRow(const SidebarRow& row, std::function<void()> onTap)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), row_(row) {
  get_style_context()->add_class("sidebar-room-row");
  set_name("room-row:" + row.roomId);
  // The avatar gets its room id only here and bind() leaves it alone, as it does the tap handler,
  // so a row must stay with the room it was built for.
  avatar_ = Gtk::manage(new RoomAvatar({.roomId = row.roomId, .size = 34, .showPresence = true}));
  auto* title = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
  name_ = Gtk::manage(new Nickname(row.name, nicknameOf(row)));
  title->set_hexpand(true);
  title->set_spacing(px(6));
  // The bell follows the name; the time keeps the right edge.
  title->pack_start(*name_, Gtk::PACK_SHRINK);
  muted_ = Gtk::manage(new MutedMark(row.roomId, 14));
  title->pack_start(*muted_, Gtk::PACK_SHRINK);
  time_.set_xalign(1);
  time_.set_halign(Gtk::ALIGN_END);
  title->pack_end(time_, Gtk::PACK_SHRINK);
  auto* subtitle = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
  subtitle->set_spacing(px(6));
  subtitle_.set_xalign(0);
  subtitle_.set_ellipsize(Pango::ELLIPSIZE_END);
  // A request of one character, with the ellipsis, lets a long preview shrink instead of holding
  // the column wide.
  subtitle_.set_width_chars(1);
  subtitle_.set_single_line_mode(true);
  subtitle->pack_start(subtitle_, Gtk::PACK_EXPAND_WIDGET);
  callBox_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
  callBox_->set_spacing(px(2));
  callBox_->pack_start(*Gtk::manage(new Icon(0xF11D, 14, kCallGreen)), Gtk::PACK_SHRINK);
  callBox_->pack_start(callCount_, Gtk::PACK_SHRINK);
  subtitle->pack_start(*callBox_, Gtk::PACK_SHRINK);
  subtitle->set_hexpand(true);
  // Shown by bind() only while there is something to count.
  callBox_->set_no_show_all(true);
  // The row's show_all() passes over a flagged box together with its children, so the icon and
  // count are shown here and bind() need only switch the box itself.
  callBox_->show_all_children();
  badge_ = Gtk::manage(new Badge2(0, palette::kAccent));
  badge_->set_no_show_all(true);
  subtitle->pack_start(*badge_, Gtk::PACK_SHRINK);
  tile_ = Gtk::manage(new ListRow(avatar_, title, {.subtitle = subtitle, .onTap = std::move(onTap)}));
  // The time and the badge sit at the row's right edge.
  title->set_halign(Gtk::ALIGN_FILL);
  subtitle->set_halign(Gtk::ALIGN_FILL);
  pack_start(*tile_, Gtk::PACK_EXPAND_WIDGET);
  set_size_request(-1, px(54));
  show_all();
  bind(row);
}

// Rows are reused, so each value that can change is written again, including those that go back to
// hidden. Typing takes the place of the preview and also of its not-sent colour.
void SidebarRoomRow::bind(const SidebarRow& row) {
  row_ = row;
  set_name("room-row:" + row.roomId);
  name_->set(row.name, nicknameOf(row));
  muted_->setId(row.roomId);
  time_.set_text(row.time);
  setTextStyle(time_, 11, palette::kMuted);
  if (row.typing) {
    subtitle_.set_text(tr("digitando…", "typing…"));
    setTextStyle(subtitle_, 12, palette::kAccent);
  } else {
    subtitle_.set_text(row.preview);
    setTextStyle(subtitle_, 12, row.previewNotSent ? palette::kDanger : palette::kMuted);
  }
  callCount_.set_text(std::to_string(row.callPeople));
  setTextStyle(callCount_, 12, kCallGreen, true);
  callBox_->set_visible(row.callPeople > 0);
  badge_->setCount(int(row.unread));
  badge_->set_visible(row.unread >= 1);
  tile_->setSelected(row.selected);
}

// ---- Sidebar ----

Sidebar::Sidebar(TolvekClient& client, SidebarNav& nav, SidebarOptions options)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), client_(client), nav_(nav), options_(std::move(options)) {
  set_name("sidebar");
  get_style_context()->add_class("side-list");
  set_app_paintable(true);
  // The kept filter goes into the model before the listener is attached; showSection() below then
  // builds the list from the model as it stands.
  model_ = std::make_unique<SidebarModel>(client_, nav_);
  if (options_.filter) model_->setFilter(options_.filter->value());
  subs_ += model_->changed().listen([this](const SidebarChange& change) {
    applyChange(change.listChanged, change.rowsChanged);
    if (change.countsChanged) refreshFriends();
  });
  // A new selected room within the same section makes showSection() return early, yet the Friends
  // entry still depends on it, hence the separate refresh.
  subs_ += nav_.listen([this] {
    showSection();
    refreshFriends();
  });
  showSection();
  show_all();
}

Sidebar::~Sidebar() = default;

// Null when the room has no row, which is so for every room while another side than home shows.
// The row belongs to the list, so don't keep the pointer across a change.
SidebarRoomRow* Sidebar::rowFor(const std::string& roomId) const {
  auto it = rows_.find(roomId);
  return it == rows_.end() ? nullptr : it->second;
}

void Sidebar::showSection() {
  const int section = nav_.section();
  // Sections other than 1 and 2 share home: 0 and 3 both give kind 0, so going between them keeps
  // the list and its widgets.
  const int kind = section == 1 || section == 2 ? section : 0;
  if (kind == section_) return;
  section_ = kind;
  // Managed: leaving the sidebar destroys the old side.
  if (content_) remove(*content_);
  content_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  // These point into the side just removed. Null also tells applyChange() and refreshFriends()
  // that home is not showing.
  friends_ = nullptr;
  list_ = nullptr;
  roomsScroller_ = nullptr;
  reorder_ = nullptr;
  emptyHint_ = nullptr;
  filter_ = nullptr;
  items_.clear();
  rows_.clear();
  std::function<Gtk::Widget*()> side = kind == 1 ? options_.groupsSide : kind == 2 ? options_.communitiesSide : nullptr;
  if (kind == 0)
    content_->pack_start(*buildHome(), Gtk::PACK_EXPAND_WIDGET);
  else if (side)
    if (Gtk::Widget* w = side()) content_->pack_start(*w, Gtk::PACK_EXPAND_WIDGET);
  pack_start(*content_, Gtk::PACK_EXPAND_WIDGET);
  content_->show_all();
  // Changes that came while another side showed were dropped by applyChange(), so a new home is
  // filled from the model in full.
  if (kind == 0) applyChange(true, {});
}

Gtk::Widget* Sidebar::buildHome() {
  auto* home = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  home->set_margin_start(px(8));
  home->set_margin_end(px(8));
  home->set_margin_top(px(8));
  filter_ = Gtk::manage(new SearchField({.hint = tr("Buscar conversa", "Search conversations"),
                                         .onChanged = [this](const std::string& text) {
                                           model_->setFilter(text);
                                           // The caller's copy outlives this sidebar, and the next
                                           // one starts from it.
                                           if (options_.filter) options_.filter->set(text);
                                           nav_.touch();
                                         }}));
  filter_->set_name("sidebar-filter");
  // A return to home makes a new field; the model still holds the text typed in the old one.
  filter_->setText(model_->filter());
  home->pack_start(*filter_, Gtk::PACK_SHRINK);

  friends_ = Gtk::manage(new SideEntry(kFriendsIcon, tr("Amigos", "Friends"),
                                      [this] { nav_.openFriends(model_->pendingCount() > 0 ? 1 : 0); }));
  friends_->set_name("sidebar-friends");
  friends_->set_margin_top(px(8));
  home->pack_start(*friends_, Gtk::PACK_SHRINK);

  auto* heading = Gtk::manage(new SectionTitle(tr("MENSAGENS DIRETAS", "DIRECT MESSAGES"), false, true));
  heading->set_margin_start(px(8));
  home->pack_start(*heading, Gtk::PACK_SHRINK);

  roomsScroller_ = Gtk::manage(new Gtk::ScrolledWindow);
  auto* scroller = roomsScroller_;
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  list_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  list_->set_name("sidebar-rooms");
  ReorderOptions reorder;
  reorder.onMove = [this](const Move& move) {
    std::vector<std::string> next = reorderIds(move, model_->ids());
    spawn("sidebar", model_->storeOrder(std::move(next)));
  };
  reorder.label = [this](const ReorderId& id) {
    auto room = client_.room(id);
    return room ? room->displayName(client_.myUserId()) : std::string();
  };
  reorder_ = Gtk::manage(new Reorder(*list_, std::move(reorder)));
  scroller->add(*reorder_);
  // Must come before the flag below, since show_all() does nothing on a widget that has it.
  scroller->show_all();
  scroller->set_no_show_all(true);  // shown while there are rooms (syncList)
  home->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);

  std::string hint = tr("Nenhuma conversa ainda.\nVá em Amigos \xEE\x80\x80 Adicionar.",
                        "No conversations yet.\nGo to Friends \xEE\x80\x80 Add.");
  emptyHint_ = Gtk::manage(new InlineIconText(hint, kAddHintIcon));
  emptyHint_->set_name("sidebar-empty");
  emptyHint_->set_margin_top(px(24));
  emptyHint_->set_no_show_all(true);
  home->pack_start(*emptyHint_, Gtk::PACK_SHRINK);
  refreshFriends();
  return home;
}

void Sidebar::refreshFriends() {
  if (friends_) friends_->set(model_->pendingCount(), !nav_.selectedRoom());
}

bool Sidebar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The background goes down before the base class draws the children; painted after, it would
  // cover them.
  setSourceArgb(cr, palette::kPanel);
  cr->paint();
  return Gtk::Box::on_draw(cr);
}

// An id without a row yet, or without a model entry any more, is skipped here; syncList() adds or
// removes it. rowsBuilt_ counts these rebinds as well as new rows.
void Sidebar::applyChange(bool listChanged, const std::vector<std::string>& rowsChanged) {
  if (!list_) return;
  for (const auto& id : rowsChanged) {
    auto it = rows_.find(id);
    const SidebarRow* value = model_->row(id);
    if (it == rows_.end() || !value) continue;
    it->second->bind(*value);
    ++rowsBuilt_;
  }
  if (listChanged) syncList();
}

// With items A, B, C and ids C, A, D: B is destroyed, D is built, and the places become C 0, A 1,
// D 2. A and C keep their widgets.
void Sidebar::syncList() {
  const auto& ids = model_->ids();
  // Rows whose room left the list go; the others stay as they are and only move.
  for (auto it = items_.begin(); it != items_.end();) {
    if (std::find(ids.begin(), ids.end(), it->first) == ids.end()) {
      // Destroyed, not only removed: a managed widget that leaves its box stays alive.
      gtk_widget_destroy(GTK_WIDGET(it->second->gobj()));
      // Both maps point into the destroyed item, so both entries must go, this one first because
      // its key is read through the iterator.
      rows_.erase(it->first);
      it = items_.erase(it);
    } else {
      ++it;
    }
  }
  int position = 0;
  for (const auto& id : ids) {
    auto it = items_.find(id);
    if (it == items_.end()) {
      const SidebarRow* value = model_->row(id);
      // An id without a row takes no place, so position counts only the items really in the box.
      if (!value) continue;
      // The handler holds its own copy of the id, as the row can outlast the model's current list.
      auto* row = Gtk::manage(new SidebarRoomRow(*value, [this, id] { nav_.openRoom(id); }));
      ++rowsBuilt_;
      auto* item = Gtk::manage(new ReorderItem(id, *row));
      item->show_all();
      list_->pack_start(*item, Gtk::PACK_SHRINK);
      it = items_.emplace(id, item).first;
      rows_[id] = row;
    }
    // Going up from 0, each item lands behind those already placed, so one pass gives the final
    // order.
    list_->reorder_child(*it->second, position++);
  }
  reorder_->setIds(ids);
  reorder_->setEnabled(model_->reorderEnabled());
  // Without any, the hint stands right under the heading, not under an empty list.
  emptyHint_->set_visible(ids.empty());
  roomsScroller_->set_visible(!ids.empty());
}

}  // namespace tolvek
