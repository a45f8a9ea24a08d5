/*
 * Draws the settings window as two halves, a category column and a page, both derived from cat_.
 * Choosing a row stores the category and queues one rebuild of both halves through later_; a
 * language change takes the same path, while a change of admin status redraws just the column, at
 * once. The window takes its size from the top-level window, not from its children, and asks for a
 * new layout when that size changes. Work that finishes later checks life_ before it touches the
 * window.
 */
#include "ui/settings/settings_window.h"

#include <glibmm/main.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include "base/app_log.h"
#include "core/client/tolvek_client.h"
#include "l10n/l10n_choice.h"
#include "notify/notifications.h"
#include "ui/components/confirm_dialog.h"
#include "ui/components/dialog.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon.h"
#include "ui/components/key_events.h"
#include "ui/components/panel_header.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/scope.h"
#include "ui/components/ui_scale.h"
#include "ui/people/name_line.h"
#include "ui/onboarding/whats_new_dialog.h"
#include "ui/settings/account_settings.h"
#include "ui/settings/admin_settings.h"
#include "ui/settings/appearance_settings.h"
#include "ui/settings/notifications_settings.h"
#include "ui/settings/settings_parts.h"
#include "ui/settings/system_settings.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

// The accent bar at the left edge of the selected row.
class SelectedBar : public Gtk::DrawingArea {
 public:
  // An unselected bar draws nothing but keeps its 3 by 18 space, so icons and labels stay in line
  // from row to row.
  explicit SelectedBar(bool shown) : shown_(shown) { set_size_request(px(3), px(18)); }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    if (!shown_) return false;
    const auto a = get_allocation();
    roundedRect(cr, 0, 0, a.get_width(), a.get_height(), px(1.5));
    setSourceArgb(cr, palette::kAccent);
    cr->fill();
    return false;
  }
  bool shown_;
};

// The selected look is fixed when the row is built; a new choice shows once buildColumn has made
// new rows.
Gtk::Widget* categoryRow(SettingsCategory category, bool selected, std::function<void()> onTap) {
  auto* row = settingsRow(10);
  row->set_size_request(-1, px(36));
  row->pack_start(*Gtk::manage(new SelectedBar(selected)), Gtk::PACK_SHRINK);
  row->pack_start(*Gtk::manage(new Icon(settingsCategoryIcon(category), 18, selected ? palette::kText : palette::kMuted)),
                  Gtk::PACK_SHRINK);
  auto* label = Gtk::manage(new Gtk::Label(settingsCategoryLabel(category)));
  setTextStyle(*label, 14, selected ? palette::kText : palette::kMuted, false, selected);
  label->set_xalign(0);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
  auto* tile = Gtk::manage(new HoverTile(row, {.onTap = std::move(onTap), .selected = selected, .verticalMargin = 2}));
  tile->set_name("settings-row-" + std::string(settingsCategoryKey(category)));
  return tile;
}

// The content column: at most 560 wide, at the top left.
class CappedColumn : public Gtk::Box {
 public:
  CappedColumn() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(12)) {}

 private:
  // The allocation is narrowed before the base class sees it, so the children are laid out inside
  // the cap. At scale 1 a width of 700 becomes 560, and one of 400 stays as it is.
  void on_size_allocate(Gtk::Allocation& a) override {
    if (a.get_width() > px(560)) a.set_width(px(560));
    Gtk::Box::on_size_allocate(a);
  }
};

}  // namespace

// The hook is a function-local static, made on first use and returned by reference, so it can be
// assigned at any point of start-up. makePage reads it at each build, so a hook set later shows
// from the next build of the voice page.
std::function<Gtk::Widget*(CallController&)>& SettingsHooks::voicePage() {
  static std::function<Gtk::Widget*(CallController&)> hook;
  return hook;
}
std::function<void(Gtk::Widget&)>& SettingsHooks::whatsNew() {
  static std::function<void(Gtk::Widget&)> hook = [](Gtk::Widget& from) {
    spawn("changelog", showWhatsNewDialog(from));
  };
  return hook;
}
std::function<void(Gtk::Widget&)>& SettingsHooks::tourGuide() {
  static std::function<void(Gtk::Widget&)> hook;
  return hook;
}

// The order matters: both containers must exist before the first build fills them, and later_
// before a row or the locale listener can queue on it.
SettingsWindow::SettingsWindow(Scope& scope, SettingsCategory start, std::function<void()> close)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), scope_(scope), cat_(start), close_(std::move(close)) {
  set_name("settings-window");
  life_.renew();
  column_ = Gtk::manage(new Surface(Gtk::ORIENTATION_VERTICAL, palette::kPanel));
  column_->set_size_request(px(220), -1);
  pack_start(*column_, Gtk::PACK_SHRINK);

  // With sideways scrolling off, long texts must wrap within the page instead of widening it.
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll_.set_hexpand(true);
  scroll_.set_vexpand(true);
  scroll_.set_name("settings-content");
  content_ = Gtk::manage(new CappedColumn);
  content_->set_margin_start(px(28));
  content_->set_margin_end(px(28));
  content_->set_margin_top(px(24));
  content_->set_margin_bottom(px(24));
  content_->set_valign(Gtk::ALIGN_START);
  scroll_.add(*content_);
  auto* corner = Gtk::manage(new DialogCloseCorner(&scroll_, [this] { if (close_) close_(); }));
  pack_start(*corner, Gtk::PACK_EXPAND_WIDGET);

  later_ = std::make_unique<QueuedRebuild>([this] {
    buildColumn();
    buildPage();
  });
  buildColumn();
  buildPage();
  TolvekClient& client = scope_.client;
  // Admin status decides which categories are listed, so the column is rebuilt and the open page
  // keeps its state.
  subs_ += client.isAdmin().listen([this] { buildColumn(); });
  // A change of language re-renders the open window at once (on the next turn, as the tap on a
  // language chip is still being handled).
  subs_ += client.locale().listen([this] { later_->queue(); });
  show_all_children();
}

// The size handler holds a bare this and sits on the top-level window, so it is disconnected here.
// Ending life_ covers the idle callbacks and the sign-out that may still be pending.
SettingsWindow::~SettingsWindow() {
  windowSize_.disconnect();
  life_.end();
}

void SettingsWindow::on_realize() {
  Gtk::Box::on_realize();
  // The window's size is the window's less its margins: follow every resize.
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) {
    // Realizing can happen more than once; dropping the earlier connection keeps a single handler.
    windowSize_.disconnect();
    windowSize_ = window->signal_size_allocate().connect([this](Gtk::Allocation&) {
      const SettingsSize now = size();
      // Without this check each layout would ask for another one, since queue_resize leads to a
      // new allocation and so back to this handler.
      if (now.width == shownSize_.width && now.height == shownSize_.height) return;
      shownSize_ = now;
      // The request waits for idle because a resize queued in the middle of an allocation can be
      // lost. The window may be gone by then, hence the watch.
      Glib::signal_idle().connect_once([this, alive = life_.watch()] {
        if (alive) queue_resize();
      });
    });
  }
}

// The limits are worked out in unscaled units: the allocation is divided by the interface scale,
// and the result goes back through px(). At a factor of 1.25, a top-level window 1500 wide is
// passed on as 1200.
SettingsSize SettingsWindow::size() const {
  const auto* top = dynamic_cast<const Gtk::Window*>(get_toplevel());
  const double scale = UiScale::current().factor();
  if (!top) return settingsWindowSize(948, 668);
  const auto a = top->get_allocation();
  SettingsSize s = settingsWindowSize(int(a.get_width() / scale), int(a.get_height() / scale));
  return {px(s.width), px(s.height)};
}

// Minimum and natural are equal, so the window asks for one exact size and a long page scrolls
// instead of stretching it.
void SettingsWindow::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = size().width;
}

void SettingsWindow::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = size().height;
}

// The offered width is ignored: the height follows from the top-level window alone.
void SettingsWindow::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  minimum = natural = size().height;
}

void SettingsWindow::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  minimum = natural = size().width;
}

// category() answers with the new value at once, while page() still returns the old page until the
// queued rebuild runs. The rebuild is queued because this is called from the tap of a row that it
// destroys.
void SettingsWindow::select(SettingsCategory category) {
  cat_ = category;
  later_->queue();
}

void SettingsWindow::buildColumn() {
  // A row chosen with the keyboard is replaced by the rebuild: the focus moves to its successor.
  bool rowFocused = false;
  // This has to be asked before clearBox, which destroys the focused row.
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel()))
    if (Gtk::Widget* focus = window->get_focus()) rowFocused = focus->is_ancestor(*column_);
  clearBox(*column_);
  column_->pack_start(*Gtk::manage(new PanelHeader({.icon = icon::kSettings, .title = tr("Configurações", "Settings")})),
                      Gtk::PACK_SHRINK);
  auto* scroller = Gtk::manage(new Gtk::ScrolledWindow);
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  list_ = settingsColumn(0);
  list_->set_margin_start(px(8));
  list_->set_margin_end(px(8));
  list_->set_margin_top(px(4));
  Gtk::Widget* selectedRow = nullptr;
  for (SettingsCategory c : settingsCategories(Notifications::instance() != nullptr, scope_.client.isAdmin().value())) {
    Gtk::Widget* row = categoryRow(c, c == cat_, [this, c] { select(c); });
    list_->pack_start(*row, Gtk::PACK_SHRINK);
    // Stays null when the current category is not in the list; the focus is then left alone.
    if (c == cat_) selectedRow = row;
  }
  scroller->add(*list_);
  column_->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);

  auto* logout = settingsRow(10);
  logout->set_size_request(-1, px(36));
  // 13 is the bar's 3 plus the row spacing of 10, which puts the sign-out icon under the category
  // icons.
  logout->set_margin_start(px(13));
  logout->pack_start(*Gtk::manage(new Icon(icon::kSignOut, 18, palette::kDanger)), Gtk::PACK_SHRINK);
  auto* text = Gtk::manage(new Gtk::Label(tr("Sair da conta", "Sign out")));
  setTextStyle(*text, 14, palette::kDanger);
  text->set_xalign(0);
  logout->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
  auto* tile = Gtk::manage(new HoverTile(logout, {.onTap = [this] { spawn("settings", signOut()); }}));
  tile->set_name("settings-logout");
  tile->set_margin_start(px(8));
  tile->set_margin_end(px(8));
  tile->set_margin_bottom(px(8));
  // Packed at the end, outside the scroller, so signing out stays in view however long the list
  // is.
  column_->pack_end(*tile, Gtk::PACK_SHRINK);
  // The constructor shows the children once; rows made by a later rebuild need showing here.
  column_->show_all();
  if (rowFocused && selectedRow) selectedRow->grab_focus();
}

// The old page is deleted first, so page_ must be replaced in the same call, with null when there
// is no page. The title is shown in either case.
void SettingsWindow::buildPage() {
  clearBox(*content_);
  auto* title = Gtk::manage(new Gtk::Label(settingsCategoryLabel(cat_)));
  setTextStyle(*title, 20, palette::kText, true);
  title->set_xalign(0);
  title->set_ellipsize(Pango::ELLIPSIZE_END);
  title->set_name("settings-title");
  content_->pack_start(*title, Gtk::PACK_SHRINK);
  page_ = makePage(cat_);
  if (page_) {
    page_->set_name("settings-page-" + std::string(settingsCategoryKey(cat_)));
    content_->pack_start(*page_, Gtk::PACK_SHRINK);
  }
  content_->show_all();
}

// Makes a new page at each call and leaves its ownership to the box it is packed into. The voice
// hook's widget is treated the same way: clearBox deletes it at the next build, so the hook must
// hand over a fresh managed widget each time.
Gtk::Widget* SettingsWindow::makePage(SettingsCategory category) {
  TolvekClient& client = scope_.client;
  switch (category) {
    case SettingsCategory::account: return Gtk::manage(new AccountSettings(client));
    case SettingsCategory::voice:
      if (auto& hook = SettingsHooks::voicePage()) return hook(scope_.call);
      // An empty box, not null, so the page still gets its name and page() returns a widget.
      return Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    case SettingsCategory::notifications:
      if (Notifications* n = Notifications::instance()) return Gtk::manage(new NotificationsSettings(client, *n));
      return nullptr;
    case SettingsCategory::appearance: return Gtk::manage(new AppearanceSettings(client));
    case SettingsCategory::files: return Gtk::manage(new FilesSettings(client.library()));
    case SettingsCategory::updates: return Gtk::manage(new UpdatesSettings(scope_.updater, scope_.diagnostics));
    case SettingsCategory::diagnostics:
      return Gtk::manage(new DiagnosticsSection(scope_.diagnostics, client.isDeveloper()));
    case SettingsCategory::admin: return Gtk::manage(new AdminSettings(client));
  }
  return nullptr;
}

// The window may be destroyed while the question is open, so the watch and the client reference
// are taken before the first suspension. After it, members are read only if the watch still holds.
Task<void> SettingsWindow::signOut() {
  auto alive = life_.watch();
  TolvekClient& client = scope_.client;
  const bool yes = co_await confirm(*this, tr("Sair da conta", "Sign out"),
                                    tr("Você vai precisar entrar de novo para ver suas conversas neste aparelho.",
                                       "You'll need to sign in again to see your conversations on this device."),
                                    tr("Sair", "Sign out"));
  if (!yes) co_return;
  // Closing can destroy this window, so the logout below uses just the local client reference.
  if (alive && close_) close_();
  co_await client.logout();
}

// Returns at once if a settings window may not open now. Otherwise it suspends until the dialog
// ends; the window closes itself through its copy of the closer.
Task<void> showSettingsDialog(Gtk::Widget& from) {
  if (!SettingsWindowCount::mayOpen()) co_return;
  Scope& scope = Scope::of(from);
  std::function<Gtk::Widget*(DialogCloser<bool>)> build = [&scope](DialogCloser<bool> closer) -> Gtk::Widget* {
    auto* window = Gtk::manage(new SettingsWindow(scope, SettingsCategory::account, [closer] { closer.dismiss(); }));
    return Gtk::manage(new DialogFrame(window, {.colour = palette::kRaised, .insetH = 24, .insetV = 24}));
  };
  ModalOptions options{.name = "settings-dialog"};
  co_await showDialog<bool>(from, std::move(build), std::move(options));
}

// The handler keeps a reference to root, so root must outlive the returned subscription. The scope
// and session are looked up at each press, so signing in or out takes effect without installing
// the shortcut again.
Subscription installSettingsShortcut(Gtk::Window& window, Gtk::Widget& root) {
  return addWindowKeyHandler(window, [&root](const KeyPress& press) {
    Scope* scope = Scope::maybeOf(root);
    if (!scope) return false;
    const auto& session = scope->client.session();
    // The e-mail flag is read only behind the session test, as an empty session has none.
    // Returning false leaves the key to other handlers.
    if (!settingsKeyOpens(press, session.has_value(), session && session->emailVerified)) return false;
    // A key handler must answer immediately, so the dialog runs as a separate task and the key
    // counts as handled.
    spawn("settings", showSettingsDialog(root));
    return true;
  });
}

}  // namespace tolvek
