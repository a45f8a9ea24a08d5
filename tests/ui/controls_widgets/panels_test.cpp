// Panel headers with tabs, rail buttons with pills and badges, and the resize handle driven by
// the pointer.
#include <gtest/gtest.h>

#include "l10n/l10n_choice.h"
#include "ui/components/chip.h"
#include "ui/components/panel_header.h"
#include "ui/components/panel_layout.h"
#include "ui/components/rail.h"
#include "ui/components/resize_handle.h"
#include "ui/theme/icons.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

// GTEST_SKIP returns from the function it is expanded in, so this belongs directly in a test body,
// ahead of the first widget. Inside a helper it would leave only the helper and the test would run
// on.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// Walks the widget tree depth first, each parent before its children, so the chips of a header
// come out in tab order and can be indexed like the tabs. The pointers are borrowed: the widget
// tree still owns the chips.
std::vector<Chip2*> chipsIn(Gtk::Widget& root) {
  std::vector<Chip2*> out;
  // A named std::function lets the lambda call itself. It captures itself and the result by
  // reference, so it must not outlive this call.
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (auto* c = dynamic_cast<Chip2*>(&w)) out.push_back(c);
    if (auto* box = dynamic_cast<Gtk::Container*>(&w))
      for (Gtk::Widget* child : box->get_children()) walk(*child);
  };
  walk(root);
  return out;
}

TEST(PanelHeader, TabsSubtitleWinsAndALongTitleGivesWayToTheActions) {
  REQUIRE_DISPLAY();
  int selected = -1;
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
  // The selected index counts from zero, so 1 means "Pendentes". The callback writes to a local by
  // reference, and the -1 there stands for "not called yet".
  auto* tabs = Gtk::manage(new PanelHeader({.icon = icon::kPeople,
                                            .title = "Comunidades",
                                            .tabs = {{"Todos"}, {"Pendentes", 3}, {"Explorar"}},
                                            .selected = 1,
                                            .onSelect = [&](int i) { selected = i; }}));
  auto* both = Gtk::manage(new PanelHeader({.icon = icon::kThread,
                                            .title = "Conversa",
                                            .tabs = {{"A"}, {"B"}},
                                            .subtitle = std::string("12 respostas")}));
  auto* action = Gtk::manage(new Gtk::Button("Fechar"));
  // This header has no tabs at all, yet gets a selected index of 7, so an index without a matching
  // tab has to be harmless.
  auto* longTitle = Gtk::manage(new PanelHeader(
      {.icon = icon::kPin,
       .title = "Mensagens fixadas de um canal com um nome muito, muito comprido mesmo",
       .selected = 7,
       .actions = {action}}));
  // Index 5 is past the two tabs. The check further down expects both chips to stay unselected,
  // with no clamping to the last one.
  auto* outside = Gtk::manage(new PanelHeader({.title = "Fora", .tabs = {{"Um"}, {"Dois"}}, .selected = 5}));
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{tabs, both, longTitle, outside})
    column->pack_start(*w, false, false);
  uitest::KitWindow win(column, 520, 400);

  EXPECT_EQ(tabs->get_allocated_height(), 52);
  auto chips = chipsIn(*tabs);
  ASSERT_EQ(chips.size(), 3u);
  EXPECT_FALSE(chips[0]->selected());
  EXPECT_TRUE(chips[1]->selected());
  // A real pointer click on the third chip must reach onSelect with index 2.
  win.click(*chips[2]);
  EXPECT_EQ(selected, 2);
  EXPECT_TRUE(chipsIn(*both).empty()) << "a subtitle wins over tabs";
  EXPECT_NE(uitest::labelsBelow(*both).find("12 respostas"), std::string::npos);
  for (Chip2* c : chipsIn(*outside)) EXPECT_FALSE(c->selected());
  // The action keeps its natural width inside the 520 px header.
  int minimum = 0, natural = 0;
  // A button squeezed by the long title would be allocated less than its natural width, so
  // comparing the two shows that the title is what shrinks.
  action->get_preferred_width(minimum, natural);
  EXPECT_GE(action->get_allocated_width(), natural);
  int ax = 0, ay = 0;
  // Maps the button's left edge into header coordinates. Adding its width gives the right edge,
  // which must stay within the 520 px of the window.
  action->translate_coordinates(*longTitle, 0, 0, ax, ay);
  EXPECT_LE(ax + action->get_allocated_width(), 520);
  win.shot("panel-headers");
}

// The pill height encodes the button's state: 32 when selected, 8 when unread, 0 at rest and 20
// under the pointer. The resting heights are read first, because moving the pointer onto a button
// changes its pill.
TEST(RailButton, PillBadgeAndCallMark) {
  REQUIRE_DISPLAY();
  int taps = 0;
  auto* rail = Gtk::manage(new Rail);
  auto* home = Gtk::manage(new RailButton({.label = "Início", .onTap = [&] { ++taps; }, .icon = icon::kMessage,
                                           .selected = true, .badgeCount = 3}));
  // A count of 150 does not fit the badge and has to be shown as "99+".
  auto* group = Gtk::manage(new RailButton({.label = "Grupo de estudos", .text = "GE", .unread = true, .badgeCount = 150}));
  auto* call = Gtk::manage(new Gtk::Label("•"));
  auto* voice = Gtk::manage(new RailButton({.label = "Voz", .text = "V", .callMark = call}));
  // The people card is given as a function, so its label is built when the card is wanted and not
  // together with the button.
  auto* plain = Gtk::manage(new RailButton({.label = "Comunidade", .icon = icon::kGlobe,
                                            .peopleCard = [] { return Gtk::manage(new Gtk::Label("Ana, Bia e Caio")); }}));
  rail->add(*home);
  rail->add(*group);
  rail->add(*voice);
  rail->add(*plain);
  // The rail is packed without expanding, which leaves free space to its right. The pointer needs
  // that space at the end to leave the buttons.
  auto* row = Gtk::manage(new Gtk::Box);
  row->pack_start(*rail, false, false);
  uitest::KitWindow win(row, 400, 400);

  EXPECT_EQ(home->pillHeight(), 32);
  EXPECT_EQ(group->pillHeight(), 8);
  EXPECT_EQ(voice->pillHeight(), 0);
  auto* badge = dynamic_cast<Badge2*>(uitest::findByClass(*group, "badge"));
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->get_text(), "99+");
  EXPECT_EQ(call->get_parent() != nullptr && call->get_mapped(), true) << "no badge: the call mark shows";
  win.moveInto(*voice);
  EXPECT_TRUE(voice->hovered());
  EXPECT_TRUE(uitest::waitFor([&] { return voice->pillHeight() == 20; })) << "animated to 20 on hover";
  win.click(*home);
  EXPECT_EQ(taps, 1);
  // The card is looked up in the window's layer, not below the button. It does not have to appear
  // at once, hence the wait.
  win.moveInto(*plain);
  ASSERT_TRUE(uitest::waitFor([&] { return uitest::labelsBelow(win.layer()).find("Ana, Bia e Caio") != std::string::npos; }));
  win.shot("rail");
  // This point is beside the rail near the window's bottom edge, so the pointer leaves the button
  // and the card has to go.
  win.moveTo(300, 380);
  EXPECT_TRUE(uitest::waitFor([&] { return uitest::labelsBelow(win.layer()).find("Ana, Bia") == std::string::npos; }));
}

// Pointer movement goes from the handle's callbacks into the layout, which holds the width. The
// layout then notifies the listener, and that resizes the sidebar and updates the handle's limits.
TEST(ResizeHandle, DragsTheSidebarAndDoubleClickResets) {
  REQUIRE_DISPLAY();
  std::vector<std::string> saves;
  // The reader finds no stored value, so the layout starts at its default width of 320. The writer
  // only records the text, which lets the test count the saves.
  PanelLayout layout([](const std::string&) { return std::nullopt; },
                     [&](const std::string&, const std::string& text) { saves.push_back(text); });
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
  auto* sidebar = Gtk::manage(new Gtk::Box);
  sidebar->get_style_context()->add_class("panel");
  sidebar->set_size_request(int(layout.sidebarWidth()), -1);
  auto* handle = Gtk::manage(new ResizeHandle({[&](double dx) { layout.dragSidebar(dx); }, [&] { layout.endDrag(); },
                                               [&] { layout.resetSidebarWidth(); }},
                                              false, false, false));
  // The handle is at its lower limit at 240 or less and at its upper limit at 480 or more. The
  // widths reached here, 320 and 380, set neither flag.
  auto sub = layout.listen([&] {
    sidebar->set_size_request(int(layout.sidebarWidth()), -1);
    handle->setLimits(layout.sidebarWidth() <= 240, layout.sidebarWidth() >= 480);
  });
  row->pack_start(*sidebar, false, false);
  row->pack_start(*handle, false, false);
  row->pack_start(*Gtk::manage(new Gtk::Label("conversa")), true, true);
  uitest::KitWindow win(row);
  EXPECT_EQ(handle->get_allocated_width(), 1);

  // The pointer area reaches 5 px left of the line.
  const auto p = win.pointIn(*handle);
  win.moveTo(p.get_x() - 5, p.get_y());
  EXPECT_TRUE(uitest::waitFor([&] { return handle->hovered(); })) << "after resting 150 ms";
  win.press(1);
  // Six motions of 10 px add up to 60, so the width goes from 320 to 380.
  for (int dx = 10; dx <= 60; dx += 10) win.moveTo(p.get_x() - 5 + dx, p.get_y());
  EXPECT_TRUE(handle->dragging());
  EXPECT_EQ(layout.sidebarWidth(), 380);
  win.shot("resize-handle-drag");
  // Moving changes the width but writes nothing. The single save comes with the release.
  EXPECT_TRUE(saves.empty());
  // GDK reports the button state from before the event, so a release of button 1 still carries its
  // mask.
  win.release(1, GDK_BUTTON1_MASK);
  EXPECT_FALSE(handle->dragging());
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_NE(saves[0].find("\"sidebar\":380.0"), std::string::npos);

  // The handle now sits 60 px further right, so its position has to be asked for again.
  const auto q = win.pointIn(*handle);
  win.moveTo(q.get_x(), q.get_y());
  // Two press and release pairs on the same spot form the double click, which brings back the
  // default of 320.
  win.press(1);
  win.release(1, GDK_BUTTON1_MASK);
  win.press(1);
  win.release(1, GDK_BUTTON1_MASK);
  EXPECT_EQ(layout.sidebarWidth(), 320);
}

}  // namespace
}  // namespace tolvek
