/*
 * Rebuilds the whole list of pins from the client's room on every change instead of patching rows.
 * refresh() reads the order, has entry() build a row per id and then starts the fetches those rows
 * queued; fetch() stores its outcome and calls refresh() again, so a row moves from spinner to
 * message or error text by being replaced. The room-change subscription enters the same loop.
 * Closures and coroutines that may outlive the panel hold a weak copy of alive_ and test it before
 * using members.
 */
#include "ui/chat/pinned_panel.h"

#include "ui/chat/chat_header.h"

#include <glib.h>

#include <utility>

#include "core/client/tolvek_client.h"
#include "core/model/labels.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"
#include "shell/room_preview.h"
#include "ui/components/avatar.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon_button.h"
#include "ui/components/message_body.h"
#include "ui/components/panel_header.h"
#include "ui/components/popover.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/scope.h"
#include "ui/components/small_elements.h"
#include "ui/components/ui_scale.h"
#include "ui/people/name_line.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {
// Looked up at each call, so a rebuild uses the language set at that moment.
const AppLocalizations& texts() { return lookupAppLocalizations(l10nIsPt() ? "pt" : "en"); }
constexpr double kWidth = 380, kMaxHeight = 480;

// Pango takes the size in 1024ths of a point, so 11 becomes 11264. The text is escaped because
// message or translated text containing & or < would break the markup. The label is managed: the
// container it is packed into owns it.
Gtk::Label* muted(const std::string& text, double size) {
  auto* label = Gtk::manage(new Gtk::Label);
  label->set_xalign(0);
  label->set_markup("<span size=\"" + std::to_string(int(size * 1024)) + "\" foreground=\"#9CA3AE\">" +
                    Glib::Markup::escape_text(text) + "</span>");
  return label;
}
}  // namespace

PinnedPanel::PinnedPanel(Scope& scope, std::string roomId, JumpTo onJump)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), scope_(scope), roomId_(std::move(roomId)), onJump_(std::move(onJump)) {
  set_name("pinned-panel");
  set_app_paintable(true);
  set_size_request(px(kWidth), -1);
  auto* header = Gtk::manage(new PanelHeader({.icon = icon::kPin, .title = tr("Mensagens fixadas", "Pinned messages")}));
  pack_start(*header, Gtk::PACK_SHRINK);
  pack_start(*chatHairline(false), Gtk::PACK_SHRINK);
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // Lets the scrolled window ask for its list's height, up to the maximum set next (480 - 53 = 427
  // before scaling); a longer list scrolls.
  scroll_.set_propagate_natural_height(true);
  scroll_.set_max_content_height(px(kMaxHeight - 53));
  pack_start(scroll_, Gtk::PACK_EXPAND_WIDGET);
  // Pins and unpins made anywhere show at once.
  roomSub_ = scope_.client.roomChanged().listen([this](const std::string& id) {
    if (id == roomId_) refresh();
  });
  refresh();
}

PinnedPanel::~PinnedPanel() = default;

// Caps the wish at the scaled kMaxHeight, then pulls the minimum down with it, since GTK expects
// minimum <= natural. At scale 1, a natural height of 700 with a minimum of 500 gives 480 for
// both.
void PinnedPanel::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  Gtk::Box::get_preferred_height_for_width_vfunc(width, minimum, natural);
  natural = std::min(natural, px(kMaxHeight));
  minimum = std::min(minimum, natural);
}

bool PinnedPanel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  cr->save();
  // The half-pixel inset centres the 1-pixel border on whole pixels, which keeps it sharp. The
  // same path is kept for fill, stroke and clip, so the children drawn afterwards cannot spill
  // over the rounded corners.
  roundedRect(cr, 0.5, 0.5, w - 1, h - 1, pxf(6));
  setSourceArgb(cr, palette::kRaised);
  cr->fill_preserve();
  setSourceArgb(cr, palette::kHairline);
  cr->set_line_width(1);
  cr->stroke_preserve();
  cr->clip();
  const bool r = Gtk::Box::on_draw(cr);
  cr->restore();
  return r;
}

// The pointer holds until the next refresh(), which drops the row widgets; look it up again
// afterwards. The same goes for unpinButtonOf().
Gtk::Widget* PinnedPanel::entryOf(const std::string& eventId) const {
  auto it = entries_.find(eventId);
  return it == entries_.end() ? nullptr : it->second;
}

IconBtn* PinnedPanel::unpinButtonOf(const std::string& eventId) const {
  auto it = unpin_.find(eventId);
  return it == unpin_.end() ? nullptr : it->second;
}

bool PinnedPanel::loading(const std::string& eventId) const {
  auto room = scope_.client.room(roomId_);
  return room && fetches_.loading(*room, eventId);
}

// Found by exclusion: neither a message nor a load in progress. With the room gone, both this and
// loading() answer false.
bool PinnedPanel::failed(const std::string& eventId) const {
  auto room = scope_.client.room(roomId_);
  return room && !fetches_.find(*room, eventId) && !fetches_.loading(*room, eventId);
}

void PinnedPanel::refresh() {
  auto room = scope_.client.room(roomId_);
  // A scrolled window holds one child, so the old list has to go before the new one is added. The
  // maps are cleared with it because they keep bare pointers to its rows.
  if (scroll_.get_child()) scroll_.remove();
  entries_.clear();
  unpin_.clear();
  order_ = room ? PinnedFetches::newestFirst(*room) : std::vector<std::string>{};
  Gtk::Widget* content;
  if (order_.empty()) {
    auto* empty = Gtk::manage(new EmptyState(tr("Nenhuma mensagem fixada", "No pinned messages")));
    empty->set_size_request(-1, px(120));
    content = empty;
  } else {
    auto* list = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    list->property_margin() = px(6);
    for (const auto& id : order_) list->pack_start(*entry(id), Gtk::PACK_SHRINK);
    content = list;
  }
  scroll_.add(*content);
  scroll_.show_all();
  // Started once the list is in place: a fetch that answers at once rebuilds it.
  for (auto ids = std::exchange(toFetch_, {}); const auto& id : ids) spawn("pinned message", fetch(id));
}

// Needs the room to exist, as it is dereferenced unchecked; refresh() calls this just for ids it
// has read from that room.
Gtk::Widget* PinnedPanel::entry(const std::string& eventId) {
  TolvekClient& client = scope_.client;
  auto room = client.room(roomId_);
  const std::string me = client.myUserId();
  const Message* message = fetches_.find(*room, eventId);
  // Queued rather than started here, as the list is still being built. Ids already requested are
  // skipped, so one fetch's refresh does not ask again for the others.
  if (!message && !fetches_.requested(eventId)) toFetch_.push_back(eventId);
  const bool isLoading = fetches_.loading(*room, eventId);
  const bool mayUnpin = room->canEdit(me);

  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
  row->property_margin() = px(8);
  if (message) {
    auto* avatar = Gtk::manage(new UserAvatar({.userId = message->sender, .size = 28, .roomId = room->id}));
    avatar->set_valign(Gtk::ALIGN_START);
    row->pack_start(*avatar, Gtk::PACK_SHRINK);
  } else {
    // Takes the avatar's 28 units so the text column stays aligned with loaded rows.
    auto* blank = Gtk::manage(new Gtk::Box);
    blank->set_size_request(px(28), px(28));
    row->pack_start(*blank, Gtk::PACK_SHRINK);
  }
  auto* middle = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(2)));
  middle->set_margin_start(px(10));
  if (message) {
    auto* first = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(8)));
    if (message->sender == me) {
      auto* you = Gtk::manage(new Gtk::Label);
      you->set_markup("<b>" + Glib::Markup::escape_text(tr("Você", "You")) + "</b>");
      first->pack_start(*you, Gtk::PACK_SHRINK);
    } else {
      first->pack_start(*Gtk::manage(new UserName(&client, {.userId = message->sender, .roomId = room->id, .bold = true})),
                        Gtk::PACK_SHRINK);
    }
    first->pack_start(*muted(timeLabel(texts(), message->ts), 11), Gtk::PACK_SHRINK);
    middle->pack_start(*first, Gtk::PACK_SHRINK);
    auto* preview = Gtk::manage(new MessagePreview({.text = messageText(texts(), *message, *room),
                                                    .room = room.get(),
                                                    .markdown = !message->redacted,
                                                    .client = &client}));
    middle->pack_start(*preview, Gtk::PACK_SHRINK);
  } else {
    auto* state = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    state->set_margin_top(px(6));
    if (isLoading)
      state->pack_start(*Gtk::manage(new Spinner(14)), Gtk::PACK_SHRINK);
    else
      state->pack_start(*muted(tr("Não deu para carregar esta mensagem", "Couldn't load this message"), 12), Gtk::PACK_SHRINK);
    middle->pack_start(*state, Gtk::PACK_SHRINK);
  }
  row->pack_start(*middle, Gtk::PACK_EXPAND_WIDGET);

  IconBtn* unpin = nullptr;
  if (mayUnpin) {
    std::weak_ptr<const char> alive = alive_;
    unpin = Gtk::manage(new IconBtn(
        icon::kClose,
        [this, alive, eventId] {
          // The row is not removed here; it goes when the room's change notice triggers refresh().
          if (!alive.expired()) spawn("unpin", scope_.client.setPinned(roomId_, eventId, false));
        },
        {.tooltip = tr("Desafixar", "Unpin"), .size = 26, .iconColour = palette::kMuted}));
    unpin->set_valign(Gtk::ALIGN_START);
    // Fully there only while the entry is hovered; it keeps its place meanwhile.
    unpin->set_opacity(0);
    // Opacity alone would leave an invisible button that still takes clicks.
    unpin->set_sensitive(false);
    row->pack_start(*unpin, Gtk::PACK_SHRINK);
    unpin_[eventId] = unpin;
  }
  std::weak_ptr<const char> alive = alive_;
  auto* tile = Gtk::manage(new HoverTile(row, {.onTap = [this, alive, eventId] {
                                                 if (alive.expired()) return;
                                                 // Copied first, because closing the pop-over can
                                                 // destroy the panel and onJump_ with it.
                                                 JumpTo jump = onJump_;
                                                 Popover::close(*this);
                                                 if (jump) jump(eventId);
                                               },
                                               .verticalMargin = 4}));
  tile->set_name("pin-" + eventId);
  if (unpin) {
    tile->signal_enter_notify_event().connect([unpin](GdkEventCrossing*) {
      unpin->set_opacity(1);
      unpin->set_sensitive(true);
      return false;
    });
    tile->signal_leave_notify_event().connect([unpin](GdkEventCrossing* e) {
      // Moving onto a child window, such as the button's, also sends a leave event; the pointer is
      // still inside the entry, so the button stays.
      if (e->detail == GDK_NOTIFY_INFERIOR) return false;
      unpin->set_opacity(0);
      unpin->set_sensitive(false);
      return false;
    });
  }
  entries_[eventId] = tile;
  return tile;
}

// Takes the id by value: the coroutine can outlive the list refresh() loops over.
Task<void> PinnedPanel::fetch(std::string eventId) {
  // Guards against double starts. With pins A and B, if A answers at once, its nested refresh()
  // already starts B; the outer loop then reaches B and the claim is refused.
  if (!fetches_.claim(eventId)) co_return;
  std::weak_ptr<const char> alive = alive_;
  TolvekClient& client = scope_.client;
  std::optional<Message> result;
  auto got = co_await attempt(client.fetchMessage(roomId_, eventId));
  if (got.failure) {
    std::string why;
    try {
      std::rethrow_exception(got.failure);
    } catch (const std::exception& e) {
      why = e.what();
    } catch (...) {
      why = "?";
    }
    g_print("fixadas: %s não carregou: %s\n", eventId.c_str(), why.c_str());
  } else {
    result = std::move(*got.value);
  }
  // The panel may have closed during the wait, so this test comes before fetches_ is touched.
  if (alive.expired()) co_return;
  // A failure is stored too, as an empty result, which ends the loading state and lets the row
  // show its error text.
  fetches_.store(eventId, std::move(result));
  refresh();
}

// The factory keeps scope by reference, so scope must outlive the pop-over's use of it; the room
// id and callback are copied.
void showPinnedPopover(Gtk::Widget& context, Scope& scope, std::string roomId, JumpTo onJump) {
  showPopover(
      context, [&scope, roomId, onJump] { return static_cast<Gtk::Widget*>(Gtk::manage(new PinnedPanel(scope, roomId, onJump))); },
      PopoverSide::below, {.align = PopoverAlign::end, .gap = 6, .width = kWidth});
}

}  // namespace tolvek
