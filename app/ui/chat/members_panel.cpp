/*
 * Builds the member rows of one room from its member map, presence and call state, and throws the
 * whole list away when something other than speech changes. refresh() clears the list and the
 * lookup tables together, lets membersByPresence split the members, then fills both again through
 * addHeading() and addRow(). The tables hold plain pointers into the current widgets, so they are
 * valid just until the next refresh. Call changes go to callChanged(), which compares
 * callMarksKey() with the key of the last build and, when they match, touches nothing but the
 * speaking rings.
 */
#include "ui/chat/members_panel.h"

#include <glibmm/markup.h>

#include "call/call_controller.h"
#include "chat/chat_panels_rules.h"
#include "core/api/error_text.h"
#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "l10n/l10n_choice.h"
#include "ui/components/avatar.h"
#include "ui/components/confirm_dialog.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon.h"
#include "ui/components/icon_button.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/scope.h"
#include "ui/components/small_elements.h"
#include "ui/components/toast.h"
#include "ui/components/ui_scale.h"
#include "ui/people/badge.h"
#include "ui/people/name_line.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {
// The call icon beside a member who is in the room's call.
constexpr char32_t kInCallGlyph = 0xF118;
constexpr uint32_t kInCallGreen = 0xFF23A559;

// The 20 by 2 bar that stands for a section title in the collapsed strip.
class SectionBar : public Gtk::DrawingArea {
 public:
  // Asks for 36 by 12 px before scaling; the visible bar is smaller and drawn inside this area.
  SectionBar() { set_size_request(px(56 - 20), px(12)); }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = pxf(20), h = pxf(2);
    // Centred in the size really given, which may be larger than the request. At 36 by 12 the bar
    // starts at x = (36 - 20) / 2 = 8 and y = (12 - 2) / 2 = 5.
    const double x = (get_allocated_width() - w) / 2, y = (get_allocated_height() - h) / 2;
    setSourceArgb(cr, palette::kHairline);
    roundedRect(cr, x, y, w, h, pxf(1));
    cr->fill();
    return true;
  }
};

// The muted, deafened and sharing marks of someone in my call, 12 px each.
Gtk::Widget* callMarks(const CallPresence& presence) {
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(2)));
  if (presence.sharingScreen) box->pack_start(*Gtk::manage(new Icon(icon::kCaptureWindow, 12, palette::kMuted)), Gtk::PACK_SHRINK);
  // Deafened wins over muted: a member who is both gets the headset mark alone. With no flag set
  // the box comes back empty, not null, so the caller can pack it unchecked.
  if (presence.deafened)
    box->pack_start(*Gtk::manage(new Icon(icon::kHeadsetOff, 12, palette::kDanger)), Gtk::PACK_SHRINK);
  else if (presence.muted || presence.mutedForMe)
    box->pack_start(*Gtk::manage(new Icon(icon::kMicOff, 12, palette::kDanger)), Gtk::PACK_SHRINK);
  return box;
}
}  // namespace

MembersPanel::MembersPanel(Scope& scope, std::string roomId, bool collapsed, OnTap onTap)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), scope_(scope), roomId_(std::move(roomId)), collapsed_(collapsed), onTap_(std::move(onTap)) {
  set_name("members-panel");
  set_app_paintable(true);
  // No horizontal scrolling, so the panel's width follows the list's own width request.
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  pack_start(scroll_, Gtk::PACK_EXPAND_WIDGET);
  TolvekClient& client = scope_.client;
  // Presence news names no user here, so any of it rebuilds the list: a member may have to move
  // between the sections. The subscriptions live in subs_, the last field declared and therefore
  // the first destroyed, before the tables these callbacks use.
  subs_ += client.presenceRev().listen([this] { refresh(); });
  subs_ += client.roomChanged().listen([this](const std::string& id) {
    if (id == roomId_) refresh();
  });
  subs_ += scope_.call.listen([this] { callChanged(); });
  refresh();
}

MembersPanel::~MembersPanel() = default;

bool MembersPanel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  setSourceArgb(cr, palette::kPanel);
  // The background goes down before the base class draws the children; the other way round it
  // would cover them.
  cr->paint();
  return Gtk::Box::on_draw(cr);
}

Gtk::Widget* MembersPanel::rowOf(const std::string& userId) const {
  auto it = rows_.find(userId);
  return it == rows_.end() ? nullptr : it->second;
}

bool MembersPanel::showsSpeaking(const std::string& userId) const {
  auto it = avatars_.find(userId);
  return it != avatars_.end() && it->second->userOptions().speaking;
}

std::string MembersPanel::callMarksKey() const {
  const CallController& call = scope_.call;
  if (call.status() == CallStatus::idle || call.room() != roomId_) return {};
  std::string key = "here";
  for (const auto& id : order_) {
    const CallPresence p = call.statusOf(id, roomId_);
    // Four places per member in a fixed order, a dash for a flag that is off. Members a (muted and
    // sharing) and b (nothing set) give "here|am--s|b----". Speaking is left out on purpose of the
    // comparison, as it must not cause a rebuild.
    key += "|" + id + (p.muted ? "m" : "-") + (p.deafened ? "d" : "-") + (p.mutedForMe ? "f" : "-") +
           (p.sharingScreen ? "s" : "-");
  }
  return key;
}

void MembersPanel::callChanged() {
  if (callMarksKey() != callKey_) return refresh();
  // Speaking comes and goes many times a second: only the rings follow it.
  const CallController& call = scope_.call;
  // Past the check above callKey_ equals the present key, so it also tells whether my call is in
  // this room. When it is not, the rings are turned off.
  const bool here = !callKey_.empty();
  for (auto& [id, avatar] : avatars_) {
    const bool speaking = here && call.isUserSpeaking(id);
    // Unchanged avatars are skipped, so one person starting to speak updates one avatar. The
    // options are copied and given back whole to keep the user, size and room they were made with.
    if (avatar->userOptions().speaking == speaking) continue;
    UserAvatarOptions options = avatar->userOptions();
    options.speaking = speaking;
    avatar->setUserOptions(std::move(options));
  }
}

IconBtn* MembersPanel::removeButtonOf(const std::string& userId) const {
  auto it = removeButtons_.find(userId);
  return it == removeButtons_.end() ? nullptr : it->second;
}

void MembersPanel::refresh() {
  // Null when the client does not have the room; the panel then ends up with an empty list and no
  // headings.
  auto room = scope_.client.room(roomId_);
  // A scrolled window holds one child, so the former list has to leave before the new one is
  // added.
  if (scroll_.get_child()) scroll_.remove();
  headings_.clear();
  order_.clear();
  rows_.clear();
  removeButtons_.clear();
  callIcons_.clear();
  avatars_.clear();
  auto* list = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  list->set_margin_top(px(10));
  list->set_margin_bottom(px(10));
  list->set_margin_start(px(collapsed_ ? 0 : 10));
  list->set_margin_end(px(collapsed_ ? 0 : 10));
  if (room) {
    std::vector<Member> members;
    for (const auto& [id, m] : room->members) members.push_back(m);
    TolvekClient& client = scope_.client;
    const auto sections =
        membersByPresence(members, client.myUserId(), [&client](std::string_view id) { return client.presenceOf(id); });
    if (!sections.online.empty()) {
      addHeading(*list, onlineHeading(sections.online.size()), true);
      for (const auto& m : sections.online) addRow(*list, *room, m, false);
    }
    if (!sections.offline.empty()) {
      // The offline heading counts as the first one, without a top margin, when nobody is online.
      addHeading(*list, offlineHeading(sections.offline.size()), sections.online.empty());
      for (const auto& m : sections.offline) addRow(*list, *room, m, true);
    }
  }
  scroll_.add(*list);
  scroll_.show_all();
  // Must come after the rows: callMarksKey() walks order_, which addRow() has just filled. Taken
  // earlier, it would describe an empty list and the next call change would rebuild for nothing.
  callKey_ = callMarksKey();
}

void MembersPanel::addHeading(Gtk::Box& list, const std::string& text, bool first) {
  // The text is kept and set as tooltip in both forms, so the collapsed bar still tells which
  // section it stands for.
  headings_.push_back(text);
  Gtk::Widget* heading;
  if (collapsed_) {
    heading = Gtk::manage(new SectionBar);
  } else {
    heading = Gtk::manage(new SectionTitle(text));
  }
  heading->set_tooltip_text(text);
  heading->set_margin_top(first ? 0 : px(12));
  heading->set_margin_bottom(px(8));
  list.pack_start(*heading, Gtk::PACK_SHRINK);
}

// Adds one member's row and records it in the lookup tables. A collapsed row holds the avatar
// alone, so removeButtonOf() gives null and showsCallIcon() false for it.
void MembersPanel::addRow(Gtk::Box& list, const Room& room, const Member& member, bool offline) {
  TolvekClient& client = scope_.client;
  const CallController& call = scope_.call;
  const std::string me = client.myUserId();
  const std::string userId = member.userId;
  const bool callHere = call.status() != CallStatus::idle && call.room() == room.id;
  bool inCall = false;
  for (const auto& c : room.call) inCall |= c.userId == userId;
  order_.push_back(userId);

  std::string name = member.name();
  if (userId == me) name += tr(" (você)", " (you)");
  // In my call here, the ring shows who is speaking.
  auto* avatar = Gtk::manage(new UserAvatar({.userId = userId, .size = 28, .roomId = room.id,
                                             .speaking = callHere && call.isUserSpeaking(userId), .showPresence = true}));
  if (offline) avatar->set_opacity(0.5);
  avatars_[userId] = avatar;

  // The callback gets the panel, not the row, because a refresh replaces the rows. The id is
  // captured by value for the same reason: the member comes from a list local to refresh().
  auto tap = [this, userId] {
    if (onTap_) onTap_(userId, *this);
  };
  HoverTile* tile;
  if (collapsed_) {
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    box->set_size_request(-1, px(40));
    avatar->set_halign(Gtk::ALIGN_CENTER);
    avatar->set_valign(Gtk::ALIGN_CENTER);
    box->pack_start(*avatar, Gtk::PACK_EXPAND_WIDGET);
    tile = Gtk::manage(new HoverTile(box, {.onTap = tap}));
    tile->set_tooltip_text(name);
  } else {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    row->set_size_request(-1, px(40));
    row->set_margin_start(px(4));
    row->set_margin_end(px(4));
    avatar->set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(*avatar, Gtk::PACK_SHRINK);
    auto* nick = Gtk::manage(new Nickname(name, {.badges = {.badges = manualBadges(member.badges), .bot = member.isBot}}));
    nick->set_margin_start(px(8));
    nick->set_valign(Gtk::ALIGN_CENTER);
    if (offline) nick->set_opacity(0.5);
    row->pack_start(*nick, Gtk::PACK_EXPAND_WIDGET);
    if (callHere) {
      auto* marks = callMarks(call.statusOf(userId, room.id));
      marks->set_valign(Gtk::ALIGN_CENTER);
      row->pack_start(*marks, Gtk::PACK_SHRINK);
    }
    if (inCall) {
      auto* phone = Gtk::manage(new Icon(kInCallGlyph, 12, kInCallGreen));
      phone->set_margin_start(px(4));
      phone->set_valign(Gtk::ALIGN_CENTER);
      row->pack_start(*phone, Gtk::PACK_SHRINK);
      callIcons_[userId] = true;
    }
    if (offersRemove(room, me, userId)) {
      // The weak pointer expires with the panel's alive_ field, so a click handled after the panel
      // is gone starts nothing.
      std::weak_ptr<const char> alive = alive_;
      auto* remove = Gtk::manage(new IconBtn(
          icon::kClose,
          [this, alive, userId] {
            if (!alive.expired()) spawn("remove member", removeMember(userId));
          },
          {.tooltip = tr("Remover", "Remove"), .size = 26, .iconColour = palette::kMuted}));
      remove->set_valign(Gtk::ALIGN_CENTER);
      // refresh() ends with show_all() on the scroller, which would otherwise reveal the button in
      // each row.
      remove->set_no_show_all(true);
      remove->hide();
      row->pack_start(*remove, Gtk::PACK_SHRINK);
      removeButtons_[userId] = remove;
    }
    tile = Gtk::manage(new HoverTile(row, {.onTap = tap}));
    if (auto* remove = removeButtonOf(userId)) {
      // The remove button shows only while the pointer is over the row (a move onto the button
      // itself is still inside the row).
      tile->signal_enter_notify_event().connect([remove](GdkEventCrossing*) {
        remove->show();
        return false;
      });
      tile->signal_leave_notify_event().connect([remove](GdkEventCrossing* e) {
        if (e->detail != GDK_NOTIFY_INFERIOR) remove->hide();
        return false;
      });
    }
  }
  tile->set_name("member-" + userId);
  tile->set_margin_top(px(1));
  tile->set_margin_bottom(px(1));
  rows_[userId] = tile;
  list.pack_start(*tile, Gtk::PACK_SHRINK);
}

Task<void> MembersPanel::removeMember(std::string userId) {
  // Whatever is needed after a wait is copied into locals first. The panel may be destroyed while
  // the question is open, and then no field may be read.
  std::weak_ptr<const char> alive = alive_;
  TolvekClient& client = scope_.client;
  auto room = client.room(roomId_);
  const std::string name = client.nameOf(userId, room.get());
  const std::string roomId = roomId_;
  const bool sure = co_await confirm(*this, tr("Remover do grupo", "Remove from group"),
                                     tr(name + " sai do grupo e só volta com um convite novo.",
                                        name + " leaves the group and can only come back with a new invite."),
                                     tr("Remover", "Remove"));
  if (!sure || alive.expired()) co_return;
  // The request uses the locals alone. On failure a toast appears if the panel still exists; on
  // success nothing is changed here, and the row goes with the next refresh.
  if (auto failure = co_await attempt(client.kick(roomId, userId)); failure && !alive.expired())
    showToast(*this, errorText(failure));
}

}  // namespace tolvek
