// A menu panel's decisions: the keyboard table, hover with the 250 ms submenu switch in virtual
// time, choosing entries with their dismiss modes, enabled rules and the key-combination hint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "ui/components/menu_panel_state.h"

namespace tolvek {
namespace {

// Drives MenuPanelState without any widgets: a test builds a list of entries, sends keys, hover
// changes or activations by row index, and reads back the highlight, the open submenu and the
// hooks that ran. Rows are counted from 0 with headers, dividers and disabled entries included.
// Parent and child panels are separate objects here, so a test passes on by hand what one would
// tell the other, such as onChildHover or closeSubmenu. Delays run on a virtual clock, which a
// test must advance itself.
constexpr unsigned kHome = 0xff50, kEnd = 0xff57, kSpace = 0x20;

// Sets keyval and baseKeyval to the same value, so a test does not depend on which of the two the
// panel reads.
KeyPress key(unsigned k, bool shift = false, bool repeat = false) {
  KeyPress p;
  p.keyval = p.baseKeyval = k;
  p.shift = shift;
  p.repeat = repeat;
  return p;
}

MenuAction action(std::string label, bool enabled = true) {
  MenuAction a;
  a.label = std::move(label);
  a.enabled = enabled;
  return a;
}

MenuSubmenu submenu(std::string label, MenuEntries entries) {
  MenuSubmenu s;
  s.label = std::move(label);
  s.entries = std::move(entries);
  return s;
}

// A panel with its hooks recorded.
struct Panel {
  // Names of the hooks in the order they ran. It is declared before state, so it already exists
  // when the state is constructed with hooks that write to it.
  std::vector<std::string> events;
  MenuPanelState state;
  // The hooks capture this, so a Panel must stay where it was built: a copy's hooks would still
  // write to the first object's events. A root panel gets an empty onClose, which leaves "onClose"
  // to submenu panels. The hooks given as {} record nothing.
  explicit Panel(bool root = true, bool autofocus = true)
      : state(root, autofocus,
              MenuPanelState::Hooks{
                  .closeMenu = [this] { events.push_back("closeMenu"); },
                  .onClose = root ? std::function<void()>() : [this] { events.push_back("onClose"); },
                  .refreshMenu = [this] { events.push_back("refresh"); },
                  .onHover = [this](bool h) { events.push_back(h ? "hover" : "unhover"); },
                  .changed = {},
                  .scrollTo = {},
                  .focusInChild = {},
                  .takeFocus = [this] { events.push_back("focus"); },
              }) {}
};

// 0 header, 1 A, 2 B (disabled), 3 divider, 4 C, 5 Sub.
MenuEntries mixed() {
  return {MenuHeader{"Title", {}}, action("A"), action("B", false), kMenuDivider, action("C"),
          submenu("Sub", {action("x")})};
}

TEST(MenuKeys, ArrowsHomeEndAndTabSkipWhatCannotBeChosenAndWrap) {
  struct Step {
    // The steps run in order on one panel, so highlight is the expected row after this press,
    // starting from where the previous step left it. For example Down goes from 1 to 4, and Tab
    // then goes from 4 to 5.
    KeyPress press;
    std::optional<int> highlight;
    bool handled;
  };
  Panel p;
  p.state.build(mixed());
  const Step steps[] = {
      {key(keysym::kDown), 1, true},         // from none: the first enabled
      {key(keysym::kDown), 4, true},         // skips the disabled entry and the divider
      {key(keysym::kTab), 5, true},          // Tab is Down
      {key(keysym::kDown), 1, true},         // wraps past the end, skipping the header
      {key(keysym::kUp), 5, true},           // wraps past the start
      {key(keysym::kLeftTab, true), 4, true},  // Shift+Tab is Up
      {key(kHome), 1, true},
      {key(kEnd), 5, true},
      {key('q'), 5, false},                  // no type-ahead: passed on
      {key(keysym::kEscape), 5, false},      // the top panel lets Escape reach the popover
  };
  for (const auto& s : steps) {
    EXPECT_EQ(p.state.onKey(s.press), s.handled) << s.press.keyval;
    EXPECT_EQ(p.state.highlight(), s.highlight) << s.press.keyval;
  }
  // A new panel is needed because the first one has a highlight by now, and Up from no highlight
  // is a case of its own.
  Panel fresh;
  fresh.state.build(mixed());
  fresh.state.onKey(key(keysym::kUp));
  EXPECT_EQ(fresh.state.highlight(), 5) << "Up from none: the last enabled";
}

TEST(MenuKeys, AMenuWithNothingEnabledKeepsNoHighlight) {
  Panel p;
  // The submenu is enabled by its own flag but has no entries, which is enough to disable it. That
  // leaves no row for the highlight to land on.
  p.state.build({action("a", false), kMenuDivider, MenuHeader{"h", {}}, submenu("empty", {})});
  for (unsigned k : {keysym::kDown, keysym::kUp, kHome, kEnd, keysym::kReturn}) {
    // The keys still count as handled although nothing happens, so they are not passed on the way
    // a letter is.
    EXPECT_TRUE(p.state.onKey(key(k)));
    EXPECT_EQ(p.state.highlight(), std::nullopt);
  }
  p.state.onItemEnter(0);
  EXPECT_EQ(p.state.highlight(), std::nullopt) << "hovering a disabled row clears the highlight";
  EXPECT_TRUE(p.events.empty());
}

TEST(MenuKeys, EnterAndSpaceChooseOnKeyDownOnlyAndRepeatsAreIgnored) {
  int taps = 0;
  MenuAction a = action("Go");
  // With dismiss set to none the menu stays open after a choice, so the same panel can take the
  // following presses and count them.
  a.dismiss = MenuDismiss::none;
  a.onTap = [&] { ++taps; };
  Panel p;
  p.state.build({a});
  p.state.onKey(key(keysym::kDown));
  EXPECT_TRUE(p.state.onKey(key(keysym::kReturn)));
  // A repeat returns true but does not choose: it is swallowed, not passed on.
  EXPECT_TRUE(p.state.onKey(key(keysym::kReturn, false, true)));
  EXPECT_TRUE(p.state.onKey(key(keysym::kReturn, false, true)));
  EXPECT_EQ(taps, 1) << "a held Enter chooses once";
  p.state.onKey(key(kSpace));
  p.state.onKey(key(keysym::kKpEnter));
  // One tap from the first Enter, one from Space and one from the keypad Enter. The two repeats
  // add nothing.
  EXPECT_EQ(taps, 3);
  // A held Down arrow keeps moving.
  Panel q;
  q.state.build({action("1"), action("2"), action("3")});
  q.state.onKey(key(keysym::kDown));
  q.state.onKey(key(keysym::kDown, false, true));
  q.state.onKey(key(keysym::kDown, false, true));
  // The first press lands on row 0 and the two repeats move on to 1 and 2, so ignoring repeats
  // applies to choosing and not to moving.
  EXPECT_EQ(q.state.highlight(), 2);
}

TEST(MenuKeys, RightOpensASubmenuWithFocusLeftAndEscapeCloseASubmenuPanel) {
  Panel p;
  p.state.build(mixed());
  p.state.onKey(key(kEnd));
  EXPECT_TRUE(p.state.onKey(key(keysym::kRight)));
  EXPECT_EQ(p.state.openSubmenu(), 5);
  EXPECT_TRUE(p.state.openedByKeyboard());
  // The count stands at 1 after the first submenu has opened.
  EXPECT_EQ(p.state.generation(), 1);

  // The child panel opened from the keyboard starts on its first enabled row.
  Panel child(false, true);
  child.state.build({MenuHeader{"h", {}}, action("first"), action("second")});
  EXPECT_EQ(child.state.highlight(), 1);
  EXPECT_TRUE(child.state.onKey(key(keysym::kLeft)));
  EXPECT_TRUE(child.state.onKey(key(keysym::kEscape)));
  // The comparison covers the whole list, so it also shows that build set the highlight without
  // calling takeFocus.
  EXPECT_EQ(child.events, (std::vector<std::string>{"onClose", "onClose"}));

  // The parent closes it with refocus: the row stays highlighted and the parent takes the focus.
  p.state.closeSubmenu(true);
  EXPECT_EQ(p.state.openSubmenu(), std::nullopt);
  EXPECT_EQ(p.state.highlight(), 5);
  EXPECT_EQ(p.events.back(), "focus");

  // Opened by hover, a submenu panel takes no focus and highlights nothing.
  Panel hovered(false, false);
  hovered.state.build({action("first")});
  EXPECT_EQ(hovered.state.highlight(), std::nullopt);
}

TEST(MenuHover, SwitchingSubmenusWaits250MsAndReachingTheOpenChildCancelsIt) {
  // Declared before the panel, so it is destroyed after it and virtual time covers the panel's
  // whole life.
  ScopedVirtualClock clock;
  Panel p;
  p.state.build({submenu("One", {action("a")}), submenu("Two", {action("b")}), action("Plain")});
  p.state.onItemEnter(0);
  EXPECT_EQ(p.state.openSubmenu(), 0) << "the first submenu opens at once";

  // Across "Two" on the way into the open child within 250 ms: "One" stays open.
  p.state.onItemExit(0);
  p.state.onItemEnter(1);
  // The row waiting for the delay is known at once, while openSubmenu still names the old one.
  EXPECT_EQ(p.state.pending(), 1);
  clock->advance(200);
  EXPECT_EQ(p.state.openSubmenu(), 0);
  p.state.onItemExit(1);
  p.state.onChildHover(true);
  // Well past the 250 ms, so a switch that was merely postponed a little would show up here.
  clock->advance(500);
  EXPECT_EQ(p.state.openSubmenu(), 0);
  // Reaching the child also moves the highlight from "Two" back to the row that owns the open
  // submenu.
  EXPECT_EQ(p.state.highlight(), 0);

  // Leaving the child and resting on "Two": it opens 250 ms later, not before.
  p.state.onChildHover(false);
  p.state.onItemEnter(1);
  // 249 ms and then 1 ms pin the limit from both sides: nothing at 249, the switch at exactly 250.
  clock->advance(249);
  EXPECT_EQ(p.state.openSubmenu(), 0);
  clock->advance(1);
  EXPECT_EQ(p.state.openSubmenu(), 1);
  EXPECT_FALSE(p.state.openedByKeyboard());

  // A plain row closes the open submenu after the delay and opens nothing.
  p.state.onItemExit(1);
  p.state.onItemEnter(2);
  clock->advance(250);
  EXPECT_EQ(p.state.openSubmenu(), std::nullopt);
}

// A panel counts as hovered while the pointer is over itself or over its child, and the hook runs
// when that combined value changes. The second true changes nothing, and neither does leaving the
// panel while the child is still hovered. Only the last call makes both false, which gives one
// "hover" and one "unhover".
TEST(MenuHover, HoverReportsOnlyChangesAndCountsTheChildPanels) {
  Panel child(false, false);
  child.state.build({action("a")});
  child.state.setSelfHover(true);
  child.state.setSelfHover(true);
  child.state.onChildHover(true);
  child.state.setSelfHover(false);  // still over its own child
  child.state.onChildHover(false);
  EXPECT_EQ(child.events, (std::vector<std::string>{"hover", "unhover"}));
}

// The entries keep their default dismiss mode. Hooks go to events, which is cleared between steps,
// while callbacks go to calls, which gathers across both panels and is compared once at the end.
TEST(MenuChoose, DismissModesDecideWhatClosesBeforeTheCallbackRuns) {
  std::vector<std::string> calls;
  MenuAction act = action("Act");
  act.onTap = [&] { calls.push_back("act"); };
  // onChanged receives the new value, not the stored one: checked is false, so choosing the entry
  // reports true and records "on".
  MenuCheck check{.label = "Check", .checked = false, .onChanged = [&](bool v) { calls.push_back(v ? "on" : "off"); }};
  MenuRadio radio{.label = "Radio", .selected = false, .onSelect = [&] { calls.push_back("radio"); }};

  Panel top;
  top.state.build({act, check, radio});
  top.state.activate(0, false);
  EXPECT_EQ(top.events, (std::vector<std::string>{"closeMenu"}));
  top.events.clear();
  top.state.activate(1, false);
  EXPECT_EQ(top.events, (std::vector<std::string>{"refresh"})) << "a check keeps the menu open and refreshes it";
  top.events.clear();
  top.state.activate(2, false);
  EXPECT_EQ(top.events, (std::vector<std::string>{"closeMenu"})) << "a radio in the top level closes the menu";

  // The same radio entry is built into a submenu panel, which is why "radio" stands twice in
  // calls. The level closes first and the menu is refreshed after it.
  Panel sub(false, false);
  sub.state.build({radio});
  sub.state.activate(0, true);
  EXPECT_EQ(sub.events, (std::vector<std::string>{"onClose", "refresh"})) << "a radio in a submenu closes its level";
  EXPECT_EQ(calls, (std::vector<std::string>{"act", "on", "radio", "radio"}));
}

TEST(MenuChoose, TheMenuIsClosedWhenTheCallbackRuns) {
  // Both the hook and the callback write to this one list. Panel keeps its hooks in a separate
  // list, which could not show which of the two came first.
  std::vector<std::string> order;
  MenuAction act = action("Open a dialog");
  act.onTap = [&] { order.push_back("callback"); };
  MenuPanelState state(true, true, {.closeMenu = [&] { order.push_back("closed"); }});
  state.build({act});
  state.activate(0, false);
  EXPECT_EQ(order, (std::vector<std::string>{"closed", "callback"}));
}

TEST(MenuEntries, EnabledRulesAndSubmenuSources) {
  MenuSubmenu empty = submenu("Mute", {action("1 hour")});
  // An engaged but empty optional is an answer and replaces the fixed list, even though that list
  // has an entry. A nullopt, as in the next case, is no answer.
  empty.builder = [] { return std::optional<MenuEntries>(MenuEntries{}); };
  EXPECT_FALSE(isEnabled(empty)) << "a builder's empty list disables the submenu";
  MenuSubmenu fallback = submenu("Mute", {action("1 hour")});
  fallback.builder = [] { return std::optional<MenuEntries>(); };
  EXPECT_TRUE(isEnabled(fallback)) << "a builder that gives nothing falls back to the list";
  EXPECT_EQ(effectiveEntries(fallback).size(), 1u);
  MenuSubmenu off = submenu("Off", {action("x")});
  off.enabled = false;
  EXPECT_FALSE(isEnabled(off));
  EXPECT_FALSE(isEnabled(kMenuDivider));
  EXPECT_FALSE(isEnabled(MenuHeader{"t", {}}));
  EXPECT_FALSE(isEnabled(MenuCustom{}));

  Panel p;
  p.state.build({empty});
  p.state.onItemEnter(0);
  EXPECT_EQ(p.state.openSubmenu(), std::nullopt) << "a disabled submenu cannot be opened";
  // Activation is tried as well as hover, since both can open a submenu and both must respect the
  // disabled state.
  p.state.activate(0, true);
  EXPECT_EQ(p.state.openSubmenu(), std::nullopt);
}

TEST(MenuEntries, RebuildDropsIndicesThatNoLongerFit) {
  Panel p;
  p.state.build({action("a"), action("b"), submenu("s", {action("x")})});
  p.state.onItemEnter(2);
  // Stops the test if the submenu never opened, because the nullopt check after the rebuild would
  // then prove nothing.
  ASSERT_EQ(p.state.openSubmenu(), 2);
  p.state.build({action("a"), action("b"), action("now plain")});
  EXPECT_EQ(p.state.openSubmenu(), std::nullopt);
  // The highlight was on row 2, and a list of one entry has only row 0, so the index is dropped
  // and not moved to a neighbour.
  p.state.build({action("a")});
  EXPECT_EQ(p.state.highlight(), std::nullopt);
}

TEST(MenuEntries, ScrollingClosesTheOpenSubmenu) {
  Panel p;
  p.state.build({submenu("s", {action("x")})});
  p.state.onItemEnter(0);
  p.state.onScroll();
  EXPECT_EQ(p.state.openSubmenu(), std::nullopt);
}

// The text order differs from the order of the fields. Designated initializers follow the
// declaration, so shift is set before alt and meta, yet the text reads Meta+Alt+Shift. Return and
// the keypad Enter share the name "Enter".
TEST(ShortcutKeys, ModifiersInFixedOrderThenTheKeyName) {
  struct Case {
    KeyCombo combo;
    const char* text;
  } cases[] = {
      {{.key = keysym::kK, .ctrl = true, .shift = true}, "Ctrl+Shift+K"},
      {{.key = keysym::kReturn, .alt = true}, "Alt+Enter"},
      {{.key = keysym::kKpEnter, .ctrl = true}, "Ctrl+Enter"},
      {{.key = keysym::kComma, .ctrl = true}, "Ctrl+,"},
      {{.key = keysym::kDelete, .shift = true, .alt = true, .meta = true}, "Meta+Alt+Shift+Delete"},
      {{.key = keysym::k1}, "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortcutKeys(c.combo), c.text);
}

}  // namespace
}  // namespace tolvek
