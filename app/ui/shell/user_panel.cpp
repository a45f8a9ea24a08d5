/*
 * Keeps the signed-in user's strip in step with two sources: the client drives name, avatar and
 * connection line through refresh(), and the call controller drives the two toggle buttons through
 * refreshCall(). Clicks go the other way, asking the controller or the client for a change and
 * leaving the widgets alone until a listener reports back. The footer class adds no state of its
 * own; it hosts the panel and paints the split background and the card behind it.
 */
#include "ui/shell/user_panel.h"

#include <algorithm>

#include "call/call_controller.h"
#include "core/client/tolvek_client.h"
#include "l10n/l10n_choice.h"
#include "ui/components/avatar.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon_button.h"
#include "ui/components/menu.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/row_layouts.h"
#include "ui/components/ui_scale.h"
#include "ui/people/name_line.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

constexpr char32_t kMicOn = icon::kMic, kMicOff = icon::kMicOff, kDeafen = icon::kHeadset,
                   kUndeafen = icon::kHeadsetOff, kAccount = icon::kSettings;

// One row of the presence menu, in both languages. The detail texts come as a pair:
// showPresenceMenu() tests detailPt alone before it reads detailEn, so set both or leave both
// null.
struct PresenceChoice {
  Presence presence;
  const char* pt;
  const char* en;
  const char* detailPt;
  const char* detailEn;
};

// The array order is the order in the menu.
constexpr PresenceChoice kChoices[] = {
    {Presence::online, "Online", "Online", nullptr, nullptr},
    {Presence::away, "Ausente", "Away", nullptr, nullptr},
    {Presence::dnd, "Silencioso", "Do not disturb", "Chamadas não tocam", "Calls won't ring"},
    {Presence::invisible, "Offline", "Invisible", nullptr, nullptr},
};

}  // namespace

// The client and the controller are held by reference and captured through this in the callbacks,
// so both must outlive the panel. The widgets are built first and the listeners added after them,
// because the refresh methods dereference avatar_, nameBox_, mic_ and deafen_ without a check.
UserPanel::UserPanel(TolvekClient& client, CallController& call, UserPanelOptions options)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), client_(client), call_(call), options_(std::move(options)) {
  set_name("user-panel");
  get_style_context()->add_class("user-panel");
  set_size_request(-1, px(50));
  set_spacing(px(4));
  set_margin_start(px(6));
  set_margin_end(px(6));

  auto* inside = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
  inside->set_spacing(px(8));
  inside->set_margin_start(px(4));
  avatar_ = Gtk::manage(new UserAvatar({.userId = client_.myUserId(), .size = 34, .showPresence = true}));
  inside->pack_start(*avatar_, Gtk::PACK_SHRINK);
  nameBox_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  nameBox_->set_valign(Gtk::ALIGN_CENTER);
  status_.set_xalign(0);
  status_.set_ellipsize(Pango::ELLIPSIZE_END);
  // Together with the ellipsis this lets the label shrink to about one character, so a long handle
  // is cut short and doesn't widen the side column.
  status_.set_width_chars(1);
  status_.set_single_line_mode(true);
  status_.set_name("user-panel-status");
  // Packed from the end, so the status stays below the name although refresh() adds a new name
  // widget later, after the status is already in the box.
  nameBox_->pack_end(status_, Gtk::PACK_SHRINK);
  inside->pack_start(*nameBox_, Gtk::PACK_EXPAND_WIDGET);
  tile_ = Gtk::manage(new HoverTile(inside, {.onTap = [this] { showPresenceMenu(); }}));
  tile_->set_name("user-panel-tile");
  pack_start(*tile_, Gtk::PACK_EXPAND_WIDGET);

  mic_ = Gtk::manage(new IconBtn(kMicOn, [this] { call_.toggleMute(); }, {.size = 30}));
  mic_->set_name("user-panel-mic");
  deafen_ = Gtk::manage(new IconBtn(kDeafen, [this] { call_.toggleDeafen(); }, {.size = 30}));
  deafen_->set_name("user-panel-deafen");
  // Without an onAccount callback the button is disabled, which is settled here once. The test
  // inside the lambda remains because calling an empty std::function throws.
  account_ = Gtk::manage(new IconBtn(kAccount, [this] { if (options_.onAccount) options_.onAccount(); },
                                     {.tooltip = tr("Minha conta", "My account"), .size = 30,
                                      .enabled = bool(options_.onAccount)}));
  account_->set_name("user-panel-account");
  auto* actions = Gtk::manage(new ActionRow({mic_, deafen_, account_}));
  actions->set_valign(Gtk::ALIGN_CENTER);
  pack_start(*actions, Gtk::PACK_SHRINK);

  subs_ += client_.listen([this] { refresh(); });
  // The pair holds the two values refreshCall() reads; a further call state shown there has to be
  // added here too.
  subs_ += watch(call_, [this] { return std::pair(call_.muted(), call_.deafened()); }, [this] { refreshCall(); });
  // The listeners report later changes, so the first values are filled in by hand. The buttons
  // were built with the unmuted and undeafened glyphs, which is wrong if the panel is made during
  // a muted call.
  refresh();
  refreshCall();
  show_all();
}

void UserPanel::refresh() {
  avatar_->setUserOptions({.userId = client_.myUserId(), .size = 34, .showPresence = true});
  // name_ is null on the first run. Later the old widget leaves before its successor is packed, so
  // the box holds one name at a time.
  if (name_) nameBox_->remove(*name_);  // managed: destroyed on leaving
  name_ = Gtk::manage(new UserName(&client_, {.userId = client_.myUserId(), .namesOnly = true, .bold = true}));
  nameBox_->pack_start(*name_, Gtk::PACK_SHRINK);
  // Needed after the first run: the constructor's show_all() doesn't reach widgets added later.
  name_->show_all();
  switch (client_.connection()) {
    case Connection::starting:
      status_.set_text(tr("sincronizando…", "syncing…"));
      // The style is set again in each case because the label is reused; otherwise the danger
      // colour from offline would stay after reconnecting.
      setTextStyle(status_, 12, palette::kMuted);
      break;
    case Connection::online:
      status_.set_text("@" + client_.myHandle());
      setTextStyle(status_, 12, palette::kMuted);
      break;
    case Connection::offline:
      status_.set_text(tr("sem conexão", "offline"));
      setTextStyle(status_, 12, palette::kDanger);
      break;
  }
}

void UserPanel::refreshCall() {
  const bool muted = call_.muted(), deafened = call_.deafened();
  mic_->setGlyph(muted ? kMicOff : kMicOn);
  // The glyph shows the present state and the tooltip the action a click performs: while muted,
  // the crossed microphone in the danger colour offers "Unmute".
  mic_->setTooltip(muted ? tr("Ativar microfone", "Unmute") : tr("Silenciar", "Mute"));
  mic_->setDanger(muted);
  deafen_->setGlyph(deafened ? kUndeafen : kDeafen);
  deafen_->setTooltip(deafened ? tr("Desensurdecer", "Undeafen") : tr("Ensurdecer", "Deafen"));
  deafen_->setDanger(deafened);
}

void UserPanel::showPresenceMenu() {
  AppMenuOptions menu;
  // Reads the presence whenever it is called, so the selected radio reflects the client at that
  // moment and not when the menu was opened.
  menu.builder = [this]() -> std::optional<MenuEntries> {
    MenuEntries entries;
    for (const auto& choice : kChoices) {
      MenuRadio radio;
      radio.label = tr(choice.pt, choice.en);
      if (choice.detailPt) radio.detail = tr(choice.detailPt, choice.detailEn);
      radio.selected = client_.presence() == choice.presence;
      radio.onSelect = [this, p = choice.presence] {
        // Picking the presence already in force sends no request.
        if (client_.presence() != p) spawn("presence", client_.setPresence(p));
      };
      entries.push_back(std::move(radio));
    }
    return entries;
  };
  menu.listenable = listenTo(client_);
  menu.side = PopoverSide::above;
  // The allocation is in scaled pixels and the menu width in unscaled ones, hence the division. A
  // tile 300 wide at factor 1.25 gives 240; at factor 2 it gives 150, which the minimum raises to
  // 200.
  menu.width = std::max(200.0, tile_->get_allocated_width() / UiScale::current().factor());
  showAppMenu(*tile_, std::move(menu));
}

// ---- SidebarFooter ----

SidebarFooter::SidebarFooter(TolvekClient& client, CallController& call, UserPanelOptions options)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  set_name("sidebar-footer");
  set_app_paintable(true);
  auto* card = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  card->set_name("sidebar-footer-card");
  // These margins must match the inset m in on_draw(), or the panel and the painted card drift
  // apart. There is no top margin because the card starts at y 0.
  card->set_margin_start(px(8));
  card->set_margin_end(px(8));
  card->set_margin_bottom(px(8));
  panel_ = Gtk::manage(new UserPanel(client, call, std::move(options)));
  card->pack_start(*panel_, Gtk::PACK_SHRINK);
  pack_start(*card, Gtk::PACK_SHRINK);
  show_all();
}

// Paints back to front: the two background bands, the card, then the children through the base
// class, which would be covered if it ran first. At factor 1 and width 312 the bands are 72 and
// 240 wide and the card spans 8 to 304. At a width below 72 the first band is clipped to the
// widget and the second gets width 0, not a negative one.
bool SidebarFooter::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  const double rail = pxf(72);
  setSourceArgb(cr, palette::kBase);
  cr->rectangle(0, 0, std::min(rail, w), h);
  cr->fill();
  setSourceArgb(cr, palette::kPanel);
  cr->rectangle(rail, 0, std::max(0.0, w - rail), h);
  cr->fill();
  // The card: radius 6, 8 from the left, right and bottom, in the raised colour.
  const double m = pxf(8);
  setSourceArgb(cr, 0xFF232428);
  roundedRect(cr, m, 0, w - 2 * m, h - m, pxf(6));
  cr->fill();
  return Gtk::Box::on_draw(cr);
}

}  // namespace tolvek
