// Rows on a display: hover tiles (hover, selection, taps, right-clicks, inert tiles), list rows,
// the hover builder, toggle and check rows with their keys and accessible states, and the
// shrinking and action rows' layouts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/components/button.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon.h"
#include "ui/components/icon_button.h"
#include "ui/components/row_layouts.h"
#include "ui/components/toggle_rows.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

// Builds real GTK row widgets in a themed window, sends them pointer and key events, and checks
// the drawn pixels, allocated sizes, callbacks and accessible state. Widgets are packed into a
// column and shown first, because sizes and pixels exist only after layout; a later hover, hide or
// resize is followed by settle before either is read. Callbacks record into locals captured by
// reference, so the expected counts and lists build up through a test and depend on the order of
// its steps. GTEST_SKIP returns from the function it stands in, so the macro has to be used
// directly in the test body.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

using uitest::over;
using uitest::pixelOf;
using uitest::sameColour;

// The label is managed: the container that takes it owns it, so callers pack it or pass it to a
// row and never delete it.
Gtk::Label* text(const std::string& s) { return Gtk::manage(new Gtk::Label(s)); }

using uitest::cursorOf;

// The tiles cover each mix of actions and selection, and share one column and one window. Later
// counts include earlier steps, so moving a click changes the numbers expected further down.
TEST(HoverTile, LightsUpRunsItsActionsAndShowsSelection) {
  REQUIRE_DISPLAY();
  uitest::ThemedWindow w;
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  column->set_size_request(300, -1);
  // Without this the column would be stretched to the window's width instead of keeping the 300 it
  // asks for.
  column->set_halign(Gtk::ALIGN_START);
  int taps = 0;
  // Shared by both tiles that have a secondary action: it holds 1 entry after the first tile's
  // right-click, 2 after the second tile's and 3 after the key press at the end.
  std::vector<std::pair<double, double>> menus;
  auto* both = Gtk::manage(new HoverTile(text("ambos"), {.onTap = [&] { ++taps; },
                                                          .onSecondaryTap = [&](double x, double y) { menus.push_back({x, y}); }}));
  auto* menuOnly = Gtk::manage(new HoverTile(text("menu"), {.onSecondaryTap = [&](double x, double y) { menus.push_back({x, y}); }}));
  auto* inert = Gtk::manage(new HoverTile(text("inerte"), {}));
  auto* selected = Gtk::manage(new HoverTile(text("escolhido"), {.onTap = [] {}, .selected = true}));
  // Overrides the selected colour, which is expected blended over the base below, and asks for a
  // vertical margin of 2, which comes out as 1 above and 1 below.
  auto* option = Gtk::manage(new HoverTile(text("opção"), {.onTap = [] {}, .selected = true,
                                                          .look = {.selectedColour = 0x268352F4}, .verticalMargin = 2}));
  for (Gtk::Widget* t : std::vector<Gtk::Widget*>{both, menuOnly, inert, selected, option}) {
    t->set_size_request(-1, 40);
    column->pack_start(*t, false, false);
  }
  w.show(column);
  // The mask drops the top byte, since the pixels read back are compared as 24-bit colours.
  const uint32_t base = palette::kBase & 0xFFFFFF;
  const uint32_t lit = over(palette::kHover, palette::kBase);
  // Read before any hover, so that the lit colour below is known to come from the pointer.
  // Unblended colours are compared exactly, blended ones through sameColour.
  EXPECT_EQ(pixelOf(w.window, *both, 10, 20), base);
  uitest::hover(*both);
  uitest::settle();
  EXPECT_PRED2(sameColour, pixelOf(w.window, *both, 10, 20), lit);
  uitest::click(*both);
  // A right-click at (30, 12) has to reach the secondary action alone, so taps stays at 1 from the
  // click before it.
  uitest::click(*both, 3, 30, 12);
  EXPECT_EQ(taps, 1);
  // Stops the test here if the list is empty, because the next line reads its first entry.
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0], (std::pair<double, double>{30, 12})) << "the right-click's position";
  EXPECT_EQ(cursorOf(*both), "pointer");

  // A secondary action alone: arrow cursor, lights up, answers right-clicks, ignores clicks.
  uitest::hover(*menuOnly);
  uitest::settle();
  EXPECT_PRED2(sameColour, pixelOf(w.window, *menuOnly, 10, 20), lit);
  EXPECT_EQ(cursorOf(*menuOnly), "arrow");
  uitest::click(*menuOnly, 3);
  EXPECT_EQ(menus.size(), 2u);

  // Neither action: inert, never lit, not focusable.
  uitest::hover(*inert);
  uitest::settle();
  EXPECT_EQ(pixelOf(w.window, *inert, 10, 20), base);
  EXPECT_FALSE(inert->get_can_focus());

  // Selected keeps its colour and takes the hover fill over it.
  EXPECT_EQ(pixelOf(w.window, *selected, 10, 20), palette::kRaisedHigh & 0xFFFFFF);
  uitest::hover(*selected);
  uitest::settle();
  EXPECT_PRED2(sameColour, pixelOf(w.window, *selected, 10, 20), over(palette::kHover, palette::kRaisedHigh));
  EXPECT_PRED2(sameColour, pixelOf(w.window, *option, 10, 20), over(0x268352F4, palette::kBase));
  EXPECT_EQ(option->get_margin_top(), 1);
  EXPECT_EQ(option->get_margin_bottom(), 1);

  // The keyboard: Enter taps, the menu key opens the secondary action.
  both->grab_focus();
  uitest::sendKey(*both, GDK_KEY_Return);
  // Shift+F10 is GTK's other binding for the menu key. Only the count is checked, not the position
  // the action receives.
  uitest::sendKey(*both, GDK_KEY_F10, GDK_SHIFT_MASK);
  EXPECT_EQ(taps, 2);
  EXPECT_EQ(menus.size(), 3u);
}

// The row is 54 high and its margins add 2, so it takes 56 in the column.
TEST(ListRow, FiftyFourHighWithItsActionsAtTheEnd) {
  REQUIRE_DISPLAY();
  uitest::ThemedWindow w;
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  column->set_size_request(360, -1);
  column->set_halign(Gtk::ALIGN_START);
  auto* avatar = Gtk::manage(new Icon(icon::kAccount, 32));
  auto* hidden = Gtk::manage(new IconBtn(icon::kClose, [] {}, {.tooltip = "Recusar"}));
  auto* accept = Gtk::manage(new IconBtn(icon::kCheck, [] {}, {.tooltip = "Aceitar"}));
  int taps = 0;
  auto* row = Gtk::manage(new ListRow(avatar, text("Ana"), {.subtitle = text("online"), .actions = {hidden, accept},
                                                            .onTap = [&] { ++taps; }}));
  auto* plain = Gtk::manage(new ListRow(Gtk::manage(new Icon(icon::kAccount, 32)), text("Bob"), {}));
  column->pack_start(*row, false, false);
  column->pack_start(*plain, false, false);
  w.show(column);
  // Hidden only after a layout with both actions, so the row has to lay itself out again; the
  // remaining action must still end at the right padding.
  hidden->hide();
  uitest::settle();
  EXPECT_EQ(row->get_allocated_height(), 54);
  EXPECT_EQ(row->get_margin_top() + row->get_margin_bottom(), 2);
  int x = 0, y = 0;
  // Converts the button's right edge, not its left, into the row's coordinates: 360 wide less 8 of
  // padding gives 352.
  accept->translate_coordinates(*row, accept->get_allocated_width(), 0, x, y);
  EXPECT_EQ(x, 360 - 8) << "the actions end at the padding";
  avatar->translate_coordinates(*row, 0, 0, x, y);
  EXPECT_EQ(x, 8);
  uitest::click(*row, 1, 100, 27);
  EXPECT_EQ(taps, 1);
}

TEST(HoverBuilder, HoveredOnlyWhileThePointerIsInside) {
  REQUIRE_DISPLAY();
  uitest::ThemedWindow w;
  // Logs the argument of every build, so a rebuild without a change of state would show up as an
  // extra entry.
  std::vector<bool> builds;
  auto* builder = Gtk::manage(new HoverBuilder([&](bool hovered) {
    builds.push_back(hovered);
    auto* box = Gtk::manage(new Gtk::Box);
    box->pack_start(*text(hovered ? "sobre" : "fora"), false, false);
    box->pack_start(*text("b"), false, false);
    return box;
  }));
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  column->pack_start(*builder, false, false);
  w.show(column);
  EXPECT_FALSE(builder->hovered());
  uitest::hover(*builder);
  EXPECT_TRUE(builder->hovered());
  EXPECT_NE(uitest::labelsBelow(*builder).find("sobre"), std::string::npos);
  // Moving onto one of its own children is not leaving.
  uitest::crossing(*builder, GDK_LEAVE_NOTIFY);
  // An ordinary leave does end the hover. It is the counterpart to the leave built by hand below,
  // which must not.
  EXPECT_FALSE(builder->hovered());
  uitest::hover(*builder);
  double x = 2, y = 2;
  // Built by hand because the detail has to be GDK_NOTIFY_INFERIOR, which marks a pointer that
  // moved into a child window.
  GdkEvent* e = gdk_event_new(GDK_LEAVE_NOTIFY);
  // gdk_event_free drops a reference to the window, so the event needs one of its own.
  e->crossing.window = GDK_WINDOW(g_object_ref(uitest::inputWindowOf(*builder, x, y)));
  e->crossing.detail = GDK_NOTIFY_INFERIOR;
  gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(e);
  gdk_event_free(e);
  EXPECT_TRUE(builder->hovered());
  // First build, hover, leave, hover again. The inferior leave adds no fifth entry.
  EXPECT_EQ(builds, (std::vector<bool>{false, true, false, true}));
}

// The row reports the value it would like and keeps showing the old one until setValue is called,
// so each expected request depends on whether the test applied the one before.
TEST(ToggleRow, AClickAnywhereAsksForTheOppositeAndTheOwnerSetsIt) {
  REQUIRE_DISPLAY();
  uitest::ThemedWindow w;
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  column->set_size_request(320, -1);
  column->set_halign(Gtk::ALIGN_START);
  std::vector<bool> asked;
  ToggleRow* row = nullptr;
  row = Gtk::manage(new ToggleRow("Sons de mensagem", false, [&](bool v) { asked.push_back(v); },
                                  {.bold = true, .leading = Gtk::manage(new Icon(icon::kBell, 16))}));
  column->pack_start(*row, false, false);
  w.show(column);
  EXPECT_EQ(row->get_allocated_height(), 40);
  EXPECT_EQ(uitest::roleOf(*row), ATK_ROLE_TOGGLE_BUTTON);
  EXPECT_EQ(uitest::nameOf(*row), "Sons de mensagem");
  EXPECT_FALSE(uitest::atkState(*row, ATK_STATE_CHECKED));
  // A click on the switch itself counts as a click on the row.
  int x = 0, y = 0;
  // click takes coordinates relative to the row, so a point 5, 5 inside the switch is converted
  // first.
  row->toggle().translate_coordinates(*row, 5, 5, x, y);
  uitest::click(*row, 1, x, y);
  EXPECT_EQ(asked, (std::vector<bool>{true}));
  EXPECT_FALSE(row->value()) << "the row does not change itself";
  // GTK's own active flag must stay off too, or it would disagree with value() after a click.
  EXPECT_FALSE(row->get_active());
  row->setValue(true);
  EXPECT_TRUE(row->value());
  EXPECT_TRUE(uitest::atkState(*row, ATK_STATE_CHECKED));
  // The thumb moves over time, and the pixel checks at the end need it at rest on the right, so a
  // timeout stops the test.
  ASSERT_TRUE(uitest::waitFor([&] { return row->toggle().position() == 1; }, 10000)) << "the thumb slides over";
  EXPECT_EQ(asked.size(), 1u) << "setting the value asks nothing";
  uitest::click(*row, 1, 250, 20);
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
  row->grab_focus();
  uitest::sendKey(*row, GDK_KEY_space);
  // Nobody applied the previous request, so the value is still true and the space key asks for
  // false a second time.
  EXPECT_EQ(asked, (std::vector<bool>{true, false, false}));
  // The switch: 36 x 20, accent with the thumb at the right when on.
  EXPECT_EQ(row->toggle().get_allocated_width(), 36);
  EXPECT_EQ(row->toggle().get_allocated_height(), 20);
  // The switch is 36 wide, so x = 32 lies near its right end and y = 10 is half its height. At x =
  // 5 the track shows, because the thumb has moved away.
  EXPECT_EQ(pixelOf(w.window, row->toggle(), 35 - 3, 10), 0xFFFFFF) << "white thumb at the right";
  EXPECT_EQ(pixelOf(w.window, row->toggle(), 5, 10), palette::kAccent & 0xFFFFFF);
}

TEST(CheckRow, TogglesThroughItsOwnerAndIgnoresEverythingWhenDisabled) {
  REQUIRE_DISPLAY();
  uitest::ThemedWindow w;
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  column->set_size_request(320, -1);
  column->set_halign(Gtk::ALIGN_START);
  // Both rows append here, so the size staying at 2 shows that the disabled row asked for nothing.
  std::vector<bool> asked;
  auto* on = Gtk::manage(new CheckRow("Mostrar prévias", true, [&](bool v) { asked.push_back(v); }));
  auto* badge = Gtk::manage(new Icon(icon::kCrown, 16));
  auto* off = Gtk::manage(new CheckRow("Só para assinantes", false, [&](bool v) { asked.push_back(v); },
                                       {.enabled = false, .badge = badge}));
  column->pack_start(*on, false, false);
  column->pack_start(*off, false, false);
  w.show(column);
  EXPECT_EQ(on->get_allocated_height(), 40);
  EXPECT_EQ(uitest::roleOf(*on), ATK_ROLE_CHECK_BOX);
  EXPECT_EQ(uitest::nameOf(*on), "Mostrar prévias");
  EXPECT_TRUE(uitest::atkState(*on, ATK_STATE_CHECKED));
  uitest::click(*on, 1, 200, 20);
  EXPECT_EQ(asked, (std::vector<bool>{false}));
  EXPECT_TRUE(on->value()) << "unchanged until the owner says so";
  // Applied before the key press, so the space key now asks for true; without it the row would ask
  // for false again.
  on->setValue(false);
  EXPECT_FALSE(uitest::atkState(*on, ATK_STATE_CHECKED));
  on->grab_focus();
  uitest::sendKey(*on, GDK_KEY_space);
  EXPECT_EQ(asked, (std::vector<bool>{false, true}));

  uitest::click(*off, 1, 200, 20);
  uitest::click(*off, 1, 8, 20);
  uitest::settle();
  EXPECT_EQ(asked.size(), 2u) << "a disabled row ignores the row and its box";
  EXPECT_DOUBLE_EQ(badge->get_opacity(), 0.4);
  EXPECT_FALSE(uitest::atkState(*off, ATK_STATE_ENABLED));
  // Passes if the row either refuses focus or is insensitive; it need not be both.
  EXPECT_FALSE(off->get_can_focus() && off->is_sensitive());
}

// A piece that wants a width but can do with less, as an ellipsizing label does.
class Want : public Gtk::DrawingArea {
 public:
  // A width of -1 leaves the width to the vfunc below, while the height is a real minimum.
  Want(int width, int height) : width_(width) { set_size_request(-1, height); }

 private:
  // A minimum of 0 lets the row give any width down to nothing. A size request would set the
  // minimum instead and the piece could not shrink.
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    minimum = 0;
    natural = width_;
  }
  int width_;
};

TEST(RowLayouts, ShrinkRowSharesFairlyAndActionRowGapsOnlyVisibleChildren) {
  REQUIRE_DISPLAY();
  uitest::ThemedWindow w;
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  // Unlike Want, these pieces have a firm minimum. That is why the spacer cannot be squeezed and
  // the shrink row gets only what is left.
  auto piece = [](int width, int height) {
    auto* p = Gtk::manage(new Gtk::DrawingArea);
    p->set_size_request(width, height);
    return p;
  };
  // Children that want 50, 200 and 300 in 400.
  auto* a = Gtk::manage(new Want(50, 10));
  auto* b = Gtk::manage(new Want(200, 30));
  auto* c = Gtk::manage(new Want(300, 20));
  auto* shrink = Gtk::manage(new ShrinkRow({a, b, c}));
  // The window is 800 wide; the spacer keeps 400 of it.
  auto* holder = Gtk::manage(new Gtk::Box);
  auto* spacer = piece(400, 4);
  holder->pack_start(*shrink, true, true);
  holder->pack_start(*spacer, false, false);
  column->pack_start(*holder, false, false);
  // Action buttons 28, 28 and 80 wide.
  auto* one = piece(28, 28);
  auto* two = piece(28, 28);
  auto* three = piece(80, 20);
  auto* actions = Gtk::manage(new ActionRow({one, two, three}));
  // Keeps the row at its natural width; stretched to the column, its allocated width would say
  // nothing about pieces and gaps.
  actions->set_halign(Gtk::ALIGN_START);
  column->pack_start(*actions, false, false);
  auto* empty = Gtk::manage(new ActionRow({piece(10, 10)}));
  empty->set_halign(Gtk::ALIGN_START);
  column->pack_start(*empty, false, false);
  w.show(column);
  // The fair widths, left to right with no gaps, each centred vertically.
  EXPECT_EQ(a->get_allocated_width(), 50);
  // The wants add up to 550 in 400. The first takes its 50, less than an equal third, and the
  // other two split the remaining 350 into 175 each, so the last starts at 50 + 175 = 225.
  EXPECT_EQ(b->get_allocated_width(), 175);
  EXPECT_EQ(c->get_allocated_width(), 175);
  int x = 0, y = 0;
  c->translate_coordinates(*shrink, 0, 0, x, y);
  EXPECT_EQ(x, 225);
  EXPECT_EQ(y, 5) << "centred in the 30-high row";
  // 28 + 28 + 80 is 136, and two gaps of 6 make 148. The third piece starts at 28 + 6 + 28 + 6 =
  // 68, and at 20 high in a 28-high row it sits 4 down.
  EXPECT_EQ(actions->get_allocated_width(), 148);
  three->translate_coordinates(*actions, 0, 0, x, y);
  EXPECT_EQ(x, 68);
  EXPECT_EQ(y, 4);
  two->hide();
  uitest::settle();
  // One gap is left: 28 + 6 + 80 = 114, with the last piece at 34.
  EXPECT_EQ(actions->get_allocated_width(), 114) << "a hidden action takes no room and no gap";
  three->translate_coordinates(*actions, 0, 0, x, y);
  EXPECT_EQ(x, 34);
  empty->children()[0]->hide();
  uitest::settle();
  int minimum = 0, natural = 0;
  empty->get_preferred_width(minimum, natural);
  EXPECT_EQ(natural, 0);
  // With room to spare every piece keeps its natural width.
  spacer->set_size_request(100, 4);
  uitest::settle();
  EXPECT_EQ(b->get_allocated_width(), 200);
  EXPECT_EQ(c->get_allocated_width(), 300);
}

// A row destroyed takes its children with it (nothing else holds them), whether GTK destroys it or
// its owner deletes it.
TEST(RowLayouts, ARowsChildrenGoWithIt) {
  REQUIRE_DISPLAY();
  uitest::ThemedWindow w;
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  w.show(column);
  struct Case {
    const char* kind;
    // Returns the base type, so one loop can destroy or delete any kind of row. The row takes over
    // the label it is given.
    std::function<RowLayoutBase*(Gtk::Label*)> make;
  };
  const Case cases[] = {
      {"shrink row", [](Gtk::Label* l) { return Gtk::manage(new ShrinkRow({l})); }},
      {"action row", [](Gtk::Label* l) { return Gtk::manage(new ActionRow({l})); }},
      {"wrap row", [](Gtk::Label* l) {
         auto* r = Gtk::manage(new WrapRow(4, 4));
         r->append(*l);
         return r;
       }},
  };
  for (const Case& c : cases) {
    for (const bool deleted : {false, true}) {
      Gtk::Label* child = text("x");
      RowLayoutBase* row = c.make(child);
      column->pack_start(*row, false, false);
      column->show_all();
      uitest::settle();
      // Taken while the label is alive, since the C++ wrapper may not be used once the row is
      // gone.
      GObject* watched = G_OBJECT(child->gobj());
      // GObject sets this variable to null when the label is finalised, so it must stay in scope
      // until then or be unregistered.
      g_object_add_weak_pointer(watched, reinterpret_cast<gpointer*>(&watched));
      if (deleted) {
        // gtkmm's remove keeps a managed widget alive and leaves it to the caller, which makes the
        // delete below valid.
        column->remove(*row);
        delete row;
      } else {
        // Destroying the managed row also deletes its C++ wrapper, so neither row nor child may be
        // touched afterwards.
        gtk_widget_destroy(GTK_WIDGET(row->gobj()));
      }
      uitest::settle();
      EXPECT_EQ(watched, nullptr) << "the " << c.kind << "'s child outlived it, " << (deleted ? "deleted" : "destroyed");
      // A label that survived still holds the address of this local, and would write to it after
      // the loop body ends.
      if (watched) g_object_remove_weak_pointer(watched, reinterpret_cast<gpointer*>(&watched));
    }
  }
}

}  // namespace
}  // namespace tolvek
