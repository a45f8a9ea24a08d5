// What a message body shows, checked on the model the widget draws from: styles of each inline
// kind, spoilers, pills, emotes, large mode, the block column's gaps and list markers, and the
// one-line preview.
#include <gtest/gtest.h>

#include <tuple>
#include <string>
#include <vector>

#include "chat/message_body_model.h"
#include "core/model/member.h"
#include "core/model/mention_tokens.h"
#include "core/model/room.h"
#include "l10n/l10n_choice.h"

namespace tolvek {
namespace {

// Holds a room with one member and a pack of two emotes. The options point at the room instead of
// owning it, and are read anew by each call to body, so a test can change them between two models.
struct BodyFixture : ::testing::Test {
  Room room{"!r:h"};
  BodyOptions options;
  BodyFixture() {
    MemberInit bob;
    bob.displayName = "Bob Ross";
    room.members.put("@bob:h", Member(Membership::join, "@bob:h", bob));
    options.room = &room;
    options.pack = EmotePack::fromJson(Json(boost::json::object{{"cat", "mxc://h/cat"}, {"dog", "mxc://h/dog"}}));
  }
  // The set names the spoilers already opened, by their index in the model's spoiler list.
  BodyModel body(const std::string& text, const std::set<int>& revealed = {}) {
    return buildMessageBody(bodyDocument(text, options.markdown, 4000), text, options, revealed);
  }
};

// Finds the first piece whose text is exactly the given one, or null. The pointer leads into the
// model, so the model has to outlive it.
const BodyPiece* pieceWith(const BodyModel& m, const std::string& text) {
  for (const BodyBlock& b : m.blocks)
    for (const BodyPiece& p : b.pieces)
      if (p.text == text) return &p;
  return nullptr;
}

TEST_F(BodyFixture, InlineKindsGetTheirStyles) {
  const BodyModel m = body("**b** *i* ~~s~~ `c` [l](https://x.org/) n");
  // Inline styles split a paragraph into pieces, not blocks, so the body needs no column.
  ASSERT_EQ(m.blocks.size(), 1u);
  EXPECT_FALSE(m.column);
  EXPECT_EQ(pieceWith(m, "b")->style.weight, 700);
  EXPECT_TRUE(pieceWith(m, "i")->style.italic);
  EXPECT_TRUE(pieceWith(m, "s")->style.strike);
  const BodyPiece* code = pieceWith(m, "c");
  EXPECT_TRUE(code->style.mono);
  // Code is one step smaller than the body's 14.
  EXPECT_EQ(code->style.fontSize, 13);
  EXPECT_EQ(code->style.background, bodycolor::kCodeBackground);
  const BodyPiece* link = pieceWith(m, "l");
  EXPECT_EQ(link->style.color, bodycolor::kLink);
  // A piece holds an index into the model's links, with -1 for none; it is asserted before the
  // list is read.
  ASSERT_EQ(link->link, 0);
  EXPECT_EQ(m.links[0], "https://x.org/");
  EXPECT_EQ(pieceWith(m, " n")->link, -1);
}

TEST_F(BodyFixture, InlineCodeInsideALinkCarriesTheLinkAndEmotesInLinkTextStayText) {
  const BodyModel m = body("[`run` :cat:](https://x.org/)");
  EXPECT_EQ(pieceWith(m, "run")->link, 0);
  // The colons remain in the text. An emote piece would be found under its bare name, which the
  // next line rules out.
  EXPECT_NE(pieceWith(m, " :cat:"), nullptr);
  EXPECT_EQ(pieceWith(m, "cat"), nullptr);
}

TEST_F(BodyFixture, SpoilerIsTransparentUntilRevealedAndNestedOnesNeedTheirOwnReveal) {
  // A spoiler nests inside another through a link: the outer one does not end inside link text.
  const std::string text = "a ||x [l](https://x.org/) @bob [||y||](https://y.org/) z|| b";
  // Spoilers are numbered in the order they open: the outer one is 0 and the one inside the link
  // is 1.
  const BodyModel hidden = body(text);
  ASSERT_EQ(hidden.spoilers.size(), 2u);
  EXPECT_TRUE(pieceWith(hidden, "x ")->style.transparent);
  // The text is still in the piece for layout, but its copy text is empty, so copying does not
  // give the spoiler away.
  EXPECT_EQ(pieceWith(hidden, "x ")->copy, "");
  EXPECT_EQ(pieceWith(hidden, "l")->link, -1);  // no tap while hidden
  // Both links lie inside the hidden outer spoiler, so neither is collected.
  EXPECT_TRUE(hidden.links.empty());
  // The mention must not become a pill either, since a pill would show through the hidden text.
  for (const BodyPiece& p : hidden.blocks[0].pieces) EXPECT_NE(p.kind, BodyPieceKind::pill);
  // Only the outer spoiler is drawn as a box: two insets.
  int insets = 0;
  for (const BodyPiece& p : hidden.blocks[0].pieces) insets += p.kind == BodyPieceKind::inset;
  EXPECT_EQ(insets, 2);

  // Opening the outer spoiler brings back its link and its pill, while the inner one stays
  // covered.
  const BodyModel outerOpen = body(text, {0});
  EXPECT_FALSE(pieceWith(outerOpen, "x ")->style.transparent);
  // Links are collected for the current reveal state, so an index is only valid in the model it
  // came from.
  EXPECT_EQ(pieceWith(outerOpen, "l")->link, 0);
  bool pill = false;
  for (const BodyPiece& p : outerOpen.blocks[0].pieces) pill |= p.kind == BodyPieceKind::pill;
  EXPECT_TRUE(pill);
  const BodyPiece* inner = pieceWith(outerOpen, "y");
  EXPECT_TRUE(inner->style.transparent);
  EXPECT_EQ(inner->spoiler, 1);
  // Each spoiler lists those around it, so an inner one can be tied to the outer one that also
  // covers it.
  EXPECT_EQ(outerOpen.spoilers[1].outer, std::vector<int>{0});

  const BodyModel both = body(text, {0, 1});
  EXPECT_FALSE(pieceWith(both, "y")->style.transparent);
}

TEST_F(BodyFixture, PillsShowTheMemberNameAndCopyTheHandle) {
  const BodyModel m = body("hi @bob and @all");
  const auto& pieces = m.blocks[0].pieces;
  std::vector<std::string> labels, copies;
  for (const BodyPiece& p : pieces)
    if (p.kind == BodyPieceKind::pill) {
      labels.push_back(p.text);
      copies.push_back(p.copy);
    }
  // The label for everyone depends on the language, so it is built with tr instead of relying on a
  // particular choice.
  EXPECT_EQ(labels, (std::vector<std::string>{"@Bob Ross", tr("@todos", "@all")}));
  EXPECT_EQ(copies, (std::vector<std::string>{"@bob", "@all"}));
  // Plain text and the pills' copy texts join back into exactly what was typed, not the display
  // names.
  EXPECT_EQ(copyTextOf(pieces), "hi @bob and @all");
}

TEST_F(BodyFixture, ChannelPillsShowTheirKindAndNameAndCopyTheReference) {
  // Channels are supplied through a callable, not a list. The last field of a target marks a voice
  // channel and decides the icon.
  options.channels = [] {
    return channelDirectory({ChannelTarget{"!gen:h", "general", false}, ChannelTarget{"!lounge:h", "lounge", true}});
  };
  const BodyModel m = body("see #general and #lounge");
  std::vector<std::tuple<std::string, PillIcon, std::string>> pills;
  for (const BodyPiece& p : m.blocks[0].pieces)
    if (p.kind == BodyPieceKind::pill) pills.emplace_back(p.text, p.pillIcon, p.copy);
  // The label drops the # because the icon stands in its place; the copied reference keeps it.
  EXPECT_EQ(pills, (std::vector<std::tuple<std::string, PillIcon, std::string>>{
                       {"general", PillIcon::textChannel, "#general"}, {"lounge", PillIcon::voiceChannel, "#lounge"}}));
  EXPECT_EQ(copyTextOf(m.blocks[0].pieces), "see #general and #lounge");
  // Members and everyone-pills carry no icon.
  const BodyModel people = body("hi @bob and @all");
  for (const BodyPiece& p : people.blocks[0].pieces) {
    if (p.kind == BodyPieceKind::pill) {
      EXPECT_EQ(p.pillIcon, PillIcon::none) << p.text;
    }
  }
}

TEST_F(BodyFixture, LargeModeOnlyForOneToThreeEmojiOrEmotesWithoutLeadingRun) {
  struct Case {
    std::string text;
    bool leading;
    bool large;
  };
  // Blanks between emoji do not count and emotes count like emoji. A fourth emoji, any ordinary
  // text or a leading run turns large mode off, so a single emoji after "* Bob " stays at 14.
  const std::vector<Case> cases = {
      {"😀 😀", false, true},   {"😀😀😀😀", false, false}, {"😀 hi", false, false},
      {":cat: :dog:", false, true}, {"😀", true, false},     {"hello", false, false},
  };
  for (const Case& c : cases) {
    options.leading = c.leading ? std::vector<BodyRun>{{"* Bob "}} : std::vector<BodyRun>{};
    const BodyModel m = body(c.text);
    EXPECT_EQ(m.large, c.large) << c.text;
    const BodyBlock& b = m.blocks[0];
    EXPECT_EQ(b.style.fontSize, c.large ? 32 : 14) << c.text;
    // Only large text sets its own line height; otherwise the value stays unset.
    EXPECT_EQ(b.style.lineHeight, c.large ? std::optional<double>(1.2) : std::nullopt) << c.text;
  }
  options.leading.clear();
  const BodyModel emotes = body(":cat: :dog:");
  // Emotes double in large mode, from 22 to 44.
  EXPECT_EQ(pieceWith(emotes, "cat")->size, 44);
  // The temporary model lives until the end of the full statement, so the pointer into it can
  // still be read here.
  EXPECT_EQ(pieceWith(body("a :cat:"), "cat")->size, 22);
  // A post has no room and no pack: the name stays text.
  options.room = nullptr;
  options.pack = EmotePack::empty();
  // Without a matching emote the text is ordinary, so large mode goes as well.
  EXPECT_FALSE(body(":cat:").large);
  EXPECT_NE(pieceWith(body(":cat:"), ":cat:"), nullptr);
}

TEST_F(BodyFixture, ColumnGapsLeadingAndTrailingLines) {
  EXPECT_FALSE(body("one paragraph").column);
  const BodyModel m = body("para\n- a\n- b\n# Head");
  ASSERT_TRUE(m.column);
  ASSERT_EQ(m.blocks.size(), 4u);
  // The gap depends on the neighbours: 4 between the paragraph and the list, 2 between two items,
  // and 6 before the heading.
  EXPECT_EQ(m.blocks[1].gapBefore, 4);
  EXPECT_EQ(m.blocks[2].gapBefore, 2);
  EXPECT_EQ(m.blocks[3].gapBefore, 6);
  EXPECT_EQ(m.blocks[3].style.fontSize, 18);
  EXPECT_EQ(m.blocks[3].style.weight, 700);

  options.leading = {{"* Bob "}};
  options.trailing = {{"  (edited)"}};
  const BodyModel code = body("```\nx\n```\n- item");
  // The leading text cannot go inside a code block, so it gets a block of its own before it. The
  // trailing text likewise follows the list item as a separate block: four in all.
  ASSERT_EQ(code.blocks.size(), 4u);
  EXPECT_EQ(copyTextOf(code.blocks[0].pieces), "* Bob ");
  EXPECT_EQ(code.blocks[1].kind, BodyBlockKind::code);
  EXPECT_EQ(copyTextOf(code.blocks[3].pieces), "  (edited)");

  options.leading.clear();
  // An empty body still gives one block to carry the trailing text.
  const BodyModel empty = body("");
  ASSERT_EQ(empty.blocks.size(), 1u);
  EXPECT_EQ(copyTextOf(empty.blocks[0].pieces), "  (edited)");
}

TEST_F(BodyFixture, ListMarkersAndQuoteIndent) {
  const BodyModel numbered = body("9. nine\n10. ten");
  ASSERT_EQ(numbered.blocks.size(), 2u);
  // All items of a list share one marker width, so the text after "9." lines up with the text
  // after "10.". The indent of 30 is that width plus a gap of 8.
  EXPECT_EQ(numbered.blocks[0].markerWidth, 22);
  EXPECT_EQ(numbered.blocks[0].markerText, "9.");
  EXPECT_EQ(numbered.blocks[1].markerText, "10.");
  EXPECT_EQ(numbered.blocks[0].indent, 30);
  const BodyModel bullets = body("- a\n  - b");
  ASSERT_EQ(bullets.blocks.size(), 2u);
  EXPECT_EQ(bullets.blocks[0].markerWidth, 13);
  EXPECT_EQ(bullets.blocks[0].marker, BodyMarker::bullet);
  EXPECT_EQ(bullets.blocks[1].marker, BodyMarker::hollowBullet);
  // Two levels of marker and gap: 2 * (13 + 8) = 42. The second level also changes to a hollow
  // bullet.
  EXPECT_EQ(bullets.blocks[1].indent, 42);
  // A dot 5 high is centred in the first line of 14 * 1.3 = 18.2, which puts its top at 6.6.
  EXPECT_DOUBLE_EQ(bullets.blocks[0].bulletTop, (14 * 1.3 - 5) / 2);
  const BodyModel quote = body("> q\n\npara");
  ASSERT_EQ(quote.quotes.size(), 1u);
  // A quoted block is moved in by 10, and the quote itself is listed separately in the model.
  EXPECT_EQ(quote.blocks[0].indent, 10);
}

TEST_F(BodyFixture, MarkdownOffShowsTheTextAsTyped) {
  options.markdown = false;
  const BodyModel m = body("**bold** @bob 😀");
  ASSERT_EQ(m.blocks.size(), 1u);
  // Mentions and emoji are not split out either: the whole text is a single piece.
  ASSERT_EQ(m.blocks[0].pieces.size(), 1u);
  EXPECT_EQ(m.blocks[0].pieces[0].text, "**bold** @bob 😀");
  EXPECT_FALSE(m.large);
}

TEST_F(BodyFixture, PreviewIsOneLineJoinedByBlanks) {
  // The preview starts from the caller's style, here small and muted, which the mention's own
  // colour below must override.
  options.style.fontSize = 12;
  options.style.color = bodycolor::kMuted;
  const BodyModel m = buildMessagePreview("First para\n\n```\nline1\nline2\n```\n- a\n- b ||secret|| @bob", options);
  ASSERT_EQ(m.blocks.size(), 1u);
  std::string all;
  for (const BodyPiece& p : m.blocks[0].pieces) all += p.text;
  // Paragraphs, code lines and list items are joined by one blank each, and the fences and bullets
  // vanish. The spoiler's word is in this string because hiding it is a matter of style, not of
  // text.
  EXPECT_EQ(all, "First para line1 line2 a b secret @Bob Ross");
  const BodyPiece* secret = pieceWith(m, "secret");
  EXPECT_TRUE(secret->style.transparent);
  EXPECT_EQ(secret->style.background, bodycolor::kCodeBackground);
  // The mention shows the member's name and stands out by the link colour and a weight of 600.
  EXPECT_EQ(pieceWith(m, "@Bob Ross")->style.color, bodycolor::kLink);
  EXPECT_EQ(pieceWith(m, "@Bob Ross")->style.weight, 600);
  // A preview keeps the label of a link but collects no target, so there is nothing in it to open.
  EXPECT_TRUE(buildMessagePreview("[l](https://x.org/)", options).links.empty());
}

}  // namespace
}  // namespace tolvek
