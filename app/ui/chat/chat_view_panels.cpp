// The chat view's frame around the timeline: the call slot, the invite banner and the side
// panels (a thread or the members) with their toggles.
#include <glibmm/markup.h>

#include "call/call_controller.h"
#include "core/api/error_text.h"
#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "l10n/l10n_choice.h"
#include "shell/nav.h"
#include "ui/chat/chat_view.h"
#include "ui/chat/members_panel.h"
#include "ui/chat/message_row.h"
#include "ui/chat/pinned_panel.h"
#include "ui/chat/thread_panel.h"
#include "ui/components/button.h"
#include "ui/components/icon_button.h"
#include "ui/components/menu.h"
#include "ui/components/panel_layout.h"
#include "ui/components/resize_handle.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/route_scopes.h"
#include "ui/components/scope.h"
#include "ui/components/toast.h"
#include "ui/components/ui_scale.h"
#include "ui/composer/composer_view.h"
#include "ui/theme/icons.h"

namespace tolvek {

namespace {
constexpr double kThreadWidth = 400;

// The invite banner: the accent at 15 % behind the text and the two buttons.
class InviteBanner : public Gtk::Box {
 public:
  // The accent fill is this widget's own work: set_app_paintable tells GTK to leave the background
  // to on_draw. The outer margin is 0 so that the fill reaches the slot's edges, and the padding
  // around the text comes from the inner box built in refreshBanner.
  InviteBanner() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(8)) {
    set_name("invite-banner");
    set_app_paintable(true);
    property_margin() = 0;
  }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    // The top byte is the alpha: 0x26 is 38, and 38 / 255 is about 0.149, the 15 % named above.
    setSourceArgb(cr, 0x268352F4);
    cr->paint();
    // The base class draws the children, so it has to run after the fill. The other way round, the
    // colour would lie over the text and the buttons.
    return Gtk::Box::on_draw(cr);
  }
};

// The frame of the direct chat partner's profile card.
class ProfileSide : public Gtk::Box {
 public:
  ProfileSide() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
    set_name("profile-panel");
    set_app_paintable(true);
  }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    // Alpha 0xFF makes this fill opaque, unlike the banner's, so nothing behind the frame shows
    // through.
    setSourceArgb(cr, 0xFF2B2D31);
    cr->paint();
    return Gtk::Box::on_draw(cr);
  }
};

// The members panel with its resize handle in front; the width follows the layout.
class MembersSide : public Gtk::Box {
 public:
  MembersSide(Scope& scope, const std::string& roomId, PanelLayout& layout, MembersPanel::OnTap onTap)
      : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), layout_(layout) {
    // The handle stands before the panel, so the sign is turned round: a drag with dx = -12
    // reaches the layout as dragMembers(12). The callbacks only change the layout; the new width
    // reaches the widgets through follow().
    handle_ = Gtk::manage(new ResizeHandle({.onDrag = [this](double dx) { layout_.dragMembers(-dx); },
                                            .onDragEnd = [this] { layout_.endDrag(); },
                                            .onReset = [this] { layout_.resetMembersWidth(); }},
                                           false, false, true));
    pack_start(*handle_, Gtk::PACK_SHRINK);
    // The collapsed state is handed over once, here, and follow() does not pass it on again. That
    // is why refreshSide puts "strip" or "full" into its key: a change between the two builds a
    // new MembersSide.
    panel_ = Gtk::manage(new MembersPanel(scope, roomId, layout.membersCollapsed(), std::move(onTap)));
    pack_start(*panel_, Gtk::PACK_SHRINK);
    follow();
  }
  MembersPanel& panel() { return *panel_; }
  // The layout moved: the width and the handle's limits follow.
  void follow() {
    const bool collapsed = layout_.membersCollapsed();
    const double width = collapsed ? PanelLayout::kMembersCollapsedWidth : layout_.membersWidth();
    // Only the width is requested; -1 leaves the height to the parent box.
    panel_->set_size_request(px(width), -1);
    // The two flags exclude each other. Collapsed gives (true, false), expanded at kMembersMax
    // gives (false, true), and a width in between gives (false, false).
    handle_->setLimits(collapsed, !collapsed && width >= PanelLayout::kMembersMax);
  }
  bool collapsed() const { return panel_->collapsed(); }

 private:
  // Held by reference, so the layout has to outlive this widget and the handle's callbacks.
  PanelLayout& layout_;
  ResizeHandle* handle_;
  MembersPanel* panel_;
};
}  // namespace

// True also promises that threadRoot_ holds a value, which refreshSide relies on when it
// dereferences it. An invite hides the thread without clearing the root.
bool ChatView::threadOpen() const {
  const auto room = client_.room(roomId_);
  return threadRoot_ && room && room->membership != Membership::invite;
}

// True also promises that context_.layout is set: refreshSide reads it without a check of its own.
// Direct rooms are excluded here and required in profileShown, so the two can't both hold.
bool ChatView::membersShown() const {
  const auto room = client_.room(roomId_);
  return room && context_.nav && context_.layout && !room->isDirect && !context_.compact &&
         context_.nav->membersOpen(roomId_);
}

// Each condition guards something refreshSide then uses unchecked: the layout, the profilePanel
// callback and the partner returned by other(). The width comes last, once the card is possible at
// all.
bool ChatView::profileShown() const {
  const auto room = client_.room(roomId_);
  if (!room || !room->isDirect || room->membership == Membership::invite || context_.compact || !context_.layout ||
      !context_.profilePanel || !room->other(client_.myUserId()))
    return false;
  return profileFits();
}

bool ChatView::profileFits() const {
  if (!context_.layout) return false;
  // Before the first layout the view's width is not known: the choice alone decides.
  const int width = get_allocated_width() > 1 ? get_allocated_width() : 100000;
  // The allocated width is in scaled pixels, and dividing by the factor brings it back to layout
  // units: 1200 px at a factor of 1.5 count as 800.
  return context_.layout->profileShownIn(width / UiScale::current().factor());
}

// The root is set first because both refreshes read it. If a thread is already on show, the side's
// key stays the same and the existing panel just moves to the new root.
void ChatView::openThread(const std::string& rootId) {
  threadRoot_ = rootId;
  refreshSide();
  refreshHeader();
}

// With the root gone, refreshSide falls back to the members or the profile if either is due, and
// otherwise empties the side.
void ChatView::closeThread() {
  threadRoot_.reset();
  refreshSide();
  refreshHeader();
}

void ChatView::toggleSide() {
  const auto room = client_.room(roomId_);
  if (!room) return;
  // Read before the reset below, which would make it false. It tells whether the side panel was
  // covered by the thread or really on view.
  const bool thread = threadOpen();
  // The thread gives way to the side panel in one step.
  threadRoot_.reset();
  // The profile is due and a thread covers it: it stays open and comes into view. Pressed again
  // without a thread, it closes. If it is not due at the current width, it is asked to open in
  // either case.
  if (room->isDirect) {
    // Shown (or due to show but for the thread), it goes unless the thread covered it.
    if (context_.layout) context_.layout->setProfileOpen(profileFits() ? thread : true);
  } else if (context_.nav) {
    // The same rule for the members: open under a thread stays open, open without one closes, and
    // closed opens.
    const bool wasOpen = context_.nav->membersOpen(roomId_);
    context_.nav->setMembersOpen(roomId_, wasOpen ? thread : true);
  }
  refreshSide();
  refreshHeader();
}

void ChatView::openPins() {
  IconBtn* pins = header_->button(HeaderButton::pinned);
  // The header may have no pinned button, and without it the popover has nothing to hang on.
  if (!pins) return;
  std::weak_ptr<const char> alive = alive_;
  // The popover can call back after the view is gone. The token is therefore tested first, before
  // onJumpToMessage, itself a member, is read.
  showPinnedPopover(*pins, scope_, roomId_, [this, alive](const std::string& eventId) {
    if (!alive.expired() && onJumpToMessage) onJumpToMessage(eventId);
  });
}

void ChatView::showConversationMenuAt(Gtk::Widget& from, double x, double y) {
  const auto room = client_.room(roomId_);
  if (!room || room->membership == Membership::invite) return;
  AppMenuOptions options;
  Scope& scope = scope_;
  Nav* nav = context_.nav;
  auto hooks = context_.menu;
  const std::string roomId = roomId_;
  // The room is looked up by id each time the builder runs, so the entries follow its current
  // state. A room that is gone by then gives an empty menu.
  options.builder = [&from, &scope, nav, roomId, hooks]() -> std::optional<MenuEntries> {
    auto room = scope.client.room(roomId);
    if (!room) return MenuEntries{};
    return chatMenuEntries(from, scope, nav, *room, hooks);
  };
  options.anchorRect = Rect{x, y, x, y};
  options.gap = 0;
  showAppMenu(from, std::move(options));
}

// Works out a key for what the side should show and rebuilds only when it differs from sideKey_.
// The thread comes before the members or the profile. Anything that must force a new panel has to
// be part of the key, as the compact layout is for the thread.
void ChatView::refreshSide() {
  std::weak_ptr<const char> alive = alive_;
  std::string key;
  if (threadOpen())
    key = context_.compact ? "thread:compact" : "thread";
  else if (membersShown())
    key = std::string("members:") + (context_.layout->membersCollapsed() ? "strip" : "full");
  else if (profileShown())
    key = "profile";
  // With the same key the widgets stay and are only adjusted, so a resize drag does not rebuild
  // the panel whose handle is being held.
  if (key == sideKey_) {
    if (thread_ && threadRoot_) thread_->setRoot(*threadRoot_);
    // members_ is the inner panel. Its parent is the MembersSide that knows the layout, hence the
    // step up and the cast.
    if (members_)
      if (auto* side = dynamic_cast<MembersSide*>(members_->get_parent())) side->follow();
    return;
  }
  sideKey_ = key;
  // The raw pointers below refer to children of side_, so they are cleared together with it. A
  // stale one would be used by the short path of a later refresh.
  retireChildren(side_);
  thread_ = nullptr;
  members_ = nullptr;
  profile_ = nullptr;
  // In the compact layout the thread takes the conversation's place.
  const bool threadFull = threadOpen() && context_.compact;
  column_.set_visible(!threadFull);
  // Side by side, the side box keeps the width its panel requests. In the compact layout it takes
  // all the room the hidden column leaves.
  body_.child_property_expand(side_) = threadFull;
  if (threadOpen()) {
    if (!context_.compact) {
      auto* line = chatHairline(true);
      side_.pack_start(*line, Gtk::PACK_SHRINK);
      line->show();
    }
    ThreadPanelProps props;
    // Closing the thread retires the very panel that calls this, so its handler should do nothing
    // with the panel afterwards.
    props.onClose = [this, alive] {
      if (!alive.expired()) closeThread();
    };
    // Replies fetched for the panel but not in the loaded timeline get no actions: the client acts
    // only on loaded messages.
    props.rowActions = [this, alive](const Message& m, bool loaded, MessageRowProps& row) {
      if (alive.expired() || !loaded) return;
      row.actions = actionsFor(m, true);
    };
    thread_ = Gtk::manage(new ThreadPanel(scope_, roomId_, *threadRoot_, std::move(props)));
    if (!context_.compact) thread_->set_size_request(px(kThreadWidth), -1);
    side_.pack_start(*thread_, threadFull ? Gtk::PACK_EXPAND_WIDGET : Gtk::PACK_SHRINK);
    // show() and not show_all(), so children the panel keeps hidden are not revealed.
    thread_->show();
  } else if (key == "profile") {
    // The partner's profile card: 300 px wide, on the panel colour, from the top.
    const auto room = client_.room(roomId_);
    if (Gtk::Widget* card = context_.profilePanel(*room, room->other(client_.myUserId())->userId)) {
      side_.pack_start(*chatHairline(true), Gtk::PACK_SHRINK);
      auto* frame = Gtk::manage(new ProfileSide);
      frame->set_size_request(px(300), -1);
      // The card keeps its natural height at the top, while the frame's fill covers the rest of
      // the side below it.
      card->set_valign(Gtk::ALIGN_START);
      frame->pack_start(*card, Gtk::PACK_SHRINK);
      side_.pack_start(*frame, Gtk::PACK_SHRINK);
      profile_ = frame;
      side_.show_all();
    }
  } else if (!key.empty()) {
    auto* side = Gtk::manage(new MembersSide(scope_, roomId_, *context_.layout,
                                             [this, alive](const std::string& userId, Gtk::Widget& panel) {
                                               if (!alive.expired()) personTap(userId, &panel);
                                             }));
    members_ = &side->panel();
    side_.pack_start(*side, Gtk::PACK_SHRINK);
    side->show_all();
  }
  side_.show();
}

void ChatView::refreshCallSlot() {
  const CallController& call = scope_.call;
  const bool here = call.status() != CallStatus::idle && call.room() == roomId_;
  // Only a change of "here" gets past this. A call that changes status without becoming idle keeps
  // its panel.
  if (here == callShown_) return;
  callShown_ = here;
  retireChildren(callSlot_);
  std::weak_ptr<const char> alive = alive_;
  if (here && context_.callPanel)
    if (auto* panel = context_.callPanel([this, alive](const std::string& userId) {
          if (!alive.expired()) openProfile(userId);
        }))
      callSlot_.pack_start(*panel, Gtk::PACK_SHRINK);
  callSlot_.show_all();
}

void ChatView::refreshBanner() {
  const auto room = client_.room(roomId_);
  const bool invited = room && room->membership == Membership::invite;
  // Set on every call, ahead of the early return, so the composer follows the membership even when
  // the banner does not change.
  composer_->set_visible(!invited);
  // banner_ doubles as the record of what is shown. While it agrees with the membership, neither
  // the banner's text nor the side is touched.
  if (invited == (banner_ != nullptr)) return;
  retireChildren(bannerSlot_);
  banner_ = nullptr;
  if (invited) {
    auto* banner = Gtk::manage(new InviteBanner);
    std::string text;
    if (room->isDirect) {
      const Member* partner = room->other(client_.myUserId());
      // The partner may be unknown, for instance when the member is not in the room's data, so the
      // sentence falls back to a neutral word.
      const std::string name = partner ? partner->name() : tr("Alguém", "Someone");
      text = tr(name + " quer ser seu amigo.", name + " wants to be your friend.");
    } else {
      text = tr("Você foi convidado para este grupo.", "You've been invited to this group.");
    }
    // The text is set as plain text, not markup, so a name containing < or & appears as written.
    auto* label = Gtk::manage(new Gtk::Label(text));
    label->set_name("invite-text");
    label->set_xalign(0);
    label->set_line_wrap(true);
    auto* inner = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(8)));
    inner->property_margin() = px(10);
    inner->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
    std::weak_ptr<const char> alive = alive_;
    auto* accept = Gtk::manage(new AppButton(
        tr("Aceitar", "Accept"), [this, alive] { if (!alive.expired()) spawn("accept invite", acceptInvite()); },
        ButtonKind::primary, {.icon = icon::kCheck}));
    accept->set_name("invite-accept");
    auto* decline = Gtk::manage(new AppButton(
        tr("Recusar", "Decline"), [this, alive] { if (!alive.expired()) spawn("decline invite", declineInvite()); },
        ButtonKind::neutral));
    decline->set_name("invite-decline");
    inner->pack_start(*accept, Gtk::PACK_SHRINK);
    inner->pack_start(*decline, Gtk::PACK_SHRINK);
    banner->pack_start(*inner, Gtk::PACK_EXPAND_WIDGET);
    bannerSlot_.pack_start(*banner, Gtk::PACK_SHRINK);
    banner_ = banner;
  }
  bannerSlot_.show_all();
  // An invited room shows no thread.
  refreshSide();
}

Task<void> ChatView::acceptInvite() {
  // Taken before the await: the view can be destroyed while the request runs, and showToast needs
  // a living widget.
  std::weak_ptr<const char> alive = alive_;
  // The room turns into a joined room through the sync.
  if (auto failure = co_await attempt(client_.joinRoom(roomId_)); failure && !alive.expired()) showToast(*this, errorText(failure));
}

Task<void> ChatView::declineInvite() {
  std::weak_ptr<const char> alive = alive_;
  // Copied while the view certainly exists, but used only after the check below.
  Nav* nav = context_.nav;
  auto failure = co_await attempt(client_.leave(roomId_));
  // The shell that holds the navigation may have gone with the view.
  if (alive.expired()) co_return;
  if (failure) showToast(*this, errorText(failure));
  // The pending requests, whether the leave went through or not.
  if (nav) nav->openFriends(1);
}

}  // namespace tolvek
