/*
 * Picks the header's title, tabs and body from the navigation state as it stands at construction.
 * Nothing here listens for changes, so a later page, tab or invitation count shows only in a newly
 * built view. The communities pointer may be null, which leaves the general title and a count of
 * zero.
 */
#include "ui/communities/communities_view.h"

#include <gtkmm/label.h>
#include <gtkmm/separator.h>

#include "communities/communities.h"
#include "l10n/l10n_choice.h"
#include "shell/nav.h"
#include "ui/components/panel_header.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"
#include "ui/theme/stylesheet.h"

namespace tolvek {

CommunitiesView::CommunitiesView(Nav& nav, const Communities* communities, bool) {
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  set_name("communities-view");
  PanelHeaderOptions header;
  header.icon = icon::kPeople;
  header.title = tr("Comunidades", "Communities");
  if (nav.view() == CommunityView::inbox) header.title = tr("Respostas", "Replies");
  // A community that is not loaded yet keeps the general title.
  if (nav.view() != CommunityView::home && nav.view() != CommunityView::inbox && nav.slug() && communities) {
    if (auto c = communities->loaded(*nav.slug())) header.title = c->name;
  }
  if (nav.view() == CommunityView::home) {
    const int invites = communities ? int(communities->invited().size()) : 0;
    // The order fixes the indices that Nav stores: 1 is the pending tab, which the sidebar entry
    // opens and the empty state below tests for.
    header.tabs = {{tr("Todas", "All")}, {tr("Pendentes", "Pending"), invites}, {tr("Explorar", "Explore")}};
    header.selected = nav.communitiesTab();
    header.onSelect = [&nav](int tab) { nav.openCommunities(tab); };
  }
  pack_start(*Gtk::manage(new PanelHeader(header)), false, false);
  pack_start(*Gtk::manage(new Gtk::Separator), false, false);
  if (nav.view() == CommunityView::home && nav.communitiesTab() == 1 && communities &&
      communities->invited().empty()) {
    auto* empty = Gtk::manage(new Gtk::Label(tr("Nenhum convite pendente.", "No pending invites.")));
    empty->set_name("empty-state");
    empty->get_style_context()->add_class(textstyle::kMuted);
    empty->set_valign(Gtk::ALIGN_CENTER);
    pack_start(*empty, true, true);
  }
}

}  // namespace tolvek
