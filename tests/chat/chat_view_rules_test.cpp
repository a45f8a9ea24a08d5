/*
 * Checks the decisions behind the message list as plain functions: where a run of messages gets a
 * header, which images share a grid, the typing sentence and its dots, and when to mark as read or
 * load older history. Messages are built by small helpers, so that mostly id, sender and time
 * differ between cases. Runs and grids are both tested around the same time limit, kRunGapMs.
 * Expected values sit right at the limits, so changing a comparison from "at most" to "below"
 * breaks a test.
 */
#include <gtest/gtest.h>

#include "chat/chat_view_rules.h"
#include "l10n/app_localizations.h"

using namespace tolvek;

namespace {
const AppLocalizations& pt() { return lookupAppLocalizations("pt"); }
const AppLocalizations& en() { return lookupAppLocalizations("en"); }

Message text(std::string id, std::string sender, int64_t ts, MessageInit init = {}) {
  return Message("hi", std::move(id), MsgKind::text, std::move(sender), ts, std::nullopt, std::move(init));
}
// Media is filled in unless init brings its own, and its url uses the id, so this must happen
// before the id is moved into the message. An image without media therefore cannot be built here;
// the grid test constructs that one directly.
Message image(std::string id, std::string sender, int64_t ts, MessageInit init = {}) {
  if (!init.media) init.media = MediaRef{.url = "mxc://h/" + id};
  return Message("p.png", std::move(id), MsgKind::image, std::move(sender), ts, std::nullopt, std::move(init));
}
// Removes the emphasis markers so whole sentences can be compared as plain text. The search
// restarts after each erase, because the positions have shifted.
std::string strip(std::string s) {
  for (auto marker : {kEmphasisOpen, kEmphasisClose})
    for (auto at = s.find(marker); at != std::string::npos; at = s.find(marker)) s.erase(at, marker.size());
  return s;
}
}  // namespace

TEST(ChatRuns, WhichRowStartsARun) {
  struct Case {
    const char* what;
    std::vector<Message> messages;
    // Index of the first unread message, or -1 when there is none; that message gets a header even
    // in the middle of a run.
    long marker;
    bool header;  // of the last message
  };
  const std::vector<Case> cases = {
      {"first message", {text("$a", "@a", 0)}, -1, true},
      {"same sender exactly 5 min later", {text("$a", "@a", 0), text("$b", "@a", kRunGapMs)}, -1, false},
      {"one ms more", {text("$a", "@a", 0), text("$b", "@a", kRunGapMs + 1)}, -1, true},
      {"other sender", {text("$a", "@a", 0), text("$b", "@b", 1)}, -1, true},
      {"reply from same sender", {text("$a", "@a", 0), text("$b", "@a", 1000, {.replyTo = ReplyRef{.eventId = "$a"}})}, -1, true},
      {"after a system line",
       {Message("", "$j", MsgKind::member, "@a", 0, std::nullopt, {.system = SystemEvent::joined}), text("$b", "@a", 1)}, -1, true},
      {"first unread inside a run", {text("$a", "@a", 0), text("$b", "@a", 1)}, 1, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(startsRun(c.messages, c.messages.size() - 1, c.marker), c.header) << c.what;

  std::vector<Message> run = {text("$pin", "@a", 0), text("$b", "@a", 1), text("$c", "@a", 2)};
  auto pinned = [](const Message& m) { return m.eventId == "$pin"; };
  EXPECT_TRUE(startsRun(run, 1, -1, pinned)) << "the message after a pinned one";
  EXPECT_FALSE(startsRun(run, 2, -1, pinned));
  // The third message now counts as pinned while the one before it does not, so the header comes
  // from the message itself.
  run[2].eventId = "$pin";
  EXPECT_TRUE(startsRun(run, 2, -1, pinned)) << "a pinned message itself";
}

TEST(ChatRuns, ImageGrids) {
  std::vector<Message> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(image("$i" + std::to_string(i), "@a", i * 1000));
  // The pairs are half-open index ranges. A grid takes at most 9 images, so the tenth starts
  // another item.
  EXPECT_EQ(imageGroups(ten, {}), (std::vector<std::pair<size_t, size_t>>{{0, 9}, {9, 10}}));
  // The second argument lists indexes where a new item must begin: 3 splits the ten into 3 and 7.
  EXPECT_EQ(imageGroups(ten, {3}), (std::vector<std::pair<size_t, size_t>>{{0, 3}, {3, 10}})) << "the first unread starts an item";

  std::vector<Message> mixed = {image("$a", "@a", 0), image("$b", "@a", 1, {.reactions = {Reaction("👍")}}),
                                image("$c", "@a", 2), image("$d", "@a", 3, {.redacted = true}), image("$e", "@a", 4),
                                image("$f", "@b", 5), image("$g", "@b", 5 + kRunGapMs + 1), text("$h", "@b", 6)};
  // Nothing is grouped, but each message still gets a range, even the text. $b has a reaction and
  // $d is deleted, so each stands alone and cuts off its neighbours; $f changes the sender, and $g
  // comes one ms past the limit.
  EXPECT_EQ(imageGroups(mixed, {}), (std::vector<std::pair<size_t, size_t>>{
                                        {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}}));
  // A gap of exactly kRunGapMs still joins; the third image has the same time but another sender.
  std::vector<Message> pair = {image("$a", "@a", 0), image("$b", "@a", kRunGapMs), image("$c", "@b", kRunGapMs)};
  EXPECT_EQ(imageGroups(pair, {}), (std::vector<std::pair<size_t, size_t>>{{0, 2}, {2, 3}}));

  // A reply or an image without media is never part of a grid and ends the one before it.
  std::vector<Message> broken = {image("$a", "@a", 0), image("$b", "@a", 1),
                                 image("$c", "@a", 2, {.replyTo = ReplyRef{.eventId = "$a"}}), image("$d", "@a", 3),
                                 image("$e", "@a", 4), Message("x.png", "$f", MsgKind::image, "@a", 5, std::nullopt),
                                 image("$g", "@a", 6)};
  // The reply at 2 and the image without media at 5 stand alone, and grouping resumes after each:
  // 3 and 4 form a grid again.
  EXPECT_EQ(imageGroups(broken, {}), (std::vector<std::pair<size_t, size_t>>{{0, 2}, {2, 3}, {3, 5}, {5, 6}, {6, 7}}));
}

TEST(ChatRowTexts, EmoteAndEdited) {
  EXPECT_EQ(emotePrefix("Ana"), "* Ana ");
  // The two leading spaces belong to the suffix, so it can be appended directly to the body.
  EXPECT_EQ(editedSuffix(pt()), "  (editado)");
  EXPECT_EQ(editedSuffix(en()), "  (edited)");
}

TEST(TypingSentence, BothLanguages) {
  struct Case {
    std::vector<std::string> names;
    const char* en;
    const char* pt;
  };
  // From three names on, the first two are named and the rest counted: 5 names give 3 others. A
  // rest of 1 has its own wording, without a digit in Portuguese.
  const std::vector<Case> cases = {
      {{}, "", ""},
      {{"Ana"}, "Ana is typing…", "Ana está digitando…"},
      {{"Ana", "Bia"}, "Ana and Bia are typing…", "Ana e Bia estão digitando…"},
      {{"Ana", "Bia", "Caio"}, "Ana, Bia and 1 other are typing…", "Ana, Bia e outra pessoa estão digitando…"},
      {{"Ana", "Bia", "Caio", "Davi", "Eva"}, "Ana, Bia and 3 others are typing…",
       "Ana, Bia e outras 3 pessoas estão digitando…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip(typingSentence(en(), c.names)), c.en);
    EXPECT_EQ(strip(typingSentence(pt(), c.names)), c.pt);
  }
  // Only the names are emphasised.
  const auto pieces = splitEmphasis(typingSentence(en(), {"Ana", "Bia", "Caio"}));
  // The flag of each piece tells whether it is emphasised. A sentence that starts with a name
  // yields no empty piece in front.
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0], (std::pair<std::string, bool>{"Ana", true}));
  EXPECT_EQ(pieces[1], (std::pair<std::string, bool>{", ", false}));
  EXPECT_EQ(pieces[2], (std::pair<std::string, bool>{"Bia", true}));
  EXPECT_EQ(pieces[3], (std::pair<std::string, bool>{" and 1 other are typing…", false}));
}

TEST(ChatScroll, ReadAndPagingThresholds) {
  EXPECT_TRUE(shouldMarkRead(true, 0));
  // 48 px from the end still counts as read, whereas the 200 px limit for paging is exclusive: 199
  // loads, 200 does not.
  EXPECT_TRUE(shouldMarkRead(true, 48));
  EXPECT_FALSE(shouldMarkRead(true, 48.5));
  EXPECT_FALSE(shouldMarkRead(false, 0)) << "not while the window is unfocused";
  EXPECT_TRUE(shouldPageOlder(199, true, false));
  EXPECT_FALSE(shouldPageOlder(200, true, false)) << "200 px of history ahead is enough";
  EXPECT_FALSE(shouldPageOlder(0, false, false)) << "nothing more to load";
  EXPECT_FALSE(shouldPageOlder(0, true, true)) << "one page at a time";
}

// The phase runs from 0 to 1 and each of the three dots owns one third, brightest in its middle.
// Dot 1 peaks at 1/3 + 1/6 = 0.5, when dot 0 is already dark again.
TEST(TypingSentence, DotsLightLeftToRightOncePerCycle) {
  EXPECT_DOUBLE_EQ(typingDotBrightness(1.0 / 6, 0), 1);
  EXPECT_DOUBLE_EQ(typingDotBrightness(1.0 / 6, 1), 0);
  EXPECT_DOUBLE_EQ(typingDotBrightness(1.0 / 3 + 1.0 / 6, 1), 1);
  EXPECT_DOUBLE_EQ(typingDotBrightness(2.0 / 3 + 1.0 / 6, 2), 1);
  EXPECT_DOUBLE_EQ(typingDotBrightness(0, 0), 0);
  // Halfway between the start of the third and its peak at 1/6, the dot is at half brightness.
  EXPECT_NEAR(typingDotBrightness(1.0 / 12, 0), 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(typingDotBrightness(0.5, 0), 0) << "dark outside its third";
}
