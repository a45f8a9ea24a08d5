// Menus and context-menu regions on a display, driven by pointer and keys: a submenu opening on
// hover beside its row, keyboard navigation into and out of submenus, check entries keeping the
// menu open, live menus, and one menu per right click.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/notifier.h"
#include "l10n/l10n_choice.h"
#include "ui/components/context_menu_region.h"
#include "ui/components/menu.h"
#include "ui/theme/icons.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

// Opens menus and context-menu regions in a test window and checks panel state, visible labels and
// what the callbacks did. The menu tests call showAppMenu on a Screen's anchor, reach the open
// panel through topPanel, and watch the returned result, which becomes ready once the menu has
// closed. Where a builder supplies the entries, it reads variables of the test, so a rebuilt menu
// shows what the callbacks changed. Keys go to the focused panel, so the tests wait for focus
// before sending them. The last test checks a plain function and needs no display.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// Gtk::manage leaves the widgets to their containers, so Screen holds plain pointers and deletes
// nothing. The Gtk::Fixed keeps the anchor at (40, 40) whatever the size of the window.
struct Screen {
  Gtk::Fixed* fixed = Gtk::manage(new Gtk::Fixed);
  Gtk::Button* anchor = Gtk::manage(new Gtk::Button("Mais"));
  Screen() {
    anchor->set_size_request(100, 36);
    fixed->put(*anchor, 40, 40);
  }
};

// Gives null while no menu is open. The cast is unchecked and relies on the name "app-menu"
// belonging to an AppMenu. The pointer leads into the open menu, so it must not be used once that
// menu has closed.
MenuPanel* topPanel(uitest::KitWindow& win) {
  auto* menu = static_cast<AppMenu*>(uitest::findByName(win.layer(), "app-menu"));
  return menu ? &menu->topPanel() : nullptr;
}

// The callbacks refer to the caller's three variables, which therefore have to outlive the menu.
MenuEntries sampleMenu(bool& muted, std::string& presence, std::vector<std::string>& chosen) {
  MenuAction search;
  search.icon = icon::kSearch;
  search.label = tr("Buscar", "Search");
  search.shortcut = KeyCombo{.key = 'k', .ctrl = true, .shift = true};
  search.onTap = [&] { chosen.push_back("search"); };
  MenuCheck mute{.label = tr("Silenciar", "Mute"), .checked = muted, .onChanged = [&](bool v) { muted = v; }};
  MenuSubmenu status;
  status.icon = icon::kAccount;
  status.label = tr("Status", "Status");
  // Takes the text as it is at build time; a later choice appears in this row only when the menu
  // is built again.
  status.detail = presence;
  status.builder = [&]() -> std::optional<MenuEntries> {
    MenuEntries out;
    for (const char* p : {"Online", "Ausente", "Não perturbe"}) {
      MenuRadio r;
      r.label = p;
      r.selected = presence == p;
      // p is captured by value because the loop variable is gone after each turn; the literal it
      // points to lives as long as the program. presence is the caller's variable and can be
      // captured by reference.
      r.onSelect = [&presence, p] { presence = p; };
      out.emplace_back(std::move(r));
    }
    MenuSubmenu more;
    more.label = tr("Mais opções", "More options");
    more.entries = MenuEntries{MenuAction{.label = tr("Invisível", "Invisible")}};
    out.emplace_back(std::move(more));
    return out;
  };
  MenuSubmenu empty;
  empty.label = tr("Silenciar por", "Mute for");
  // A list that is present but empty, not nullopt: the row stays in the menu and is drawn
  // disabled.
  empty.builder = [] { return std::optional<MenuEntries>(MenuEntries{}); };
  MenuAction leave;
  leave.icon = icon::kSignOut;
  leave.label = tr("Sair do grupo", "Leave group");
  leave.danger = true;
  leave.onTap = [&] { chosen.push_back("leave"); };
  // The tests address rows by their index in this list, the header included: 2 is mute, 3 is
  // status, 4 the empty submenu. Inserting an entry before them shifts those numbers.
  return {MenuHeader{tr("Conversa", "Conversation"), {}}, search, mute, status, empty, kMenuDivider, leave};
}

TEST(Menu, HoverOpensASubmenuBesideItsRowAndKeysWalkIntoAndOutOfIt) {
  REQUIRE_DISPLAY();
  ScopedVirtualClock clock;  // the submenu switch waits only when the test says
  L10n::choice = AppLocale::pt;
  Screen s;
  uitest::KitWindow win(s.fixed);
  bool muted = false;
  std::string presence = "Online";
  std::vector<std::string> chosen;
  auto done = showAppMenu(*s.anchor, {.builder = [&] { return std::optional(sampleMenu(muted, presence, chosen)); }});
  MenuPanel* top = topPanel(win);
  ASSERT_NE(top, nullptr);
  ASSERT_TRUE(uitest::waitFor([&] { return top->has_focus(); }));
  EXPECT_EQ(top->state().highlight(), std::nullopt) << "the top panel starts with focus and no highlight";
  EXPECT_NE(uitest::labelsBelow(*top).find("Ctrl+Shift+K"), std::string::npos);
  EXPECT_LT(top->row(4)->get_opacity(), 0.5) << "an empty submenu shows disabled";

  // Hover "Status": its submenu opens at once to the right, first row level with the parent row.
  win.moveInto(*top->row(3));
  ASSERT_NE(top->child(), nullptr);
  MenuPanel* sub = top->child();
  ASSERT_TRUE(uitest::waitFor([&] { return sub->get_mapped() && sub->get_allocated_width() > 1; }));
  int rx = 0, ry = 0, sx = 0, sy = 0;
  top->row(3)->translate_coordinates(win.layer(), 0, 0, rx, ry);
  sub->translate_coordinates(win.layer(), 0, 0, sx, sy);
  EXPECT_GT(sx, rx + top->row(3)->get_allocated_width());
  // The panel starts 5 px above the parent row, which leaves room for its own top edge and brings
  // the two rows level.
  EXPECT_EQ(sy, ry - 5);
  // Into the nested submenu.
  win.moveInto(*sub);
  // Row 3 follows the three radios and is "More options". The virtual clock is not advanced while
  // the pointer crosses over, so no delayed switch can close the submenu on the way.
  win.moveInto(*sub->row(3));
  ASSERT_NE(sub->child(), nullptr);
  uitest::waitFor([&] { return sub->child()->get_mapped(); });
  win.shot("menu-submenu-open");
  // Menus rebuilt from here on take English labels; the text check further down looks for a
  // presence name, which does not go through tr().
  L10n::choice = AppLocale::en;

  // Keys: Escape inside the nested panel closes only it; Left closes the next.
  win.moveTo(600, 500);  // off the panels; the pointer leaves no hover behind
  // Opens the submenu through the state instead of a key press; with true as second argument it
  // takes the focus and highlights its first row, as the checks below show.
  top->state().openSubmenu(3, true);
  uitest::settle();
  ASSERT_NE(top->child(), nullptr);
  ASSERT_TRUE(uitest::waitFor([&] { return top->child()->has_focus(); }));
  EXPECT_EQ(top->child()->state().highlight(), 0) << "opened from the keyboard: first row highlighted";
  win.key(GDK_KEY_Escape);
  EXPECT_EQ(top->state().openSubmenu(), std::nullopt);
  EXPECT_TRUE(top->has_focus()) << "focus back in the parent";
  EXPECT_EQ(top->state().highlight(), 3);
  EXPECT_FALSE(done.ready());
  // Works because closing the submenu put the highlight back on row 3, the row that Right now
  // opens again.
  win.key(GDK_KEY_Right);
  ASSERT_NE(top->child(), nullptr);
  uitest::waitFor([&] { return top->child()->has_focus(); });
  // From the highlighted first row, "Online", Down goes to row 1, which Return then picks.
  win.key(GDK_KEY_Down);
  win.key(GDK_KEY_Return);  // "Ausente": a radio closes its own level
  EXPECT_EQ(presence, "Ausente");
  EXPECT_EQ(top->state().openSubmenu(), std::nullopt);
  EXPECT_FALSE(done.ready());
  EXPECT_NE(uitest::labelsBelow(*top).find("Ausente"), std::string::npos) << "the menu rebuilt with the new detail";

  // A check entry keeps the menu open and its mark follows at once.
  win.click(*top->row(2));
  EXPECT_TRUE(muted);
  // Asks for row 2 again after the click, since a rebuild may have put another widget there.
  EXPECT_NE(uitest::findByName(*top->row(2), "check-on"), nullptr);
  EXPECT_FALSE(done.ready());

  // Escape in the top panel closes the menu.
  top->grab_focus();
  win.key(GDK_KEY_Escape);
  EXPECT_TRUE(uitest::waitFor([&] { return done.ready(); }));
  EXPECT_EQ(win.layer().layerCount(), 0u) << "no submenu panel left behind";
}

TEST(Menu, HeldEnterChoosesOnceAndAnActionClosesTheMenuFirst) {
  REQUIRE_DISPLAY();
  Screen s;
  uitest::KitWindow win(s.fixed);
  int taps = 0;
  bool closedWhenCalled = false;
  // Without dismissal the menu stays open under the held key, so a repeated Enter would have an
  // entry to choose again and taps would exceed 1.
  MenuAction again{.label = "Again", .onTap = [&] { ++taps; }, .dismiss = MenuDismiss::none};
  MenuAction act{.label = "Act", .onTap = [&] {
    // A closing popover is still in the layer, so the callback asks whether it is closing, not
    // whether it is gone. Finding none leaves the flag false.
    auto* pop = static_cast<Popover*>(uitest::findByName(win.layer(), "popover"));
    closedWhenCalled = pop && pop->closing();
  }};
  auto done = showAppMenu(*s.anchor, {.items = MenuEntries{again, act}});
  MenuPanel* top = topPanel(win);
  ASSERT_TRUE(uitest::waitFor([&] { return top->has_focus(); }));
  // Nothing is highlighted at first, so this Down lands on row 0, "Again"; the later one moves on
  // to "Act".
  win.key(GDK_KEY_Down);
  // Several presses with a single release at the end are what a held key sends while it repeats.
  win.keyDown(GDK_KEY_Return);
  win.keyDown(GDK_KEY_Return);
  win.keyDown(GDK_KEY_Return);
  win.keyUp(GDK_KEY_Return);
  EXPECT_EQ(taps, 1);
  win.key(GDK_KEY_Down);
  win.key(GDK_KEY_Return);
  EXPECT_TRUE(closedWhenCalled);
  EXPECT_TRUE(uitest::waitFor([&] { return done.ready(); }));
}

TEST(Menu, ALiveMenuRebuildsWhenItsSourceChanges) {
  REQUIRE_DISPLAY();
  Screen s;
  uitest::KitWindow win(s.fixed);
  ValueNotifier<int> volume{40};
  auto done = showAppMenu(*s.anchor, {.builder = [&] {
                                        return std::optional(MenuEntries{
                                            MenuAction{.label = "Volume " + std::to_string(volume.value())}});
                                      },
                                      .listenable = listenTo(volume)});
  MenuPanel* top = topPanel(win);
  ASSERT_NE(top, nullptr);
  EXPECT_NE(uitest::labelsBelow(*top).find("Volume 40"), std::string::npos);
  volume.set(75);
  // Checked with no wait in between, so the rebuild has to happen within set() itself.
  EXPECT_NE(uitest::labelsBelow(*top).find("Volume 75"), std::string::npos);
  AppMenu::close(*top);
  EXPECT_TRUE(uitest::waitFor([&] { return done.ready(); }));
  EXPECT_EQ(volume.listenerCount(), 0u) << "the closed menu stopped listening";
}

// The message region lies inside the timeline region, so a right click on the message falls within
// both, and only the inner one may answer.
TEST(ContextMenuRegion, ANestedRightClickOpensOneMenuAtThePointer) {
  REQUIRE_DISPLAY();
  auto* inner = Gtk::manage(new Gtk::Label("mensagem"));
  inner->set_size_request(200, 40);
  std::vector<std::string> opened;
  Point at;
  auto* innerRegion = Gtk::manage(new ContextMenuRegion(*inner, [&](Point p) {
    opened.push_back("message");
    at = p;
  }));
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  box->set_size_request(400, 300);
  auto* spacer = Gtk::manage(new Gtk::Label("linha do tempo"));
  spacer->set_size_request(400, 100);
  box->pack_start(*spacer, false, false);
  box->pack_start(*innerRegion, false, false);
  auto* outer = Gtk::manage(new ContextMenuRegion(*box, [&](Point) { opened.push_back("timeline"); }));
  uitest::KitWindow win(outer);

  const auto p = win.pointIn(*inner);
  win.moveTo(p.get_x(), p.get_y());
  win.press(3);
  win.release(3, GDK_BUTTON3_MASK);
  uitest::settle();
  EXPECT_EQ(opened, (std::vector<std::string>{"message"}));
  // The region reports the same coordinates that pointIn gives and moveTo takes, so they compare
  // without conversion.
  EXPECT_EQ(at, (Point{double(p.get_x()), double(p.get_y())}));

  // The spacer is in the outer region but outside the inner one, so this click belongs to the
  // timeline.
  win.moveInto(*spacer);
  win.press(3);
  win.release(3, GDK_BUTTON3_MASK);
  uitest::settle();
  EXPECT_EQ(opened, (std::vector<std::string>{"message", "timeline"}));

  // Primary held while pressing the secondary: not a context gesture.
  win.moveInto(*inner);
  win.press(1);
  // The mask names the buttons already down before this event, as GDK reports them, so the press
  // arrives with the primary button held.
  win.press(3, GDK_BUTTON1_MASK);
  win.release(3, GDK_BUTTON1_MASK | GDK_BUTTON3_MASK);
  win.release(1, GDK_BUTTON1_MASK);
  uitest::settle();
  EXPECT_EQ(opened.size(), 2u);
}

TEST(ContextMenuRegion, OnReleaseReportsThePressPositionAfterTheRelease) {
  REQUIRE_DISPLAY();
  auto* child = Gtk::manage(new Gtk::Label("composer"));
  child->set_size_request(300, 80);
  std::optional<Point> reported;
  auto* region = Gtk::manage(new ContextMenuRegion(*child, [&](Point p) { reported = p; }, true));
  uitest::KitWindow win(region);
  win.moveTo(50, 30);
  win.press(3);
  uitest::settle();
  EXPECT_FALSE(reported);
  // Moves between press and release so that the two positions differ: (50, 30) has to be reported,
  // not (70, 40).
  win.moveTo(70, 40);
  win.release(3, GDK_BUTTON3_MASK);
  ASSERT_TRUE(uitest::waitFor([&] { return reported.has_value(); }));
  EXPECT_EQ(*reported, (Point{50, 30}));
}

TEST(ContextMenuRegion, ContextGestureIsTheSecondaryButtonAloneFromAMouse) {
  // The last argument mixes held buttons and keyboard modifiers in one mask: Shift leaves the
  // gesture valid, while a held primary button rules it out.
  EXPECT_TRUE(isContextGesture(true, 3, 0));
  EXPECT_TRUE(isContextGesture(true, 3, GDK_SHIFT_MASK)) << "keyboard modifiers do not count";
  EXPECT_FALSE(isContextGesture(true, 3, GDK_BUTTON1_MASK));
  EXPECT_FALSE(isContextGesture(true, 1, GDK_BUTTON3_MASK));
  EXPECT_FALSE(isContextGesture(false, 3, 0)) << "touch or stylus";
}

}  // namespace
}  // namespace tolvek
