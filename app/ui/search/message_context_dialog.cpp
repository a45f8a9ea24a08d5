/*
 * Shows the messages around one event of a room in a modal dialog, with that event highlighted.
 * The constructor puts up the title and a spinner and starts load(), which fetches the lines
 * through the client and then swaps the spinner for the list or an error text. Closing the dialog
 * during the request is allowed for: load() holds a weak pointer to life_ and stops once that has
 * expired. showMessageContextDialog() opens the dialog and finishes when it is closed.
 */
#include "ui/search/message_context_dialog.h"

#include <glibmm/markup.h>
#include <gtkmm/scrolledwindow.h>

#include <cstdio>

#include "core/api/api.h"
#include "core/api/error_text.h"
#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"
#include "search/search_controller.h"
#include "shell/room_preview.h"
#include "ui/components/avatar.h"
#include "ui/components/dialog.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/route_scopes.h"
#include "ui/components/small_elements.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

using namespace palette;

// The highlight of a flashed or jumped-to message: the accent's tint with a bar at its left.
constexpr uint32_t kHighlightTint = 0x1F8352F4;

// Drops the alpha byte, as in 0x1F8352F4 to "#8352F4". The buffer fits exactly: the hash sign, six
// digits and the closing zero.
std::string hex(uint32_t argb) {
  char out[8];
  std::snprintf(out, sizeof out, "#%06X", argb & 0xFFFFFFu);
  return out;
}

// Pango takes sizes in 1024ths of a point, and a pixel is 0.75 point at 96 dpi: size 14 at scale 1
// gives 14 x 0.75 x 1024 = 10752. The text is escaped, but extra goes into the tag as it is, so it
// has to be valid attributes with a leading space.
std::string span(const std::string& text, uint32_t colour, double size, const std::string& extra = {}) {
  const int points1024 = int(size * 0.75 * 1024 * UiScale::current().factor());
  return "<span foreground=\"" + hex(colour) + "\" size=\"" + std::to_string(points1024) + "\"" + extra + ">" +
         Glib::Markup::escape_text(text) + "</span>";
}

const AppLocalizations& texts() { return lookupAppLocalizations(l10nIsPt() ? "pt" : "en"); }

// Fetches and reads the context; a malformed answer fails like a failed request.
Task<std::vector<ContextLine>> fetchContext(TolvekClient& client, std::string roomId, std::string eventId) {
  // The ids are taken by value, so the waiting request has its own copies.
  JsonObject answer = co_await client.api().roomContext(std::move(roomId), std::move(eventId), 20);
  co_return contextLinesFrom(answer);
}

// Builds the avatar, name, time and text of one message. The target's row comes back wrapped in an
// event box that paints the highlight; other rows come back bare.
Gtk::Widget* lineWidget(TolvekClient& client, const Room& room, const ContextLine& line) {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
  row->set_border_width(8);
  auto* avatar = Gtk::manage(new UserAvatar({.userId = line.sender, .size = 28, .roomId = room.id}));
  avatar->set_valign(Gtk::ALIGN_START);
  row->pack_start(*avatar, Gtk::PACK_SHRINK);
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  auto* head = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  auto* name = Gtk::manage(new Gtk::Label);
  // A line without a sender gets an empty name and no lookup.
  name->set_markup(span(line.sender.empty() ? std::string() : client.nameOf(line.sender, &room), kText, 13,
                        " weight=\"semibold\""));
  name->set_ellipsize(Pango::ELLIPSIZE_END);
  head->pack_start(*name, Gtk::PACK_SHRINK);
  auto* time = Gtk::manage(new Gtk::Label);
  time->set_markup(span(timeLabel(texts(), line.originServerTs), kMuted, 11));
  head->pack_start(*time, Gtk::PACK_SHRINK);
  column->pack_start(*head, Gtk::PACK_SHRINK);
  auto* body = Gtk::manage(new Gtk::Label);
  body->set_markup(span(line.body, kText, 14));
  body->set_name("context-body");
  body->set_selectable(true);
  // Has to follow set_selectable(), which turns focus on. A focused selectable label can select
  // its whole text, while selecting with the mouse works without focus.
  body->set_can_focus(false);
  body->set_xalign(0);
  body->set_line_wrap(true);
  body->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  // Keeps the label's natural width tiny, so a long message does not widen the dialog. The real
  // width comes from the expanding column, and the text wraps to it, inside a long word if need
  // be.
  body->set_max_width_chars(1);
  column->pack_start(*body, Gtk::PACK_SHRINK);
  row->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
  if (!line.target) return row;
  auto* marked = Gtk::manage(new Gtk::EventBox);
  marked->set_name("context-target");
  marked->set_app_paintable(true);
  // Connected to run before the default drawing, and returns false so that the row is then drawn
  // on top of the tint and the bar.
  marked->signal_draw().connect(
      [marked](const Cairo::RefPtr<Cairo::Context>& cr) {
        const double w = marked->get_allocated_width(), h = marked->get_allocated_height();
        roundedRect(cr, 0, 0, w, h, pxf(6));
        setSourceArgb(cr, kHighlightTint);
        cr->fill();
        cr->rectangle(0, 0, pxf(2), h);
        setSourceArgb(cr, kAccent);
        cr->fill();
        return false;
      },
      false);
  marked->add(*row);
  return marked;
}

}  // namespace

// The room must not be null, since the title reads its name here. The client is kept by reference
// and has to outlive the dialog.
MessageContextDialog::MessageContextDialog(TolvekClient& client, std::shared_ptr<Room> room, std::string eventId)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), client_(client), room_(std::move(room)), eventId_(std::move(eventId)) {
  set_name("message-context");
  set_size_request(px(640), -1);
  title_.set_markup(span(tr("Trecho de ", "Excerpt from ") + room_->displayName(client_.myUserId()), kText, 14,
                         " weight=\"bold\""));
  title_.set_xalign(0);
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  title_.set_single_line_mode(true);
  title_.set_margin_start(16);
  title_.set_margin_top(16);
  title_.set_margin_end(48);  // the close button's corner stays free
  pack_start(title_, Gtk::PACK_SHRINK);
  body_.set_name("context-lines");
  pack_start(body_, Gtk::PACK_EXPAND_WIDGET);
  auto* spinner = Gtk::manage(new Spinner(18));
  spinner->set_halign(Gtk::ALIGN_CENTER);
  spinner->set_margin_top(24);
  spinner->set_margin_bottom(24);
  body_.pack_start(*spinner, Gtk::PACK_SHRINK);
  show_all();
  // Started last, so that the spinner is in place before load() can replace it.
  spawn("message context", load());
}

// Destroying life_ is what tells a waiting load() to stop.
MessageContextDialog::~MessageContextDialog() = default;

Task<void> MessageContextDialog::load() {
  std::weak_ptr<const int> alive = life_;
  // attempt() hands a failure back as a value, so both outcomes continue below. No member is
  // touched until the check that the dialog still exists.
  Attempt<std::vector<ContextLine>> got = co_await attempt(fetchContext(client_, room_->id, eventId_));
  if (alive.expired()) co_return;
  loading_ = false;
  retireChildren(body_);
  if (got.value) {
    lines_ = std::move(*got.value);
    showLines();
  } else {
    showError(searchFailureText(got.failure));
  }
}

void MessageContextDialog::showLines() {
  auto* scroller = Gtk::manage(new Gtk::ScrolledWindow);
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->set_propagate_natural_height(true);
  // The list grows with its content up to 500 logical pixels and scrolls beyond that.
  scroller->set_max_content_height(px(560 - 60));
  auto* list = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  list->set_border_width(8);
  for (const ContextLine& line : lines_) list->pack_start(*lineWidget(client_, *room_, line), Gtk::PACK_SHRINK);
  scroller->add(*list);
  body_.pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
  body_.show_all();
}

void MessageContextDialog::showError(const std::string& text) {
  error_ = text;
  auto* label = Gtk::manage(new Gtk::Label);
  label->set_name("context-error");
  // span() escapes the text, so characters such as & or < in an error show as they are.
  label->set_markup(span(text, kDanger, 12));
  label->set_line_wrap(true);
  label->set_xalign(0);
  label->set_margin_start(24);
  label->set_margin_end(24);
  label->set_margin_top(24);
  label->set_margin_bottom(24);
  body_.pack_start(*label, Gtk::PACK_SHRINK);
  body_.show_all();
}

// Returns at once, with nothing opened, when there is no room. Otherwise the task waits on a
// completion shared with the closing callback, which sets it whatever result the dialog closes
// with.
Task<void> showMessageContextDialog(Gtk::Widget& opener, TolvekClient& client, std::shared_ptr<Room> room,
                                    std::string eventId) {
  if (!room) co_return;
  auto done = std::make_shared<Completion<void>>();
  auto* dialog = Gtk::manage(new MessageContextDialog(client, std::move(room), std::move(eventId)));
  auto* frame = Gtk::manage(new DialogFrame(Gtk::manage(new DialogCloseCorner(dialog)), {.colour = kRaised}));
  openModal(opener, frame, {.name = "message-context-dialog"}, [done](bool) { done->setValue(); });
  co_await *done;
}

}  // namespace tolvek
