/*
 * Shows the release notes: the requested versions, or the first one in the index, with the others
 * behind a button as rows that unfold. The constructor draws the frame and starts load(), which
 * reads the changelog and stores entries or an error. Everything on screen comes from rebuild(),
 * which reads the loading, error, history and expansion state; a handler changes that state and
 * then asks for a rebuild. Rebuilds after clicks and the scrolling that follows run from idle
 * callbacks, and these, like load(), check a life watch before touching the dialog.
 */
#include "ui/onboarding/whats_new_dialog.h"

#include <glib.h>
#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cstdio>

#include "base/app_log.h"
#include "base/assets.h"
#include "base/text.h"
#include "l10n/app_localizations.h"
#include "l10n/formatters.h"
#include "l10n/l10n_choice.h"
#include "ui/components/button.h"
#include "ui/components/dialog.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon.h"
#include "ui/components/panel_header.h"
#include "ui/components/small_elements.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

// Icon, heading in both languages and ARGB colour of one kind of change.
struct KindLook {
  char32_t icon;
  const char* pt;
  const char* en;
  uint32_t colour;
};

KindLook lookOf(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::added: return {icon::kWhatsNew, "Novo", "New", 0xFFB597F8};
    case ChangeKind::improved: return {icon::kImproved, "Melhorias", "Improvements", 0xFF23A559};
    case ChangeKind::fixed: return {icon::kFixed, "Correções", "Fixes", 0xFFF0B232};
  }
  // Reached only by a value outside the three kinds, which then looks like an addition.
  return {icon::kWhatsNew, "Novo", "New", 0xFFB597F8};
}

std::string hex(uint32_t argb) {
  // Exactly "#", six digits and the terminating null. The mask drops the alpha byte, so 0xFF23A559
  // becomes "#23A559"; without it eight digits would not fit.
  char out[8];
  std::snprintf(out, sizeof out, "#%06X", argb & 0xFFFFFFu);
  return out;
}

// Pango markup takes sizes in 1024ths of a point, and a pixel is 0.75 point at 96 dpi. Size 15 at
// scale factor 1 gives 15 * 0.75 * 1024 = 11520.
int points1024(double size) { return int(size * 0.75 * 1024 * UiScale::current().factor()); }

Gtk::Label* markupLabel(const std::string& markup) {
  auto* label = Gtk::manage(new Gtk::Label);
  label->set_markup(markup);
  label->set_xalign(0);
  return label;
}

// The date of a version in the locale's short form ("18 de dez. de 2026", "Dec 18, 2026").
std::string dateOf(const ChangelogEntry& e) {
  // Noon stays clear of daylight-saving changes, which in some zones skip midnight. An impossible
  // date such as month 13 yields null, and the caller gets an empty string.
  GDateTime* noon = g_date_time_new_local(e.year, e.month, e.day, 12, 0, 0);
  if (!noon) return {};
  const int64_t ms = g_date_time_to_unix(noon) * 1000;
  g_date_time_unref(noon);
  return formatSkeleton(L10n::current(), ms, "yMMMd");
}

std::string versionText(const ChangelogEntry& e) { return tr("Versão ", "Version ") + e.version; }

// "Versão 1.4.0" in bold with the date after it, smaller and grey, on one line.
Gtk::Widget* versionLine(const ChangelogEntry& e, bool bold) {
  // Version and date are escaped because a stray "&" or "<" would make the markup invalid and
  // leave the label without its text.
  auto* label = markupLabel("<span foreground=\"" + hex(palette::kText) + "\" size=\"" + std::to_string(points1024(15)) +
                            "\" weight=\"" + (bold ? "bold" : "semibold") + "\">" +
                            Glib::Markup::escape_text(versionText(e)) + "</span>  <span foreground=\"" +
                            hex(palette::kMuted) + "\" size=\"" + std::to_string(points1024(12)) + "\">" +
                            Glib::Markup::escape_text(dateOf(e)) + "</span>");
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  return label;
}

}  // namespace

// Picks what stands between a title and its body: "Faster start" gets ": ", while "It is here!"
// gets a space since it ends its own sentence. Trailing whitespace is ignored for the test only;
// an empty title gets ": ".
std::string changeTitleJoin(std::string_view title) {
  std::string t(title);
  while (!t.empty() && g_ascii_isspace(t.back())) t.pop_back();
  if (!t.empty() && (t.back() == '.' || t.back() == '!' || t.back() == '?')) return " ";
  return ": ";
}

WhatsNewSections::WhatsNewSections(const ChangelogEntry& entry, const std::string& language)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(6)) {
  // Chooses the language of titles and bodies, and anything but "pt" reads as English. The
  // headings go through tr() instead, so the caller has to pass the language the app is using.
  const bool pt = language == "pt";
  for (ChangeKind kind : kChangeKinds) {
    const auto& items = entry.items(kind);
    if (items.empty()) continue;
    const KindLook look = lookOf(kind);
    auto* head = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(6)));
    head->set_margin_top(px(10));
    head->pack_start(*Gtk::manage(new Icon(look.icon, 14, look.colour)), Gtk::PACK_SHRINK);
    // Uppercased as a Glib::ustring, which knows UTF-8, so "Correções" becomes "CORREÇÕES".
    auto* label = markupLabel("<span foreground=\"" + hex(look.colour) + "\" size=\"" + std::to_string(points1024(11)) +
                              "\" weight=\"bold\">" +
                              Glib::Markup::escape_text(Glib::ustring(tr(look.pt, look.en)).uppercase()) + "</span>");
    head->pack_start(*label, Gtk::PACK_SHRINK);
    auto* line = Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_HORIZONTAL));
    line->set_valign(Gtk::ALIGN_CENTER);
    head->pack_start(*line, Gtk::PACK_EXPAND_WIDGET);
    head->set_name(std::string("whats-new-section-") + std::string(changeKindKey(kind)));
    pack_start(*head, Gtk::PACK_SHRINK);
    for (const ChangeItem& item : items) {
      const std::string& title = pt ? item.titlePt : item.titleEn;
      const std::string& body = pt ? item.bodyPt : item.bodyEn;
      auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(8)));
      auto* bullet = markupLabel("<span foreground=\"" + hex(look.colour) + "\">▪</span>");
      bullet->set_valign(Gtk::ALIGN_START);
      row->pack_start(*bullet, Gtk::PACK_SHRINK);
      auto* text = markupLabel("<span foreground=\"" + hex(palette::kText) + "\" size=\"" +
                               std::to_string(points1024(13)) + "\"><b>" + Glib::Markup::escape_text(title) +
                               "</b>" + Glib::Markup::escape_text(changeTitleJoin(title)) + "<span foreground=\"" +
                               hex(palette::kMuted) + "\">" + Glib::Markup::escape_text(body) + "</span></span>");
      text->set_line_wrap(true);
      text->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
      text->set_max_width_chars(1);  // wrap at the column's width, not at the text's natural width
      row->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
      pack_start(*row, Gtk::PACK_SHRINK);
    }
  }
}

WhatsNewDialog::WhatsNewDialog(Changelog changelog, std::optional<std::vector<std::string>> versions,
                               std::function<void()> close)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      changelog_(std::move(changelog)),
      versions_(std::move(versions)),
      close_(std::move(close)) {
  set_name("whats-new");
  // Starts the life that load() and the idle callbacks watch, so it has to come before load() is
  // spawned.
  life_.renew();
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The scroller asks for the height of its content, so short notes make a short dialog; rebuild()
  // sets the limit from which it scrolls.
  scroller_.set_propagate_natural_height(true);
  scroller_.set_name("whats-new-body");
  body_.set_margin_start(px(20));
  body_.set_margin_end(px(20));
  body_.set_margin_bottom(px(8));
  scroller_.add(body_);
  // Gives the dialog its header, body and footer before the changelog is read; load() rebuilds it
  // with the result.
  rebuild();
  spawn("changelog", load());
}

// Ends the watches, so a read still running or an idle callback still queued returns without
// touching the dialog.
WhatsNewDialog::~WhatsNewDialog() { life_.end(); }

Task<void> WhatsNewDialog::load() {
  auto alive = life_.watch();
  struct Loaded {
    std::vector<ChangelogEntry> shown, history;
  };
  // Captures nothing and takes its arguments by value: the coroutine owns its copies, so the read
  // can finish even if the dialog closes meanwhile.
  auto read = [](Changelog changelog, std::optional<std::vector<std::string>> given) -> Task<Loaded> {
    std::vector<std::string> index = co_await changelog.index();
    std::vector<std::string> shown;
    // With an index of 1.4.0, 1.3.0, 1.2.0 and no versions given, 1.4.0 is shown and the other two
    // are history. Given 1.3.0, that one is shown and 1.4.0 and 1.2.0 are history. An empty list
    // counts as none given, and an empty index then shows nothing.
    if (given && !given->empty())
      shown = *given;
    else if (!index.empty())
      shown = {index.front()};
    std::vector<std::string> rest;
    for (const std::string& v : index)
      if (std::find(shown.begin(), shown.end(), v) == shown.end()) rest.push_back(v);
    Loaded out;
    out.shown = co_await changelog.entries(shown);
    out.history = co_await changelog.entries(rest);
    co_return out;
  };
  Task<Loaded> reading = read(changelog_, versions_);
  Attempt<Loaded> got = co_await attempt(std::move(reading));
  // Nothing of the dialog may be read before this test, as it can close during the read.
  if (!alive) co_return;
  // Cleared on failure as well, since rebuild() checks loading before the error and would
  // otherwise keep the blank space.
  loading_ = false;
  if (got.value) {
    shown_ = std::move(got.value->shown);
    history_ = std::move(got.value->history);
  } else {
    logE("changelog", "novidades: " + describeException(got.failure));
    error_ = tr("Não foi possível carregar as novidades.", "Could not load what's new.");
  }
  rebuild();
}

// Replaces all but the scroller and its body box. Pointers to the header, the footer, the history
// rows and the history's start are therefore good only until the next call.
void WhatsNewDialog::rebuild() {
  // The control that has the keyboard is replaced below: its successor (same name) takes it, else
  // "Entendi" / "Got it", so Esc and Tab still reach the dialog.
  std::optional<std::string> focused;
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  // Taken before anything is deleted. Focus outside this dialog leaves the name empty, and the end
  // of the function then does not move it.
  if (window)
    if (Gtk::Widget* focus = window->get_focus(); focus && focus->is_ancestor(*this)) focused = focus->get_name();
  for (Gtk::Widget* w : get_children()) {
    // The scroller is a member, not a managed widget: it is only taken out here and packed again
    // between the new header and footer.
    if (w == &scroller_)
      remove(*w);
    else
      delete w;
  }
  // The height the body may take: 80 % of the window less the header and the footer.
  int windowWidth = 1120, windowHeight = 740;
  if (auto* top = dynamic_cast<Gtk::Window*>(get_toplevel()); top && top->get_realized()) {
    windowWidth = top->get_allocated_width();
    windowHeight = top->get_allocated_height();
  }
  // At scale 1 a 1120 wide window gives min(640, 1072) = 640, and a 600 wide one gives 552. A very
  // narrow window stops at 0.
  set_size_request(std::min(px(640), std::max(0, windowWidth - px(48))), -1);
  // At scale 1 a 740 high window gives 592 - 116 = 476. The floor of 120 keeps some body visible
  // in a very low window.
  scroller_.set_max_content_height(std::max(px(120), int(windowHeight * 0.8) - px(56 + 60)));

  // Header, with room at its end for the close button.
  std::optional<std::string> subtitle;
  if (!shown_.empty()) subtitle = versionText(shown_.front()) + " · " + dateOf(shown_.front());
  auto* room = Gtk::manage(new Gtk::Box);
  room->set_size_request(px(36), -1);
  header_ = Gtk::manage(new PanelHeader(
      {.icon = icon::kWhatsNew, .title = tr("Novidades", "What's new"), .subtitle = subtitle, .actions = {room}}));
  pack_start(*header_, Gtk::PACK_SHRINK);

  // Body.
  for (Gtk::Widget* w : body_.get_children()) delete w;
  // The rows went with the body's children just above, so the pointers to them must go too.
  historyRows_.clear();
  historyStart_ = nullptr;
  const std::string language = l10nIsPt() ? "pt" : "en";
  if (loading_) {
    auto* space = Gtk::manage(new Gtk::Box);
    space->set_size_request(-1, px(120));
    body_.pack_start(*space, Gtk::PACK_SHRINK);
  } else if (!error_.empty()) {
    auto* error = Gtk::manage(new InlineError(error_));
    error->set_name("whats-new-error");
    error->set_margin_top(px(16));
    body_.pack_start(*error, Gtk::PACK_SHRINK);
  } else {
    for (size_t i = 0; i < shown_.size(); ++i) {
      // The first version gets no heading here because the header's subtitle already names it.
      if (i > 0) {
        auto* heading = versionLine(shown_[i], true);
        heading->set_margin_top(px(16));
        body_.pack_start(*heading, Gtk::PACK_SHRINK);
      }
      auto* sections = Gtk::manage(new WhatsNewSections(shown_[i], language));
      sections->set_name("whats-new-version-" + shown_[i].version);
      body_.pack_start(*sections, Gtk::PACK_SHRINK);
    }
    if (historyShown_) {
      auto* start = Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_HORIZONTAL));
      start->set_margin_top(px(16));
      start->set_margin_bottom(px(6));
      body_.pack_start(*start, Gtk::PACK_SHRINK);
      historyStart_ = start;
      for (const ChangelogEntry& e : history_) {
        // The unfolded versions are remembered by name in expanded_, so they stay open across
        // rebuilds.
        const bool open = expanded_.count(e.version) > 0;
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(8)));
        row->set_size_request(-1, px(40));
        row->pack_start(*Gtk::manage(new Icon(open ? icon::kChevronDown : icon::kChevronRight, 18, palette::kMuted)),
                        Gtk::PACK_SHRINK);
        row->pack_start(*versionLine(e, false), Gtk::PACK_EXPAND_WIDGET);
        // The version is copied into the handler, which therefore does not depend on the entry or
        // on the loop variable.
        auto* tile = Gtk::manage(new HoverTile(row, {.onTap = [this, v = e.version] { toggle(v); }}));
        tile->set_name("whats-new-history-" + e.version);
        body_.pack_start(*tile, Gtk::PACK_SHRINK);
        // Kept by version so that scrollTo() and the focus step at the end can find the new row.
        historyRows_[e.version] = tile;
        if (open) {
          auto* sections = Gtk::manage(new WhatsNewSections(e, language));
          sections->set_margin_start(px(26));
          sections->set_name("whats-new-version-" + e.version);
          body_.pack_start(*sections, Gtk::PACK_SHRINK);
        }
      }
    }
  }
  pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);

  // Footer.
  footer_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(8)));
  footer_->set_size_request(-1, px(60));
  footer_->set_margin_start(px(16));
  footer_->set_margin_end(px(16));
  // Offered only when there is history to show and it is not on screen yet.
  if (!loading_ && error_.empty() && !history_.empty() && !historyShown_) {
    auto* all = Gtk::manage(new AppButton(tr("Ver todas as versões", "See all versions"), [this] { revealHistory(); },
                                          ButtonKind::text));
    all->set_name("whats-new-all");
    all->set_valign(Gtk::ALIGN_CENTER);
    footer_->pack_start(*all, Gtk::PACK_SHRINK);
  }
  auto* done = Gtk::manage(new AppButton(tr("Entendi", "Got it"), [this] {
    if (close_) close_();
  }));
  done->set_name("whats-new-done");
  done->set_valign(Gtk::ALIGN_CENTER);
  footer_->pack_end(*done, Gtk::PACK_SHRINK);
  pack_start(*footer_, Gtk::PACK_SHRINK);
  show_all_children();
  if (focused) {
    // Only history rows are matched by name. When "See all versions" had the keyboard, it is gone
    // after its click and the done button takes over.
    Gtk::Widget* next = done;
    for (auto& [version, row] : historyRows_)
      if (row->get_name() == *focused) next = row;
    next->grab_focus();
  }
}

void WhatsNewDialog::revealHistory() {
  historyShown_ = true;
  // On the next turn: the button that asked is still handling its click.
  Glib::signal_idle().connect_once([this, alive = life_.watch()] {
    if (!alive) return;
    rebuild();
    scrollTo(std::nullopt);
  });
}

// Unfolds or folds one history row. insert() reports whether the version was new: the first click
// adds it and opens the row, the second finds it there and erases it.
void WhatsNewDialog::toggle(const std::string& version) {
  const bool open = expanded_.insert(version).second;
  if (!open) expanded_.erase(version);
  // The version is captured by value: the reference passed in belongs to the clicked tile's
  // handler, which the rebuild destroys.
  Glib::signal_idle().connect_once([this, version, open, alive = life_.watch()] {
    if (!alive) return;
    rebuild();
    // Folding needs no scroll, as the clicked row was in reach already.
    if (open) scrollTo(version);
  });
}

// Low priority puts the callback behind GTK's resize and redraw work, so positions and heights are
// those of the rebuilt body.
void WhatsNewDialog::scrollTo(std::optional<std::string> version) {
  // Once laid out: bring the history's start, or that version's row, into view. The widgets are
  // looked up then, as a rebuild in between replaces them.
  Glib::signal_idle().connect_once(
      [this, version, alive = life_.watch()] {
        if (!alive) return;
        Gtk::Widget* target = historyStart_;
        if (version) {
          auto it = historyRows_.find(*version);
          target = it == historyRows_.end() ? nullptr : it->second;
        }
        int x = 0, y = 0;
        // No target means that the rebuild made no such row or no history. The position is taken
        // relative to the body, the same scale the scroll adjustment uses.
        if (!target || !target->translate_coordinates(body_, 0, 0, x, y)) return;
        auto adj = scroller_.get_vadjustment();
        const double page = adj->get_page_size();
        // A target fully in view causes no movement. With a page of 400, an upper bound of 1000
        // and the view at 0, a row at 900 is clamped to 600, the last full page. The inner max
        // keeps the clamp's bounds in order when the content is shorter than the page.
        if (y < adj->get_value() || y + target->get_allocated_height() > adj->get_value() + page)
          adj->set_value(std::clamp(double(y), adj->get_lower(), std::max(adj->get_lower(), adj->get_upper() - page)));
      },
      Glib::PRIORITY_LOW);
}

// Finishes when the dialog is dismissed, whether by the done button or the corner's close button.
// Neither hands back a value, so the result is dropped.
Task<void> showWhatsNewDialog(Gtk::Widget& opener, std::optional<std::vector<std::string>> versions) {
  std::function<Gtk::Widget*(DialogCloser<bool>)> build = [versions](DialogCloser<bool> closer) -> Gtk::Widget* {
    // The dialog sits in the close corner and that in the frame; the closer is copied into both
    // handlers, so each can dismiss on its own.
    auto* dialog = Gtk::manage(new WhatsNewDialog(Changelog(shippedAssetRoot()), versions, [closer] { closer.dismiss(); }));
    auto* corner = Gtk::manage(new DialogCloseCorner(dialog, [closer] { closer.dismiss(); }));
    return Gtk::manage(new DialogFrame(corner, {.colour = palette::kRaised}));
  };
  // A named local: GCC 12 frees a temporary of a co_await expression twice.
  ModalOptions options{.name = "whats-new-dialog"};
  co_await showDialog<bool>(opener, std::move(build), std::move(options));
}

}  // namespace tolvek
