/*
 * Checks how the emoji picker picks, orders and places what it offers. Suggestions are made from
 * an emote pack and the catalogue for a typed fragment, while a picker state is built from recent
 * glyphs and a pack, takes a query, and then answers with sections and the pick for Enter.
 * Localised titles take their language as an argument, so these tests need no language set
 * beforehand. The last test checks the popup's position as plain arithmetic, without a picker
 * state.
 */
#include <gtest/gtest.h>

#include "chat/emoji_candidates.h"
#include "chat/emoji_picker_state.h"
#include "core/emoji/emoji_catalog.h"
#include "l10n/app_localizations.h"

using namespace tolvek;

namespace {
const AppLocalizations& pt() { return lookupAppLocalizations("pt"); }
const AppLocalizations& en() { return lookupAppLocalizations("en"); }

std::vector<std::string> titles(const std::vector<EmojiPickerSection>& sections) {
  std::vector<std::string> out;
  for (const auto& s : sections) out.push_back(s.title);
  return out;
}
}  // namespace

TEST(EmojiCandidates, EmotesFirstThenCatalogue) {
  EmotePack pack = EmotePack().with("happy_party", "mxc://h/hp").with("party", "mxc://h/p").with("cat", "mxc://h/c");
  // "party" begins with the fragment and "happy_party" only contains it, so "party" leads although
  // it was added second; "cat" does not match. Two catalogue entries fill the list up to four.
  auto list = emojiCandidates("par", pack);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].label(), ":party:");
  EXPECT_EQ(list[0].insertion(), ":party: ");
  EXPECT_EQ(list[1].label(), ":happy_party:");
  // Emote entries and catalogue entries share one type; a catalogue entry is told by its non-null
  // emoji, which the lines below dereference.
  ASSERT_NE(list[2].emoji, nullptr);
  ASSERT_NE(list[3].emoji, nullptr);
  EXPECT_EQ(list[2].insertion(), list[2].emoji->glyph + " ");
  EXPECT_EQ(list[2].label(), ":" + list[2].emoji->shortcode() + ":");

  // How many matches come back depends on the catalogue, so only the upper bound of four and the
  // absence of emotes are fixed.
  auto none = emojiCandidates("PAR", EmotePack::empty());
  EXPECT_LE(none.size(), 4u);
  for (const auto& c : none) EXPECT_FALSE(c.emote);
}

TEST(EmojiPicker, SectionsWithoutAQuery) {
  EmojiPickerState bare({}, EmotePack::empty());
  auto sections = bare.sections(pt());
  EXPECT_EQ(titles(sections), (std::vector<std::string>{"Sorrisos e pessoas", "Animais e natureza", "Comida", "Atividades",
                                                         "Viagens", "Objetos", "Símbolos", "Bandeiras"}));
  // Index 7 is the last of the eight titles above, the flags.
  EXPECT_EQ(sections[7].glyphs.front(), "🇧🇷");
  EXPECT_EQ(sections[0].glyphs.size(), EmojiCatalog::instance().categories()[0].emoji.size());

  // Emotes and recent glyphs each add a section ahead of the catalogue, in that order. The bare
  // picker above shows that an empty source adds no section at all.
  EmojiPickerState full({"😀", "🎉"}, EmotePack().with("party", "mxc://h/p"));
  auto withAll = full.sections(en());
  ASSERT_GE(withAll.size(), 3u);
  EXPECT_EQ(withAll[0].title, "Emotes");
  EXPECT_EQ(withAll[0].emotes, (std::vector<Emote>{{"party", "mxc://h/p"}}));
  EXPECT_EQ(withAll[1].title, "Recently used");
  EXPECT_EQ(withAll[1].glyphs, (std::vector<std::string>{"😀", "🎉"}));
  EXPECT_EQ(withAll[2].title, "Smileys & people");
  EXPECT_EQ(withAll.back().title, "Flags");
  // An unknown category key falls through to the flags name instead of failing.
  EXPECT_EQ(emojiCategoryName(en(), "whatever"), "Flags");

  // A blank query is no query: the full grid stays and Enter does nothing.
  full.setQuery("   ");
  EXPECT_FALSE(full.queryActive());
  EXPECT_EQ(full.sections(en()).size(), withAll.size());
  EXPECT_EQ(full.enterPick(), std::nullopt);
}

TEST(EmojiPicker, SearchAndEnter) {
  EmojiPickerState state({}, EmotePack().with("party_cat", "mxc://h/pc").with("Dog", "mxc://h/d"));
  // The blank in the query has to match the underscore in the emote's name.
  state.setQuery("party cat");
  auto sections = state.sections(en());
  ASSERT_FALSE(sections.empty());
  EXPECT_EQ(sections[0].title, "Emotes");
  EXPECT_EQ(sections[0].emotes.front().name, "party_cat");
  // The pick is the name between colons with no blank after it, unlike the insertion text of a
  // suggestion.
  EXPECT_EQ(state.enterPick(), EmojiPick{":party_cat:"});

  state.setQuery("DOG");  // emote names match lower-cased, then the catalogue
  sections = state.sections(en());
  // Emote hits and catalogue hits stay in separate sections, and the catalogue's section has an
  // empty title while searching.
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].emotes.front().name, "Dog");
  EXPECT_EQ(sections[1].title, "");
  // Only the matching ignores case: the pick keeps the capital of the stored name.
  EXPECT_EQ(state.enterPick(), EmojiPick{":Dog:"});

  EmojiPickerState plain({}, EmotePack::empty());
  plain.setQuery("cafe");
  // With no emote to prefer, Enter takes the first catalogue hit.
  ASSERT_TRUE(plain.enterPick());
  EXPECT_EQ(plain.enterPick()->text, plain.emojiResults().front()->glyph);
  plain.setQuery("zzzqqq");
  EXPECT_TRUE(plain.sections(pt()).empty());
  EXPECT_EQ(plain.enterPick(), std::nullopt);
}

TEST(EmojiPicker, PlacementBesideTheAnchor) {
  struct Case {
    PickerRect anchor;
    double width, height;
    std::pair<double, double> want;
  };
  // The results fit a popup of 340 by 380 with its right edge on the anchor's, a gap of 4 and a
  // window margin of 8. First case: 540 - 340 = 200 and 140 + 4 = 144. Second: 744 + 380 passes
  // 800, so it goes above, 700 - 4 - 380 = 316. Last: 1200 - 340 = 860 is held to 1200 - 340 - 8 =
  // 852. When the window is too small, the margin of 8 wins.
  const std::vector<Case> cases = {
      {{500, 100, 540, 140}, 1200, 800, {200, 144}},   // below
      {{500, 700, 540, 740}, 1200, 800, {200, 316}},   // near the bottom: above
      {{0, 100, 30, 130}, 1200, 800, {8, 134}},        // at the left edge
      {{300, 100, 340, 130}, 350, 390, {8, 8}},        // a window too small
      {{1190, 5, 1200, 10}, 1200, 800, {852, 14}},     // the right edge
  };
  for (const auto& c : cases) EXPECT_EQ(emojiPickerOrigin(c.anchor, c.width, c.height), c.want);
  // Each edge is divided by the scale: 500 / 1.25 = 400 and 540 / 1.25 = 432.
  EXPECT_EQ(scaledAnchor({500, 400, 540, 440}, 1.25), (PickerRect{400, 320, 432, 352}));
  EXPECT_EQ(scaledAnchor({500, 400, 540, 440}, 1.0), (PickerRect{500, 400, 540, 440}));
}
