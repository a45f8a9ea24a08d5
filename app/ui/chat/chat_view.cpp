/*
 * Shows a room's conversation, from header and timeline to composer and side panel, and keeps it
 * in step with the client. Model events reach rebuildItems(), which turns the model's rows into
 * items, splices the list by key and rebinds kept items whose look changed; bindRow() fills a row
 * widget from its item. Scrolling drives read marks, the unread bar and the paging of older
 * history. Jumps page back by themselves, and loading_ and jumping_ keep scroll paging out
 * meanwhile. Deferred callbacks and coroutines test a weak alive_ token before they touch members
 * after a wait.
 */
#include "ui/chat/chat_view.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "chat/chat_view_rules.h"
#include "chat/row_actions.h"
#include "chat/timeline_model.h"
#include "core/api/error_text.h"
#include "core/media/media_helpers.h"
#include "core/model/threads.h"
#include "shell/shell_links.h"
#include "ui/components/confirm_dialog.h"
#include "ui/components/hover_tile.h"
#include "ui/components/toast.h"
#include "ui/composer/emoji_picker.h"
#include "core/client/room_changes.h"
#include "core/client/tolvek_client.h"
#include "core/model/mentions.h"
#include "core/model/room.h"
#include "call/call_controller.h"
#include "shell/nav.h"
#include "ui/components/panel_layout.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"
#include "ui/chat/message_row.h"
#include "ui/components/lazy_list.h"
#include "ui/components/pointer_history.h"
#include "ui/components/popover.h"
#include "ui/components/scope.h"
#include "ui/composer/chat_drop_area.h"
#include "ui/composer/composer_view.h"
#include "ui/search/message_context_dialog.h"
#include "ui/search/search_jump_view.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {
using namespace palette;
const AppLocalizations& texts() { return lookupAppLocalizations(l10nIsPt() ? "pt" : "en"); }
// Gives "#RRGGBB" for markup. The alpha byte is masked off, so 0xFF1E1F22 becomes "#1E1F22": seven
// characters, plus the terminator, fill out exactly.
std::string hex(uint32_t argb) {
  char out[8];
  std::snprintf(out, sizeof out, "#%06X", argb & 0xFFFFFFu);
  return out;
}
}  // namespace

// Three dots of 5 px and two gaps of 3 px make 21 px. on_draw() steps by 8 px to match: the dots
// start at 0, 8 and 16, and the last ends at 21.
TypingDots::TypingDots() { set_size_request(5 * 3 + 3 * 2, 5); set_valign(Gtk::ALIGN_CENTER); set_halign(Gtk::ALIGN_START); }

void TypingDots::on_map() {
  Gtk::DrawingArea::on_map();
  tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    // Frame time is in microseconds; the phase runs from 0 to just under 1 over 1200 ms. A frame
    // at 3,000,000 µs is 3000 ms, which is 600 ms into its cycle, so t_ is 0.5.
    t_ = double(clock->get_frame_time() / 1000 % 1200) / 1200.0;
    queue_draw();
    return true;
  });
}

// Pairs with on_map(): the tick callback is removed and its id zeroed, so a hidden indicator asks
// for no frames and the next map adds a fresh callback.
void TypingDots::on_unmap() {
  if (tick_) remove_tick_callback(tick_);
  tick_ = 0;
  Gtk::DrawingArea::on_unmap();
}

bool TypingDots::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  auto channel = [](uint32_t argb, int shift) { return double((argb >> shift) & 0xFF) / 255.0; };
  for (int i = 0; i < 3; ++i) {
    // Mixes the two palette colours channel by channel: 0 gives kMuted, 1 gives kText and 0.5 the
    // midpoint.
    const double a = typingDotBrightness(t_, i);
    cr->set_source_rgb(channel(kMuted, 16) + (channel(kText, 16) - channel(kMuted, 16)) * a,
                       channel(kMuted, 8) + (channel(kText, 8) - channel(kMuted, 8)) * a,
                       channel(kMuted, 0) + (channel(kText, 0) - channel(kMuted, 0)) * a);
    const double x = i * 8.0, r = 2;
    cr->begin_new_sub_path();
    cr->arc(x + 5 - r, r, r, -M_PI / 2, 0);
    cr->arc(x + 5 - r, 5 - r, r, 0, M_PI / 2);
    cr->arc(x + r, 5 - r, r, M_PI / 2, M_PI);
    cr->arc(x + r, r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
    cr->fill();
  }
  return true;
}

TypingLine::TypingLine() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {
  set_name("typing-line");
  set_size_request(-1, 20);
  set_margin_start(14);
  set_margin_end(14);
  // The dots take 21 px and this margin another 21, so the sentence starts 42 px into the line.
  dots_.set_margin_end(42 - 21);
  // Kept out of show_all(), which would otherwise reveal the dots with nobody typing; setNames()
  // shows and hides them.
  dots_.set_no_show_all(true);
  sentence_.set_xalign(0);
  sentence_.set_ellipsize(Pango::ELLIPSIZE_END);
  sentence_.set_single_line_mode(true);
  pack_start(dots_, Gtk::PACK_SHRINK);
  pack_start(sentence_, Gtk::PACK_EXPAND_WIDGET);
}

void TypingLine::setNames(const std::vector<std::string>& names) {
  names_ = names;
  if (names.empty()) {
    dots_.hide();
    sentence_.set_text("");
    return;
  }
  dots_.show();
  std::string markup = "<span size=\"small\" foreground=\"" + hex(kMuted) + "\">";
  // The sentence comes apart into plain and emphasised pieces, and each is escaped before the tags
  // go round it, so a name holding markup characters cannot break the label's markup.
  for (const auto& [piece, emphasised] : splitEmphasis(typingSentence(texts(), names))) {
    const std::string text = Glib::Markup::escape_text(piece);
    markup += emphasised ? "<b><span foreground=\"" + hex(kText) + "\">" + text + "</span></b>" : text;
  }
  sentence_.set_markup(markup + "</span>");
}

UnreadBar::UnreadBar() {
  set_name("unread-bar");
  set_visible_window(false);
  set_app_paintable(true);
  set_size_request(-1, 36);
  set_valign(Gtk::ALIGN_START);
  set_margin_start(14);
  set_margin_end(14);
  textLabel_.set_xalign(0);
  textLabel_.set_ellipsize(Pango::ELLIPSIZE_END);
  textLabel_.set_margin_start(12);
  textLabel_.set_margin_end(12);
  markReadLabel_.set_margin_start(12);
  markReadLabel_.set_margin_end(12);
  const TileLook look{.hoverColour = 0x14FFFFFF, .radius = 0};
  jump_ = Gtk::manage(new HoverTile(&textLabel_, {.onTap = [this] { if (onJump_) onJump_(); }, .look = look}));
  jump_->set_name("unread-jump");
  markRead_ = Gtk::manage(new HoverTile(&markReadLabel_, {.onTap = [this] { if (onMarkRead_) onMarkRead_(); }, .look = look}));
  markRead_->set_name("unread-mark-read");
  row_.pack_start(*jump_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_start(*markRead_, Gtk::PACK_SHRINK);
  add(row_);
  row_.show_all();
  // Keeps the bar hidden through the view's show_all(); refreshBar() shows it when there is
  // something to count. Its row was shown just above, so a plain show() on the bar is then enough.
  set_no_show_all(true);
}

void UnreadBar::bind(const std::string& text, const std::string& markRead, std::function<void()> onJump,
                     std::function<void()> onMarkRead) {
  text_ = text;
  onJump_ = std::move(onJump);
  onMarkRead_ = std::move(onMarkRead);
  textLabel_.set_markup("<span foreground=\"#FFFFFF\" weight=\"600\">" + Glib::Markup::escape_text(text) + "</span>");
  markReadLabel_.set_markup("<span foreground=\"#FFFFFF\" weight=\"bold\">" + Glib::Markup::escape_text(markRead) +
                            "</span>");
  markRead_->set_visible(bool(onMarkRead_));
}

bool UnreadBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Square top corners, bottom corners rounded by 6, the accent fill; the tiles clip to it.
  const double w = get_allocated_width(), h = get_allocated_height(), r = 6;
  cr->begin_new_sub_path();
  cr->move_to(0, 0);
  cr->line_to(w, 0);
  cr->arc(w - r, h - r, r, 0, M_PI / 2);
  cr->arc(r, h - r, r, M_PI / 2, M_PI);
  cr->close_path();
  cr->set_source_rgb(((kAccent >> 16) & 0xFF) / 255.0, ((kAccent >> 8) & 0xFF) / 255.0, (kAccent & 0xFF) / 255.0);
  cr->fill_preserve();
  cr->clip();
  return Gtk::EventBox::on_draw(cr);
}

// Members are initialised in declaration order, so roomId_ has to stay declared before room_: it
// reads room, which room_ then moves from.
ChatView::ChatView(Scope& scope, std::shared_ptr<Room> room, ChatViewContext context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), scope_(scope), client_(scope.client), roomId_(room->id), room_(std::move(room)),
      context_(std::move(context)) {
  // The shell's main pane for a room.
  set_name("room-pane");
  get_style_context()->add_class("chat-view");
  changes_ = std::make_unique<RoomChanges>(client_);
  model_ = std::make_unique<TimelineModel>(client_, *changes_, roomId_);

  header_ = Gtk::manage(new ChatHeader(scope_, context_.nav));
  pack_start(*header_, Gtk::PACK_SHRINK);
  pack_start(*chatHairline(), Gtk::PACK_SHRINK);
  callSlot_.set_name("call-slot");
  pack_start(callSlot_, Gtk::PACK_SHRINK);
  pack_start(bannerSlot_, Gtk::PACK_SHRINK);

  list_ = Gtk::manage(new LazyList({.create = [] { return static_cast<Gtk::Widget*>(new MessageRow()); },
                                    .bind = [this](Gtk::Widget& w, size_t position, const std::string&) {
                                      bindRow(w, position);
                                    }}));
  list_->set_name("timeline");
  listHost_.add(*list_);
  historyLoading_.set_name("history-loading");
  historyLoading_.set_halign(Gtk::ALIGN_CENTER);
  historyLoading_.set_valign(Gtk::ALIGN_START);
  historyLoading_.set_margin_top(12);
  historyLoading_.set_spacing(8);
  spinner_.set_size_request(14, 14);
  historyLoading_.pack_start(spinner_, Gtk::PACK_SHRINK);
  historyLoading_.pack_start(loadingText_, Gtk::PACK_SHRINK);
  historyLoading_.set_no_show_all(true);
  listHost_.add_overlay(historyLoading_);
  listHost_.add_overlay(unreadBar_);
  column_.pack_start(listHost_, Gtk::PACK_EXPAND_WIDGET);

  // An invited room shows its banner instead of the composer until the invite is accepted.
  ComposerHost host;
  host.onSent = [this] { list_->scrollToBottom(); };
  host.actionsFor = [this](const Message& m) {
    ComposerRowActions out;
    RowActions row = actionsFor(m);
    out.onEdit = row.onEdit;
    if (row.onDelete) {
      out.onDelete = [this, m]() -> Task<bool> {
        std::weak_ptr<const char> alive = alive_;
        const bool started = co_await deleteMessageConfirmed(m);
        co_return started && !alive.expired();
      };
    }
    return out;
  };
  composer_ = Gtk::manage(new ComposerView(room_, client_, scope_, std::move(host)));
  composer_->set_no_show_all(true);
  column_.pack_start(*composer_, Gtk::PACK_SHRINK);
  // Files dropped anywhere on the chat go to the composer (Shift sends them at once).
  drop_ = std::make_unique<ChatDropArea>(
      *this, [this](std::vector<std::string> paths, bool shift) {
        spawn("chat", composer_->state().addPaths(std::move(paths), shift));
      },
      room_->membership != Membership::invite);
  column_.pack_start(typing_, Gtk::PACK_SHRINK);
  column_.set_name("conversation");
  body_.pack_start(column_, Gtk::PACK_EXPAND_WIDGET);
  side_.set_name("side-panel");
  body_.pack_start(side_, Gtk::PACK_SHRINK);
  pack_start(body_, Gtk::PACK_EXPAND_WIDGET);

  // The first fill comes before the subscriptions. From then on a splice rebuilds by comparing
  // keys and signatures, while a changed row also passes its key, so that its item is bound again
  // even when the signature stays the same.
  rebuildItems();
  subs_ += model_->spliced.listen([this](const TimelineSplice&) { rebuildItems(); });
  subs_ += model_->changed.listen([this](const std::string& key) { rebuildItems(key); });
  subs_ += client_.mediaReady().listen([this](const std::string& key) {
    // A picture that has just arrived: the rows that show it draw it now.
    for (const auto& item : items_)
      for (size_t r : item.rows) {
        const Message& m = model_->at(r).message;
        // rfind at position 0 is a prefix test, so longer keys that begin with the media's own key
        // match too. One match is enough to rebind the whole item, hence the break.
        if (m.media && key.rfind(mediaKey(m.media->url), 0) == 0) {
          list_->rebind(item.key);
          break;
        }
      }
  });
  list_->moved.connect([this] { onMoved(); });
  roomSub_ = changes_->listen(roomId_, [this] {
    refreshTyping();
    refreshHeader();
    refreshBanner();
    syncRead();
  });
  if (room_->parent)
    subs_ += changes_->listen(*room_->parent, [this] { syncRead(); });
  if (context_.layout)
    subs_ += context_.layout->listen([this] {
      refreshSide();
      refreshHeader();
    });
  // The partner's profile shows only while the view is wide enough for it.
  signal_size_allocate().connect([this](Gtk::Allocation&) {
    // Ordinary resizes stop here, as the panel already matches the width. When it does not, the
    // change waits for an idle turn, because adding or removing children during GTK's allocation
    // would disturb the pass in progress.
    if (profileShown() == (sideKey_ == "profile")) return;
    std::weak_ptr<const char> alive = alive_;
    Glib::signal_idle().connect_once([this, alive] {
      if (alive.expired()) return;
      refreshSide();
      refreshHeader();
    });
  });
  subs_ += scope_.call.listen([this] {
    refreshCallSlot();
    // The call button follows the call.
    if (context_.callButton) header_->invalidate();
    refreshHeader();
  });
  refreshHeader();
  refreshTyping();
  show_all();
  refreshBanner();
  refreshCallSlot();
  refreshSide();
  // The rows open threads in the side panel, and the panels jump to messages in the timeline.
  onOpenThread = [this](const std::string& rootId) { openThread(rootId); };
  onJumpToMessage = [this](const std::string& eventId) { jumpToMessage(eventId); };
  // A message the loaded history does not reach is shown in its context dialog.
  onOldMessage = [this](const std::string& eventId) {
    if (auto room = client_.room(roomId_)) spawn("message context", showMessageContextDialog(*this, client_, room, eventId));
  };

  // After the first frame: read state, then the first history step, then a parked jump.
  std::weak_ptr<const char> alive = alive_;
  Glib::signal_idle().connect_once([this, alive] {
    if (alive.expired()) return;
    if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel()))
      activeWatch_ = window->property_is_active().signal_changed().connect([this, window] {
        if (!window->is_active()) return;
        marker_.refocus();
        syncRead();
      });
    syncRead();
    const auto room = client_.room(roomId_);
    // With a filled first page, or a short history that is complete, fillViewport() decides after
    // one more idle turn, when it can measure the list. Otherwise a page is forced at once,
    // whatever the scroll position.
    if (room && (room->timeline.size() >= kFirstPageFill || (!room->hasMore && !room->timeline.empty())))
      Glib::signal_idle().connect_once([this, alive] {
        if (!alive.expired()) fillViewport();
      });
    else if (room)
      maybePageOlder(true);
  });
  // A jump to one of the room's messages (a search result, a room link), parked before the view
  // started or while it shows, goes to the view's own jump: it pages back to the message, or
  // shows its context.
  jumps_ = std::make_unique<SearchJumpTaker>(*this, roomId_, [this](const std::string& eventId) {
    jumpToMessage(eventId);
    return true;
  });
}

// These connections capture this and must not fire once the members are gone. activeWatch_ needs
// it most: it is attached to the window, which can outlive the view, and its handler does not test
// alive_.
ChatView::~ChatView() {
  typingTimer_.disconnect();
  flashTimer_.disconnect();
  activeWatch_.disconnect();
}

// Matches the event id or the model's row key. The result is nullptr when no item holds the
// message, and also when the list has no row widget for the item at the moment.
MessageRow* ChatView::rowFor(const std::string& eventId) {
  for (const auto& item : items_)
    for (size_t r : item.rows)
      if (model_->at(r).message.eventId == eventId || model_->at(r).key == eventId)
        return dynamic_cast<MessageRow*>(list_->rowOf(item.key));
  return nullptr;
}

namespace {
// What a row shows for an item, to tell when a kept item must be bound again.
std::string signatureOf(const TimelineItem& item, const TimelineModel& model) {
  std::string sig = item.header ? "h" : "-";
  sig += item.marker ? "m" : "-";
  sig += item.highlight ? "f" : "-";
  if (item.previous) sig += isSystemLine(model.at(*item.previous).message) ? "s" : "-";
  for (size_t r : item.rows) sig += "|" + model.at(r).key;
  return sig;
}
}  // namespace

// Groups the model's rows into items, splices the list to the new keys, then rebinds kept items
// whose signature differs or that hold changedKey. The key is needed for changes the signature
// does not cover, such as an edited body: there the item's row keys and flags stay as they were.
void ChatView::rebuildItems(std::optional<std::string> changedKey) {
  const auto room = client_.room(roomId_);
  // Ids of pinned messages and of thread roots. Gathering them once turns the breaksGroup test
  // that timelineItems receives into a set lookup.
  std::set<std::string> breaks;
  if (room) breaks.insert(room->pinned.begin(), room->pinned.end());
  for (const auto& row : model_->rows())
    if (row.message.threadRoot) breaks.insert(*row.message.threadRoot);
  TimelineItemOptions options{.markerId = marker_.id(), .highlightId = flashId_,
                              .breaksGroup = [&breaks](const Message& m) { return breaks.contains(m.eventId); }};
  std::vector<TimelineItem> next = timelineItems(model_->rows(), options);
  std::vector<std::string> keys, sigs;
  keys.reserve(next.size());
  for (const auto& item : next) {
    keys.push_back(item.key);
    sigs.push_back(signatureOf(item, *model_));
  }
  // A system line's spacing below depends on the item after it.
  for (size_t i = 0; i + 1 < next.size(); ++i)
    if (isSystemLine(model_->at(next[i + 1].rows.front()).message)) sigs[i] += "S";
  const TimelineSplice splice = keySplice(list_->keys(), keys);
  std::vector<std::string> old = std::move(itemSigs_);
  // Replaced before the list is spliced, because binding goes through bindRow(), which looks its
  // position up in items_ and must find the new items there.
  items_ = std::move(next);
  itemSigs_ = sigs;
  if (splice.removed > 0 || !splice.added.empty()) {
    // old gets the same splice as the list, so that old[i] lines up with item i again. From
    // signatures a, b, c with position 1, one removed and two added, it becomes a, "", "", c, and
    // c is still compared with its own new signature. The std::min bounds keep the iterators
    // inside old when it is shorter than the list of keys.
    old.erase(old.begin() + std::ptrdiff_t(std::min(splice.position, old.size())),
              old.begin() + std::ptrdiff_t(std::min(splice.position + splice.removed, old.size())));
    old.insert(old.begin() + std::ptrdiff_t(std::min(splice.position, old.size())), splice.added.size(), std::string());
    list_->splice(splice.position, splice.removed, splice.added);
  }
  for (size_t i = 0; i < items_.size(); ++i) {
    const bool added = i >= splice.position && i < splice.position + splice.added.size();
    if (added) continue;  // bound when it comes into reach
    bool touched = i >= old.size() || old[i] != sigs[i];
    if (!touched && changedKey)
      for (size_t r : items_[i].rows) touched = touched || model_->at(r).key == *changedKey;
    if (touched) list_->rebind(items_[i].key);
  }
}

// Fills in callbacks for what planRowActions allows; without the room the result stays empty.
// Reply and edit keep the event id and look the message up again when clicked, so they act on its
// current content and do nothing once it is gone. Delete carries a copy of the message instead.
RowActions ChatView::actionsFor(const Message& message, bool inThread) {
  const auto room = client_.room(roomId_);
  RowActions a;
  if (!room) return a;
  const std::string me = client_.myUserId();
  a.plan = planRowActions(message, *room, me, inThread);
  if (!onOpenThread) a.plan.threadRoot.reset();  // no thread panel to open it in
  const std::string eventId = message.eventId;
  std::weak_ptr<const char> alive = alive_;
  a.onReply = [this, eventId] {
    const auto r = client_.room(roomId_);
    const Message* m = r ? r->findMessage(eventId) : nullptr;
    if (composer_ && m) composer_->state().reply(*m);
  };
  a.onReact = [this, eventId](const std::string& key) { spawn("react", client_.react(roomId_, eventId, key)); };
  a.onAddReaction = [this, eventId, alive](Rect at) {
    showEmojiPicker(*this, PickerRect{at.left, at.top, at.right, at.bottom}, client_.recentEmojis(),
                    [this, eventId, alive](std::optional<std::string> emoji) {
                      if (emoji && !alive.expired()) spawn("react", client_.react(roomId_, eventId, *emoji));
                    });
  };
  a.onPersonTap = [this, sender = message.sender] { personTap(sender); };
  a.onOpenProfile = [this](const std::string& userId) { openProfile(userId); };
  if (a.plan.jumpToReply)
    a.onJumpToReply = [this, target = message.replyTo->eventId] { jumpToMessage(target); };
  if (a.plan.edit)
    a.onEdit = [this, eventId] {
      const auto r = client_.room(roomId_);
      const Message* m = r ? r->findMessage(eventId) : nullptr;
      if (composer_ && m) composer_->state().edit(*m);
    };
  if (a.plan.remove)
    a.onDelete = [this, message] { spawn("delete message", deleteMessage(message)); };
  if (a.plan.retry) a.onRetry = [this, txn = *message.txnId] { client_.retry(roomId_, txn); };
  if (a.plan.threadRoot)
    a.onOpenThread = [this, root = *a.plan.threadRoot] {
      if (onOpenThread) onOpenThread(root);
    };
  if (a.plan.togglePin)
    a.onTogglePin = [this, eventId] {
      const auto r = client_.room(roomId_);
      if (!r) return;
      // Decided at click time from the current pin list, so a pin changed since the row was bound
      // is toggled from its present state: a listed id gives false, an absent one true.
      const bool pin = std::find(r->pinned.begin(), r->pinned.end(), eventId) == r->pinned.end();
      spawn("pin", client_.setPinned(roomId_, eventId, pin));
    };
  return a;
}

// Reads the modifiers of the GTK event being handled, so it has to run inside the click's handler;
// with no current event the call fails and the profile opens. With Shift held, the person is
// mentioned in the composer instead.
void ChatView::personTap(const std::string& userId, Gtk::Widget* panel) {
  GdkModifierType held{};
  if (gtk_get_current_event_state(&held) && (held & GDK_SHIFT_MASK)) {
    if (composer_) composer_->state().mentionUser(userId);
    return;
  }
  openProfile(userId, panel);
}

void ChatView::openProfile(const std::string& userId, Gtk::Widget* panel) {
  if (!onOpenProfile) return;
  // From a panel the card opens at its left edge, at the height of the click (the panel's top
  // when no press was seen); elsewhere the card finds its own place.
  std::optional<Point> at;
  if (panel) {
    const Rect r = globalRectOf(*panel).value_or(Rect{});
    const auto down = PointerHistory::lastDown();
    at = Point{r.left, down ? down->y : r.top};
  }
  onOpenProfile(userId, at);
}

namespace {
// The message under the delete question: who wrote it and one line of it.
Gtk::Widget* deletePreview(const AppLocalizations& texts, const Message& m, const Room& room, const std::string& me) {
  auto* box = Gtk::manage(new Gtk::EventBox);
  box->set_name("delete-preview");
  box->set_visible_window(false);
  box->signal_draw().connect([box](const Cairo::RefPtr<Cairo::Context>& cr) {
    const double w = box->get_allocated_width(), h = box->get_allocated_height(), r = 6;
    cr->begin_new_sub_path();
    cr->arc(w - r, r, r, -M_PI / 2, 0);
    cr->arc(w - r, h - r, r, 0, M_PI / 2);
    cr->arc(r, h - r, r, M_PI / 2, M_PI);
    cr->arc(r, r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
    cr->set_source_rgb(0x1E / 255.0, 0x1F / 255.0, 0x22 / 255.0);
    cr->fill();
    // Returning false lets the draw go on to the children, which paint over the rounded fill.
    return false;
  }, false);  // under the children
  auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  line->set_margin_start(10);
  line->set_margin_end(10);
  line->set_margin_top(8);
  line->set_margin_bottom(8);
  auto* who = Gtk::manage(new Gtk::Label);
  who->set_markup("<b><span size=\"small\" foreground=\"" + hex(kMuted) + "\">" +
                  Glib::Markup::escape_text(m.sender == me ? texts.tr("Você", "You") : room.memberName(m.sender)) +
                  "</span></b>");
  auto* what = Gtk::manage(new Gtk::Label);
  what->set_xalign(0);
  what->set_ellipsize(Pango::ELLIPSIZE_END);
  what->set_single_line_mode(true);
  // An attachment shows its file name, or the body when it has none. Line breaks become spaces
  // because the label holds a single line.
  std::string text = m.media ? m.media->fileName.value_or(m.body) : m.body;
  for (auto& c : text)
    if (c == '\n') c = ' ';
  what->set_markup("<span foreground=\"" + hex(kText) + "\">" + Glib::Markup::escape_text(text) + "</span>");
  line->pack_start(*who, Gtk::PACK_SHRINK);
  line->pack_start(*what, Gtk::PACK_EXPAND_WIDGET);
  box->add(*line);
  box->show_all();
  return box;
}
}  // namespace

// Asks first, then starts the redaction without awaiting it, so true means started, not done on
// the server. False covers a room the client does not hold, a refusal, and a view that went while
// the question was open.
Task<bool> ChatView::deleteMessageConfirmed(Message message) {
  std::weak_ptr<const char> alive = alive_;
  const auto room = client_.room(roomId_);
  if (!room) co_return false;
  const bool yes = co_await confirm(
      *this, tr("Apagar mensagem", "Delete message"),
      tr("Apagar esta mensagem para todo mundo? Não dá para desfazer.",
         "Delete this message for everyone? This can't be undone."),
      tr("Apagar", "Delete"), {.detail = deletePreview(texts(), message, *room, client_.myUserId())});
  if (!yes || alive.expired()) co_return false;
  spawn("delete message", redactWithToast(message.eventId));
  co_return true;
}

// eventId is taken by value, and the client reference and room id are put in the frame, so the
// request needs nothing from the view. The toast does need it, so a failure is shown only while
// the view is alive.
Task<void> ChatView::redactWithToast(std::string eventId) {
  std::weak_ptr<const char> alive = alive_;
  auto& client = client_;
  const std::string roomId = roomId_;
  if (auto failure = co_await attempt(client.redact(roomId, eventId)); failure && !alive.expired())
    showToast(*this, errorText(failure));
}

Task<void> ChatView::deleteMessage(Message message) { co_await deleteMessageConfirmed(std::move(message)); }

void ChatView::bindRow(Gtk::Widget& widget, size_t position) {
  auto& row = static_cast<MessageRow&>(widget);
  const TimelineItem& item = items_.at(position);
  const Message& m = model_->at(item.rows.front()).message;
  const std::string me = client_.myUserId();
  std::string myName = client_.displayname().value_or("");
  if (myName.empty()) myName = client_.myHandle();
  const auto room = client_.room(roomId_);
  std::vector<const Message*> group;
  if (item.rows.size() >= 2)
    for (size_t r : item.rows) group.push_back(&model_->at(r).message);
  auto quick = client_.recentEmojis();
  if (quick.size() > 3) quick.resize(3);
  std::optional<ThreadInfo> thread;
  // A message that is itself a thread reply gets no summary. For the others the replies are those
  // among the model's rows, gathered by a scan each time a row is bound.
  if (room && !m.threadRoot) {
    std::vector<const Message*> replies;
    for (const auto& row : model_->rows())
      if (row.message.threadRoot == m.eventId) replies.push_back(&row.message);
    thread = threadInfoOf(*room, m, replies, me);
  }
  const bool nextIsSystem = position + 1 < items_.size() && isSystemLine(model_->at(items_[position + 1].rows.front()).message);
  MessageRowProps props{.client = &client_,
                        .room = room.get(),
                        .message = &m,
                        .group = std::move(group),
                        .me = me,
                        .myName = myName,
                        .header = item.header,
                        .highlighted = item.highlight || (room && !isSystemLine(m) &&
                                                          highlightOf(m, *room, me, client_.myHandle()) != Highlight::none),
                        .systemLine = isSystemLine(m),
                        .tightAbove = item.previous && isSystemLine(model_->at(*item.previous).message),
                        .tightBelow = nextIsSystem,
                        .newLine = item.marker,
                        .quickEmojis = std::move(quick),
                        .actions = actionsFor(m),
                        .thread = std::move(thread)};
  row.bind(texts(), std::move(props));
}

// Runs when the list moves. syncRead() is called on arrival at the bottom and not for further
// moves there, which is what wasAtBottom_ remembers; paging and the place of the new-messages line
// are looked at on each move.
void ChatView::onMoved() {
  const bool bottom = atBottom();
  if (bottom && !wasAtBottom_) syncRead();
  wasAtBottom_ = bottom;
  maybePageOlder();
  for (const auto& key : list_->keys())
    if (auto* row = dynamic_cast<MessageRow*>(list_->rowOf(key)); row && row->hovered()) row->followScroll();
  checkLine();
}

bool ChatView::focused() const {
  auto* window = dynamic_cast<const Gtk::Window*>(get_toplevel());
  return window && window->is_active();
}

bool ChatView::atBottom() const { return list_->distanceFromBottom() <= kReadSlackPx; }

// The marker is resolved before the room is marked read, so it is worked out from the read
// position as it stood, not from the one markRead() is about to set. dividerOffset_ belonged to
// the old line, so it is dropped when the marker changes.
void ChatView::syncRead() {
  const auto room = client_.room(roomId_);
  if (!room) return;
  const auto before = marker_.id();
  marker_.resolve(*room, client_.myUserId());
  if (marker_.id() != before) {
    dividerOffset_.reset();
    rebuildItems();
  }
  if (shouldMarkRead(focused(), list_->distanceFromBottom())) client_.markRead(roomId_);
  refreshBar();
}

// The line and its bar are cleared before markRead(), and the rebuild makes the item that carried
// the marker draw without it.
void ChatView::markAllRead() {
  marker_.clear();
  dividerOffset_.reset();
  barShown_ = false;
  rebuildItems();
  refreshBar();
  client_.markRead(roomId_);
}

void ChatView::checkLine() {
  long markerIndex = -1;
  std::optional<double> lineBottom;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].marker) {
      markerIndex = long(i);
      // The line's lower edge is taken as 24 px (8 + 16) below the item's top, the same height
      // jumpToLine() uses for centring; an item at 100 gives 124. An item the list cannot place
      // leaves lineBottom empty.
      if (auto top = list_->screenOffsetOf(items_[i].key)) lineBottom = *top + 8 + 16;
    }
  const double page = list_->get_vadjustment()->get_page_size();
  const bool above = markerIndex >= 0 && page > 0 &&
                     newLineAbove(lineBottom, dividerOffset_, list_->distanceFromBottom(), page);
  if (above != barShown_) {
    barShown_ = above;
    refreshBar();
  }
}

void ChatView::refreshBar() {
  const auto room = client_.room(roomId_);
  std::vector<Message> shown;
  long markerIndex = -1;
  int64_t since = 0;
  if (room && marker_.id() && barShown_) {
    for (const auto& item : items_)
      for (size_t r : item.rows) {
        const Message& m = model_->at(r).message;
        if (m.eventId == *marker_.id()) {
          markerIndex = long(shown.size());
          since = m.ts;
        }
        shown.push_back(m);
      }
  }
  // markerIndex leaves -1 only inside the branch that tested room, so room is set wherever it is
  // dereferenced here. A marker that is not among the shown messages keeps -1, which gives a count
  // of 0 and hides the bar.
  const int64_t count = markerIndex < 0 ? 0
                                        : unreadBarCount(shown, markerIndex, room->readMarker, marker_.count(),
                                                         client_.myUserId());
  if (count <= 0) {
    unreadBar_.hide();
    return;
  }
  std::weak_ptr<const char> alive = alive_;
  unreadBar_.bind(unreadBarText(texts(), count, since), tr("Marcar como lidas", "Mark as read"),
                  [this] { spawn("jump to the new line", jumpToLine()); }, [this] { markAllRead(); });
  unreadBar_.show();
}

// The line may lie above the rows laid out so far, where the list has no offset for it. The loop
// then goes up by one viewport, waits for the layout and looks again. It ends at the line, at the
// top, when no item carries the marker, or after kMaxLineSteps.
Task<void> ChatView::jumpToLine() {
  std::weak_ptr<const char> alive = alive_;
  for (int step = 0; step < kMaxLineSteps && !alive.expired(); ++step) {
    settleLayout();
    std::optional<std::string> key;
    for (const auto& item : items_)
      if (item.marker) key = item.key;
    if (!key) co_return;
    if (auto top = list_->screenOffsetOf(*key)) {
      // The line in the middle of the viewport.
      auto adj = list_->get_vadjustment();
      const double target = adj->get_value() + *top - (adj->get_page_size() - 24) / 2;
      list_->scrollToOffset(target);
      co_return;
    }
    auto adj = list_->get_vadjustment();
    if (adj->get_value() <= 0) co_return;
    list_->scrollToOffset(adj->get_value() - adj->get_page_size());
    co_await afterLayout();
  }
}

void ChatView::settleLayout() {
  // Offsets are read from the list's layout: bring it up to date with every splice and measure
  // the rows in reach first (a few rounds when new rows come into reach).
  for (int round = 0; round < 4; ++round) list_->layoutNow();
}

Task<void> ChatView::afterLayout() {
  // One turn for the list to lay out the rows of its new position.
  Completion<void> turn;
  // The heap copy shares its state with turn, so setting it resumes the await below. The destroy
  // notify deletes the copy, which covers a source removed before it ran as well as the normal
  // case.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        static_cast<Completion<void>*>(data)->setValue();
        return G_SOURCE_REMOVE;
      },
      new Completion<void>(turn), [](gpointer data) { delete static_cast<Completion<void>*>(data); });
  // Returns normally even when the view went during the turn, so callers have to test their own
  // token before they touch members.
  std::weak_ptr<const char> alive = alive_;
  co_await turn;
  if (!alive.expired()) list_->layoutNow();
}

// A jump asked for while another is in progress is dropped, not queued.
void ChatView::jumpToMessage(const std::string& eventId) {
  if (jumping_) return;
  spawn("jump to a message", jump(eventId));
}

Task<void> ChatView::jump(std::string eventId) {
  std::weak_ptr<const char> alive = alive_;
  jumping_ = true;
  // Resets jumping_ on every way out of the coroutine, early returns included. The token is tested
  // first because flag refers to a member of the view.
  struct Done {
    std::weak_ptr<const char> alive;
    bool& flag;
    ~Done() {
      if (!alive.expired()) flag = false;
    }
  } done{alive, jumping_};
  auto& client = client_;
  const std::string roomId = roomId_;
  if (flashId_ == eventId) {
    // The flash starts anew.
    flashTimer_.disconnect();
    // Rebuilding without the highlight and waiting a turn makes the row lose it first. Setting the
    // same id straight away would leave the signature, and with it the row, unchanged.
    flashId_.reset();
    rebuildItems();
    co_await afterLayout();
    if (alive.expired()) co_return;
  }
  // Pages back until the message is held, the history ends, a load fails or kJumpPages loads were
  // made. A load that adds nothing is followed by another only while the room reports hasMore, so
  // a remaining prevBatch alone does not keep the loop going.
  for (int page = 0;; ++page) {
    auto room = client.room(roomId);
    if (!room || room->findMessage(eventId)) break;
    if (!(room->hasMore || room->prevBatch) || page >= kJumpPages) break;
    setLoading(true);
    int added = 0;
    std::exception_ptr failed;
    try {
      added = co_await client.loadMore(roomId);
    } catch (...) {
      failed = std::current_exception();
    }
    if (alive.expired()) co_return;
    setLoading(false);
    // A failed load ends the paging without an error toast; the lookup below then finds no target
    // and falls back to the old-message path.
    if (failed) break;
    room = client.room(roomId);
    if (added == 0 && (!room || !room->hasMore)) break;
  }
  if (alive.expired()) co_return;
  const auto room = client.room(roomId);
  const Message* target = room ? room->findMessage(eventId) : nullptr;
  if (!target) {
    showToast(*this, tr("Mensagem antiga: mostrando o trecho da conversa em volta dela.",
                        "Old message: showing the conversation around it."));
    if (onOldMessage) onOldMessage(eventId);
    co_return;
  }
  // A reply whose thread root is held opens the thread instead of flashing a row. When the root is
  // not held, the reply is sought in the timeline like an ordinary message.
  if (target->threadRoot && room->findMessage(*target->threadRoot)) {
    if (onOpenThread) onOpenThread(*target->threadRoot);
    co_return;
  }
  // The highlight goes on before centring, since centreOn() finds the row by its highlight and
  // stops once the flash has ended or moved to another message.
  startFlash(eventId);
  co_await centreOn(eventId);
}

void ChatView::startFlash(const std::string& eventId) {
  // An earlier timer left running would clear the new highlight too soon.
  flashTimer_.disconnect();
  flashId_ = eventId;
  rebuildItems();
  std::weak_ptr<const char> alive = alive_;
  flashTimer_ = Glib::signal_timeout().connect(
      [this, alive] {
        if (alive.expired()) return false;
        flashId_.reset();
        rebuildItems();
        return false;
      },
      kFlashMs);
}

// Searches upwards as jumpToLine() does, but for the highlighted item, and centres it by its row's
// height. A row without a widget counts as 0 px high, which puts its top in the middle.
Task<void> ChatView::centreOn(std::string eventId) {
  std::weak_ptr<const char> alive = alive_;
  for (int step = 0; step < 400 && !alive.expired(); ++step) {
    if (flashId_ != eventId) co_return;
    settleLayout();
    std::optional<std::string> key;
    for (const auto& item : items_)
      if (item.highlight) key = item.key;
    if (!key) co_return;
    auto adj = list_->get_vadjustment();
    if (auto top = list_->screenOffsetOf(*key)) {
      const auto* row = list_->rowOf(*key);
      const double h = row ? row->get_allocated_height() : 0;
      list_->scrollToOffset(adj->get_value() + *top - (adj->get_page_size() - h) / 2);
      co_return;
    }
    if (adj->get_value() <= 0) co_return;
    list_->scrollToOffset(adj->get_value() - adj->get_page_size());
    co_await afterLayout();
  }
}

// force skips the tests of visibility and distance from the top, for callers that have decided for
// themselves. The loading_ and jumping_ tests hold either way, and loading_ is set before the
// spawn, so a scroll arriving meanwhile starts no second load.
void ChatView::maybePageOlder(bool force) {
  const auto room = client_.room(roomId_);
  if (!room || loading_ || jumping_) return;  // a jump pages in history itself
  if (!force) {
    if (!list_->get_mapped()) return;
    if (!shouldPageOlder(list_->distanceFromTop(), room->hasMore || room->prevBatch.has_value(), loading_)) return;
  }
  setLoading(true);
  spawn("page older history", pageOlder());
}

void ChatView::fillViewport() {
  const auto room = client_.room(roomId_);
  if (!room || loading_ || !(room->hasMore || room->prevBatch) || !list_->get_mapped()) return;
  auto adj = list_->get_vadjustment();
  // upper minus page size is how far the list can scroll: 900 px of rows in a 600 px viewport
  // leave 300. While that is under kPageAheadPx another page is forced, and pageOlder() comes back
  // here after it, so the history fills in page by page.
  if (adj->get_upper() - adj->get_page_size() < kPageAheadPx) maybePageOlder(true);
}

Task<void> ChatView::pageOlder() {
  std::weak_ptr<const char> alive = alive_;
  auto& client = client_;
  const std::string roomId = roomId_;
  int added = 0;
  // The exception is stored so that the alive_ test comes first for success and failure alike;
  // clearing the loading state and showing the toast both touch the view.
  std::exception_ptr failed;
  try {
    added = co_await client.loadMore(roomId);
  } catch (...) {
    failed = std::current_exception();
  }
  if (alive.expired()) co_return;
  setLoading(false);
  if (failed) {
    showToast(*this, errorText(failed));
    co_return;
  }
  // A page that added nothing ends the chain here, so empty answers set off no further loads.
  if (added > 0) {
    ++pages_;
    // Go on once the rows are laid out, until enough history lies above the viewport.
    Glib::signal_idle().connect_once([this, alive] {
      if (!alive.expired()) fillViewport();
    });
  }
}

// Starts afresh on each call: the old timer is cut, the names are gathered without the user's own,
// and a new timer is set if typing is still due to expire. With 3000 ms left it fires after 3020
// ms, just past the expiry, and runs this again.
void ChatView::refreshTyping() {
  typingTimer_.disconnect();
  const auto room = client_.room(roomId_);
  std::vector<std::string> names;
  if (room) {
    for (const auto& id : room->typingNow()) {
      if (id == client_.myUserId()) continue;
      names.push_back(client_.nameOf(id, room.get()));
    }
    const int64_t left = room->typingLeft();
    if (left > 0) {
      std::weak_ptr<const char> alive = alive_;
      typingTimer_ = Glib::signal_timeout().connect(
          [this, alive] {
            if (!alive.expired()) refreshTyping();
            return false;
          },
          unsigned(left + 20));
    }
  }
  typing_.setNames(names);
}

void ChatView::refreshHeader() {
  const auto room = client_.room(roomId_);
  if (!room) return;
  std::weak_ptr<const char> alive = alive_;
  // sideOpen is true only when the side shows what the button toggles, the profile in a direct
  // chat or the members elsewhere; an open thread takes the side, so the button then reads as
  // closed.
  ChatHeaderProps props{.compact = context_.compact,
                        .sideOpen = (room->isDirect ? profileShown() : membersShown()) && !threadOpen(),
                        .onToggleSide = [this, alive] {
                          if (!alive.expired()) toggleSide();
                        },
                        .onPins = [this, alive] {
                          if (!alive.expired()) openPins();
                        },
                        .onProfile = [this, alive](const std::string& userId) {
                          if (!alive.expired()) openProfile(userId);
                        },
                        .callButton = context_.callButton,
                        .menu = context_.menu};
  if (context_.nav) {
    Nav* nav = context_.nav;
    props.onBack = [nav] { nav->openRoom(std::nullopt); };
  }
  if (context_.openSearch) {
    auto open = context_.openSearch;
    props.onSearch = [open, roomId = roomId_](Gtk::Widget& from) { open(from, roomId); };
  }
  header_->update(*room, std::move(props));
}

}  // namespace tolvek

namespace tolvek {

// loading_ is both the guard that maybePageOlder() and fillViewport() read and the state of the
// indicator, so a load has to be bracketed by true and false. The spinner and text are shown one
// by one because historyLoading_ is kept out of show_all(), which therefore does not reach its
// children.
void ChatView::setLoading(bool loading) {
  loading_ = loading;
  if (loading) {
    loadingText_.set_markup("<span size=\"small\" foreground=\"" + hex(kMuted) + "\">" +
                            Glib::Markup::escape_text(tr("carregando…", "loading…")) + "</span>");
    spinner_.show();
    spinner_.start();
    loadingText_.show();
    historyLoading_.show();
  } else {
    spinner_.stop();
    historyLoading_.hide();
  }
}

}  // namespace tolvek
