// Reordering decisions: applying moves, permission, keyboard targets, drop sides and lines, the
// auto-scroll speed near the edges and the spoken announcement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/components/reorder_state.h"

namespace tolvek {
namespace {

using Ids = std::vector<std::string>;
using M = ReorderMove<std::string>;

TEST(ReorderIds, MovesBeforeAfterAndAppendsWhenTheTargetIsGone) {
  const Ids ids{"a", "b", "c", "d"};
  struct Case {
    M move;
    Ids expected;
  } cases[] = {
      {{false, "d", "a"}, {"d", "a", "b", "c"}},
      {{true, "a", "c"}, {"b", "c", "a", "d"}},
      {{true, "b", std::nullopt}, {"a", "c", "d", "b"}},
      {{false, "b", "zz"}, {"a", "c", "d", "b"}},  // a target no longer in the list appends
      {{true, "x", "a"}, {"a", "x", "b", "c", "d"}},
  };
  for (const auto& c : cases) EXPECT_EQ(reorderIds(c.move, ids), c.expected);
  EXPECT_EQ(reorderIds(M{true, "a", "b"}, Ids{"a", "b", "a"}), (Ids{"b", "a"})) << "every copy of the dragged id goes";
}

TEST(ReorderAllowed, NeverOntoItselfElseTheOwnerDecides) {
  EXPECT_FALSE(reorderAllowed<std::string>({true, "a", "a"}, {}));
  EXPECT_FALSE(reorderAllowed<std::string>({false, "a", "a"}, {}));
  EXPECT_TRUE(reorderAllowed<std::string>({false, "a", "b"}, {}));
  EXPECT_FALSE(reorderAllowed<std::string>({false, "a", "b"}, [](const M&) { return false; }));
}

TEST(KeyboardMove, StepsPastRefusedPlacesAndStopsAtTheEnds) {
  // A category ("#...") may only be placed next to another category.
  const Ids ids{"#general", "chat", "news", "#voice", "lobby"};
  auto permit = [](const M& m) { return m.dragged[0] != '#' || (m.target && (*m.target)[0] == '#'); };
  EXPECT_EQ(keyboardMove<std::string>(ids, "#general", true, permit), (M{true, "#general", "#voice"}));
  EXPECT_EQ(keyboardMove<std::string>(ids, "chat", true, permit), (M{true, "chat", "news"}));
  EXPECT_EQ(keyboardMove<std::string>(ids, "chat", false, permit), (M{false, "chat", "#general"}));
  EXPECT_EQ(keyboardMove<std::string>(ids, "lobby", true, permit), std::nullopt) << "the last entry going down";
  EXPECT_EQ(keyboardMove<std::string>(ids, "#general", false, permit), std::nullopt) << "the first going up";
  EXPECT_EQ(keyboardMove<std::string>(ids, "missing", true, permit), std::nullopt);
}

TEST(ReorderGeometry, SideAndInsertionLine) {
  // Entry 40 high with an 8 px gap: the middle of its 32 px of content is 16.
  EXPECT_FALSE(reorderSideIsAfter(16, 40, 8));
  EXPECT_TRUE(reorderSideIsAfter(17, 40, 8));
  EXPECT_TRUE(reorderSideIsAfter(0, 0, 8)) << "no size yet counts as after";
  // Before: centred in the previous entry's gap (top 5 above); after: centred in its own gap.
  EXPECT_EQ(reorderLineTop(false, 40, 8), -5);
  EXPECT_EQ(reorderLineTop(true, 40, 8), 40 - 3 - 2);
  EXPECT_EQ(reorderLineTop(false, 30, 0), -1);
  EXPECT_EQ(reorderLineTop(true, 30, 0), 29);
}

TEST(AutoScroll, SpeedInTheEdgeBands) {
  EXPECT_DOUBLE_EQ(autoScrollSpeed(10, 400), -10.5) << "14 x (1 - 10/40) upwards";
  EXPECT_DOUBLE_EQ(autoScrollSpeed(0, 400), -14);
  EXPECT_DOUBLE_EQ(autoScrollSpeed(390, 400), 10.5);
  EXPECT_DOUBLE_EQ(autoScrollSpeed(400, 400), 14);
  EXPECT_DOUBLE_EQ(autoScrollSpeed(200, 400), 0);
  EXPECT_DOUBLE_EQ(autoScrollSpeed(-30, 400), -14) << "past the edge: full speed";
  // A 100 px list has a 25 px band.
  EXPECT_DOUBLE_EQ(autoScrollSpeed(12.5, 100), -7);
  EXPECT_DOUBLE_EQ(autoScrollSpeed(26, 100), 0);
  EXPECT_DOUBLE_EQ(autoScrollSpeed(10, 0), 0);
}

TEST(ReorderAnnouncement, PositionInTheGroupInBothLanguages) {
  const Ids ids{"#a", "c1", "c2", "#b", "c3", "c4", "c5"};
  std::function<std::string(const std::string&)> category = [](const std::string& id) {
    return id[0] == '#' ? std::string("categories") : std::string(id == "c1" || id == "c2" ? "#a" : "#b");
  };
  EXPECT_EQ(reorderAnnouncement<std::string>(ids, "c4", "música", category, true),
            "música movido para a posição 2 de 3");
  EXPECT_EQ(reorderAnnouncement<std::string>(ids, "#b", "Voz", category, false), "Voz moved to position 2 of 2");
  EXPECT_EQ(reorderAnnouncement<std::string>(ids, "c4", "music", {}, false), "music moved to position 6 of 7");
  EXPECT_EQ(reorderAnnouncement<std::string>(ids, "gone", "x", {}, true), std::nullopt);
}

}  // namespace
}  // namespace tolvek
