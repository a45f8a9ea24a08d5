#include "ui/chat/chat_view.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/window.h>

#include <cmath>
#include <cstdio>

#include "chat/chat_view_rules.h"
#include "chat/timeline_model.h"
#include "core/client/room_changes.h"
#include "core/client/tolvek_client.h"
#include "core/model/mentions.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"
#include "ui/chat/message_row.h"
#include "ui/components/lazy_list.h"
#include "ui/components/panel_header.h"
#include "ui/components/scope.h"
#include "ui/composer/composer_view.h"
#include "ui/search/search_jump_view.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {
using namespace palette;
const AppLocalizations& texts() { return lookupAppLocalizations(l10nIsPt() ? "pt" : "en"); }
std::string hex(uint32_t argb) {
  char out[8];
  std::snprintf(out, sizeof out, "#%06X", argb & 0xFFFFFFu);
  return out;
}
}  // namespace

TypingDots::TypingDots() { set_size_request(5 * 3 + 3 * 2, 5); set_valign(Gtk::ALIGN_CENTER); set_halign(Gtk::ALIGN_START); }

void TypingDots::on_map() {
  Gtk::DrawingArea::on_map();
  tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    t_ = double(clock->get_frame_time() / 1000 % 1200) / 1200.0;
    queue_draw();
    return true;
  });
}

void TypingDots::on_unmap() {
  if (tick_) remove_tick_callback(tick_);
  tick_ = 0;
  Gtk::DrawingArea::on_unmap();
}

bool TypingDots::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  auto channel = [](uint32_t argb, int shift) { return double((argb >> shift) & 0xFF) / 255.0; };
  for (int i = 0; i < 3; ++i) {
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
  dots_.set_margin_end(42 - 21);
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
  for (const auto& [piece, emphasised] : splitEmphasis(typingSentence(texts(), names))) {
    const std::string text = Glib::Markup::escape_text(piece);
    markup += emphasised ? "<b><span foreground=\"" + hex(kText) + "\">" + text + "</span></b>" : text;
  }
  sentence_.set_markup(markup + "</span>");
}

ChatView::ChatView(Scope& scope, std::shared_ptr<Room> room)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), scope_(scope), client_(scope.client), roomId_(room->id), room_(std::move(room)) {
  // The shell's main pane for a room.
  set_name("room-pane");
  get_style_context()->add_class("chat-view");
  changes_ = std::make_unique<RoomChanges>(client_);
  model_ = std::make_unique<TimelineModel>(client_, *changes_, roomId_);

  header_.set_name("chat-header");
  pack_start(header_, Gtk::PACK_SHRINK);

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
  pack_start(listHost_, Gtk::PACK_EXPAND_WIDGET);

  composer_ = Gtk::manage(new ComposerView(room_, client_, scope_));
  pack_start(*composer_, Gtk::PACK_SHRINK);
  pack_start(typing_, Gtk::PACK_SHRINK);

  list_->splice(0, 0, model_->keys());
  subs_ += model_->spliced.listen([this](const TimelineSplice& s) {
    list_->splice(s.position, s.removed, s.added);
    // The rows beside a splice may start or end a run now.
    if (s.position < model_->size()) list_->rebind(model_->at(s.position).key);
    const size_t after = s.position + s.added.size();
    if (after < model_->size()) list_->rebind(model_->at(after).key);
  });
  subs_ += model_->changed.listen([this](const std::string& key) { list_->rebind(key); });
  list_->moved.connect([this] { onMoved(); });
  roomSub_ = changes_->listen(roomId_, [this] {
    refreshTyping();
    refreshHeader();
    maybeMarkRead();
  });
  refreshHeader();
  refreshTyping();
  show_all();
  // A jump to one of the room's messages (a search result, a room link) is taken here.
  jumps_ = std::make_unique<SearchJumpTaker>(*this, roomId_, [this](const std::string& eventId) {
    const auto position = model_->find(eventId);
    return position && revealTimelineRow(*list_, model_->at(*position).key);
  });
}

ChatView::~ChatView() { typingTimer_.disconnect(); }

bool ChatView::headerAt(size_t position) const {
  // The run rules read the messages around the row; the model's rows are copies of them.
  const auto& rows = model_->rows();
  std::vector<Message> around;
  const size_t from = position > 0 ? position - 1 : 0;
  for (size_t i = from; i <= position; ++i) around.push_back(rows[i].message);
  return startsRun(around, around.size() - 1, -1);
}

void ChatView::bindRow(Gtk::Widget& widget, size_t position) {
  auto& row = static_cast<MessageRow&>(widget);
  const auto& rows = model_->rows();
  const Message& m = rows.at(position).message;
  const Message* previous = position > 0 ? &rows[position - 1].message : nullptr;
  const std::string me = client_.myUserId();
  std::string myName = client_.displayname().value_or("");
  if (myName.empty()) myName = client_.myHandle();
  const auto room = client_.room(roomId_);
  MessageRowProps props{.room = room.get(),
                        .message = &m,
                        .me = me,
                        .myName = myName,
                        .header = headerAt(position),
                        .highlighted = room && highlightOf(m, *room, me, client_.myHandle()) != Highlight::none,
                        .systemLine = isSystemLine(m),
                        .tightAbove = previous && isSystemLine(*previous)};
  if (m.failed && m.txnId)
    props.onRetry = [this, txn = *m.txnId] { client_.retry(roomId_, txn); };
  row.bind(texts(), std::move(props));
}

void ChatView::onMoved() {
  maybeMarkRead();
  maybePageOlder();
}

void ChatView::maybeMarkRead() {
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  const bool focused = window && window->has_toplevel_focus();
  const auto room = client_.room(roomId_);
  if (room && room->unread > 0 && shouldMarkRead(focused, list_->distanceFromBottom())) client_.markRead(roomId_);
}

void ChatView::maybePageOlder() {
  const auto room = client_.room(roomId_);
  if (!room || !list_->get_mapped()) return;
  if (!shouldPageOlder(list_->distanceFromTop(), room->hasMore, loading_)) return;
  setLoading(true);
  spawn("page older history", pageOlder());
}

Task<void> ChatView::pageOlder() {
  std::weak_ptr<const char> alive = alive_;
  auto& client = client_;
  const std::string roomId = roomId_;
  int added = 0;
  try {
    added = co_await client.loadMore(roomId);
  } catch (...) {
    added = -1;
  }
  if (alive.expired()) co_return;
  setLoading(false);
  if (added > 0) {
    ++pages_;
    // Go on once the rows are laid out, until enough history lies above the viewport.
    Glib::signal_idle().connect_once([this, alive] {
      if (!alive.expired()) maybePageOlder();
    });
  }
}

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
  const std::string name = room->displayName(client_.myUserId());
  const std::string channel = room->isDirect ? std::string() : TolvekClient::channelName(*room);
  if (name == title_ && channel == subtitle_ && !header_.get_children().empty()) return;
  title_ = name;
  subtitle_ = channel;
  for (auto* w : header_.get_children()) header_.remove(*w);
  PanelHeaderOptions options{.title = name};
  if (!channel.empty()) options.subtitle = channel;
  auto* header = Gtk::manage(new PanelHeader(std::move(options)));
  header_.pack_start(*header, Gtk::PACK_SHRINK);
  header->show_all();
}

}  // namespace tolvek

namespace tolvek {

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
