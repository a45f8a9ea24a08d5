#include "ui/chat/thread_panel.h"

#include "ui/chat/chat_header.h"

#include <glibmm/main.h>

#include <algorithm>

#include "chat/chat_view_rules.h"
#include "core/client/tolvek_client.h"
#include "core/model/mentions.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"
#include "ui/chat/message_row.h"
#include "ui/components/icon_button.h"
#include "ui/components/panel_header.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/scope.h"
#include "ui/components/small_elements.h"
#include "ui/components/ui_scale.h"
#include "ui/components/route_scopes.h"
#include "ui/composer/composer_view.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {
const AppLocalizations& texts() { return lookupAppLocalizations(l10nIsPt() ? "pt" : "en"); }
}  // namespace

ThreadPanel::ThreadPanel(Scope& scope, std::string roomId, std::string rootId, ThreadPanelProps props)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), scope_(scope), roomId_(std::move(roomId)), props_(std::move(props)),
      state_(std::move(rootId)) {
  set_name("thread-panel");
  set_app_paintable(true);
  pack_start(header_, Gtk::PACK_SHRINK);
  pack_start(*chatHairline(false), Gtk::PACK_SHRINK);
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // Rows measure their text at the width they will get, as the timeline's rows do.
  scroll_.signal_size_allocate().connect([this](Gtk::Allocation& a) {
    if (a.get_width() == rowWidth_) return;
    rowWidth_ = a.get_width();
    for (const auto& [id, row] : rows_) row->set_size_request(rowWidth_, -1);
  });
  pack_start(scroll_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(composerSlot_, Gtk::PACK_SHRINK);
  // The list keeps its place as the room's timeline does: at the newest end it follows new
  // replies; scrolled up, what is in the viewport stays still. Rows are swapped in whole at each
  // rebuild, leaving the list empty for a moment (upper 0): that state is not the user's place.
  auto adj = scroll_.get_vadjustment();
  adj->signal_value_changed().connect([this, adj] {
    if (placing_ || adj->get_upper() <= 0 || adj->get_page_size() <= 0) return;
    top_ = adj->get_value();
    atEnd_ = top_ >= adj->get_upper() - adj->get_page_size() - 1;
  });
  adj->signal_changed().connect([this, adj] {
    if (placing_ || adj->get_upper() <= 0 || adj->get_page_size() <= 0) return;
    const double end = std::max(adj->get_lower(), adj->get_upper() - adj->get_page_size());
    placing_ = true;
    adj->set_value(atEnd_ ? end : std::min(top_, end));
    placing_ = false;
  });
  TolvekClient& client = scope_.client;
  // A reply arriving by sync shows at once and moves the thread's read mark.
  roomSub_ = client.roomChanged().listen([this](const std::string& id) {
    if (id != roomId_) return;
    rebuild();
    scope_.client.markThreadRead(roomId_, state_.rootId());
  });
  rebuildHeader();
  // Everything but the rows, which show themselves as bound.
  show_all();
  rebuild();
  client.markThreadRead(roomId_, state_.rootId());
  spawn("thread", load());
}

ThreadPanel::~ThreadPanel() = default;

bool ThreadPanel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  setSourceArgb(cr, palette::kBase);
  cr->paint();
  return Gtk::Box::on_draw(cr);
}

void ThreadPanel::setRoot(const std::string& rootId) {
  if (!state_.retarget(rootId)) return;
  atEnd_ = true;  // another thread opens at its newest end
  rebuild();
  scope_.client.markThreadRead(roomId_, rootId);
  spawn("thread", load());
}

MessageRow* ThreadPanel::rowOf(const std::string& eventId) const {
  for (const auto& [id, row] : rows_)
    if (id == eventId) return row;
  return nullptr;
}

Task<void> ThreadPanel::load() {
  std::weak_ptr<const char> alive = alive_;
  TolvekClient& client = scope_.client;
  auto room = client.room(roomId_);
  if (!room || !state_.needsFetch(*room)) co_return;
  const uint64_t generation = state_.beginFetch();
  ++fetches_;
  rebuild();
  auto page = co_await attempt(client.fetchThread(roomId_, state_.rootId()));
  if (alive.expired()) co_return;
  const bool current = page.failure ? state_.failFetch(generation)
                                    : state_.finishFetch(generation, std::move(page.value->root), std::move(page.value->replies));
  if (current) rebuild();
}

void ThreadPanel::rebuildHeader() {
  retireChildren(header_);
  auto room = scope_.client.room(roomId_);
  subtitle_.clear();
  if (room && !room->isDirect) {
    const std::string channel = TolvekClient::channelName(*room);
    if (!channel.empty()) subtitle_ = "#" + channel;
  }
  auto onClose = props_.onClose;
  auto* close = Gtk::manage(new IconBtn(icon::kClose, [onClose] { if (onClose) onClose(); },
                                        {.tooltip = tr("Fechar thread", "Close thread"), .size = 34}));
  close->set_name("thread-close");
  close_ = close;
  PanelHeaderOptions options{.icon = icon::kThread, .title = "Thread", .actions = {close}};
  if (!subtitle_.empty()) options.subtitle = subtitle_;
  header_.pack_start(*Gtk::manage(new PanelHeader(std::move(options))), Gtk::PACK_SHRINK);
  header_.show_all();
}

void ThreadPanel::rebuild() {
  auto room = scope_.client.room(roomId_);
  TolvekClient& client = scope_.client;
  const std::string me = client.myUserId();
  if (scroll_.get_child()) scroll_.remove();
  rows_.clear();
  shown_.clear();
  divider_.clear();
  const Message* root = room ? state_.root(*room) : nullptr;
  spinner_ = !root && !state_.failed();
  error_ = !root && state_.failed();
  loadingRow_ = root && state_.loading();
  Gtk::Widget* body;
  if (!root) {
    if (error_) {
      body = Gtk::manage(new EmptyState(tr("Não deu para carregar a thread", "Couldn't load the thread")));
    } else {
      auto* spin = Gtk::manage(new Spinner(18));
      spin->set_halign(Gtk::ALIGN_CENTER);
      spin->set_valign(Gtk::ALIGN_CENTER);
      body = spin;
    }
  } else {
    auto* list = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    list->set_valign(Gtk::ALIGN_END);
    list->set_margin_bottom(px(8));
    if (loadingRow_) {
      auto* spin = Gtk::manage(new Spinner(14));
      spin->set_halign(Gtk::ALIGN_CENTER);
      spin->set_margin_top(px(8));
      spin->set_name("thread-loading");
      list->pack_start(*spin, Gtk::PACK_SHRINK);
    }
    // Rows may keep pointers to what they show: the copies live until the next rebuild.
    const std::vector<Message> replies = state_.replies(*room);
    std::vector<Message>& messages = shownMessages_;
    messages.assign(1, *root);
    messages.insert(messages.end(), replies.begin(), replies.end());
    const std::string rootId = root->eventId;
    auto breaks = [&rootId](const Message& m) { return m.eventId == rootId; };
    std::string myName = client.displayname().value_or("");
    if (myName.empty()) myName = client.myHandle();
    for (size_t i = 0; i < messages.size(); ++i) {
      const Message& m = messages[i];
      auto* row = Gtk::manage(new MessageRow());
      if (rowWidth_ > 0) row->set_size_request(rowWidth_, -1);
      row->set_vexpand(false);
      MessageRowProps props{.room = room.get(),
                            .message = &m,
                            .me = me,
                            .myName = myName,
                            .header = i == 0 || startsRun(messages, i, -1, breaks),
                            .highlighted = highlightOf(m, *room, me, client.myHandle()) != Highlight::none,
                            .systemLine = isSystemLine(m),
                            .tightAbove = i > 0 && isSystemLine(messages[i - 1])};
      if (props_.rowActions) props_.rowActions(m, ThreadPanelState::loaded(*room, m), props);
      row->bind(texts(), std::move(props));
      // Shown as bound: show_all would bring back the parts the row keeps hidden.
      row->show();
      list->pack_start(*row, Gtk::PACK_SHRINK);
      rows_.emplace_back(m.eventId, row);
      shown_.push_back(m.eventId);
      if (i == 0) {
        divider_ = threadRepliesLabel(texts(), ThreadPanelState::replyCount(replies));
        list->pack_start(*Gtk::manage(new SystemDivider(divider_, std::nullopt, true, true)), Gtk::PACK_SHRINK);
      }
    }
    body = list;
  }
  if (root) {
    for (auto* child : static_cast<Gtk::Box*>(body)->get_children())
      if (!dynamic_cast<MessageRow*>(child)) child->show_all();
    body->show();
  } else {
    body->show_all();
  }
  scroll_.add(*body);
  if (auto* viewport = scroll_.get_child()) viewport->show();
  ensureComposer(root != nullptr);
}

void ThreadPanel::ensureComposer(bool shown) {
  const std::string root = state_.rootId();
  if (composer_ && (!shown || composerRoot_ != root)) {
    composerSlot_.remove(*composer_);
    composer_ = nullptr;
  }
  if (!shown || composer_) return;
  auto room = scope_.client.room(roomId_);
  if (!room) return;
  std::weak_ptr<const char> alive = alive_;
  ComposerHost host;
  host.threadRoot = root;
  host.onClose = props_.onClose;
  host.onSent = [this, alive] {
    if (!alive.expired()) animateToEnd();
  };
  host.messages = [this, alive]() {
    std::vector<const Message*> out;
    if (alive.expired()) return out;
    // The composer reads them at once; keep copies alive for as long as the panel shows them.
    auto room = scope_.client.room(roomId_);
    if (!room) return out;
    composerMessages_.clear();
    if (const Message* r = state_.root(*room)) composerMessages_.push_back(*r);
    for (auto& m : state_.replies(*room)) composerMessages_.push_back(std::move(m));
    for (const auto& m : composerMessages_) out.push_back(&m);
    return out;
  };
  auto actions = props_.composerActions;
  host.actionsFor = [this, alive, actions](const Message& m) {
    ComposerRowActions a = actions ? actions(m) : ComposerRowActions{};
    if (alive.expired()) return a;
    auto room = scope_.client.room(roomId_);
    // The client edits only messages of the loaded timeline: a fetched reply is not offered.
    if (!room || !ThreadPanelState::loaded(*room, m)) a.onEdit = nullptr;
    return a;
  };
  composer_ = Gtk::manage(new ComposerView(room, scope_.client, scope_, std::move(host)));
  composer_->set_name("thread-composer");
  composerRoot_ = root;
  composerSlot_.pack_start(*composer_, Gtk::PACK_SHRINK);
  composerSlot_.show_all();
}

void ThreadPanel::animateToEnd() {
  std::weak_ptr<const char> alive = alive_;
  scroll_.add_tick_callback([this, alive](const Glib::RefPtr<Gdk::FrameClock>&) {
    if (alive.expired() || !scroll_.get_mapped()) return false;
    auto adj = scroll_.get_vadjustment();
    const double from = top_;
    // The end is read at every frame: rows that arrive meanwhile (the message's echo) move it.
    scrollTween_.start(
        scroll_, motion::kScrollToNewest, 0, 1,
        [adj, from](double t) {
          if (adj->get_upper() <= 0) return;  // the rows are being swapped
          adj->set_value(from + (adj->get_upper() - adj->get_page_size() - from) * t);
        },
        [this, adj] {
          // At the end, even when its last frame fell while the rows were swapped: the list
          // follows the newest end from here on.
          atEnd_ = true;
          if (adj->get_upper() > 0) adj->set_value(adj->get_upper() - adj->get_page_size());
        });
    return false;
  });
}

}  // namespace tolvek
