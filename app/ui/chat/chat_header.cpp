/*
 * Draws the bar above a conversation and rebuilds its child widgets when what they show changes.
 * update() asks headerPlan which title and buttons the room gets, folds the visible state into a
 * text key, and stops there if the key equals the last one; otherwise clear() drops the old
 * children, and titleBlock() and the button loop make new ones. The title and the buttons keep
 * copies of the callbacks they were built with, while the menu hooks are read from props_ when the
 * menu opens.
 */
#include "ui/chat/chat_header.h"

#include <glibmm/markup.h>
#include <gtkmm/drawingarea.h>

#include <cstdio>

#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"
#include "ui/components/avatar.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon.h"
#include "ui/components/icon_button.h"
#include "ui/components/menu.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/scope.h"
#include "ui/components/ui_scale.h"
#include "ui/components/route_scopes.h"
#include "ui/people/name_line.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {
const AppLocalizations& texts() { return lookupAppLocalizations(l10nIsPt() ? "pt" : "en"); }

// size is in points and Pango markup counts in 1024ths of a point, so 11 becomes 11264. The text
// is escaped, so a name holding < or & is shown literally.
Gtk::Label* line(const std::string& text, double size, bool bold, uint32_t colour) {
  auto* label = Gtk::manage(new Gtk::Label);
  label->set_xalign(0);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  label->set_single_line_mode(true);
  // Room for "#", six digits and the terminator; masking off the alpha byte below keeps the number
  // to six digits.
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%06X", colour & 0xFFFFFFu);
  label->set_markup("<span size=\"" + std::to_string(int(size * 1024)) + "\"" + (bold ? " weight=\"bold\"" : "") +
                    " foreground=\"" + hex + "\">" + Glib::Markup::escape_text(text) + "</span>");
  return label;
}
}  // namespace

Gtk::Widget* chatHairline(bool vertical) {
  auto* line = Gtk::manage(new Gtk::DrawingArea);
  // -1 makes no request for that dimension, so the line can stretch along its free side while it
  // asks for 1 px across.
  if (vertical)
    line->set_size_request(1, -1);
  else
    line->set_size_request(-1, 1);
  line->signal_draw().connect([](const Cairo::RefPtr<Cairo::Context>& cr) {
    setSourceArgb(cr, palette::kHairline);
    cr->paint();
    return true;
  });
  return line;
}

ChatHeader::ChatHeader(Scope& scope, Nav* nav) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), scope_(scope), nav_(nav) {
  set_name("chat-header");
  set_app_paintable(true);
  set_size_request(-1, px(52));
  set_spacing(px(6));
  set_margin_start(0);
  property_margin() = 0;
}

bool ChatHeader::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  setSourceArgb(cr, palette::kPanel);
  cr->paint();
  return Gtk::Box::on_draw(cr);
}

// buttons_ and back_ point at the children just retired, so they are reset together with them;
// button() answers nullptr until the rebuild fills the map again.
void ChatHeader::clear() {
  retireChildren(*this);
  buttons_.clear();
  back_ = nullptr;
}

IconBtn* ChatHeader::button(HeaderButton which) const {
  auto it = buttons_.find(which);
  return it == buttons_.end() ? nullptr : it->second;
}

// Sets title_ and second_ on the way, which title() and secondLine() report. The partner kind
// returns early with a tile of its own; the other two leave the switch for the shared second line
// below it. props_ must already hold the new props, since the profile callback is copied from
// there.
Gtk::Widget* ChatHeader::titleBlock(const Room& room, HeaderTitle kind) {
  TolvekClient& client = scope_.client;
  const std::string me = client.myUserId();
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  column->set_valign(Gtk::ALIGN_CENTER);
  switch (kind) {
    case HeaderTitle::partner: {
      // Requires other(me) to find a member; headerPlan picks this kind from the same room and
      // user.
      const Member* partner = room.other(me);
      title_ = partner->name();
      second_ = "@" + partner->handle();
      auto* name = Gtk::manage(new UserName(&client, {.userId = partner->userId, .roomId = room.id, .bold = true, .fontSize = 14}));
      column->pack_start(*name, Gtk::PACK_SHRINK);
      column->pack_start(*line(second_, 11, false, palette::kMuted), Gtk::PACK_SHRINK);
      auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(8)));
      row->pack_start(*Gtk::manage(new UserAvatar({.userId = partner->userId, .size = 28, .roomId = room.id})), Gtk::PACK_SHRINK);
      row->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
      row->set_margin_start(px(6));
      row->set_margin_end(px(6));
      row->set_margin_top(px(4));
      row->set_margin_bottom(px(4));
      auto onProfile = props_.onProfile;
      const std::string partnerId = partner->userId;
      HoverTileOptions tap;
      // Without an onProfile callback the tile is still built but gets no tap action.
      if (onProfile) tap.onTap = [onProfile, partnerId] { onProfile(partnerId); };
      auto* tile = Gtk::manage(new HoverTile(row, std::move(tap)));
      tile->set_name("header-partner");
      tile->set_valign(Gtk::ALIGN_CENTER);
      tile->set_halign(Gtk::ALIGN_START);
      return tile;
    }
    case HeaderTitle::groupChannel: {
      title_ = TolvekClient::channelName(room);
      std::shared_ptr<Room> parent = room.parent ? client.room(*room.parent) : nullptr;
      // A channel whose group the client does not hold has no second line.
      second_ = room.isChannel() && !parent ? std::string() : groupLine(texts(), groupOf(room, parent.get()));
      auto* titleRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(6)));
      titleRow->pack_start(*Gtk::manage(new Icon(icon::kChannel, 18, palette::kMuted)), Gtk::PACK_SHRINK);
      titleRow->pack_start(*line(title_, 16, true, palette::kText), Gtk::PACK_EXPAND_WIDGET);
      column->pack_start(*titleRow, Gtk::PACK_SHRINK);
      break;
    }
    case HeaderTitle::plain: {
      title_ = room.displayName(me);
      second_ = !room.isDirect ? groupLine(texts(), room) : std::string();
      column->pack_start(*line(title_, 14, true, palette::kText), Gtk::PACK_SHRINK);
      break;
    }
  }
  if (kind != HeaderTitle::partner) column->pack_start(*line(second_, 11, false, palette::kMuted), Gtk::PACK_SHRINK);
  return column;
}

void ChatHeader::update(const Room& room, ChatHeaderProps props) {
  const std::string me = scope_.client.myUserId();
  const HeaderPlan plan = headerPlan(room, me, props.compact);
  // Rebuilt only when what it shows changed: a menu or tooltip open on a button stays anchored.
  std::shared_ptr<Room> parent = room.parent ? scope_.client.room(*room.parent) : nullptr;
  // Whatever alters the built widgets has to be part of this key, or the header would go on
  // showing the old state. The flags follow as single characters before the language: a held
  // parent, compact, side closed, search and Portuguese add "pc-fpt". The call button's own state
  // is not included; invalidate() empties the key for that.
  std::string key = room.id + "\n" + room.displayName(me) + "\n" + TolvekClient::channelName(room) + "\n" +
                    groupLine(texts(), groupOf(room, parent.get())) + "\n" + (parent ? "p" : "-") +
                    (props.compact ? "c" : "-") + (props.sideOpen ? "s" : "-") + (props.onSearch ? "f" : "-") +
                    (l10nIsPt() ? "pt" : "en");
  if (const Member* partner = room.other(me)) key += "\n" + partner->userId + partner->name();
  for (auto b : plan.buttons) key += char('0' + int(b));
  // Stored before the key test, so an update that rebuilds nothing still gives openMenu() the
  // newest menu hooks and room id. Buttons already built keep the callbacks copied into them.
  props_ = std::move(props);
  roomId_ = room.id;
  if (key == key_) return;
  key_ = key;
  clear();
  auto* bar = this;
  auto* start = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(6)));
  start->set_margin_start(px(8));
  if (plan.back) {
    auto onBack = props_.onBack;
    auto* back = Gtk::manage(new IconBtn(icon::kBack, [onBack] { if (onBack) onBack(); }, {.size = 34}));
    back->set_name("header-back");
    back->set_valign(Gtk::ALIGN_CENTER);
    start->pack_start(*back, Gtk::PACK_SHRINK);
    back_ = back;
  }
  start->pack_start(*titleBlock(room, plan.title), Gtk::PACK_EXPAND_WIDGET);
  bar->pack_start(*start, Gtk::PACK_EXPAND_WIDGET);

  auto* buttons = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(6)));
  buttons->set_margin_end(px(8));
  buttons->set_valign(Gtk::ALIGN_CENTER);
  auto add = [&](HeaderButton role, char32_t glyph, std::function<void()> action, IconBtnOptions options, const char* name) {
    options.size = 34;
    auto* b = Gtk::manage(new IconBtn(glyph, std::move(action), options));
    b->set_name(name);
    buttons->pack_start(*b, Gtk::PACK_SHRINK);
    buttons_[role] = b;
  };
  for (const HeaderButton role : plan.buttons) {
    switch (role) {
      case HeaderButton::call:
        // The widget comes from the view's callback and is packed as it is, without an entry in
        // buttons_; a missing callback or a null result leaves the slot empty.
        if (props_.callButton)
          if (auto* call = props_.callButton(room)) buttons->pack_start(*call, Gtk::PACK_SHRINK);
        break;
      case HeaderButton::pinned:
        add(role, icon::kPin, props_.onPins, {.tooltip = tr("Mensagens fixadas", "Pinned messages")}, "header-pins");
        break;
      case HeaderButton::members:
        add(role, icon::kPeople, props_.onToggleSide, {.tooltip = tr("Participantes", "Members"), .active = props_.sideOpen},
            "header-members");
        break;
      case HeaderButton::profile:
        add(role, icon::kAccount, props_.onToggleSide,
            {.tooltip = props_.sideOpen ? tr("Ocultar perfil", "Hide profile") : tr("Mostrar perfil", "Show profile"),
             .active = props_.sideOpen},
            "header-profile");
        break;
      case HeaderButton::search:
        if (props_.onSearch) {
          auto onSearch = props_.onSearch;
          // Looks the button up at click time, so the search opens from the widget now standing in
          // the header.
          add(role, icon::kSearch, [this, onSearch] { onSearch(*button(HeaderButton::search)); },
              {.tooltip = tr("Buscar (Ctrl+K)", "Search (Ctrl+K)")}, "header-search");
        }
        break;
      case HeaderButton::more:
        add(role, icon::kMore, [this] { openMenu(); }, {.tooltip = tr("Mais", "More")}, "header-more");
        break;
    }
  }
  bar->pack_end(*buttons, Gtk::PACK_SHRINK);
  show_all();
}

// Does nothing when the plan gave no "More" button. The builder looks the room up by id when it
// runs, so the menu reflects the room as it then is, and it yields no entries once the client no
// longer holds the room.
void ChatHeader::openMenu() {
  IconBtn* more = button(HeaderButton::more);
  if (!more) return;
  const std::string roomId = roomId_;
  Scope& scope = scope_;
  Nav* nav = nav_;
  auto hooks = props_.menu;
  AppMenuOptions options;
  options.builder = [more, &scope, nav, roomId, hooks]() -> std::optional<MenuEntries> {
    auto room = scope.client.room(roomId);
    if (!room) return MenuEntries{};
    return chatMenuEntries(*more, scope, nav, *room, hooks);
  };
  options.align = PopoverAlign::end;
  showAppMenu(*more, std::move(options));
}

}  // namespace tolvek
