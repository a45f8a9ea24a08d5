/*
 * Builds the search panel and keeps it in step with its controller. Typed text is parsed and its
 * sender and channel names resolved before they reach the controller; a change there comes back
 * through the listener, which marks the selection at once and queues one refresh for the idle
 * turn. That refresh rebuilds the chips and shows either the result list or the message for the
 * current state. Opening a hit copies what it needs, closes the modal route and then calls an
 * action. The opening functions supply those actions and place the panel in a modal.
 */
#include "ui/search/search_palette.h"

#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/separator.h>

#include <algorithm>
#include <cstdio>

#include "communities/communities.h"
#include "core/api/error_text.h"
#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"
#include "shell/app_keys.h"
#include "shell/chrome_attachment.h"
#include "shell/nav.h"
#include "shell/room_preview.h"
#include "shell/shell_links.h"
#include "search/search_scopes.h"
#include "ui/components/avatar.h"
#include "ui/components/button.h"
#include "ui/components/chip.h"
#include "ui/components/dialog.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon.h"
#include "ui/components/key_events.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/providers.h"
#include "ui/components/route_scopes.h"
#include "ui/components/small_elements.h"
#include "ui/components/text_field.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

using namespace palette;

constexpr const char* kPaletteName = "search-palette";
constexpr double kRowHeight = 64;  // what revealing the selection takes a row to be

// Drops the alpha byte, so 0xFFB597F8 gives "#B597F8". Those seven characters and the terminating
// null fill the buffer exactly.
std::string hex(uint32_t argb) {
  char out[8];
  std::snprintf(out, sizeof out, "#%06X", argb & 0xFFFFFFu);
  return out;
}

// Markup in a colour at a size in logical pixels (scaled; Pango counts points at 96 per inch).
std::string wrapMarkup(const std::string& markup, uint32_t colour, double size, const std::string& extra = {}) {
  // Pango takes the size in 1024ths of a point: 13 logical pixels at factor 1 are 9.75 points,
  // written as 9984.
  const int points1024 = int(size * 0.75 * 1024 * UiScale::current().factor());
  return "<span foreground=\"" + hex(colour) + "\" size=\"" + std::to_string(points1024) + "\"" + extra + ">" +
         markup + "</span>";
}
// For plain text, which is escaped here. Text that is already markup goes through wrapMarkup
// instead, or its tags would show as characters.
std::string span(const std::string& text, uint32_t colour, double size, const std::string& extra = {}) {
  return wrapMarkup(Glib::Markup::escape_text(text), colour, size, extra);
}

const AppLocalizations& texts() { return lookupAppLocalizations(l10nIsPt() ? "pt" : "en"); }

// The 200-high place of the empty and failed states, the message centred in it.
Gtk::Widget* boxOf200(Gtk::Widget* message) {
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  box->set_size_request(-1, px(200));
  box->pack_start(*message, Gtk::PACK_EXPAND_WIDGET);
  return box;
}

Gtk::Label* markupLabel(const std::string& markup) {
  auto* l = Gtk::manage(new Gtk::Label);
  l->set_markup(markup);
  l->set_xalign(0);
  return l;
}

}  // namespace

// Each piece is escaped on its own and the tags are added afterwards, so that characters such as <
// or & in a message cannot break the markup. The result can be nested in another span, from which
// it takes its size.
std::string snippetMarkup(std::string_view snippet) {
  std::string out;
  for (SnippetPiece& piece : splitSnippet(snippet)) {
    // A preview of two lines: the text's own line breaks would each start a paragraph.
    std::replace(piece.text.begin(), piece.text.end(), '\n', ' ');
    const std::string text = Glib::Markup::escape_text(piece.text);
    out += piece.highlighted ? "<b><span foreground=\"" + hex(kAccentLight) + "\">" + text + "</span></b>" : text;
  }
  return out;
}

// ---- SearchResultRow ----

SearchResultRow::SearchResultRow(SearchResultRowProps props)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), props_(std::move(props)) {
  get_style_context()->add_class("search-result");
  // Refers to the row's own copy in props_, since the constructor's argument has been moved from
  // by now.
  const SearchHit& hit = props_.hit;
  auto* content = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
  content->set_border_width(8);
  auto* avatar = Gtk::manage(new UserAvatar(
      {.userId = hit.sender, .size = 32, .roomId = props_.room ? std::optional(props_.room->id) : std::nullopt}));
  avatar->set_valign(Gtk::ALIGN_START);
  content->pack_start(*avatar, Gtk::PACK_SHRINK);

  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  auto* first = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  std::string name = hit.sender;
  // The test for an empty sender matters because me is empty when the palette has no such
  // callback: two empty ids would otherwise match and show "You".
  if (!hit.sender.empty() && hit.sender == props_.me)
    name = tr("Você", "You");
  else if (props_.client && !hit.sender.empty())
    name = props_.client->nameOf(hit.sender, props_.room.get());
  auto* sender = markupLabel(span(name, kText, 13, " weight=\"semibold\""));
  sender->set_name("search-sender");
  sender->set_ellipsize(Pango::ELLIPSIZE_END);
  first->pack_start(*sender, Gtk::PACK_SHRINK);
  std::string label;
  switch (hit.kind) {
    case SearchHitKind::comment: label = tr("Comentário", "Comment"); break;
    case SearchHitKind::post: label = "Post"; break;
    case SearchHitKind::message: label = props_.roomLabel; break;
  }
  if (!label.empty()) {
    auto* where = markupLabel(span(label, kMuted, 12));
    where->set_name("search-where");
    where->set_ellipsize(Pango::ELLIPSIZE_END);
    where->set_single_line_mode(true);
    first->pack_start(*where, Gtk::PACK_SHRINK);
  }
  auto* time = markupLabel(span(timeLabel(texts(), hit.ts), kMuted, 11));
  time->set_name("search-time");
  first->pack_start(*time, Gtk::PACK_SHRINK);
  column->pack_start(*first, Gtk::PACK_SHRINK);
  if (hit.title && !hit.title->empty()) {
    auto* title = markupLabel(span(*hit.title, kText, 13, " weight=\"semibold\""));
    title->set_ellipsize(Pango::ELLIPSIZE_END);
    column->pack_start(*title, Gtk::PACK_SHRINK);
  }
  // The snippet is markup already, so it is wrapped without a second escape. The found words keep
  // their own colour inside this span, as the inner foreground wins.
  auto* snippet = markupLabel(wrapMarkup(snippetMarkup(hit.snippet), kText, 13));
  snippet->set_name("search-snippet");
  snippet->set_line_wrap(true);
  snippet->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  // GTK applies the line limit only to a label that both wraps and ellipsizes, so these settings
  // belong together.
  snippet->set_lines(2);
  snippet->set_ellipsize(Pango::ELLIPSIZE_END);
  snippet->set_max_width_chars(1);  // wraps at the row's width rather than widening the palette
  column->pack_start(*snippet, Gtk::PACK_SHRINK);
  content->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);

  tile_ = Gtk::manage(new HoverTile(content, {.onTap = props_.onOpen, .selected = props_.selected}));
  tile_->get_accessible()->set_name(name + " " + label);
  // Returns false so that the tile's own handling of the pointer still runs. The callback is read
  // from props_ at the time of the event.
  tile_->signal_enter_notify_event().connect([this](GdkEventCrossing*) {
    if (props_.onHover) props_.onHover();
    return false;
  });
  pack_start(*tile_, Gtk::PACK_SHRINK);
  show_all();
}

// Keeps the stored flag and the tile in step; refreshSelection compares against the flag to decide
// whether a row needs a change.
void SearchResultRow::setSelected(bool selected) {
  props_.selected = selected;
  tile_->setSelected(selected);
}

bool SearchResultRow::selected() const { return props_.selected; }

// ---- SearchPalette ----

SearchPalette::SearchPalette(std::vector<SearchScope> scopes, SearchDeps deps, SearchActions actions,
                             TolvekClient* client)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      scopes_(std::move(scopes)),
      deps_(std::move(deps)),
      actions_(std::move(actions)),
      client_(client) {
  set_name("search-panel");  // its modal host is kPaletteName
  get_style_context()->add_class("search-palette");
  set_size_request(px(680), -1);
  controller_ = std::make_unique<SearchPaletteController>(deps_.search);

  spinner_ = Gtk::manage(new Spinner(14));
  // Keeps the show_all() at the end of the constructor from revealing the spinner; from then on
  // only refresh() shows or hides it.
  spinner_->set_no_show_all(true);
  field_ = Gtk::manage(new AppTextField(
      {.hint = tr("Buscar mensagens: de:@nome em:#canal tem:link antes:2026-01-31",
                  "Search messages: from:@name in:#channel has:link before:2026-01-31"),
       .leadingIcon = icon::kSearch,
       .trailing = spinner_,
       .autofocus = true,
       .onChanged = [this](const std::string& text) { onText(text); }}));
  field_->set_name("search-query");
  field_->set_margin_start(12);
  field_->set_margin_end(12);
  field_->set_margin_top(12);
  // Connected ahead of the entry's own handler, so that the arrows and Enter reach onKey first.
  // Keys for which it returns false go on to the entry as ordinary editing.
  field_->editable().signal_key_press_event().connect([this](GdkEventKey* e) { return onKey(e); }, false);
  pack_start(*field_, Gtk::PACK_SHRINK);

  chips_.set_name("search-chips");
  chips_.set_spacing(6);
  chips_.set_margin_start(12);
  chips_.set_margin_end(12);
  chips_.set_margin_top(10);
  chips_.set_margin_bottom(10);
  pack_start(chips_, Gtk::PACK_SHRINK);
  pack_start(*Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_HORIZONTAL)), Gtk::PACK_SHRINK);

  scroller_.set_name("search-results");
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The list is as tall as its rows until it reaches the maximum height set below, and scrolls
  // beyond that.
  scroller_.set_propagate_natural_height(true);
  // The field, chips and divider take about 110 of the palette's 560.
  scroller_.set_max_content_height(px(450));
  list_.set_margin_top(6);
  list_.set_margin_bottom(6);
  list_.set_margin_start(6);
  list_.set_margin_end(6);
  scroller_.add(list_);
  body_.set_name("search-body");
  bodyText_.set_name("search-message");
  pack_start(body_, Gtk::PACK_EXPAND_WIDGET);

  sub_ = controller_->listen([this] { queueRefresh(); });
  // The first scope is set before the first refresh so that its chip is drawn as selected. The
  // refresh is called directly, which gives the panel its content before it is shown instead of an
  // idle turn later.
  setScope(scopes_.front());
  refresh();
  show_all();
}

// The idle source holds a raw pointer to the palette and is removed first. The subscription ends
// before the controller is disposed of, so a notification during disposal cannot reach a palette
// that is half gone.
SearchPalette::~SearchPalette() {
  if (idle_) g_source_remove(idle_);
  sub_.reset();
  controller_->dispose();
}

std::vector<SearchResultRow*> SearchPalette::rows() const { return rows_; }

std::string SearchPalette::bodyText() const { return message_; }

// The whole text goes to the controller, along with the ids found for the sender and channel
// filters. An id stays unset when the filter was not typed, when there is no resolver or when the
// resolver finds nothing.
void SearchPalette::onText(const std::string& text) {
  const SearchInput input = parseSearchInput(text);
  std::optional<std::string> sender, channel;
  // The names are looked up within the current scope; until the controller has one, the first
  // scope stands in, which is why scopes_ must not be empty.
  const SearchScope& scope = controller_->scope() ? *controller_->scope() : scopes_.front();
  if (input.from && deps_.resolveSender) sender = deps_.resolveSender(scope, *input.from);
  if (input.channel && deps_.resolveChannel) channel = deps_.resolveChannel(scope, *input.channel);
  controller_->setText(text, std::move(sender), std::move(channel));
}

// The same typed name can resolve differently in another scope, so the field is parsed again and
// both filters are looked up against the new scope before the switch.
void SearchPalette::setScope(const SearchScope& scope) {
  const SearchInput input = parseSearchInput(field_->text());
  std::optional<std::string> sender, channel;
  if (input.from && deps_.resolveSender) sender = deps_.resolveSender(scope, *input.from);
  if (input.channel && deps_.resolveChannel) channel = deps_.resolveChannel(scope, *input.channel);
  controller_->setScope(scope, std::move(sender), std::move(channel));
}

bool SearchPalette::onKey(GdkEventKey* event) {
  if (event->type != GDK_KEY_PRESS) return false;
  const KeyPress press = keyPressOf(event);
  // Combinations with these modifiers belong to the entry or to window shortcuts. Shift is not
  // tested, so Shift with an arrow still moves the selection.
  if (press.ctrl || press.alt || press.meta) return false;
  switch (event->keyval) {
    case GDK_KEY_Down:
      controller_->moveSelection(+1);
      revealSelected();
      return true;
    case GDK_KEY_Up:
      controller_->moveSelection(-1);
      revealSelected();
      return true;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      if (const SearchHit* hit = controller_->current()) {
        // Copied because open() closes the palette, and the pointer leads into the controller that
        // the palette owns.
        const SearchHit chosen = *hit;
        open(chosen);
        return true;
      }
      return false;
    default: return false;
  }
}

// Scrolls just far enough to bring the selected row into view and leaves the position alone when
// the row is already visible. The highlight is updated first, as it must change even when the list
// is not mapped and cannot scroll.
void SearchPalette::revealSelected() {
  refreshSelection();
  if (!scroller_.get_mapped()) return;
  auto adj = scroller_.get_vadjustment();
  // The position is calculated from the fixed row height instead of being read from the widgets.
  const double row = px(kRowHeight), top = double(controller_->selected()) * row;
  const double visible = adj->get_page_size();
  if (top < adj->get_value()) {
    adj->set_value(top);
  } else if (top + row > adj->get_value() + visible) {
    // Puts the row's bottom edge at the bottom of the page. With 64-pixel rows and a page of 450,
    // index 8 starts at 512 and ends at 576, so a list at 0 scrolls to 126.
    adj->set_value(std::clamp(top + row - visible, adj->get_lower(), adj->get_upper() - visible));
  }
}

// Copies the ids and the action into locals before close(), so that nothing after it reads the
// palette's members or the hit. A message without a room or event id does nothing and leaves the
// palette open.
void SearchPalette::open(const SearchHit& hit) {
  if (hit.kind == SearchHitKind::message) {
    if (!hit.roomId || !hit.eventId) return;
    const std::string room = *hit.roomId, event = *hit.eventId;
    auto action = actions_.openMessage;
    close();
    if (action) action(room, event);
    return;
  }
  const auto& scope = controller_->scope();
  // The community's slug is taken from the scope and not from the hit, so a post can be opened
  // only while a scope with an id is selected.
  if (!scope || !scope->id || !hit.postId) return;
  const std::string slug = *scope->id;
  const int64_t post = *hit.postId;
  const auto comment = hit.commentId;
  auto action = actions_.openPost;
  close();
  if (action) action(slug, post, comment);
}

// Does nothing when the panel is not inside a modal route, as when it is built on its own.
void SearchPalette::close() {
  if (ModalRoute* route = ModalRoute::of(*this)) route->close(true);
}

void SearchPalette::queueRefresh() {
  // Selection changes come from the keys and the pointer and are shown at once; anything else
  // waits for the idle turn, so that a row or chip is never replaced inside its own handler.
  refreshSelection();
  if (idle_) return;
  // Several changes within one turn share a single refresh, since a pending source is left as it
  // is. The priority runs ahead of GTK's resizing and redrawing, so the new content is in place
  // before the next frame is laid out.
  idle_ = g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      +[](gpointer self) -> gboolean {
        auto* p = static_cast<SearchPalette*>(self);
        p->idle_ = 0;
        p->refresh();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// Cancels the queued refresh first, so the same state is not laid out again on the idle turn.
void SearchPalette::refreshNow() {
  if (idle_) g_source_remove(idle_);
  idle_ = 0;
  refresh();
}

void SearchPalette::refresh() {
  if (controller_->status() == SearchStatus::searching)
    spinner_->show();
  else
    spinner_->hide();
  refreshChips();
  refreshBody();
}

void SearchPalette::refreshChips() {
  // The chips are rebuilt on every refresh, because their selected look is fixed when they are
  // made here.
  retireChildren(chips_);
  auto* scopes = Gtk::manage(new Gtk::FlowBox);
  scopes->set_selection_mode(Gtk::SELECTION_NONE);
  scopes->set_column_spacing(6);
  scopes->set_row_spacing(6);
  scopes->set_homogeneous(false);
  scopes->set_max_children_per_line(8);
  for (const SearchScope& scope : scopes_) {
    const bool selected = controller_->scope() && *controller_->scope() == scope;
    // The lambda keeps its own copy of the scope and does not depend on the loop's reference.
    auto* chip = Gtk::manage(new Chip2(scope.label, selected, [this, scope] { setScope(scope); }));
    chip->set_name("search-scope");
    scopes->add(*chip);
  }
  chips_.pack_start(*scopes, Gtk::PACK_EXPAND_WIDGET);
  for (auto [order, label] : {std::pair{SearchOrder::recent, tr("Recentes", "Recent")},
                              std::pair{SearchOrder::relevant, tr("Relevantes", "Relevant")}}) {
    auto* chip = Gtk::manage(new Chip2(label, controller_->order() == order,
                                       [this, order = order] { controller_->setOrder(order); }));
    chip->set_name("search-order");
    chip->set_valign(Gtk::ALIGN_START);
    chips_.pack_start(*chip, Gtk::PACK_SHRINK);
  }
  chips_.show_all();
}

// Can run before the rows have been rebuilt for new hits. An index past the last row then matches
// no row and simply clears the old highlight. Rows whose state is already right are not touched.
void SearchPalette::refreshSelection() {
  const size_t selected = controller_->selected();
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i]->selected() != (i == selected)) rows_[i]->setSelected(i == selected);
  }
}

void SearchPalette::refreshBody() {
  const SearchStatus status = controller_->status();
  // While a new search runs, hits still held by the controller stay on screen, which avoids a
  // blank body between two queries. Without hits, the searching case below shows an empty space.
  const bool listShows = status == SearchStatus::results ||
                         (status == SearchStatus::searching && !controller_->hits().empty());
  // A control of the body that has the keyboard (the retry button) is about to go: the keyboard
  // goes back to the query field, or Esc and typing would reach nothing in the palette.
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel()))
    if (Gtk::Widget* focus = window->get_focus(); focus && focus->is_ancestor(body_)) field_->entry()->grab_focus();
  // The list and the message label come back; what else the body held was made for one state.
  for (Gtk::Widget* w : body_.get_children()) {
    // Every child is taken out, even the list that is about to be packed again, because a GTK
    // widget can have only one parent.
    body_.remove(*w);
    if (w != &scroller_ && w != &bodyText_) retireLater(*w);
  }
  if (listShows) {
    // The keys, the presence of a next page and the loading flag together describe what the list
    // shows. Moving the selection changes none of them, so the rows and their widgets survive it.
    std::vector<std::string> keys;
    for (const SearchHit& h : controller_->hits()) keys.push_back(h.key());
    const bool more = bool(controller_->next()), loading = controller_->loadingMore();
    // Rebuilt only when the hits or the last item changed; the selection is set in place.
    if (!shownList_ || shownList_->keys != keys || shownList_->more != more || shownList_->loading != loading) {
      retireChildren(list_);
      // The raw pointers are dropped together with the retired rows; refreshSelection would
      // otherwise reach widgets that are on their way out.
      rows_.clear();
      const std::string me = deps_.me ? deps_.me() : std::string();
      const auto& hits = controller_->hits();
      for (size_t i = 0; i < hits.size(); ++i) {
        const SearchHit& hit = hits[i];
        SearchResultRowProps props{.hit = hit, .selected = i == controller_->selected(), .me = me, .client = client_};
        if (hit.roomId) {
          if (deps_.roomOf) props.room = deps_.roomOf(*hit.roomId);
          if (deps_.roomLabel) props.roomLabel = deps_.roomLabel(*hit.roomId);
        }
        // The hit is looked up by its position at the time of the tap. The bound check makes a tap
        // on a row past the end of a shorter list do nothing, and the copy keeps the hit valid
        // while open() closes the palette.
        props.onOpen = [this, i] {
          if (i < controller_->hits().size()) {
            const SearchHit chosen = controller_->hits()[i];
            open(chosen);
          }
        };
        props.onHover = [this, i] { controller_->select(i); };
        auto* row = Gtk::manage(new SearchResultRow(std::move(props)));
        rows_.push_back(row);
        list_.pack_start(*row, Gtk::PACK_SHRINK);
      }
      // While the next page loads, the spinner takes the place of the button, so a second press
      // cannot ask for the same page again.
      if (more && loading) {
        auto* spin = Gtk::manage(new Spinner(14));
        spin->set_name("search-more-loading");
        spin->set_halign(Gtk::ALIGN_START);
        spin->set_margin_start(8);
        spin->set_margin_top(6);
        spin->set_margin_bottom(6);
        list_.pack_start(*spin, Gtk::PACK_SHRINK);
      } else if (more) {
        auto* button = Gtk::manage(
            new AppButton(tr("Mais resultados", "More results"), [this] { controller_->loadMore(); }, ButtonKind::text));
        button->set_name("search-more");
        button->set_halign(Gtk::ALIGN_START);
        list_.pack_start(*button, Gtk::PACK_SHRINK);
      }
      shownList_ = ShownList{std::move(keys), more, loading};
      list_.show_all();
    }
    message_.clear();
    body_.pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
    scroller_.show_all();
    refreshSelection();
    return;
  }
  // The list is emptied here, so its description must go too. If the same hits came back after an
  // error, the comparison above would find equal keys and show a list without rows.
  shownList_.reset();
  retireChildren(list_);
  rows_.clear();
  switch (status) {
    case SearchStatus::idle: {
      message_ = tr("Digite para buscar. Setas movem, Enter abre, Esc fecha.",
                    "Type to search. Arrows move, Enter opens, Esc closes.");
      bodyText_.set_markup(span(message_, kMuted, 12));
      bodyText_.set_xalign(0);
      bodyText_.set_margin_start(16);
      bodyText_.set_margin_top(14);
      bodyText_.set_margin_bottom(14);
      body_.pack_start(bodyText_, Gtk::PACK_SHRINK);
      break;
    }
    // A first search shows only a blank strip with no message; the spinner in the query field is
    // the sign of progress.
    case SearchStatus::searching: {
      message_.clear();
      auto* space = Gtk::manage(new Gtk::Box);
      space->set_size_request(-1, px(64));
      body_.pack_start(*space, Gtk::PACK_SHRINK);
      break;
    }
    case SearchStatus::empty: {
      message_ = tr("Nada encontrado", "Nothing found");
      auto* empty = Gtk::manage(new EmptyState(message_, icon::kSearch));
      empty->set_name("search-empty");
      empty->set_valign(Gtk::ALIGN_CENTER);
      body_.pack_start(*boxOf200(empty), Gtk::PACK_SHRINK);
      break;
    }
    // Both failures share one layout with a retry button. They differ in the text, which for an
    // error comes from the controller's stored error, and in the widget's name.
    case SearchStatus::timeout:
    case SearchStatus::error: {
      const std::string text = status == SearchStatus::timeout
                                   ? tr("A busca demorou demais. Tente de novo.", "The search took too long. Try again.")
                                   : searchFailureText(controller_->error());
      message_ = text;
      auto* retry = Gtk::manage(
          new AppButton(tr("Tentar de novo", "Try again"), [this] { controller_->retry(); }, ButtonKind::text));
      retry->set_name("search-retry");
      auto* failed = Gtk::manage(new EmptyState(text, icon::kError, retry));
      failed->set_name(status == SearchStatus::timeout ? "search-timeout" : "search-error");
      failed->set_valign(Gtk::ALIGN_CENTER);
      body_.pack_start(*boxOf200(failed), Gtk::PACK_SHRINK);
      break;
    }
    case SearchStatus::results: break;
  }
  body_.show_all();
}

// ---- opening ----

bool searchPaletteOpen(const Gtk::Widget& inside) {
  OverlayLayer* layer = OverlayLayer::of(inside);
  if (!layer) return false;
  for (ModalRoute* route : ModalRoute::openOn(*layer)) {
    if (route->host().get_name() == kPaletteName) return true;
  }
  return false;
}

Task<void> showSearchPalette(Gtk::Widget& opener, SearchActions actions, SearchDeps deps,
                             std::vector<SearchScope> scopes, TolvekClient* client) {
  // The palette's constructor reads the first scope, so an empty list has to end here, before
  // anything is built.
  if (scopes.empty()) co_return;
  // Shared between this coroutine and the route's closing callback, so it lives as long as either
  // of them needs it.
  auto state = std::make_shared<Completion<void>>();
  auto* palette = Gtk::manage(new SearchPalette(std::move(scopes), std::move(deps), std::move(actions), client));
  auto* frame = Gtk::manage(
      new DialogFrame(palette, {.colour = kRaised, .insetH = 24, .insetV = 40, .valign = Gtk::ALIGN_CENTER}));
  ModalRoute* route = openModal(opener, frame, {.barrierColour = 0x80000000, .name = kPaletteName},
                                [state](bool) { state->setValue(); });
  // Focus is given after the modal has opened, when the field is part of the window; without a
  // route there is nothing to focus.
  if (route) palette->field().focus();
  co_await *state;
}

void openSearch(Gtk::Widget& opener, TolvekClient& client, Nav& nav) {
  Communities* communities = maybeLookup<Communities>(opener);
  const SearchContext context = searchContextFor(client, nav, [communities](const std::string& slug) {
    std::optional<std::string> name;
    // The name stays unset when there is no communities controller, when the community is not
    // loaded or when its name is empty.
    if (communities) {
      if (auto c = communities->loaded(slug); c && !c->name.empty()) name = c->name;
    }
    return name;
  });
  // The navigation state is read when a result opens: the shell may have gone meanwhile.
  SearchActions actions;
  // The jump is parked before the room is opened, so a chat view created by openRoom can already
  // find it. Without a navigation state the function returns before parking, which leaves no jump
  // behind for a room that was never opened.
  actions.openMessage = [](const std::string& room, const std::string& event) {
    Nav* nav = ChromeAttachment::instance().nav();
    if (!nav) return;
    SearchJump::request(room, event);
    nav->openRoom(room);
  };
  // A comment's number is passed on as text; a hit on the post itself passes no comment at all.
  actions.openPost = [](const std::string& slug, int64_t post, std::optional<int64_t> comment) {
    if (Nav* nav = ChromeAttachment::instance().nav())
      nav->openPost(post, slug, comment ? std::optional(std::to_string(*comment)) : std::nullopt);
  };
  spawn("search palette", showSearchPalette(opener, std::move(actions), searchDeps(client), scopesFor(context), &client));
}

// The key is compared first, so enabled() runs only for the search shortcut. An empty enabled
// counts as not enabled, and the key then passes on.
Subscription installSearchShortcut(Gtk::Window& window, std::function<bool()> enabled, std::function<void()> onSearch) {
  return addWindowKeyHandler(window, [enabled = std::move(enabled), onSearch = std::move(onSearch)](const KeyPress& press) {
    if (!AppKeys::matches(press, AppKeys::search()) || !enabled || !enabled()) return false;
    onSearch();
    return true;
  });
}

}  // namespace tolvek
