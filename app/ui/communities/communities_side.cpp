/*
 * Builds the column once, then keeps it current through refresh(), which the communities, the
 * navigation state and the filter text all trigger. A tap only asks Nav to move; the highlight
 * changes when Nav reports back and refresh() reads the state anew. The filter text lives in a
 * notifier held outside, so typing goes from the field to the notifier and from there to
 * refresh(). Rows are managed widgets, destroyed and built again when their content differs.
 */
#include "ui/communities/communities_side.h"

#include <gtkmm/scrolledwindow.h>

#include "l10n/l10n_choice.h"
#include "shell/nav.h"
#include "shell/sidebar_rooms.h"
#include "ui/components/avatar.h"
#include "ui/components/hover_tile.h"
#include "ui/components/side_entry.h"
#include "ui/components/small_elements.h"
#include "ui/components/text_field.h"
#include "ui/components/text_style.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

// ---- CommunityRow ----

CommunityRow::CommunityRow(const Community& community, CommunityRowOptions options)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), community_(community) {
  set_name("community-row:" + community.slug);
  // The avatar's colour is derived from this id. The invitation card forms the same id when it
  // knows the slug, so a community keeps one colour in both places.
  auto* avatar = Gtk::manage(new MxcAvatar({.name = community.name, .id = "c:" + community.slug, .size = 34}));
  auto* title = Gtk::manage(new Gtk::Label(community.name));
  title->set_xalign(0);
  title->set_ellipsize(Pango::ELLIPSIZE_END);
  title->set_single_line_mode(true);
  setTextStyle(*title, 14, options.selected ? palette::kText : palette::kMuted, false, true);
  auto* subtitle = Gtk::manage(new Gtk::Label(options.subtitle ? *options.subtitle : "c/" + community.slug));
  subtitle->set_xalign(0);
  subtitle->set_ellipsize(Pango::ELLIPSIZE_END);
  subtitle->set_single_line_mode(true);
  setTextStyle(*subtitle, 12, options.subtitle ? palette::kAccentLight : palette::kMuted);
  tile_ = Gtk::manage(new ListRow(avatar, title, {.subtitle = subtitle, .actions = std::move(options.actions),
                                                  .onTap = std::move(options.onTap), .selected = options.selected}));
  pack_start(*tile_, Gtk::PACK_EXPAND_WIDGET);
  set_size_request(-1, px(54));
  show_all();
}

// ---- CommunitiesSide ----

CommunitiesSide::CommunitiesSide(Nav& nav, const Communities& communities, ValueNotifier<std::string>& filter)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), nav_(nav), communities_(communities), filter_(filter) {
  set_name("communities-side");
  set_margin_start(px(8));
  set_margin_end(px(8));
  set_margin_top(px(8));
  filterField_ = Gtk::manage(new SearchField({.hint = tr("Buscar conversa", "Search conversations"),
                                              .onChanged = [this](const std::string& text) { filter_.set(text); }}));
  filterField_->set_name("sidebar-filter");
  filterField_->setText(filter_.value());
  pack_start(*filterField_, Gtk::PACK_SHRINK);

  // The tab is chosen at tap time: with an invitation waiting it is 1, the pending ones, otherwise
  // 0.
  communitiesEntry_ = Gtk::manage(new SideEntry(icon::kPeople, tr("Comunidades", "Communities"), [this] {
    nav_.openCommunities(communities_.invited().empty() ? 0 : 1);
  }));
  communitiesEntry_->set_name("sidebar-communities");
  communitiesEntry_->set_margin_top(px(8));
  pack_start(*communitiesEntry_, Gtk::PACK_SHRINK);
  repliesEntry_ = Gtk::manage(new SideEntry(icon::kInbox, tr("Respostas", "Replies"), [this] { nav_.openInbox(); }));
  repliesEntry_->set_name("sidebar-replies");
  pack_start(*repliesEntry_, Gtk::PACK_SHRINK);

  auto* heading = Gtk::manage(new SectionTitle(tr("MINHAS COMUNIDADES", "MY COMMUNITIES"), false, true));
  heading->set_margin_start(px(8));
  pack_start(*heading, Gtk::PACK_SHRINK);

  scroller_ = Gtk::manage(new Gtk::ScrolledWindow);
  scroller_->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // Keeps show_all() below from showing the scroller, whose visibility belongs to refresh(). It
  // also stops show_all() from reaching inside, which is why list_ is shown by hand.
  scroller_->set_no_show_all(true);
  list_.set_name("sidebar-communities-list");
  scroller_->add(list_);
  list_.show();
  pack_start(*scroller_, Gtk::PACK_EXPAND_WIDGET);

  none_.set_text(tr("Você ainda não participa de nenhuma comunidade.", "You are not in any community yet."));
  none_.set_name("sidebar-communities-none");
  none_.set_line_wrap(true);
  none_.set_max_width_chars(30);  // wraps inside the column instead of widening it
  none_.set_justify(Gtk::JUSTIFY_CENTER);
  none_.set_margin_top(px(24));
  setTextStyle(none_, 13, palette::kMuted);
  none_.set_no_show_all(true);
  pack_start(none_, Gtk::PACK_SHRINK);
  show_all();

  subs_ += communities_.listen([this] { refresh(); });
  subs_ += nav_.listen([this] { refresh(); });
  subs_ += filter_.listen([this] {
    // Typing arrives here too, with both texts already equal. Writing only when they differ keeps
    // the field from being reset under the user's cursor.
    if (filterField_->text() != filter_.value()) filterField_->setText(filter_.value());
    refresh();
  });
  refresh();
}

// Both entries are updated before the early return, because their counts can change while the rows
// stay the same.
void CommunitiesSide::refresh() {
  const bool noRoom = !nav_.room();
  communitiesEntry_->set(int(communities_.invited().size()), noRoom && nav_.view() == CommunityView::home);
  repliesEntry_->set(int(communities_.inboxUnread()), noRoom && nav_.view() == CommunityView::inbox);

  const CommunitiesSideLists lists = communitiesSideLists(communities_, sidebarFilterOf(filter_.value()));
  const CommunityView view = nav_.view();
  const bool onPage = view == CommunityView::community || view == CommunityView::post || view == CommunityView::moderation;
  auto current = [&](const Community& c) { return noRoom && onPage && nav_.slug() == c.slug; };
  // The rows are built again only when what they show changed.
  std::string key;
  // The bar before each list tells the groups apart, so a community that moves from invited to
  // joined changes the key though its slug and name stay. Two empty lists still give "||", which
  // differs from the initial empty shown_, so the first call always goes on to set the visibility
  // below.
  for (const auto* list : {&lists.invited, &lists.joined}) {
    key += '|';
    for (const Community& c : *list) key += c.slug + '\t' + c.name + (current(c) ? "\t*" : "") + '\n';
  }
  if (key == shown_) return;
  shown_ = key;
  // Destroying a managed row also takes it out of list_. rows_ holds plain pointers, so it is
  // cleared before anything can read them.
  for (auto* row : rows_) gtk_widget_destroy(GTK_WIDGET(row->gobj()));
  rows_.clear();
  auto add = [&](const Community& c, std::optional<std::string> tag) {
    // The slug is copied into the action because c belongs to lists, which ends with this call.
    auto* row = Gtk::manage(new CommunityRow(c, {.onTap = [this, slug = c.slug] { nav_.openCommunity(slug); },
                                                 .subtitle = std::move(tag), .selected = current(c)}));
    list_.pack_start(*row, Gtk::PACK_SHRINK);
    rows_.push_back(row);
  };
  for (const Community& c : lists.invited) add(c, tr("Convite", "Invite"));
  for (const Community& c : lists.joined) add(c, std::nullopt);
  // Without any, the line stands right under the heading.
  none_.set_visible(rows_.empty());
  // Exactly one of the scroller and the line is visible after a rebuild.
  scroller_->set_visible(!rows_.empty());
}

}  // namespace tolvek
