// Reorderable lists on a display: dragging an entry with the pointer shows the drop line and
// reports the move, the end zone takes drops after the last entry, Alt+Arrow moves the focused
// entry, and every move is announced once the owner has rebuilt the list.
#include <gtest/gtest.h>

#include "l10n/l10n_choice.h"
#include "ui/components/reorder.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

// Leaves the whole test when no display exists, so it has to come before an Owner is built.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// An owner that applies every move and rebuilds its rows.
struct Owner {
  std::vector<std::string> ids{"geral", "avisos", "música", "jogos", "estudos"};
  std::vector<Move> moves;
  std::vector<std::string> spoken;
  Gtk::Box* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  Gtk::ScrolledWindow* scroller = Gtk::manage(new Gtk::ScrolledWindow);
  Reorder* reorder = nullptr;
  Subscription sub;
  // Optional veto on moves. Calling an empty std::function throws, so the callback below tests it
  // first and allows the move when none is set.
  std::function<bool(const Move&)> permit;

  // The callbacks and the subscription capture this, so an Owner has to stay where it was built
  // and must not be copied or moved.
  Owner() {
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller->add(*column);
    scroller->set_size_request(260, 240);
    reorder = Gtk::manage(new Reorder(*scroller, {.ids = ids,
                                                  .onMove = [this](const Move& m) { apply(m); },
                                                  .permit = [this](const Move& m) { return !permit || permit(m); },
                                                  .label = [](const std::string& id) { return "#" + id; }}));
    sub = reorder->announced().listen([this](const std::string& text) { spoken.push_back(text); });
    rebuild();
  }
  // The order matters: the ids change first, then the rows are rebuilt from them, and setIds comes
  // last, so the new rows already exist when the Reorder learns the new order.
  void apply(const Move& m) {
    moves.push_back(m);
    ids = reorderIds(m, ids);
    rebuild();
    reorder->setIds(ids);
  }
  void rebuild() {
    // get_children returns a separate vector, so removing during the loop is fine. Removing a
    // managed row that nothing else holds destroys it, so a ReorderItem pointer from before a move
    // is dead afterwards and must be fetched again with itemFor.
    for (Gtk::Widget* w : column->get_children()) column->remove(*w);
    for (const auto& id : ids) {
      auto* label = Gtk::manage(new Gtk::Label("# " + id));
      label->set_xalign(0);
      label->set_size_request(-1, 34);
      label->set_margin_start(12);
      // The ghost function captures the id by value, because it runs when a drag needs the image,
      // long after this loop has ended.
      auto* item = Gtk::manage(new ReorderItem(
          id, *label,
          {.focusable = true, .gap = 8, .insetLeft = 8, .insetRight = 8, .ghostX = -12, .ghostY = -16,
           .ghost = [id] { return Gtk::manage(new ReorderGhost(*Gtk::manage(new Gtk::Label("# " + id)))); }}));
      column->pack_start(*item, false, false);
    }
    // The end zone is packed last and is 24 px high, which gives the pointer a target below the
    // final row.
    auto* end = Gtk::manage(new ReorderEnd(14, 22));
    end->set_size_request(-1, 24);
    column->pack_start(*end, false, false);
    // New gtkmm widgets start hidden, and a rebuild also happens while the window is already on
    // screen, so the fresh rows must be shown explicitly.
    column->show_all();
  }
};

TEST(Reorder, DraggingShowsTheDropLineAndReportsTheMove) {
  REQUIRE_DISPLAY();
  // The language is global state. This test needs the Portuguese announcement and switches back to
  // English at its end.
  L10n::choice = AppLocale::pt;
  Owner owner;
  auto* page = Gtk::manage(new Gtk::Box);
  // The margins shift the list away from the window's origin, so list and window coordinates
  // differ by 40 and mixing them up would miss the rows.
  page->set_margin_start(40);
  page->set_margin_top(40);
  page->pack_start(*owner.reorder, false, false);
  uitest::KitWindow win(page);

  ReorderItem* first = owner.reorder->itemFor("geral");
  ReorderItem* third = owner.reorder->itemFor("música");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(third, nullptr);
  win.moveInto(*first, 0.5, 0.3);
  win.press(1);
  win.moveInto(*first, 0.5, 0.6);  // past the drag threshold? not yet: 8 px
  // A point 0.7 down the third row is below its middle, so the drop line belongs after "música"
  // and not before it.
  const auto target = win.pointIn(*third, 0.6, 0.7);
  win.moveTo(target.get_x(), target.get_y() - 6);
  win.moveTo(target.get_x(), target.get_y());
  EXPECT_EQ(owner.reorder->dragged(), "geral");
  EXPECT_LT(first->get_opacity(), 0.5) << "the dragged entry stays in place, faded";
  EXPECT_EQ(third->lineAfter(), true) << "below the middle: the line after";
  EXPECT_NE(uitest::findByName(win.layer(), "reorder-drag-image"), nullptr);
  win.shot("reorder-drop-line");
  win.release(1, GDK_BUTTON1_MASK);
  ASSERT_EQ(owner.moves.size(), 1u);
  // Here "geral" lands directly behind "música", which gives avisos, música, geral, jogos,
  // estudos.
  EXPECT_EQ(owner.moves[0], (Move{true, "geral", "música"}));
  EXPECT_EQ(owner.ids, (std::vector<std::string>{"avisos", "música", "geral", "jogos", "estudos"}));
  EXPECT_EQ(owner.reorder->dragged(), std::nullopt);
  EXPECT_EQ(uitest::findByName(win.layer(), "reorder-drag-image"), nullptr);
  // The announcement follows the rebuild and need not be there right after the release. Its
  // position counts from 1, so index 2 is spoken as 3.
  ASSERT_TRUE(uitest::waitFor([&] { return !owner.spoken.empty(); }));
  EXPECT_EQ(owner.spoken, (std::vector<std::string>{"#geral movido para a posição 3 de 5"}));
  L10n::choice = AppLocale::en;
}

TEST(Reorder, TheEndZoneTakesADropAfterTheLastEntryAndSelfDropsReportNothing) {
  REQUIRE_DISPLAY();
  Owner owner;
  uitest::KitWindow win(owner.reorder);
  ReorderItem* second = owner.reorder->itemFor("avisos");
  auto* end = static_cast<ReorderEnd*>(uitest::findByName(*owner.column, "reorder-end"));
  ASSERT_NE(end, nullptr);
  // Onto itself, either half: nothing.
  win.moveInto(*second, 0.5, 0.2);
  win.press(1);
  // The pointer goes from the upper to the lower half but stays on the row being dragged, so
  // neither half may offer a drop.
  win.moveInto(*second, 0.3, 0.9);
  win.moveInto(*second, 0.6, 0.8);
  // An empty value means that no line is drawn on this row at all.
  EXPECT_EQ(second->lineAfter(), std::nullopt);
  win.release(1, GDK_BUTTON1_MASK);
  EXPECT_TRUE(owner.moves.empty());

  second = owner.reorder->itemFor("avisos");
  win.moveInto(*second, 0.5, 0.5);
  win.press(1);
  // The end zone stands for the place after the last entry, so the reported move names no
  // neighbour and "avisos" becomes the last id.
  win.moveInto(*end, 0.5, 0.2);
  win.moveInto(*end, 0.5, 0.5);
  EXPECT_TRUE(end->lineShown());
  win.release(1, GDK_BUTTON1_MASK);
  ASSERT_EQ(owner.moves.size(), 1u);
  EXPECT_EQ(owner.moves[0], (Move{true, "avisos", std::nullopt}));
  EXPECT_EQ(owner.ids.back(), "avisos");
}

TEST(Reorder, AltArrowsMoveTheFocusedEntryAndKeepItsFocus) {
  REQUIRE_DISPLAY();
  L10n::choice = AppLocale::en;
  Owner owner;
  uitest::KitWindow win(owner.reorder);
  owner.reorder->itemFor("avisos")->grab_focus();
  // GDK_MOD1_MASK is the Alt key. Going down one place, "avisos" passes "música" and moves from
  // index 1 to 2.
  win.key(GDK_KEY_Down, GDK_MOD1_MASK);
  ASSERT_EQ(owner.moves.size(), 1u);
  EXPECT_EQ(owner.moves[0], (Move{true, "avisos", "música"}));
  ASSERT_TRUE(uitest::waitFor([&] { return !owner.spoken.empty(); }));
  EXPECT_EQ(owner.spoken.back(), "#avisos moved to position 3 of 5");
  // The rebuild destroyed the row that had the focus, so the new row is looked up and must have
  // received it.
  EXPECT_TRUE(owner.reorder->itemFor("avisos")->has_focus()) << "the moved entry keeps the focus";
  // This second press works only if the focus really moved to the new row. It takes "avisos" from
  // index 2 to 3.
  win.key(GDK_KEY_Down, GDK_MOD1_MASK);
  EXPECT_EQ(owner.ids[3], "avisos");

  // The first entry going up, a Ctrl+Alt press, and a disabled list: not handled.
  owner.reorder->itemFor("geral")->grab_focus();
  win.key(GDK_KEY_Up, GDK_MOD1_MASK);
  win.key(GDK_KEY_Down, GdkModifierType(GDK_MOD1_MASK | GDK_CONTROL_MASK));
  // "jogos" is at index 2 now and has room below it, so being disabled is the only reason its move
  // is not made. The count stays at the two earlier moves.
  owner.reorder->setEnabled(false);
  owner.reorder->itemFor("jogos")->grab_focus();
  win.key(GDK_KEY_Down, GDK_MOD1_MASK);
  EXPECT_EQ(owner.moves.size(), 2u);
}

TEST(Reorder, AutoScrollsNearTheEdgeWhileDragging) {
  REQUIRE_DISPLAY();
  // The virtual clock comes before the list and the window, and the test moves time forward itself
  // instead of waiting for real frames.
  ScopedVirtualClock clock;
  Owner owner;
  // With 25 rows of at least 34 px the content is 850 px or more, far beyond the 240 px view, so
  // there is room to scroll. Adding ids directly bypasses apply, so the rebuild and setIds have to
  // be called by hand, in the same order.
  for (int i = 0; i < 20; ++i) owner.ids.push_back("canal" + std::to_string(i));
  owner.rebuild();
  owner.reorder->setIds(owner.ids);
  uitest::KitWindow win(owner.reorder);
  ReorderItem* first = owner.reorder->itemFor("geral");
  win.moveInto(*first, 0.5, 0.5);
  win.press(1);
  // 10 px above the bottom of the 240 px list: band 40, speed 14 x (1 - 10/40) = 10.5 down.
  const auto bottom = win.pointIn(*owner.scroller, 0.5, 1.0);
  win.moveTo(bottom.get_x(), bottom.get_y() - 10);
  EXPECT_DOUBLE_EQ(owner.reorder->scrollSpeed(), 10.5);
  auto adj = owner.scroller->get_vadjustment();
  const double before = adj->get_value();
  // Four steps of 16 ms at 10.5 px each scroll by 42 px.
  clock->advance(16 * 4);
  EXPECT_DOUBLE_EQ(adj->get_value() - before, 42);
  win.release(1, GDK_BUTTON1_MASK);
  // Ending the drag must also stop the scrolling, although the pointer still rests in the edge
  // band.
  EXPECT_EQ(owner.reorder->scrollSpeed(), 0);
}

}  // namespace
}  // namespace tolvek
