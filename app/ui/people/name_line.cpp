/*
 * Lays out a user's name with the marks that follow it. UserName looks up the name, badges and
 * handle itself, once, in its constructor, using the client or else People; Nickname is handed its
 * name and badges and can be changed later through set. Both place BotTag and BadgeIcon widgets
 * after a label that ellipsizes, and BadgeIcon paints itself from the colour and glyph that lookOf
 * gives.
 */
#include "ui/people/name_line.h"

#include <cmath>

#include "core/client/tolvek_client.h"
#include "core/model/people.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

// The badges' colours and glyphs (of the icon font).
struct BadgeLook {
  // Packed as alpha, red, green, blue: 0xFF3BA55C is opaque, with red 0x3B, green 0xA5 and blue
  // 0x5C.
  uint32_t colour;
  char32_t glyph;
};

// Both moderator badges use the same glyph, so colour alone tells them apart.
BadgeLook lookOf(Badge badge) {
  switch (badge) {
    case Badge::verified: return {0xFF3BA55C, 0xF112};
    case Badge::groupAdmin: return {0xFFF0B232, 0xF160};
    case Badge::communityModerator: return {0xFF5865F2, 0xF128};
    case Badge::globalModerator: return {palette::kAccent, 0xF128};
    case Badge::developer: return {0xFF1F8B9B, 0xF15A};
    case Badge::beta: return {0xFFE67E22, 0xF15C};
  }
  return {palette::kMuted, 0xF112};
}

void styleLabel(Gtk::Label& label, double size, uint32_t colour, bool bold) {
  setTextStyle(label, size, colour, bold, !bold);
}

}  // namespace

// ---- BotTag ----

BotTag::BotTag() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {
  get_style_context()->add_class("bot-tag");
  styleLabel(label_, 10, 0xFFFFFFFF, true);
  label_.set_margin_start(px(4));
  label_.set_margin_end(px(4));
  pack_start(label_, Gtk::PACK_SHRINK);
  set_size_request(-1, px(16));
  set_margin_start(px(4));
  set_valign(Gtk::ALIGN_CENTER);
  set_app_paintable(true);
}

bool BotTag::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The background goes first because the base class then draws the label; in the other order the
  // fill would cover the text.
  setSourceArgb(cr, palette::kAccent);
  roundedRect(cr, 0, 0, get_allocated_width(), get_allocated_height(), pxf(3));
  cr->fill();
  return Gtk::Box::on_draw(cr);
}

// ---- BadgeIcon ----

BadgeIcon::BadgeIcon(Badge badge, double size, bool tooltip) : badge_(badge), size_(size) {
  get_style_context()->add_class("badge-icon");
  set_valign(Gtk::ALIGN_CENTER);
  const std::string label = badgeLabel(L10n::current(), badge);
  if (tooltip) set_tooltip_text(label);
  // The label is given to assistive technology even when the tooltip is turned off.
  if (auto accessible = get_accessible()) accessible->set_name(label);
}

void BadgeIcon::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = px(size_); }
void BadgeIcon::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = px(size_); }

bool BadgeIcon::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The smaller side keeps the disc round and inside the allocation. It is drawn from the top left
  // corner, so spare width stays on the right.
  const double side = std::min(get_allocated_width(), get_allocated_height());
  const BadgeLook look = lookOf(badge_);
  setSourceArgb(cr, look.colour);
  cr->arc(side / 2, side / 2, side / 2, 0, 2 * M_PI);
  cr->fill();
  auto layout = create_pango_layout(iconText(look.glyph));
  Pango::FontDescription font(kIconFamily);
  // Pango takes absolute sizes in units of 1/PANGO_SCALE pixel. A side of 14 gives a glyph size of
  // 14 * 0.7 = 9.8 pixels.
  font.set_absolute_size(side * 0.7 * PANGO_SCALE);
  layout->set_font_description(font);
  int w = 0, h = 0;
  layout->get_pixel_size(w, h);
  setSourceArgb(cr, 0xFFFFFFFF);
  // Centres the measured glyph: with side 14 and a layout 10 wide, it starts at x = 2.
  cr->move_to((side - w) / 2.0, (side - h) / 2.0);
  layout->show_in_cairo_context(cr);
  return true;
}

// ---- Nickname ----

Nickname::Nickname(const std::string& name, NicknameOptions options) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {
  get_style_context()->add_class("nickname");
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  label_.set_xalign(0);
  label_.set_single_line_mode(true);
  marks_.set_spacing(px(3));
  marks_.set_margin_start(px(4));
  pack_start(label_, Gtk::PACK_SHRINK);
  pack_start(marks_, Gtk::PACK_SHRINK);
  // Without a width of its own the name would never give way to its neighbours.
  label_.set_width_chars(1);
  set(name, std::move(options));
}

// Can be called repeatedly: the text and style are overwritten and the marks are rebuilt from
// nothing.
void Nickname::set(const std::string& name, NicknameOptions options) {
  label_.set_text(name);
  const double size = options.style == NicknameStyle::title ? 15 : 14;
  styleLabel(label_, size, options.bright ? palette::kText : palette::kMuted, options.bold);
  // The marks are managed: leaving the box destroys them.
  for (Gtk::Widget* child : marks_.get_children()) marks_.remove(*child);
  if (options.badges.bot) marks_.pack_start(*Gtk::manage(new BotTag), Gtk::PACK_SHRINK);
  int shown = 0;
  for (Badge badge : options.badges.badges) {
    // With max 2 and three badges, the counter reads 0 and 1 for the first two and 2 for the
    // third, which ends the loop. The bot tag does not count towards max.
    if (shown++ >= options.badges.max) break;
    marks_.pack_start(*Gtk::manage(new BadgeIcon(badge, 14)), Gtk::PACK_SHRINK);
  }
  marks_.show_all();
  // Hiding the empty box also drops its start margin. This must follow show_all, which makes
  // marks_ itself visible again.
  marks_.set_visible(!marks_.get_children().empty());
}

// Counts the icons really displayed, after the cap of max, and leaves out the bot tag.
int Nickname::badgeCount() const {
  int n = 0;
  for (const Gtk::Widget* child : marks_.get_children())
    if (dynamic_cast<const BadgeIcon*>(child)) ++n;
  return n;
}

// ---- UserName ----

UserName::UserName(TolvekClient* client, UserNameOptions options) : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  get_style_context()->add_class("user-name");
  // Stays null without a client or a room id, and the lookups below are then made without a room.
  std::shared_ptr<Room> room = client && options.roomId ? client->room(*options.roomId) : nullptr;
  const Member* member = client ? client->memberOf(options.userId, room.get()) : nullptr;
  const bool mine = client && options.userId == client->myUserId();
  name_ = mine ? client->myName() : client ? client->nameOf(options.userId, room.get()) : People::instance().nameOf(options.userId);
  auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
  name_label_.set_text(name_);
  name_label_.set_ellipsize(Pango::ELLIPSIZE_END);
  name_label_.set_xalign(0);
  name_label_.set_width_chars(1);
  styleLabel(name_label_, options.fontSize, options.colour.value_or(palette::kText), options.bold);
  line->pack_start(name_label_, Gtk::PACK_SHRINK);
  if (!options.namesOnly) {
    if (member && member->isBot) line->pack_start(*Gtk::manage(new BotTag), Gtk::PACK_SHRINK);
    // Badges given in the options replace the member's own, even when that list is empty. Unlike
    // Nickname, there is no cap here.
    std::vector<Badge> badges = options.badges ? *options.badges : member ? manualBadges(member->badges)
                                                                         : std::vector<Badge>{};
    for (Badge badge : badges) {
      auto* icon = Gtk::manage(new BadgeIcon(badge, 14));
      icon->set_margin_start(px(4));
      line->pack_start(*icon, Gtk::PACK_SHRINK);
    }
  }
  pack_start(*line, Gtk::PACK_SHRINK);
  if (options.showHandle) {
    // Follows the same order as the name: the user's own handle, then the client's lookup, then
    // People.
    const std::string handle = mine ? client->myHandle() : client ? client->handleOf(options.userId, room.get())
                                                                  : People::instance().usernameOf(options.userId).value_or("");
    auto* second = Gtk::manage(new Gtk::Label("@" + handle));
    second->set_xalign(0);
    second->set_ellipsize(Pango::ELLIPSIZE_END);
    setTextStyle(*second, 12, palette::kMuted);
    pack_start(*second, Gtk::PACK_SHRINK);
  }
  show_all();
}

}  // namespace tolvek
