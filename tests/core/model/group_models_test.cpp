/*
 * Pins how four group-side models read JSON, write it back and react to edits: page theme, channel
 * structure, brand and directory entry. The tests parse literals, build the model with its
 * fromJson and compare fields or the exact toJson text, so the key order of the output is checked
 * too. Bad input falls into two classes that must stay apart: some is dropped or repaired in
 * silence, the rest throws FormatError. There is no fixture; the shared state touched here is
 * L10n::choice, which the public room test saves and restores.
 */
#include <gtest/gtest.h>

#include "core/model/group_brand.h"
#include "core/model/group_structure.h"
#include "l10n/l10n_choice.h"
#include "core/model/page_theme.h"
#include "core/model/public_room.h"

using namespace tolvek;

TEST(PageTheme, ReadsGradientOnlyWithBothPartsAndWritesBack) {
  struct Case {
    std::string in;
    std::optional<std::string> out;  // toJson text, none for no theme
  };
  // A gradient needs both background_to and a known direction. If one is missing or unknown, like
  // "sideways", both are dropped and the plain background remains. The fifth row gives its keys in
  // reverse to show that the output order is fixed.
  const std::vector<Case> cases = {
      {R"({"background":"#112233"})", R"({"background":"#112233"})"},
      {R"({"background":"#1","background_to":"#2"})", R"({"background":"#1"})"},
      {R"({"background":"#1","direction":"diagonal"})", R"({"background":"#1"})"},
      {R"({"background":"#1","background_to":"#2","direction":"sideways"})", R"({"background":"#1"})"},
      {R"({"secondary":"#3","direction":"diagonal_inverted","background_to":"#2","background":"#1"})",
       R"({"background":"#1","background_to":"#2","direction":"diagonal_inverted","secondary":"#3"})"},
      {R"({"background":7})", std::nullopt},
      {R"(["background"])", std::nullopt},
      {R"("#112233")", std::nullopt},
  };
  for (const auto& c : cases) {
    auto t = CommunityPageTheme::fromJson(parseJson(c.in));
    // Has to stop the test on a mismatch, because *c.out below would otherwise read an empty
    // optional.
    ASSERT_EQ(t.has_value(), c.out.has_value()) << c.in;
    if (t) {
      EXPECT_EQ(toJson(t->toJson()), *c.out) << c.in;
    }
  }
  auto inv = CommunityPageTheme::fromJson(parseJson(R"({"background":"#1","background_to":"#2","direction":"diagonal_inverted"})"));
  EXPECT_EQ(inv->direction, GradientDirection::diagonalInverted);
  // A malformed optional part rejects the theme loudly, so the caller can decide.
  EXPECT_THROW(CommunityPageTheme::fromJson(parseJson(R"({"background":"#1","secondary":5})")), FormatError);
  // A direction of the wrong type throws, while an unknown word is merely dropped.
  EXPECT_THROW(CommunityPageTheme::fromJson(parseJson(R"({"background":"#1","direction":2})")), FormatError);
}

TEST(PageTheme, CopyWithKeepsReplacesAndClears) {
  CommunityPageTheme t{"#111111", "#222222", GradientDirection::vertical, "#333333"};
  EXPECT_EQ(t.copyWith(), t);
  EXPECT_EQ(t.copyWith(std::nullopt).background, "#111111");
  EXPECT_EQ(t.copyWith("#AAAAAA").background, "#AAAAAA");
  // Clearable fields have two layers of optional: a bare nullopt keeps the old value, while a
  // typed empty optional is a present value that clears it.
  auto cleared = t.copyWith(std::nullopt, std::nullopt, std::nullopt, std::optional<std::string>());
  EXPECT_EQ(cleared.secondary, std::nullopt);
  EXPECT_EQ(cleared.backgroundTo, "#222222");
  // Half a gradient paints plain and writes neither part.
  auto half = t.copyWith(std::nullopt, std::nullopt, std::optional<GradientDirection>());
  // The colour stays in the object and is left out by toJson, so a round trip through JSON would
  // lose #222222.
  EXPECT_EQ(half.backgroundTo, "#222222");
  EXPECT_EQ(toJson(half.toJson()), R"({"background":"#111111","secondary":"#333333"})");
  EXPECT_NE(half, t);
}

TEST(GroupStructure, ReadsWithItsRepairsAndRoundTrips) {
  EXPECT_EQ(GroupStructure::fromJson("!g:h", parseJson("{}")), GroupStructure::implicit("!g:h"));

  auto g = GroupStructure::fromJson(
      "!g:h", parseJson(R"({"root":["!a:h",5,"!a:h"],"categories":[{"id":"c1","name":3,"channels":["!b:h",null]},)"
                        R"({"id":""},{"name":"x"},7,{"id":"c2","name":"Voz"}],"names":{"!a:h":"alpha","!b:h":9}})"));
  // The 5 is skipped and the doubled !a:h is kept. The group's own id, listed nowhere in the
  // input, is put in front.
  EXPECT_EQ(g.root, (std::vector<std::string>{"!g:h", "!a:h", "!a:h"}));
  ASSERT_EQ(g.categories.size(), 2u);
  EXPECT_EQ(g.categories[0], (GroupCategory{"c1", "", {"!b:h"}}));
  EXPECT_EQ(g.categories[1], (GroupCategory{"c2", "Voz", {}}));
  EXPECT_EQ(g.names, (GroupStructure::Names{{"!a:h", "alpha"}, {"!g:h", "geral"}}));
  EXPECT_EQ(GroupStructure::fromJson("!g:h", g.toJson()), g);

  // The group id inside a category stays there.
  auto inCat = GroupStructure::fromJson("!g:h", parseJson(R"({"categories":[{"id":"c","channels":["!g:h"]}]})"));
  // Root gains nothing here, as the group would then be listed twice.
  EXPECT_TRUE(inCat.root.empty());
  // An explicit names map without the group still answers "geral".
  EXPECT_EQ(GroupStructure("!g:h", std::nullopt, std::nullopt, GroupStructure::Names{}).generalName(), "geral");

  for (const char* bad : {R"({"root":"!a:h"})", R"({"categories":{}})", R"({"categories":[{"id":"c","channels":"x"}]})"})
    EXPECT_THROW(GroupStructure::fromJson("!g:h", parseJson(bad)), FormatError) << bad;
}

TEST(GroupStructure, MovesReconcilesAndComparesOrder) {
  GroupStructure g("!g:h", std::vector<std::string>{"!g:h", "!a:h", "!b:h", "!a:h"},
                   std::vector<GroupCategory>{{"c1", "One", {"!c:h"}}, {"c2", "Two", {}}});
  // Just the first !a:h moves: it leaves index 1 and goes in at 0, and the later duplicate stays.
  EXPECT_EQ(g.moveChannel("!a:h", 0).root, (std::vector<std::string>{"!a:h", "!g:h", "!b:h", "!a:h"}));
  // An unknown category falls back to root, and index 99 is cut to the end of the list.
  EXPECT_EQ(g.moveChannel("!c:h", 99, std::string("nope")).root,
            (std::vector<std::string>{"!g:h", "!a:h", "!b:h", "!a:h", "!c:h"}));
  auto moved = g.moveChannel("!b:h", -4, std::string("c1"));
  EXPECT_EQ(moved.categories[0].channels, (std::vector<std::string>{"!b:h", "!c:h"}));
  EXPECT_EQ(g.root.size(), 4u);  // the original is untouched
  EXPECT_EQ(g.moveCategory("c2", 0).categories[0].id, "c2");
  EXPECT_EQ(g.moveCategory("zz", 0), g);

  // The argument is the list of channels that exist now. Stale !a:h and !c:h go, !new:h is
  // appended to root once, and the emptied category stays.
  auto r = g.reconciled({"!b:h", "!new:h", "!b:h"});
  EXPECT_EQ(r.root, (std::vector<std::string>{"!g:h", "!b:h", "!new:h"}));
  EXPECT_TRUE(r.categories[0].channels.empty());
  EXPECT_EQ(r.categories.size(), 2u);
  GroupStructure noGroup("!g:h", std::vector<std::string>{"!x:h"});
  // Here the missing group id goes last, whereas fromJson puts it first.
  EXPECT_EQ(noGroup.reconciled({"!x:h"}).root, (std::vector<std::string>{"!x:h", "!g:h"}));

  auto renamed = g;
  renamed.categories[0].name = "Renamed";
  renamed.names.clear();
  EXPECT_TRUE(g.sameOrder(renamed));
  EXPECT_FALSE(g.sameOrder(g.moveCategory("c2", 0)));
}

TEST(GroupBrand, ReadsWritesAndCountsAsEmpty) {
  EXPECT_TRUE(GroupBrand::fromJson(parseJson("[1]")).isEmpty());
  EXPECT_TRUE(GroupBrand::fromJson(parseJson(R"({"other":1,"theme_color":5})")).isEmpty());
  EXPECT_EQ(toJson(GroupBrand{}.toJson()), "{}");
  auto b = GroupBrand::fromJson(
      parseJson(R"({"banner_url":"mxc://h/b","theme":{"background":"#000000"},"theme_color":"not-a-colour"})"));
  EXPECT_EQ(b.themeColor, "not-a-colour");  // kept as text; painters validate
  EXPECT_EQ(toJson(b.toJson()),
            R"({"theme_color":"not-a-colour","theme":{"background":"#000000"},"banner_url":"mxc://h/b"})");
  EXPECT_FALSE(GroupBrand::fromJson(parseJson(R"({"theme":{"background":1}})")).theme);
}

TEST(PublicRoom, ReadsDirectoryEntriesStrictly) {
  auto r = PublicRoom::fromJson(parseJson(
      R"({"room_id":"!p:h","name":"  ","num_joined_members":12.9,"zentor.group.brand":{"theme_color":"#FF0000"}})"));
  EXPECT_EQ(r.roomId, "!p:h");
  EXPECT_EQ(r.joinedMembers, 12);
  EXPECT_EQ(r.brand->themeColor, "#FF0000");
  // displayName follows this global, so a changed value left behind would alter the texts of later
  // tests. A failing EXPECT does not return, so the restore is still reached.
  AppLocale old = L10n::choice;
  L10n::choice = AppLocale::en;
  // A name of blanks counts as no name and gives the localized placeholder.
  EXPECT_EQ(r.displayName(), "Empty conversation");
  L10n::choice = AppLocale::pt;
  EXPECT_EQ(r.displayName(), "Sala vazia");
  L10n::choice = old;
  EXPECT_EQ(PublicRoom::fromJson(parseJson(R"({"room_id":"!p:h"})")).joinedMembers, 0);
  for (const char* bad : {R"({"name":"x"})", R"({"room_id":5})", R"({"room_id":"!p:h","topic":[]})",
                          R"({"room_id":"!p:h","num_joined_members":"3"})"})
    EXPECT_THROW(PublicRoom::fromJson(parseJson(bad)), FormatError) << bad;
}
