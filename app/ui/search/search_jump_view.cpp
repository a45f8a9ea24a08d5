/*
 * Carries a parked jump through to a row of the timeline. The taker pulls the request for its
 * room, offers it to the view's reveal_ callback and falls back to the context dialog when that
 * returns false. The scrolling half walks the list back one page per tick callback until the row
 * is built, then centres it and starts its flash. The current reveal and the current flash are
 * stored as data on the list's GObject, so a new one replaces the old one and the end of the list
 * frees them.
 */
#include "ui/search/search_jump_view.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>

#include <algorithm>

#include "core/client/tolvek_client.h"
#include "l10n/l10n_choice.h"
#include "shell/shell_links.h"
#include "ui/components/lazy_list.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/scope.h"
#include "ui/components/toast.h"
#include "ui/components/tween.h"
#include "ui/components/ui_scale.h"
#include "ui/search/message_context_dialog.h"
#include "ui/theme/palette.h"

namespace tolvek {

// ---- SearchJumpTaker ----

SearchJumpTaker::SearchJumpTaker(Gtk::Widget& view, std::string roomId,
                                 std::function<bool(const std::string&)> reveal)
    : view_(view), roomId_(std::move(roomId)), reveal_(std::move(reveal)) {
  sub_ = SearchJump::listen([this] { take(); });
  idle_ = g_idle_add(
      +[](gpointer self) -> gboolean {
        auto* taker = static_cast<SearchJumpTaker*>(self);
        // The source ends with this call, so its id is forgotten first; the destructor would
        // otherwise try to remove a source that no longer exists.
        taker->idle_ = 0;
        taker->take();
        return G_SOURCE_REMOVE;
      },
      this);
}

// A pending idle source holds a raw pointer to the taker and has to go before the object does.
SearchJumpTaker::~SearchJumpTaker() {
  if (idle_) g_source_remove(idle_);
}

void SearchJumpTaker::take() {
  // A view outside the program's window (gone from the shell, not yet freed) leaves the jump
  // parked for the view that shows the room.
  Scope* scope = Scope::maybeOf(view_);
  if (running_ || !scope) return;
  auto eventId = SearchJump::take(roomId_);
  // A request taken while a jump runs is dropped.
  if (!eventId) return;
  // Set only around the callback, so that a listener firing inside reveal_ returns at the check
  // above instead of starting a second reveal within the first.
  running_ = true;
  // An empty reveal_ counts as not revealed and leads to the context dialog.
  const bool revealed = reveal_ && reveal_(*eventId);
  running_ = false;
  if (revealed) return;
  auto room = scope->client.room(roomId_);
  if (!room) return;
  ++contextShown_;
  showToast(view_, tr("Mensagem antiga: mostrando o trecho da conversa em volta dela.",
                      "Old message: showing the conversation around it."));
  spawn("message context", showMessageContextDialog(view_, scope->client, std::move(room), *eventId));
}

// ---- scrolling to a row and the flash ----

namespace {

struct Flash {
  std::string key;
  sigc::connection timer, draw;
  Gtk::Widget* row = nullptr;
};

constexpr const char* kFlashKey = "tolvek-jump-flash";

Flash* flashOf(const LazyList& list) {
  return static_cast<Flash*>(g_object_get_data(G_OBJECT(const_cast<LazyList&>(list).gobj()), kFlashKey));
}

// Setting the data to null runs the destroy callback given in startFlash, which deletes the Flash.
// The row is therefore queued for redraw before that, while the pointer to it can still be read.
void clearFlash(LazyList& list) {
  if (Flash* f = flashOf(list)) {
    f->timer.disconnect();
    f->draw.disconnect();
    if (f->row) f->row->queue_draw();
  }
  g_object_set_data(G_OBJECT(list.gobj()), kFlashKey, nullptr);
}

void startFlash(LazyList& list, const std::string& key) {
  clearFlash(list);
  auto* flash = new Flash{key, {}, {}, list.rowOf(key)};
  // This callback also runs when the list itself is finalized, which stops the timer that holds a
  // raw pointer to the list.
  g_object_set_data_full(G_OBJECT(list.gobj()), kFlashKey, flash, [](gpointer p) {
    auto* f = static_cast<Flash*>(p);
    f->timer.disconnect();
    f->draw.disconnect();
    delete f;
  });
  if (flash->row) {
    Gtk::Widget* row = flash->row;
    LazyList* owner = &list;
    // Drawn over the row while it still shows that key (rows are recycled).
    flash->draw = row->signal_draw().connect(
        [row, owner, key](const Cairo::RefPtr<Cairo::Context>& cr) {
          if (owner->rowOf(key) != row) return false;
          const double w = row->get_allocated_width(), h = row->get_allocated_height();
          setSourceArgb(cr, 0x1F8352F4);
          cr->rectangle(0, 0, w, h);
          cr->fill();
          setSourceArgb(cr, palette::kAccent);
          cr->rectangle(0, 0, pxf(2), h);
          cr->fill();
          return false;
        },
        true);
    row->queue_draw();
  }
  flash->timer = Glib::signal_timeout().connect(
      [owner = &list] {
        clearFlash(*owner);
        return false;
      },
      unsigned(kJumpFlashMs));
}

struct RevealRun {
  LazyList* list;
  std::string key;
  int steps = 0;
  Tween tween;
};

void centre(RevealRun& run) {
  LazyList& list = *run.list;
  auto adj = list.get_vadjustment();
  Gtk::Widget* row = list.rowOf(run.key);
  const auto offset = list.screenOffsetOf(run.key);
  if (!row || !offset) return;
  // The row's middle is put at the page's middle, within the scroll range: at value 1000 with
  // offset 50, row height 40 and page size 600, the target is 1000 + 50 + 20 - 300 = 770.
  const double target =
      std::clamp(adj->get_value() + *offset + row->get_allocated_height() / 2.0 - adj->get_page_size() / 2.0,
                 adj->get_lower(), adj->get_upper() - adj->get_page_size());
  const double from = adj->get_value();
  run.tween.start(list, motion::kReveal, from, target, [adj](double v) { adj->set_value(v); }, {});
  startFlash(list, run.key);
}

// One step of a reveal: centre the row when it is built, else a viewport further towards the
// older end and the next step after the frame.
// The list keeps its current reveal (and so its tween) until the next one or its end.
constexpr const char* kRunKey = "tolvek-jump-run";

void revealStep(const std::shared_ptr<RevealRun>& run) {
  LazyList& l = *run->list;
  // Rows are built by layout, so the list is laid out before it is asked for the row at the new
  // scroll position.
  l.layoutNow();
  if (l.rowOf(run->key) && l.screenOffsetOf(run->key)) {
    centre(*run);
    return;
  }
  auto adj = l.get_vadjustment();
  if (++run->steps > 400 || adj->get_value() <= adj->get_lower()) return;
  adj->set_value(std::max(adj->get_lower(), adj->get_value() - adj->get_page_size()));
  // The only lasting strong reference is the one stored on the list. When a newer reveal replaces
  // it, the lock fails and the old run stops at its next frame.
  std::weak_ptr<RevealRun> weak = run;
  l.add_tick_callback([weak](const Glib::RefPtr<Gdk::FrameClock>&) {
    if (auto r = weak.lock()) revealStep(r);
    return false;
  });
}

}  // namespace

// True means that the key is in the list, not that the row is already in sight: later steps and
// the tween go on after the return.
bool revealTimelineRow(LazyList& list, const std::string& key) {
  const auto& keys = list.keys();
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) return false;
  auto run = std::make_shared<RevealRun>();
  run->list = &list;
  run->key = key;
  g_object_set_data_full(G_OBJECT(list.gobj()), kRunKey, new std::shared_ptr<RevealRun>(run),
                         [](gpointer p) { delete static_cast<std::shared_ptr<RevealRun>*>(p); });
  revealStep(run);
  return true;
}

std::string flashedKey(const LazyList& list) {
  const Flash* f = flashOf(list);
  return f ? f->key : std::string();
}

}  // namespace tolvek
