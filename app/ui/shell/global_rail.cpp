/*
 * Draws the rail from a snapshot, the GlobalRailModel. refresh() computes a new snapshot and, when
 * it differs from the last, stores it and has rebuild() replace the column's entries. Clicks go to
 * Nav with values copied from the snapshot, while a reordered group goes to the client as a new
 * order. The class subscribes to nothing itself, so its owner has to call refresh() when the
 * underlying data changes.
 */
#include "ui/shell/global_rail.h"

#include <gtkmm/drawingarea.h>

#include "base/task.h"
#include "base/text.h"
#include "core/client/tolvek_client.h"
#include "l10n/l10n_choice.h"
#include "shell/nav.h"
#include "ui/components/rail.h"
#include "ui/components/reorder.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"

namespace tolvek {

namespace {

// The first letter of a name, upper-cased, for a tile without a picture.
std::string initialOf(const std::string& name) {
  // Works on code points, not bytes, so an accented first letter stays whole: " élan" gives "É". A
  // blank name gives "?".
  const auto cps = codePoints(trimmed(name));
  if (cps.empty()) return "?";
  std::string out;
  appendUtf8(out, cps.front());
  // Upper-casing can lengthen the text: "ß" becomes "SS".
  return Glib::ustring(out).uppercase();
}

// A faint bar 32 wide and 2 high, centred, with 8 under it.
class RailDivider : public Gtk::DrawingArea {
 public:
  RailDivider() {
    set_name("rail-divider");
    // The height is the bar plus the gap; the bar is drawn at y 0, so the 8 left over fall below
    // it.
    set_size_request(px(72), px(2 + 8));
  }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = pxf(32), h = pxf(2);
    // At scale 1 and a width of 72 the bar starts at (72 - 32) / 2 = 20.
    const double x = (get_allocated_width() - w) / 2;
    roundedRect(cr, x, 0, w, h, pxf(1));
    cr->set_source_rgba(1, 1, 1, 0.12);
    cr->fill();
    return true;
  }
};

// The button is managed, so the container it is packed into owns it.
RailButton* button(const std::string& name, RailButtonOptions options) {
  auto* b = Gtk::manage(new RailButton(std::move(options)));
  b->set_name(name);
  return b;
}

}  // namespace

GlobalRail::GlobalRail(Nav& nav, TolvekClient& client, const Communities* communities,
                       std::function<void(Gtk::Widget&)> addGroup)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      nav_(nav),
      client_(client),
      communities_(communities),
      addGroup_(std::move(addGroup)) {
  set_name("global-rail");
  rail_ = Gtk::manage(new Rail);
  // The ids start empty; rebuild() supplies them with each new set of entries.
  reorder_ = Gtk::manage(new Reorder(*rail_, {.ids = {},
                                              .onMove =
                                                  [this](const Move& move) {
                                                    // The old order comes from the snapshot on screen.
                                                    // With groups a, b, c, moving c to the front sends
                                                    // c, a, b.
                                                    std::vector<std::string> old;
                                                    for (const auto& g : model_.groups) old.push_back(g.roomId);
                                                    auto next = reorderIds(move, old);
                                                    // A drop that changes nothing sends no request.
                                                    if (next == old) return;
                                                    // model_ is left as it is: the new order reaches it
                                                    // through a later refresh().
                                                    spawn("rail_order", client_.setGroupOrder(next));
                                                  },
                                              .label =
                                                  [this](const std::string& id) {
                                                    // Finds the group's name for an id, or an empty
                                                    // string when the snapshot no longer holds it.
                                                    for (const auto& g : model_.groups)
                                                      if (g.roomId == id) return g.label;
                                                    return std::string();
                                                  }}));
  reorder_->set_vexpand(true);
  pack_start(*reorder_, true, true);
  // Comes last because rebuild() uses both rail_ and reorder_.
  refresh();
}

// built_ forces the first build even when the first snapshot equals an empty model. The snapshot
// is stored before rebuild(), which reads it from model_.
void GlobalRail::refresh() {
  GlobalRailModel next = globalRailOf(client_, communities_, nav_);
  if (built_ && next == model_) return;
  model_ = std::move(next);
  built_ = true;
  rebuild();
}

void GlobalRail::rebuild() {
  ++builds_;
  Gtk::Box& column = rail_->column();
  // The old entries are destroyed: gtkmm leaves a managed widget alive when it only leaves its
  // container.
  for (Gtk::Widget* w : column.get_children()) gtk_widget_destroy(w->gobj());
  // Capturing this reference by reference binds the handlers to the Nav object, not to the local
  // name, so they stay valid after rebuild() returns for as long as that Nav exists.
  Nav& nav = nav_;
  const GlobalRailModel& m = model_;

  // Copied for the handler, which runs later. A badge of 3 opens friends with 1, a badge of 0 with
  // 0.
  const int homeBadge = m.homeBadge;
  column.pack_start(*button("rail-home", {.label = tr("Início", "Home"),
                                          .onTap = [&nav, homeBadge] { nav.openFriends(homeBadge > 0 ? 1 : 0); },
                                          .icon = icon::kHome,
                                          .selected = m.homeSelected,
                                          .unread = m.homeUnread,
                                          .badgeCount = m.homeBadge}),
                    false, false);
  const int invites = m.communitiesBadge;
  column.pack_start(*button("rail-communities",
                            {.label = tr("Comunidades", "Communities"),
                             .onTap = [&nav, invites] { nav.openCommunities(invites > 0 ? 1 : 0); },
                             .icon = icon::kPeople,
                             .selected = m.communitiesSelected,
                             .unread = m.communitiesUnread,
                             .badgeCount = m.communitiesBadge}),
                    false, false);
  for (const auto& c : m.conversations) {
    // The handler needs its own copy, since c refers into model_, which the next changed snapshot
    // replaces.
    const std::string id = c.roomId;
    column.pack_start(*button("rail-conversation-" + id, {.label = c.label,
                                                           .onTap = [&nav, id] { nav.openRoom(id); },
                                                           .text = initialOf(c.label),
                                                           .badgeCount = c.badge}),
                      false, false);
  }
  // Conversations beyond those listed share one button: an overflow of 4 shows "+4".
  if (m.overflow > 0) {
    column.pack_start(*button("rail-overflow", {.label = railOverflowText(m.overflow),
                                                .onTap = [&nav] { nav.openFriends(0); },
                                                .text = "+" + std::to_string(m.overflow)}),
                      false, false);
  }
  column.pack_start(*Gtk::manage(new RailDivider), false, false);

  // Collected in the order the items are packed, so the ids given to reorder_ match the column.
  std::vector<std::string> ids;
  for (const auto& g : m.groups) {
    const std::string id = g.roomId;
    ids.push_back(id);
    const std::string initial = initialOf(g.label);
    auto* b = button("rail-" + id, {.label = g.label,
                                    .onTap = [&nav, id] { nav.openGroup(id); },
                                    .text = initial,
                                    .selected = g.selected,
                                    .unread = g.unread});
    // The ghost is built on demand from the copied initial, so it depends on neither the button
    // nor the model.
    auto* item = Gtk::manage(new ReorderItem(id, *b, {.focusable = true, .ghost = [initial] {
                                                        auto* tile = Gtk::manage(new Gtk::Label(initial));
                                                        tile->set_size_request(px(48), px(48));
                                                        return Gtk::manage(new ReorderGhost(*tile));
                                                      }}));
    column.pack_start(*item, false, false);
  }
  reorder_->setIds(ids);
  // A single group has nowhere to move, so reordering needs at least two.
  reorder_->setEnabled(ids.size() >= 2);

  auto addGroup = addGroup_;
  column.pack_start(*button("rail-add", {.label = tr("Novo grupo", "New group"),
                                         .onTap =
                                             [this, addGroup] {
                                               if (addGroup) addGroup(*this);
                                             },
                                         .icon = icon::kPlus}),
                    false, false);
  column.pack_start(*button("rail-explore", {.label = tr("Explorar grupos", "Explore groups"),
                                             .onTap = [&nav] { nav.openExplore(); },
                                             .icon = icon::kExplore,
                                             .selected = m.exploreSelected}),
                    false, false);
  // Newly made GTK widgets start hidden, so each rebuild has to show them.
  column.show_all();
}

}  // namespace tolvek
