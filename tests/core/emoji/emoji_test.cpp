/*
 * Checks the emoji catalogue, the detection of a shortcode being typed and the counting of
 * messages made only of emoji. Small tables written in the tests pin down parsing and ranking,
 * while the built-in catalogue is checked for its order, its completeness and its searches in two
 * languages. Searches and suggestions return pointers to catalogue entries, which the helpers turn
 * into glyphs for comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/emoji/emoji_catalog.h"
#include "core/emoji/emoji_only.h"

using namespace tolvek;

namespace {
using Tables = std::vector<std::pair<std::string_view, std::string_view>>;

std::vector<std::string> glyphs(const std::vector<const Emoji*>& list) {
  std::vector<std::string> out;
  for (const Emoji* e : list) out.push_back(e->glyph);
  return out;
}

// Compares the exact bytes, so a glyph written without its variation selector doesn't match one
// stored with it. Returns null when nothing matches, so callers check before using the result.
const Emoji* byGlyph(std::string_view glyph) {
  for (const Emoji* e : EmojiCatalog::instance().all())
    if (e->glyph == glyph) return e;
  return nullptr;
}
}  // namespace

TEST(EmojiCatalog, FoldsOnlyTheTwentyFourAccentedLetters) {
  EXPECT_EQ(foldEmojiText("Coração"), "coracao");
  EXPECT_EQ(foldEmojiText("ÁÀÂÃÄ éèêë íìîï óòôõö úùûü ç Ñ"), "aaaaa eeee iiii ooooo uuuu c n");
  // These letters lie outside the folded set and pass through unchanged.
  EXPECT_EQ(foldEmojiText("ÿ ß ø"), "ÿ ß ø");
}

TEST(EmojiCatalog, ParsesRowsAndShortcodes) {
  // A row is a glyph, a space, English names, a bar and Portuguese words. Blank rows and
  // "noblank", which has no space after a glyph, are skipped, and outer spaces are trimmed,
  // leaving two emoji in each category.
  EmojiCatalog catalog(Tables{{"one", "😀 Grinning face smile|Sorriso ROSTO\n\n   \nnoblank\n  🐶 dog face|cachorro  "},
                        {"two", "👢 woman’s boot|bota\n🪅 piñata|piñata"}});
  ASSERT_EQ(catalog.categories().size(), 2u);
  ASSERT_EQ(catalog.all().size(), 4u);
  const Emoji& first = *catalog.all()[0];
  EXPECT_EQ(first.glyph, "😀");
  EXPECT_EQ(first.names, "Grinning face smile");
  // Keywords join both languages in folded form, while names keep their original capitals.
  EXPECT_EQ(first.keywords, "grinning face smile sorriso rosto");
  EXPECT_EQ(catalog.all()[1]->glyph, "🐶");
  EXPECT_EQ(catalog.all()[2]->shortcode(), "womans_boot");
  // A shortcode drops characters outside plain letters and digits instead of folding them, so "ñ"
  // vanishes and leaves "piata".
  EXPECT_EQ(catalog.all()[3]->shortcode(), "piata");
  // Only the first three words are used, so "eyes" is left out.
  EXPECT_EQ((Emoji{"😄", "", "grinning face smiling eyes"}).shortcode(), "grinning_face_smiling");
}

TEST(EmojiCatalog, SuggestsStrongMatchesBeforeWeakOnes) {
  EmojiCatalog catalog(Tables{{"x",
                         "🅰 tomato|tomate\n"       // weak for "mat": inside a word
                         "🅱 mate drink|chimarrão\n"  // strong: a keyword starts with it
                         "🅲 format|forma\n"          // weak
                         "🅳 big smile|sorriso"}});
  // Within the weak group the table order is kept, so the tomato row stays ahead of the format
  // row.
  EXPECT_EQ(glyphs(catalog.suggest("mat")), (std::vector<std::string>{"🅱", "🅰", "🅲"}));
  // An underscore stands for a space, so a partly typed shortcode can match across two words. That
  // is also why a query of underscores alone counts as empty.
  EXPECT_EQ(glyphs(catalog.suggest("big_sm")), std::vector<std::string>{"🅳"});
  EXPECT_EQ(glyphs(catalog.suggest("chimarrao")), std::vector<std::string>{"🅱"});
  EXPECT_TRUE(catalog.suggest("   ").empty());
  EXPECT_TRUE(catalog.suggest("___").empty());
}

TEST(EmojiCatalog, TheBuiltCatalogueHoldsTheEightCategoriesInOrder) {
  const auto& catalog = EmojiCatalog::instance();
  std::vector<std::string> ids;
  size_t total = 0;
  for (const auto& c : catalog.categories()) {
    ids.push_back(c.id);
    ASSERT_FALSE(c.emoji.empty()) << c.id;
    total += c.emoji.size();
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"smileys", "nature", "food", "activities", "travel", "objects", "symbols", "flags"}));
  EXPECT_EQ(catalog.categories()[0].emoji.front().names.rfind("grinning face", 0), 0u);
  EXPECT_EQ(catalog.categories()[1].emoji.front().glyph, "🐶");
  EXPECT_EQ(catalog.categories()[2].emoji.front().glyph, "🍏");
  EXPECT_EQ(catalog.categories()[3].emoji.front().glyph, "⚽");
  EXPECT_EQ(catalog.categories()[4].emoji.front().glyph, "🚗");
  EXPECT_EQ(catalog.categories()[5].emoji.front().glyph, "⌚");
  EXPECT_EQ(total, catalog.all().size());
  EXPECT_GT(total, 1800u);

  const auto& flags = catalog.categories()[7].emoji;
  EXPECT_EQ(flags[0].names, "brazil");
  EXPECT_EQ(flags[1].names, "portugal");
  EXPECT_EQ(flags[flags.size() - 2].names, "european union");
  EXPECT_EQ(flags.back().names, "united nations");
  const auto& symbols = catalog.categories()[6].emoji;
  // The last ten symbols rows begin with the chequered flag and end with Andorra, although a
  // separate flags category follows.
  EXPECT_EQ(symbols[symbols.size() - 10].glyph, "🏁");
  EXPECT_EQ(symbols.back().names, "andorra");

  // Every row has English names and Portuguese words, and no glyph appears twice.
  std::vector<std::string> all = glyphs(catalog.all());
  std::sort(all.begin(), all.end());
  // Sorting puts equal glyphs next to each other, so finding no equal neighbours proves there are
  // no duplicates.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  // Keywords contain the names plus the Portuguese words, so being longer than the names shows
  // that the row has both.
  for (const Emoji* e : catalog.all()) ASSERT_GT(e->keywords.size(), e->names.size()) << e->glyph;
}

TEST(EmojiCatalog, SearchesInPortugueseAndEnglish) {
  const auto& catalog = EmojiCatalog::instance();
  auto has = [](const std::vector<const Emoji*>& list, std::string_view glyph) {
    return std::any_of(list.begin(), list.end(), [&](const Emoji* e) { return e->glyph == glyph; });
  };
  EXPECT_TRUE(has(catalog.search("cafe"), "☕"));
  EXPECT_TRUE(has(catalog.search("CACHORRO"), "🐶"));
  EXPECT_TRUE(has(catalog.search("dog"), "🐶"));
  EXPECT_EQ(glyphs(catalog.search("coração")), glyphs(catalog.search("coracao")));
  EXPECT_FALSE(catalog.search("coracao").empty());
  // Two words: both must occur, in any order, also inside longer words.
  auto both = catalog.search("  red   heart ");
  EXPECT_TRUE(has(both, "❤️"));
  EXPECT_EQ(glyphs(both), glyphs(catalog.search("heart red")));
  for (const Emoji* e : both) {
    EXPECT_NE(e->keywords.find("red"), std::string::npos);
    EXPECT_NE(e->keywords.find("heart"), std::string::npos);
  }
  // Each added word narrows the result, so "red heart" must find fewer emoji than "heart" alone.
  EXPECT_LT(both.size(), catalog.search("heart").size());
  EXPECT_TRUE(catalog.search("   ").empty());

  EXPECT_EQ(glyphs(catalog.suggest("coração")), glyphs(catalog.suggest("coracao")));
  EXPECT_FALSE(catalog.suggest("coracao").empty());
  auto thumbs = catalog.suggest("thumbs_up");
  ASSERT_FALSE(thumbs.empty());
  EXPECT_EQ(thumbs.front()->glyph, "👍");
  // Suggestions stop at four, however many entries a single letter matches.
  EXPECT_LE(catalog.suggest("a").size(), 4u);
  ASSERT_NE(byGlyph("👍"), nullptr);
  EXPECT_EQ(byGlyph("👍")->shortcode(), "thumbs_up_1");
}

TEST(EmojiQuery, OpensOnlyAfterAColonAndTwoCharacters) {
  struct Case {
    std::string text;
    size_t caret;
    std::optional<EmojiQuery> want;
  };
  // Positions count UTF-16 units: the emoji takes two and the space one, so the colon is at 3 and
  // the caret after "thumbs_up" at 3 + 1 + 9 = 13. A colon right after a letter, digit or colon
  // opens nothing, nor does a caret past the end. Text after the caret is ignored, so ":smile" at
  // 3 gives "sm".
  const std::vector<Case> cases = {
      {":sm", 3, EmojiQuery{0, "sm"}},
      {"oi :sm", 6, EmojiQuery{3, "sm"}},
      {":s", 2, std::nullopt},
      {"10:30", 5, std::nullopt},
      {"a:bc", 4, std::nullopt},
      {"::sm", 4, std::nullopt},
      {":sm ile", 7, std::nullopt},
      {":ção", 4, std::nullopt},
      {"😀 :thumbs_up", 13, EmojiQuery{3, "thumbs_up"}},
      {"é:sm", 4, std::nullopt},
      {":sm", 4, std::nullopt},
      {":smile", 3, EmojiQuery{0, "sm"}},
  };
  for (const auto& c : cases) EXPECT_EQ(emojiQueryAt(c.text, c.caret), c.want) << c.text;
}

TEST(EmojiOnly, CountsOneToThreeEmoji) {
  struct Case {
    std::string text;
    int want;
  };
  // A joined family, a skin tone or a flag pair counts as one emoji. A lone regional letter, a
  // bare digit or a plain © counts as text, and any text makes the result 0. Spaces between emoji
  // are ignored, but a line break or a fourth emoji also gives 0.
  const std::vector<Case> cases = {
      {"👍", 1},
      {"👍🏽", 1},
      {"👨‍👩‍👧‍👦", 1},
      {"🇧🇷", 1},
      {"🇧", 0},
      {"7", 0},
      {"7️⃣", 1},
      {"#️⃣", 1},
      {"©", 0},
      {"©️", 1},
      {" 😀 🎉  ❤️ ", 3},
      {"😀😀😀", 3},
      {"😀 😀 😀 😀", 0},
      {"😀\n😀", 0},
      {"😀 hi", 0},
      {"", 0},
      {"   ", 0},
      {"🏴󠁧󠁢󠁳󠁣󠁴󠁿", 1},
      {"🏳️‍🌈🇵🇹", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(emojiOnlyCount(c.text), c.want) << c.text;
}
