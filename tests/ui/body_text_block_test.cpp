// Body text blocks laid out by words against the same blocks laid out by Pango: over a table of
// texts (styles, code spans, links, spoilers, pills, emotes, emoji, other letters), widths and
// interface scales, the same lines, the same places for every character, the same answers to
// hit tests, the same selection rectangles and the same pixels; the texts the word layout must
// leave to Pango; and the shaped words kept for all blocks.
#include <gtest/gtest.h>

#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "chat/message_body_model.h"
#include "core/model/member.h"
#include "core/model/room.h"
#include "ui/components/body_text_block.h"
#include "ui/components/word_layout.h"
#include "ui/theme/fonts.h"

namespace tolvek {
namespace {

struct BlockWorld {
  Room room{"!r:h"};
  EmotePack pack = EmotePack().with("cat", "mxc://h/cat").with("dog", "mxc://h/dog");
  BlockWorld() {
    loadFontConfig(TOLVEK_FONTS_CONF);
    MemberInit init;
    init.displayName = "Bob Ross";
    room.members.put("@bob:h", Member(Membership::join, "@bob:h", init));
  }
  BodyModel body(const std::string& text) const {
    BodyOptions options;
    options.room = &room;
    options.pack = pack;
    return buildMessageBody(bodyDocument(text, true, 4000), text, options);
  }
};

std::vector<uint32_t> pixels(const BodyTextBlock& block, int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.95, 0.95, 0.96);
  cairo_move_to(cr, 0, 0);
  block.draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::vector<uint32_t> out;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x]);
  cairo_surface_destroy(surface);
  return out;
}

int channelDifference(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift = 0; shift < 32; shift += 8) most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return most;
}

// What differs between two laid-out blocks of the same text, beyond a pixel; empty when nothing.
std::vector<std::string> differences(const BodyTextBlock& own, const BodyTextBlock& pango) {
  std::vector<std::string> out;
  auto note = [&](const std::string& what) {
    if (out.size() < 8) out.push_back(what);
  };
  constexpr int kPixel = PANGO_SCALE;
  int ow = 0, oh = 0, pw = 0, ph = 0;
  own.pixelSize(ow, oh);
  pango.pixelSize(pw, ph);
  if (std::abs(ow - pw) > 1 || std::abs(oh - ph) > 1)
    note("size " + std::to_string(ow) + "x" + std::to_string(oh) + " vs " + std::to_string(pw) + "x" + std::to_string(ph));
  if (own.lineCount() != pango.lineCount())
    note("lines " + std::to_string(own.lineCount()) + " vs " + std::to_string(pango.lineCount()));
  const std::string& text = own.text();
  for (size_t i = 0; i <= text.size(); i = i < text.size() ? size_t(g_utf8_next_char(text.c_str() + i) - text.c_str()) : i + 1) {
    const PangoRectangle a = own.indexToPos(int(i)), b = pango.indexToPos(int(i));
    if (std::abs(a.x - b.x) > kPixel || std::abs(a.y - b.y) > kPixel || std::abs(a.width - b.width) > kPixel ||
        std::abs(a.height - b.height) > kPixel) {
      std::ostringstream s;
      s << "index " << i << " at " << a.x << "," << a.y << " " << a.width << "x" << a.height << " vs " << b.x << ","
        << b.y << " " << b.width << "x" << b.height;
      note(s.str());
    }
  }
  for (int y = -2 * kPixel; y < (ph + 2) * kPixel; y += 2 * kPixel + 77) {
    for (int x = -kPixel; x < (pw + 8) * kPixel; x += 3 * kPixel + 101) {
      int ai = 0, at = 0, bi = 0, bt = 0;
      const bool ain = own.xyToIndex(x, y, ai, at), bin = pango.xyToIndex(x, y, bi, bt);
      if (ain != bin || ai != bi || at != bt) {
        std::ostringstream s;
        s << "hit at " << x << "," << y << ": " << ai << "+" << at << (ain ? " in" : " out") << " vs " << bi << "+" << bt
          << (bin ? " in" : " out");
        note(s.str());
      }
    }
  }
  for (const auto& [start, end] : {std::pair{0, int(text.size())}, std::pair{int(text.size()) / 3, int(text.size()) + 4096},
                                    std::pair{1, int(text.size()) / 2}}) {
    std::vector<std::array<double, 4>> a, b;
    own.forRangeRects(start, end, [&](double x, double y, double w, double h) { a.push_back({x, y, w, h}); });
    pango.forRangeRects(start, end, [&](double x, double y, double w, double h) { b.push_back({x, y, w, h}); });
    bool same = a.size() == b.size();
    for (size_t i = 0; same && i < a.size(); ++i)
      for (int k = 0; k < 4; ++k) same = same && std::abs(a[i][size_t(k)] - b[i][size_t(k)]) <= 1;
    if (!same) {
      std::ostringstream o;
      o << "range " << start << "-" << end << " rectangles differ:";
      for (const auto& r : a) o << " [" << r[0] << "," << r[1] << " " << r[2] << "x" << r[3] << "]";
      o << " vs";
      for (const auto& r : b) o << " [" << r[0] << "," << r[1] << " " << r[2] << "x" << r[3] << "]";
      note(o.str());
    }
  }
  const int width = std::max(ow, pw) + 8, height = std::max(oh, ph) + 8;
  const std::vector<uint32_t> ap = pixels(own, width, height), bp = pixels(pango, width, height);
  int differing = 0;
  for (size_t i = 0; i < ap.size(); ++i) differing += channelDifference(ap[i], bp[i]) > 24;
  if (differing > 0) note(std::to_string(differing) + " pixels differ");
  return out;
}

enum class Expect { own, pango, either };

struct Case {
  const char* name;
  std::string text;
  Expect expect;
};

const std::vector<Case> kCases = {
    {"typical",
     "Hey @bob, I pushed **the fix for the sync loop** 7 🎉 — could you take a look at *the retry timing* and the "
     "`backoff` constant before tonight? The details are in the [design notes](https://example.org/notes/7) and the "
     "tests now cover the paging case that broke last week, plus ~~two~~ three new edge cases we found while testing "
     "on the slow network.",
     Expect::own},
    {"inline styles", "**bold**, *italic*, ~~strike~~, `code span` and a [link](https://example.org/docs)", Expect::own},
    {"spoilers", "The answer is ||hidden *here* and [||nested||](https://example.org/n) too|| — click to show",
     Expect::either},
    {"pills and emotes", "Thanks @bob and @all :cat: and :dog:! Then @bob again, :cat::dog: side by side.", Expect::own},
    {"large emoji", "😀 🎉 🚀", Expect::own},
    {"large emotes", ":cat: :dog:", Expect::own},
    {"heading", "# Release notes for the **second** week", Expect::own},
    {"letters", "naïve café Ångström Łódź — Привет, как дела? Καλημέρα κόσμε «quoted» “smart” it’s fine…",
     Expect::own},
    {"emoji sequences", "ok 👍🏽 family 👨‍👩‍👧 flags 🇧🇷🇵🇹 heart ❤️ keycap 1️⃣ done 👋👋 wave", Expect::own},
    {"digits and marks", "At 10:30 the 1x2 grid (a) [b] {c} 3.14 + 2,5 = 5.64%; A/B -> C => D != E <= F 1 x 2",
     Expect::either},
    {"hyphens and slashes",
     "a well-known, state-of-the-art slow-network test-case and/or either/or path/to/some/file.txt — done",
     Expect::either},
    {"code with operators", "run `a -> b != c && d >= e` then `x=>y` and `--flag=value` now", Expect::either},
    {"long link text", "see https://example.org/a/very/long/path/that/keeps/going/and/going/on?x=1&y=2 now",
     Expect::either},
    {"right to left", "שלום עולם and مرحبا بالعالم mixed", Expect::pango},
    {"complex script", "नमस्ते दुनिया", Expect::pango},
    {"line break", "first line\\\nsecond line", Expect::either},
    {"blanks around punctuation",
     "Wait ... what? (yes) 'no' \"maybe\" 10 , 20 ; x — y 🎉 z 3 % 4 $ 5 a/ b - c :cat: d 1. 2 e) f ok! (   g",
     Expect::either},
    {"blanks after opening brackets", "¡ one ¿ two „ three ¡ four ‚ five ¿ six ¡ seven „ eight ¿ nine ¡ ten ‚ eleven ¿ twelve",
     Expect::either},
};

TEST(BodyTextBlock, WordLayoutMatchesPangoOverTextsWidthsAndScales) {
  BlockWorld world;
  int own = 0;
  for (const Case& c : kCases) {
    const BodyModel model = world.body(c.text);
    for (double scale : {1.0, 1.5}) {
      for (int width : {-1, 600, 320, 181, 97}) {
        for (size_t bi = 0; bi < model.blocks.size(); ++bi) {
          const BodyBlock& block = model.blocks[bi];
          if (block.kind != BodyBlockKind::text) continue;
          BodyTextBlock mine(block, scale, false), theirs(block, scale, false, BodyTextBlock::Engine::pango);
          const int units = width < 0 ? -1 : int(width * scale) * PANGO_SCALE;
          mine.setWidth(units);
          theirs.setWidth(units);
          ASSERT_FALSE(theirs.ownLayout());
          SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(bi) + " scale " + std::to_string(scale) +
                       " width " + std::to_string(width));
          if (c.expect == Expect::pango || mine.text().find('\n') != std::string::npos) {
            EXPECT_FALSE(mine.ownLayout());
          }
          if (c.expect == Expect::own && (width < 0 || width >= 320)) {
            EXPECT_TRUE(mine.ownLayout());
          }
          if (!mine.ownLayout()) continue;
          ++own;
          const std::vector<std::string> found = differences(mine, theirs);
          for (const std::string& d : found) ADD_FAILURE() << d;
        }
      }
    }
  }
  EXPECT_GT(own, 80);  // the comparisons above were made on word layouts
}

// The comparison itself sees a layout that is off: one broken at another width, one with a
// capital where the other has a small letter.
TEST(BodyTextBlock, ComparisonSeesLayoutsThatDiffer) {
  BlockWorld world;
  const BodyModel model = world.body(kCases[0].text);
  BodyTextBlock mine(model.blocks[0], 1.0, false), theirs(model.blocks[0], 1.0, false, BodyTextBlock::Engine::pango);
  mine.setWidth(600 * PANGO_SCALE);
  theirs.setWidth(560 * PANGO_SCALE);
  ASSERT_TRUE(mine.ownLayout());
  EXPECT_FALSE(differences(mine, theirs).empty());

  const BodyModel shifted = world.body("**Bold**, *italic*, ~~strike~~, `code span` and a [link](https://example.org/docs)");
  const BodyModel plain = world.body("**bold**, *italic*, ~~strike~~, `code span` and a [link](https://example.org/docs)");
  BodyTextBlock a(plain.blocks[0], 1.0, false), b(shifted.blocks[0], 1.0, false, BodyTextBlock::Engine::pango);
  a.setWidth(-1);
  b.setWidth(-1);
  EXPECT_FALSE(differences(a, b).empty());
}

// A word too long for the line is broken between its letters by Pango, with a hyphen: the block
// falls back to Pango at that width and comes back to words at a wider one.
TEST(BodyTextBlock, FallsBackToPangoOnlyAtWidthsThatBreakInsideAWord) {
  BlockWorld world;
  const BodyModel model = world.body("short words then Supercalifragilisticexpialidocious and more");
  BodyTextBlock block(model.blocks[0], 1.0, false);
  block.setWidth(600 * PANGO_SCALE);
  EXPECT_TRUE(block.ownLayout());
  EXPECT_EQ(block.lineCount(), 1);
  block.setWidth(60 * PANGO_SCALE);
  EXPECT_FALSE(block.ownLayout());
  EXPECT_GT(block.lineCount(), 3);
  block.setWidth(250 * PANGO_SCALE);
  EXPECT_TRUE(block.ownLayout());
  EXPECT_EQ(block.lineCount(), 3);  // the long word on a line of its own
}

// The break analysis the word layout reads (line breaks, blanks, cursor positions), made from
// the pieces of text between blanks and cached, is Pango's over the whole text: over the table's
// texts and over texts made at random of words, figures, punctuation, emoji, flags, combining
// marks and pills, with one, several or no blanks between them.
TEST(BodyTextBlock, WordBreaksAreThoseOfPangoOverTheWholeText) {
  std::vector<std::string> texts;
  for (const Case& c : kCases) texts.push_back(c.text);
  const std::vector<std::string> parts = {
      "word", "Word", "42", "3.14", "(a)", "[b]", "{c}", "—", "–", "🎉", "👍🏽", "🇧🇷", "\xEF\xBF\xBC", "\"q\"", "“smart”",
      "it’s", "a-b", "/path/x", "$5", "10%", "e\xCC\x81", "x", "!", "?", ",", ";", ":", "...", "-", "(", ")", "'",
      "«", "»", "@bob", "#1", "a.b", "1,5", "ok.", "Привет", "Καλημέρα", "\xC2\xA0", "&", "*", "+", "=>", "~"};
  std::mt19937 random(7);
  for (int t = 0; t < 400; ++t) {
    std::string text;
    const int n = 2 + int(random() % 12);
    for (int k = 0; k < n; ++k) {
      text += parts[random() % parts.size()];
      const unsigned blanks = random() % 5;
      text += std::string(blanks < 3 ? 1 : blanks == 3 ? 0 : 3, ' ');
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    const int chars = int(g_utf8_strlen(text.data(), gssize(text.size())));
    std::vector<PangoLogAttr> mine(size_t(chars) + 1), theirs(size_t(chars) + 1);
    for (int round = 0; round < 2; ++round) {  // the second from the cache
      wordBreaks(text.data(), int(text.size()), mine.data(), chars + 1);
      pango_default_break(text.data(), int(text.size()), nullptr, theirs.data(), chars + 1);
      for (int i = 0; i <= chars; ++i) {
        const PangoLogAttr &a = mine[size_t(i)], &b = theirs[size_t(i)];
        if (a.is_line_break != b.is_line_break || a.is_white != b.is_white ||
            a.is_cursor_position != b.is_cursor_position) {
          ADD_FAILURE() << "\"" << text << "\" at character " << i << ": break " << a.is_line_break << " vs "
                        << b.is_line_break << ", white " << a.is_white << " vs " << b.is_white << ", cursor "
                        << a.is_cursor_position << " vs " << b.is_cursor_position;
          break;
        }
      }
    }
  }
}

// Words are shaped once for every block: the same text again shapes nothing new, and the cache
// keeps no more than its bound however many words pass through it.
TEST(BodyTextBlock, ShapedWordsAreSharedAndBounded) {
  BlockWorld world;
  WordLayout::clearCache();
  const BodyModel model = world.body(kCases[0].text);
  { BodyTextBlock first(model.blocks[0], 1.0, false); }
  const size_t words = WordLayout::cachedWords();
  EXPECT_GT(words, 40u);
  { BodyTextBlock again(model.blocks[0], 1.0, false); }
  EXPECT_EQ(WordLayout::cachedWords(), words);
  { BodyTextBlock larger(model.blocks[0], 1.5, false); }
  EXPECT_GT(WordLayout::cachedWords(), words);  // another size is another font

  std::string many;
  for (size_t i = 0; i < WordLayout::kMaxCachedWords + 500; ++i) many += "w" + std::to_string(i) + " ";
  BodyBlock block;
  BodyPiece piece;
  piece.text = many;
  block.pieces.push_back(piece);
  BodyTextBlock huge(block, 1.0, false);
  ASSERT_TRUE(huge.ownLayout());
  EXPECT_EQ(WordLayout::cachedWords(), WordLayout::kMaxCachedWords);
  // Evicted words stay alive in the layouts that use them.
  huge.setWidth(200 * PANGO_SCALE);
  int w = 0, h = 0;
  huge.pixelSize(w, h);
  EXPECT_GT(h, 100);
}

}  // namespace
}  // namespace tolvek
