// Popovers and route scopes on a display: placement beside the anchor, Escape and the barrier
// closing, following a moving anchor, and scopes seen from inside pop-ups and dialog routes.
#include <gtest/gtest.h>

#include "base/notifier.h"
#include "ui/components/popover.h"
#include "ui/components/route_scopes.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

// Use this before a Screen or a window is built, since both create widgets.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// Puts one button of known size at exact window coordinates, so the tests can compute where a
// popover must land. The widgets are managed and pass to the window that takes the Gtk::Fixed; the
// members here are plain pointers.
struct Screen {
  Gtk::Fixed* fixed = Gtk::manage(new Gtk::Fixed);
  Gtk::Button* anchor = Gtk::manage(new Gtk::Button("Anchor"));
  Screen(int x, int y) {
    // A size request is a minimum, so the expected positions hold as long as the theme does not
    // make the button larger than 120 x 36.
    anchor->set_size_request(120, 36);
    fixed->put(*anchor, x, y);
  }
};

// Returns a new managed widget without a parent, for the popover or dialog to adopt. The size
// request makes the placement sums predictable.
Gtk::Widget* card(const char* text, int w, int h) {
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  box->get_style_context()->add_class("card");
  box->set_size_request(w, h);
  auto* label = Gtk::manage(new Gtk::Label(text));
  box->pack_start(*label, true, true);
  return box;
}

TEST(Popover, OpensBesideItsAnchorAndClosesOnEscape) {
  REQUIRE_DISPLAY();
  Screen s(100, 100);
  uitest::KitWindow win(s.fixed);
  auto done = showPopover(*s.anchor, [] { return card("Popover", 200, 120); }, PopoverSide::below);
  Popover* pop = Popover::maybeOf(*uitest::findByName(win.layer(), "popover"));
  ASSERT_NE(pop, nullptr);
  // Full opacity marks the end of the opening animation, so the position is measured on a popover
  // that has settled.
  ASSERT_TRUE(uitest::waitFor([&] { return pop->get_opacity() == 1.0; }));
  int x = 0, y = 0;
  pop->translate_coordinates(win.layer(), 0, 0, x, y);
  EXPECT_EQ(x, 100);
  // The anchor's top at 100, its height of 36 and the default gap of 4 put the popover at 140. Its
  // left edge lines up with the anchor's at 100.
  EXPECT_EQ(y, 100 + 36 + 4);
  EXPECT_EQ(pop->get_allocated_width(), 200);
  win.shot("popover-below");

  uitest::sendKey(*pop, GDK_KEY_Escape);
  EXPECT_TRUE(uitest::waitFor([&] { return done.ready(); }));
  EXPECT_EQ(uitest::findByName(win.layer(), "popover"), nullptr);
  EXPECT_EQ(win.layer().layerCount(), 0u) << "the barrier goes with the popover";
  EXPECT_FALSE(Popover::close(*s.anchor)) << "outside any popover";
}

// Placed below, the card would run from 600 to 760. Above the anchor it needs only 396 to 556, so
// the popover has to change sides although "below" was asked for.
TEST(Popover, FlipsAboveNearTheBottomAndABarrierPressClosesIt) {
  REQUIRE_DISPLAY();
  Screen s(300, 560);
  uitest::KitWindow win(s.fixed);
  auto done = showPopover(*s.anchor, [] { return card("Above", 180, 160); }, PopoverSide::below,
                          {.align = PopoverAlign::end, .gap = 4});
  auto* pop = static_cast<Popover*>(uitest::findByName(win.layer(), "popover"));
  ASSERT_TRUE(uitest::waitFor([&] { return pop->get_opacity() == 1.0; }));
  EXPECT_EQ(pop->placedSide(), PopoverSide::above);
  int x = 0, y = 0;
  pop->translate_coordinates(win.layer(), 0, 0, x, y);
  // End alignment matches the right edges: the anchor ends at 420, and a card 180 wide then starts
  // at 240.
  EXPECT_EQ(x, 300 + 120 - 180);
  // Above the anchor the gap lies under the card, so its top is 560 - 4 - 160 = 396.
  EXPECT_EQ(y, 560 - 4 - 160);
  win.shot("popover-flipped-above");

  // The point (20, 20) is clear of both the card and the anchor, so the press lands on the
  // barrier.
  win.moveTo(20, 20);
  win.press();
  EXPECT_TRUE(uitest::waitFor([&] { return done.ready(); }));
}

TEST(Popover, FollowsItsAnchorAndStaysWhenTheAnchorIsGone) {
  REQUIRE_DISPLAY();
  Screen s(100, 100);
  uitest::KitWindow win(s.fixed);
  showPopover(*s.anchor, [] { return card("Follow", 150, 80); }, PopoverSide::right);
  auto* pop = static_cast<Popover*>(uitest::findByName(win.layer(), "popover"));
  ASSERT_TRUE(uitest::waitFor([&] { return pop->get_opacity() == 1.0; }));
  // To the right of the moved anchor, x is 200 + 120 + 4 = 324 and y is the anchor's own top, 150.
  // The popover may need a moment to follow, hence the wait.
  s.fixed->move(*s.anchor, 200, 150);
  int x = 0, y = 0;
  EXPECT_TRUE(uitest::waitFor([&] {
    pop->translate_coordinates(win.layer(), 0, 0, x, y);
    return x == 200 + 120 + 4 && y == 150;
  })) << x << "," << y;
  // Deleting the button also takes it out of its container. From here on s.anchor dangles and must
  // not be used, while the popover has to keep its last position.
  delete s.anchor;
  uitest::settle();
  pop->translate_coordinates(win.layer(), 0, 0, x, y);
  EXPECT_EQ(x, 324);
  EXPECT_EQ(y, 150);
  pop->close();
  EXPECT_TRUE(uitest::waitFor([&] { return uitest::findByName(win.layer(), "popover") == nullptr; }));
}

// A type of its own gives RouteScope something to be looked up by. It adds nothing to
// ChangeNotifier.
struct Counter : ChangeNotifier {};

TEST(RouteScopes, ADialogFromInsideAScopeSeesItAndRebuildsOncePerFrame) {
  REQUIRE_DISPLAY();
  // Both notifiers are declared before the window, so they are destroyed after it and outlive the
  // scopes that refer to them.
  Counter communities, other;
  auto* page = Gtk::manage(new Gtk::Box);
  auto* opener = Gtk::manage(new Gtk::Button("Open"));
  page->pack_start(*opener, false, false);
  // The scope sits on the page, an ancestor of the button. The dialog is opened from that button
  // and has to find the scope from there.
  RouteScope<Counter>::attach(*page, communities);
  uitest::KitWindow win(page);

  Gtk::Widget* content = nullptr;
  // The builder must have run by the time this call returns, because the content is used right
  // after it.
  auto result = showAppGeneralDialog(*opener, [&] {
    content = card("Dialog", 300, 160);
    return content;
  });
  ASSERT_NE(content, nullptr);
  ASSERT_EQ(RouteScope<Counter>::notifierOf(*content), &communities);

  int rebuilds = 0;
  auto sub = RouteScope<Counter>::maybeOf(*content)->depend([&] { ++rebuilds; });
  communities.notifyListeners();
  communities.notifyListeners();
  communities.notifyListeners();
  uitest::settle();
  EXPECT_EQ(rebuilds, 1) << "three notifications before a frame rebuild once";
  win.shot("dialog-route");

  // Swapping the notifier counts as a change in itself, so the counter goes from 1 to 2 without
  // either notifier having fired.
  RouteScope<Counter>::maybeOf(*content)->setNotifier(other);
  uitest::settle();
  EXPECT_EQ(rebuilds, 2) << "another notifier object tells the dependents";
  communities.notifyListeners();
  uitest::settle();
  EXPECT_EQ(rebuilds, 2) << "the old notifier is no longer heard";
  other.notifyListeners();
  uitest::settle();
  EXPECT_EQ(rebuilds, 3);

  // The opener's subtree goes away; the dialog keeps its captured scope.
  delete opener;
  EXPECT_EQ(&RouteScope<Counter>::maybeOf(*content)->notifier(), &other);
  // The value travels as std::any, so the reader must cast to exactly the type stored here, int.
  DialogRoute::maybeOf(*content)->close(std::any(42));
  ASSERT_TRUE(uitest::waitFor([&] { return result.ready(); }));
  // The result is ready by now, so await_resume can be called directly, outside a coroutine.
  EXPECT_EQ(std::any_cast<int>(result.await_resume()), 42);
  EXPECT_EQ(win.layer().layerCount(), 0u);
}

TEST(RouteScopes, ThePopoverContentFindsTheScopesOfItsOpener) {
  REQUIRE_DISPLAY();
  Counter communities;
  auto* page = Gtk::manage(new Gtk::Box);
  auto* opener = Gtk::manage(new Gtk::Button("Open"));
  page->pack_start(*opener, false, false);
  RouteScope<Counter>::attach(*page, communities);
  uitest::KitWindow win(page);
  Gtk::Widget* content = nullptr;
  showPopover(*opener, [&] { return content = card("Inside", 100, 40); }, PopoverSide::below);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(RouteScope<Counter>::notifierOf(*content), &communities);
  // One scope was attached above the opener, so exactly one is captured from inside the popover.
  EXPECT_EQ(captureRouteScopes(*content).size(), 1u);
  // Closing works from a widget inside the popover and reports true; called on an anchor outside
  // it, the same function returns false.
  EXPECT_TRUE(Popover::close(*content));
}

TEST(RouteScopes, EscapeDismissesADialogWithoutAResult) {
  REQUIRE_DISPLAY();
  auto* page = Gtk::manage(new Gtk::Box);
  uitest::KitWindow win(page);
  Gtk::Button* inside = nullptr;
  auto result = showAppGeneralDialog(*page, [&] { return inside = Gtk::manage(new Gtk::Button("Inside")); });
  uitest::settle();
  // The key goes to a widget in the dialog's content, so Escape has to find its way from there to
  // the route.
  uitest::sendKey(*inside, GDK_KEY_Escape);
  ASSERT_TRUE(uitest::waitFor([&] { return result.ready(); }));
  // An empty std::any tells a dismissal apart from a close that carries a value.
  EXPECT_FALSE(result.await_resume().has_value());
}

}  // namespace
}  // namespace tolvek
