#include "ui/shell/shell_screen.h"

#include <algorithm>

#include "call/call_controller.h"
#include "call/call_layout.h"
#include "call/ringer.h"
#include "communities/communities.h"
#include "core/client/deep_links.h"
#include "core/client/tolvek_client.h"
#include "core/media/media_playback.h"
#include "core/model/room.h"
#include "groups/groups_api.h"
#include "shell/chrome_attachment.h"
#include "shell/nav.h"
#include "shell/shell_links.h"
#include "shell/sidebar_nav.h"
#include "shell/window_title.h"
#include "ui/chat/chat_view.h"
#include "ui/communities/communities_side.h"
#include "ui/communities/communities_view.h"
#include "ui/communities/invite_elements.h"
#include "shell/rail_shortcuts.h"
#include "ui/components/key_events.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/providers.h"
#include "ui/components/panel_header.h"
#include "ui/components/panel_layout.h"
#include "ui/components/resize_handle.h"
#include "ui/components/scope.h"
#include "ui/components/toast.h"
#include "ui/components/ui_scale.h"
#include "ui/components/weak_widget.h"
#include "ui/groups/group_views.h"
#include "ui/people/group_dialog.h"
#include "ui/settings/settings_window.h"
#include "ui/shell/global_rail.h"
#include "ui/shell/sidebar.h"
#include "ui/shell/user_panel.h"
#include "ui/media/audio_player_card.h"

namespace tolvek {

namespace {

// Where an invite leads, while the widget that asked is still there: the room, then the community.
void openInviteTargets(Nav& nav, const std::optional<std::string>& room, const std::optional<std::string>& slug) {
  if (room) nav.openRoom(*room);
  if (slug) nav.openCommunity(*slug);
}

Task<void> joinInviteAndOpen(Communities& communities, Nav& nav, std::shared_ptr<WeakWidget> asker,
                             InvitePreview preview) {
  auto [room, slug] = co_await communities.joinInvite(std::move(preview));
  if (asker->mounted()) openInviteTargets(nav, room, slug);
}

struct InviteOperations {
  InviteLookup lookup;
  InviteJoin join;
  InviteOpen open;
};

// The invite operations of the shell's communities controller for one asking widget (set later).
InviteOperations inviteOperations(Communities& communities, Nav& nav, std::shared_ptr<WeakWidget> asker) {
  return {[&communities](std::string code) { return communities.invitePreview(std::move(code)); },
          [&communities, &nav, asker](InvitePreview preview) {
            return joinInviteAndOpen(communities, nav, asker, std::move(preview));
          },
          [&nav, asker](const InvitePreview& preview) {
            if (asker->mounted()) openInviteTargets(nav, preview.roomId, preview.slug);
          }};
}

}  // namespace

// The navigation state's members switches, kept in the shell's persisted layout.
class PanelMembers final : public MembersPanels {
 public:
  explicit PanelMembers(PanelLayout& layout) : layout_(layout) {}
  bool membersOpenFor(const std::string& key) const override { return layout_.membersOpenFor(key); }
  void setMembersOpen(const std::string& key, bool open) override { layout_.setMembersOpen(key, open); }

 private:
  PanelLayout& layout_;
};

namespace {

// The room's conversation when no chat view is given: its title over an empty pane.
Gtk::Widget* roomPane(const Room& room, const TolvekClient& client) {
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  box->set_name("room-pane");
  PanelHeaderOptions header;
  header.title = room.displayName(client.myUserId());
  const std::string channel = TolvekClient::channelName(room);
  if (!room.isDirect && !channel.empty()) header.subtitle = channel;
  box->pack_start(*Gtk::manage(new PanelHeader(header)), false, false);
  return box;
}

void clear(Gtk::Box& box) {
  for (Gtk::Widget* w : box.get_children()) box.remove(*w);
}

}  // namespace

Shell::Shell(Scope& scope, ShellParts parts) : scope_(scope), parts_(std::move(parts)) {
  set_name("shell");
  TolvekClient& client = scope_.client;
  CallController& call = scope_.call;

  // Set-up, in order: the call's layout, the panel layout and Nav, the communities, the
  // notices, the call, the hub resolver, the links, and the window chrome's attachment.
  subs_ += CallLayout::of(call).listen([this] {
    syncWindowFullscreen();
    queueRebuild();
  });
  layout_ = std::make_unique<PanelLayout>(
      [&client](const std::string& key) { return client.store.getString(key); },
      [&client](const std::string& key, const std::string& text) {
        spawn("layout", client.store.setString(key, text));
      });
  members_ = std::make_unique<PanelMembers>(*layout_);
  nav_ = std::make_unique<Nav>(*members_);
  communities_ = Communities::forClient(client);
  provide(*this, *communities_);  // the search palette names a community from it
  context_ = std::make_unique<ShellContext>(ShellContext{*nav_, client, call, *communities_, *layout_, filter_, &parts_.call});
  subs_ += client.notices().listen([this](const std::string& text) { showToast(*this, text); });
  subs_ += call.listen([this] {
    callChanged();
    queueRebuild();
  });
  nav_->setHubResolver([&client](std::string_view id) { return client.hubOf(id); });
  lookup_ = [&client](const std::string& id) { return client.room(id); };
  MediaPlayback::instance().bind(client.store, client.library(),
                                 [&client](const std::string& id) { return client.room(id).get(); });
  DeepLinks::start();
  subs_ += DeepLinks::stream().listen([this](const std::string& uri) {
    // Told only while the shell is there (the subscription goes with it).
    ShellLinkActions actions{.mounted = [] { return true; }, .invite = [this](const std::string& code) {
                               auto asker = std::make_shared<WeakWidget>(GTK_WIDGET(gobj()));
                               auto ops = inviteOperations(*communities_, *nav_, asker);
                               spawn("invite", showInviteDialog(*this, code, ops.lookup, ops.join, ops.open));
                             }};
    openShellLink(uri, *nav_, lookup_, actions);
  });
  ChromeAttachment::instance().attach(nav_.get());

  subs_ += nav_->listen([this] { queueRebuild(); });
  subs_ += client.listen([this] { queueRebuild(); });
  subs_ += scope_.ringer.listen([this] { queueRebuild(); });
  subs_ += layout_->listen([this] { queueRebuild(); });
  subs_ += communities_->listen([this] { queueRebuild(); });

  PanelLayout& layout = *layout_;
  handle_ = std::make_unique<ResizeHandle>(
      ResizeHandle::Callbacks{.onDrag = [&layout](double dx) { layout.dragSidebar(dx); },
                              .onDragEnd = [&layout] { layout.endDrag(); },
                              .onReset = [&layout] { layout.resetSidebarWidth(); }},
      layout.sidebarWidth() <= PanelLayout::kSidebarMin, layout.sidebarWidth() >= PanelLayout::kSidebarMax, false);
  handle_->set_name("sidebar-handle");
  rail_ = std::make_unique<GlobalRail>(*nav_, client, communities_.get(), [this](Gtk::Widget& from) {
    if (parts_.addGroup) parts_.addGroup(from, *nav_);
  });
  sidebarHost_.set_name("sidebar-column");
  sidebarHost_.get_style_context()->add_class("panel");
  footerHost_.set_name("side-footer");
  footerHost_.get_style_context()->add_class("panel");
  if (parts_.footer) {
    if (Gtk::Widget* footer = parts_.footer(*context_)) footerHost_.pack_start(*footer, false, false);
  }
  sideRow_.set_vexpand(true);
  sideColumn_.set_name("side-column");
  // A child that asks for width (a text field, a wrapping label) must not pull the column wider
  // than the rail and the sidebar's width: only the narrow arrangement lets it fill.
  sideColumn_.set_hexpand(false);
  sideColumn_.pack_start(sideRow_, true, true);
  sideColumn_.pack_end(footerHost_, false, false);
  mainHost_.set_name("main-pane");
  mainHost_.get_style_context()->add_class("raised");
  content_.set_name("shell-content");
  add(content_);
  rebuild();
  show_all();
}

Shell::~Shell() {
  if (idle_) g_source_remove(idle_);
  destroyRetired();
  if (gobj()) withdraw<Communities>(*this);
  subs_.clear();
  ChromeAttachment::instance().detach(nav_.get());
  communities_->dispose();
  MediaPlayback& playback = MediaPlayback::instance();
  playback.unbind();
  spawn("stop playback", playback.stop());
  // The content holds the rail and the hosts; they go before the navigation state they read.
  clear(content_);
  clear(sideRow_);
  rail_.reset();
  handle_.reset();
}

void Shell::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Overlay::on_size_allocate(allocation);
  const double width = allocation.get_width() / UiScale::of(*this);
  if (isNarrowWidth(width) != isNarrowWidth(logicalWidth_) || logicalWidth_ == 0) {
    logicalWidth_ = width;
    queueRebuild();
  } else {
    logicalWidth_ = width;
  }
}

void Shell::on_realize() {
  Gtk::Overlay::on_realize();
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel()))
    railKeys_ = addWindowKeyHandler(*window, [this](const KeyPress& press) { return onRailKey(press); });
}

bool Shell::routeOnTop() const {
  OverlayLayer* layer = OverlayLayer::of(*this);
  if (!layer) return true;
  for (Gtk::Widget* child : layer->get_children()) {
    // A message's hover bar is no route, nor is a layer hidden until it is needed again.
    if (child == layer->base() || child->get_name() == "toast" || child->get_name() == "hover-bar" ||
        !child->get_visible())
      continue;
    return false;
  }
  return true;
}

bool Shell::onRailKey(const KeyPress& press) {
  if (!get_mapped() || !routeOnTop()) return false;
  return handleRailKey(press, *nav_, railShortcutItemsOf(*nav_, scope_.client));
}

void Shell::queueRebuild() {
  if (idle_) return;
  idle_ = g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      +[](gpointer self) -> gboolean {
        auto* shell = static_cast<Shell*>(self);
        shell->idle_ = 0;
        shell->rebuild();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// A managed widget that only leaves its container stays alive (gtkmm keeps it for a later
// add), still listening to the client and the navigation state: the panes the shell replaces are
// hidden at once, then taken out and destroyed at low priority once the new pane's first frame is
// painted, so that their teardown does not delay it.
void Shell::retire(Gtk::Box& host) {
  for (Gtk::Widget* w : host.get_children()) {
    if (std::find(retired_.begin(), retired_.end(), w) != retired_.end()) continue;  // on its way out
    // Hidden now and out of its host with its teardown: leaving the host unrealizes the whole
    // pane, work that need not come before the new pane's first frame. Hidden, it takes no room
    // and no keys, and a host's show_all leaves it hidden.
    w->set_no_show_all(true);
    w->hide();
    retire(w);
  }
}

void Shell::retire(Gtk::Widget* removed) {
  retired_.push_back(removed);
  if (!retireWait_.pending()) retireWait_.start(*this, Glib::PRIORITY_LOW, [this] { destroyRetired(); });
}

void Shell::destroyRetired() {
  retireWait_.cancel();
  const std::vector<Gtk::Widget*> panes = std::move(retired_);
  retired_.clear();
  // Out of their container, managed widgets are ours to delete (destroying only their GTK side
  // would leave the C++ side listening with its children gone).
  for (Gtk::Widget* pane : panes) {
    if (Gtk::Container* host = pane->get_parent()) host->remove(*pane);
    delete pane;
  }
}

void Shell::rebuildNow() {
  if (idle_) g_source_remove(idle_);
  idle_ = 0;
  rebuild();
}

ShellCall Shell::callState() const {
  const CallController& call = scope_.call;
  return ShellCall{call.status() != CallStatus::idle, call.roomId(), CallLayout::of(call).fullscreen()};
}

void Shell::rebuild() {
  ++builds_;
  // Before the first allocation the window's own width stands in.
  double width = logicalWidth_;
  if (width <= 0) width = 1120;
  plan_ = planShell(*nav_, lookup_, callState(), width);
  nav_->setTitle(windowTitleFor(scope_.client, *nav_, plan_.room.get(), communities_.get()));
  rail_->refresh();
  showMain();
  showSidebar();
  arrange();
  showBanner();
}

void Shell::showMain() {
  std::string key;
  switch (plan_.pane) {
    case MainPane::chat: key = "chat:" + plan_.room->id; break;
    case MainPane::voiceChannel: key = "voice:" + plan_.room->id; break;
    case MainPane::communities:
      key = "communities:" + std::to_string(int(nav_->view())) + ":" + nav_->slug().value_or("") + ":" +
            std::to_string(nav_->communitiesTab());
      break;
    case MainPane::groups: key = "groups"; break;
    case MainPane::friends:
      key = "friends:" + std::to_string(nav_->friendsTab()) + ":" + friendsViewKey(scope_.client);
      break;
  }
  key += plan_.narrow ? ":narrow" : ":wide";
  if (key == mainKey_) return;
  mainKey_ = key;
  retire(mainHost_);
  Gtk::Widget* pane = nullptr;
  TolvekClient& client = scope_.client;
  switch (plan_.pane) {
    case MainPane::chat:
      if (parts_.chat) pane = parts_.chat(*context_, *plan_.room, plan_.narrow);
      if (!pane) pane = roomPane(*plan_.room, client);
      break;
    case MainPane::voiceChannel:
      pane = Gtk::manage(new VoiceChannelView(*plan_.room, plan_.voiceParent.get(), *nav_, plan_.narrow, client));
      break;
    case MainPane::communities: pane = Gtk::manage(new CommunitiesView(*nav_, communities_.get(), plan_.narrow)); break;
    case MainPane::groups: pane = Gtk::manage(new GroupsView(*nav_)); break;
    case MainPane::friends: pane = Gtk::manage(new FriendsView(*nav_, client)); break;
  }
  mainHost_.pack_start(*pane, true, true);
  mainHost_.show_all();
}

void Shell::showSidebar() {
  const bool groupSide = nav_->section() == Nav::kGroups && plan_.group;
  const std::string key = groupSide ? "group:" + plan_.group->id : "side:" + std::to_string(nav_->section());
  if (key == sidebarKey_) return;
  sidebarKey_ = key;
  retire(sidebarHost_);
  Gtk::Widget* side = nullptr;
  if (groupSide) {
    side = Gtk::manage(new GroupSidebar(*plan_.group, *nav_, scope_.client,
                                        std::make_shared<HttpGroupsApi>(groupsApiFor(scope_.client)), scope_.call));
  } else if (parts_.sidebar) {
    side = parts_.sidebar(*context_);
  }
  if (side) sidebarHost_.pack_start(*side, true, true);
  sidebarHost_.show_all();
}

void Shell::arrange() {
  const double width = layout_->sidebarWidth();
  if (plan_.arrangement == ShellArrangement::wide) {
    // A drag moves the width many times a second: only the sizes follow it.
    sideColumn_.set_size_request(px(kRailWidth + width), -1);
    handle_->setLimits(width <= PanelLayout::kSidebarMin, width >= PanelLayout::kSidebarMax);
  } else {
    sideColumn_.set_size_request(-1, -1);
  }
  // The columns move only when the arrangement changed.
  if (plan_.arrangement == arranged_) return;
  arranged_ = plan_.arrangement;
  clear(content_);
  clear(sideRow_);
  switch (plan_.arrangement) {
    case ShellArrangement::stage: {
      Gtk::Widget* panel = parts_.call.panel ? parts_.call.panel(scope_.call, *nav_) : nullptr;
      if (!panel) {
        panel = Gtk::manage(new Gtk::Box);
        panel->get_style_context()->add_class("raised");
      }
      panel->set_name(kStageKey);
      content_.pack_start(*panel, true, true);
      break;
    }
    case ShellArrangement::wide:
      sideRow_.pack_start(*rail_, false, false);
      sideRow_.pack_start(sidebarHost_, true, true);
      content_.pack_start(sideColumn_, false, false);
      content_.pack_start(*handle_, false, false);
      content_.pack_start(mainHost_, true, true);
      break;
    case ShellArrangement::narrowMain:
      content_.pack_start(*rail_, false, false);
      content_.pack_start(mainHost_, true, true);
      break;
    case ShellArrangement::narrowSide:
      sideRow_.pack_start(*rail_, false, false);
      sideRow_.pack_start(sidebarHost_, true, true);
      content_.pack_start(sideColumn_, true, true);
      break;
  }
  content_.show_all();
}

void Shell::showBanner() {
  const auto& incoming = scope_.ringer.incoming();
  const std::string key = incoming ? *incoming : "";
  if (key == bannerKey_) return;
  bannerKey_ = key;
  if (banner_) {
    // The banner's own answer button may be what stopped the ringing.
    Gtk::Container::remove(*banner_);
    retire(banner_);
    banner_ = nullptr;
  }
  if (!incoming || !parts_.call.incomingBanner) return;
  banner_ = parts_.call.incomingBanner(*incoming, *nav_);
  if (!banner_) return;
  banner_->set_name("incoming-call-banner");
  banner_->set_halign(Gtk::ALIGN_CENTER);
  banner_->set_valign(Gtk::ALIGN_START);
  banner_->set_margin_start(px(12));
  banner_->set_margin_top(px(12));
  banner_->set_margin_end(px(12));
  add_overlay(*banner_);
  banner_->show_all();
}

void Shell::callChanged() {
  const CallController& call = scope_.call;
  if (auto text = errorToasts_.next(call.error(), call.errorCount())) showToast(*this, *text);
}

void Shell::syncWindowFullscreen() {
  if (auto on = fullscreen_.next(CallLayout::of(scope_.call).fullscreen())) CallStage::setWindowFullscreen(*on);
}

namespace {

// Keeps the adapter through which the sidebar reads the navigation state for as long as the
// sidebar lives (it is a base, so it is built before the sidebar and goes after it).
struct NavSidebarHolder {
  explicit NavSidebarHolder(Nav& nav) : adapter(nav) {}
  NavSidebar adapter;
};

class ShellSidebar : private NavSidebarHolder, public Sidebar {
 public:
  explicit ShellSidebar(ShellContext& context)
      : NavSidebarHolder(context.nav),
        Sidebar(context.client, adapter,
                {.groupsSide =
                     [&context] {
                       auto asker = std::make_shared<WeakWidget>();
                       auto ops = inviteOperations(context.communities, context.nav, asker);
                       auto* field = Gtk::manage(new InvitePasteField(ops.lookup, ops.join, ops.open));
                       asker->reset(GTK_WIDGET(field->gobj()));
                       return Gtk::manage(new ExploreSide(field));
                     },
                 .communitiesSide =
                     [&context] {
                       return Gtk::manage(new CommunitiesSide(context.nav, context.communities, context.filter));
                     },
                 .filter = &context.filter}) {}
};

}  // namespace

ShellParts defaultShellParts(Scope& scope) {
  ShellParts parts;
  parts.chat = [&scope](ShellContext& context, Room& room, bool narrow) -> Gtk::Widget* {
    auto held = context.client.room(room.id);
    if (!held) return nullptr;
    ChatViewContext chat{.nav = &context.nav, .layout = &context.layout, .compact = narrow};
    if (const CallScreens* calls = context.callScreens) {
      Nav* nav = &context.nav;
      if (auto button = calls->targetButton)
        chat.callButton = [button, nav](const Room& r) { return button(r, *nav); };
      if (auto panel = calls->roomPanel) {
        CallController* call = &context.call;
        chat.callPanel = [panel, call, nav](std::function<void(const std::string&)> onProfile) {
          return panel(*call, *nav, std::move(onProfile));
        };
      }
    }
    return Gtk::manage(new ChatView(scope, std::move(held), std::move(chat)));
  };
  parts.sidebar = [](ShellContext& context) -> Gtk::Widget* { return Gtk::manage(new ShellSidebar(context)); };
  parts.footer = [](ShellContext& context) -> Gtk::Widget* {
    // The footer's settings button opens the settings window from the footer itself.
    auto anchor = std::make_shared<Gtk::Widget*>(nullptr);
    auto* footer = Gtk::manage(new SidebarFooter(context.client, context.call, {.onAccount = [anchor] {
      if (*anchor) spawn("settings", showSettingsDialog(**anchor));
    }}));
    *anchor = footer;
    // Audio that plays in another room than the open one shows above the user panel.
    Nav& nav = context.nav;
    TolvekClient& client = context.client;
    auto* mini = Gtk::manage(new AudioMiniPlayer(
        [&nav](const PlaybackItem& item) {
          if (item.eventId) SearchJump::request(item.roomId, *item.eventId);
          nav.openRoom(item.roomId);
        },
        [&client](const std::string& roomId) {
          auto room = client.room(roomId);
          return room ? room->displayName(client.myUserId()) : std::string();
        }));
    mini->followOpenRoom(nav, [&nav] { return nav.room(); });
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    column->pack_start(*mini, false, false);
    column->pack_start(*footer, false, false);
    return static_cast<Gtk::Widget*>(column);
  };
  parts.addGroup = [](Gtk::Widget& from, Nav& nav) { spawn("group dialog", showGroupDialog(from, nav)); };
  return parts;
}

Gtk::Widget* makeShell(Scope& scope) { return makeShellWith(scope, defaultShellParts(scope)); }

Gtk::Widget* makeShellWith(Scope& scope, ShellParts parts) { return Gtk::manage(new Shell(scope, std::move(parts))); }

}  // namespace tolvek
