// The composer's decisions against a signed-in client on the fake homeserver, on a virtual clock:
// drafts, the counter and what a send hands out, typing notices, the keys, pills and suggestions.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "chat/composer_state.h"
#include "core/client/composer_prefs.h"
#include "core/store/drafts.h"
#include "l10n/l10n_choice.h"
#include "support/signed_in_fixture.h"

namespace tolvek {
namespace {

using testing::pumpUntil;
using testing::settle;
using testing::SignedInFixture;

KeyPress key(unsigned keyval, bool ctrl = false, bool shift = false) {
  KeyPress p;
  p.keyval = keyval;
  p.baseKeyval = keyval;
  p.ctrl = ctrl;
  p.shift = shift;
  return p;
}

// Types text character by character at the caret, as the field reports each keystroke.
void typeInto(ComposerState& c, const std::string& text) {
  for (char32_t cp : codePoints(text)) {
    MentionEditingController& in = c.input();
    std::u16string t = toUtf16(in.text());
    const size_t at = in.selection().valid() ? in.selection().start() : t.size();
    const size_t end = in.selection().valid() ? in.selection().end() : t.size();
    std::string ch;
    appendUtf8(ch, cp);
    const std::u16string add = toUtf16(ch);
    t = t.substr(0, at) + add + t.substr(end);
    in.setValue(fromUtf16(t), TextSelection::caret(at + add.size()));
    c.onUserEdit();
  }
}

// Backspace at the caret.
void backspace(ComposerState& c) {
  MentionEditingController& in = c.input();
  std::u16string t = toUtf16(in.text());
  size_t at = in.selection().extent.value_or(t.size());
  if (at == 0) return;
  t.erase(at - 1, 1);
  in.setValue(fromUtf16(t), TextSelection::caret(at - 1));
  c.onUserEdit();
}

std::string repeatText(const std::string& unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

struct ComposerFixture : ::testing::Test {
  std::unique_ptr<SignedInFixture> f;
  std::unique_ptr<ComposerState> c;
  int sent = 0;
  int closed = 0;

  void SetUp() override {
    L10n::choice = AppLocale::en;
    f = std::make_unique<SignedInFixture>([](SignedInFixture& s) {
      s.h.hs.addAccount("carol", "pw", "Carol Reis");
      s.h.hs.setMembership(s.lobby, "@carol:tolvek.test", "join");
    });
    f->caughtUp();
    L10n::choice = AppLocale::en;
    make();
  }
  void TearDown() override {
    c.reset();
    // The composer's last draft write is under way: it lands before the store goes.
    runUntilComplete(flushFileWrites());
    L10n::choice = AppLocale::system;
  }
  void make(ComposerHost host = {}) {
    c.reset();
    if (!host.onSent) host.onSent = [this] { ++sent; };
    if (!host.onClose) host.onClose = [this] { ++closed; };
    c = std::make_unique<ComposerState>(*f->client, f->client->room(f->lobby), std::move(host));
    c->restoreDraft();
  }
  std::optional<std::string> stored(const std::string& key) {
    return f->client->store.getString("draft:" + key);
  }
  size_t typingRequests(const std::string& flag) {
    size_t n = 0;
    for (const auto& r : f->requests("PUT", "/typing/"))
      if (r.body.find("\"typing\":" + flag) != std::string::npos) ++n;
    return n;
  }
};

TEST_F(ComposerFixture, DraftIsWrittenAfterAPauseAndAtTeardownButNeverWhileEditing) {
  f->quiet();
  typeInto(*c, "hello");
  f->clock->advance(599);
  settle();
  EXPECT_FALSE(stored(f->lobby));
  f->clock->advance(1);
  pumpUntil([&] { return stored(f->lobby).has_value(); });
  EXPECT_EQ(stored(f->lobby), "hello");

  // Teardown within the pause still keeps what was typed last.
  typeInto(*c, " world");
  c.reset();
  pumpUntil([&] { return stored(f->lobby) == "hello world"; });
  EXPECT_EQ(stored(f->lobby), "hello world");

  // A new composer of the room gets it back; a thread's composer has its own key.
  make();
  EXPECT_EQ(c->input().literalText(), "hello world");
  ComposerHost thread;
  thread.threadRoot = "$root";
  auto threadComposer = std::make_unique<ComposerState>(*f->client, f->client->room(f->lobby), thread);
  threadComposer->restoreDraft();
  EXPECT_EQ(threadComposer->input().literalText(), "");
  EXPECT_EQ(threadComposer->draftKey(), f->lobby + "|$root");
  typeInto(*threadComposer, "in thread");
  threadComposer.reset();
  pumpUntil([&] { return stored(f->lobby + "|$root").has_value(); });
  EXPECT_EQ(stored(f->lobby + "|$root"), "in thread");

  // Editing: the edited text never becomes the draft; the stored draft goes away.
  const std::string mine = f->h.hs.sendText(f->lobby, f->alice, "my words");
  f->client->startSync();
  f->waitFor(mine);
  f->quiet();
  c->edit(*f->message(mine));
  typeInto(*c, "!");
  f->clock->advance(600);
  pumpUntil([&] { return !stored(f->lobby).has_value(); });
  c.reset();
  settle();
  EXPECT_FALSE(stored(f->lobby));
}

TEST_F(ComposerFixture, CounterSendButtonAndWhatASendHandsOut) {
  struct Case {
    size_t n;
    bool shown;
    bool over;
    std::string text;
  };
  for (const Case& k : {Case{2699, false, false, ""}, Case{2700, true, false, "2700/3000"},
                        Case{3000, true, false, "3000/3000"},
                        Case{3001, true, true, "Over 3000 characters: it will be sent as a .txt file"}}) {
    c->input().setLiteral(repeatText("a", k.n));
    const ComposerCounter counter = c->counter();
    EXPECT_EQ(counter.shown, k.shown) << k.n;
    EXPECT_EQ(counter.over, k.over) << k.n;
    EXPECT_EQ(counter.text, k.text) << k.n;
  }
  // Code points, not UTF-16 units: 2700 emoji outside the basic plane count 2700.
  c->input().setLiteral(repeatText("\xF0\x9F\x98\x80", 2700));
  EXPECT_EQ(c->counter().text, "2700/3000");

  // Whitespace only is never sent, by the button or the keys.
  c->input().setLiteral("   \n  ");
  EXPECT_FALSE(c->sendEnabled());
  EXPECT_TRUE(c->handleKey(key(keysym::kReturn)));
  settle();
  EXPECT_EQ(f->sends().size(), 0u);
  EXPECT_EQ(sent, 0);

  // 3000 code points go as text.
  c->input().setLiteral(repeatText("b", 3000));
  EXPECT_TRUE(c->sendEnabled());
  c->send();
  pumpUntil([&] { return f->sends().size() == 1; });
  Json body = parseJson(f->sends()[0].body);
  EXPECT_EQ(codePoints(std::string(body.as_object().at("body").as_string())).size(), 3000u);
  EXPECT_EQ(c->input().text(), "");
  EXPECT_EQ(sent, 1);

  // 3001 go as a .txt file named after the minute; the text stays until the upload is through.
  const std::string longText = repeatText("c", 3001);
  c->input().setLiteral(longText);
  c->send();
  EXPECT_EQ(c->input().literalText(), longText);
  pumpUntil([&] { return f->sends().size() == 2; });
  body = parseJson(f->sends()[1].body);
  const std::string name(body.as_object().at("body").as_string());
  EXPECT_EQ(name, ComposerState::textFileName(nowMs()));
  EXPECT_TRUE(startsWith(name, "message-")) << name;
  EXPECT_EQ(name.size(), std::string("message-YYYY-MM-DD-HHmm.txt").size()) << name;
  EXPECT_EQ(std::string(body.as_object().at("msgtype").as_string()), "m.file");
  pumpUntil([&] { return c->input().text().empty(); });
  EXPECT_EQ(sent, 2);
  EXPECT_EQ(f->count("POST", "/upload"), 1u);
}

TEST_F(ComposerFixture, AFailedUploadOfALongTextKeepsTheText) {
  std::vector<std::string> toasts;
  ComposerHost host;
  host.toast = [&](const std::string& t) { toasts.push_back(t); };
  make(host);
  f->h.hs.script("POST", "/_matrix/media/v3/upload", fake::Reply::error(403, "M_FORBIDDEN", "no"));
  const std::string longText = repeatText("d", 3001);
  c->input().setLiteral(longText);
  c->send();
  pumpUntil([&] { return !toasts.empty(); });
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_TRUE(startsWith(toasts[0], "message-")) << toasts[0];
  EXPECT_EQ(c->input().literalText(), longText);
  EXPECT_EQ(f->sends().size(), 0u);
  EXPECT_EQ(sent, 0);
}

TEST_F(ComposerFixture, EditingOverTheLimitDisablesSaveWhileEnterStillEdits) {
  const std::string mine = f->h.hs.sendText(f->lobby, f->alice, "short");
  f->waitFor(mine);
  // ArrowUp in an empty field edits my newest message; with text it moves the caret.
  c->input().setLiteral("x");
  EXPECT_FALSE(c->handleKey(key(keysym::kUp)));
  c->input().clear();
  EXPECT_TRUE(c->handleKey(key(keysym::kUp)));
  EXPECT_EQ(c->editing(), mine);
  EXPECT_EQ(c->input().literalText(), "short");
  EXPECT_EQ(c->sendLabel(), "Save");

  c->input().setLiteral(repeatText("e", 3001));
  EXPECT_EQ(c->counter().text, "3001/3000");
  EXPECT_TRUE(c->counter().over);
  EXPECT_FALSE(c->sendEnabled());
  EXPECT_TRUE(c->handleKey(key(keysym::kReturn)));
  pumpUntil([&] { return f->sends().size() == 1; });
  const Json body = parseJson(f->sends()[0].body);
  EXPECT_EQ(std::string(body.as_object().at("m.relates_to").as_object().at("rel_type").as_string()), "m.replace");
  EXPECT_FALSE(c->editing());
}

TEST_F(ComposerFixture, TypingNoticesRenewEveryFiveSecondsAndStopAfterEight) {
  f->quiet();
  f->h.hs.clearRequests();
  // A key every second for 12 s.
  for (int s = 0; s <= 12; ++s) {
    typeInto(*c, "k");
    settle(3);
    f->clock->advance(1000);
  }
  pumpUntil([&] { return typingRequests("true") == 3; });
  EXPECT_EQ(typingRequests("false"), 0u);
  f->clock->advance(7000);  // 8 s after the last key
  pumpUntil([&] { return typingRequests("false") == 1; });
  EXPECT_EQ(typingRequests("true"), 3u);

  // Emptying the field by hand stops at once; teardown while typing sends one stop.
  typeInto(*c, "x");
  pumpUntil([&] { return typingRequests("true") == 4; });
  c->input().setLiteral("");
  c->onUserEdit();
  pumpUntil([&] { return typingRequests("false") == 2; });
  typeInto(*c, "y");
  pumpUntil([&] { return typingRequests("true") == 5; });
  c.reset();
  pumpUntil([&] { return typingRequests("false") == 3; });
  settle();
  EXPECT_EQ(typingRequests("false"), 3u);

  // A thread's composer sends none.
  ComposerHost thread;
  thread.threadRoot = "$root";
  make(thread);
  typeInto(*c, "quiet");
  c.reset();
  settle();
  EXPECT_EQ(typingRequests("true"), 5u);
}

TEST_F(ComposerFixture, EscapeClosesThePopupThenTheModeThenAsksTheHost) {
  const std::string bobs = f->h.hs.sendText(f->lobby, f->bob, "hi alice");
  f->waitFor(bobs);
  typeInto(*c, "hey @b");
  ASSERT_TRUE(c->mentionOpen());
  c->handleKey(key(keysym::kEscape));
  EXPECT_FALSE(c->mentionOpen());
  typeInto(*c, "o");  // the same word stays dismissed
  EXPECT_FALSE(c->mentionOpen());
  typeInto(*c, " @");  // a new word opens it again
  EXPECT_TRUE(c->mentionOpen());
  backspace(*c);
  backspace(*c);
  // Back in the first word, whose dismissal was forgotten when the caret left it: open again.
  ASSERT_TRUE(c->mentionOpen());
  c->handleKey(key(keysym::kEscape));

  // Replying: Escape drops the reply and keeps the text.
  c->reply(*f->message(bobs));
  ASSERT_TRUE(c->replyTarget());
  c->handleKey(key(keysym::kEscape));
  EXPECT_FALSE(c->replyTo());
  EXPECT_EQ(c->input().literalText(), "hey @bo");

  // Editing: Escape clears the field.
  const std::string mine = f->h.hs.sendText(f->lobby, f->alice, "mine");
  f->waitFor(mine);
  c->edit(*f->message(mine));
  c->handleKey(key(keysym::kEscape));
  EXPECT_FALSE(c->editing());
  EXPECT_EQ(c->input().text(), "");

  // Nothing left to cancel: the host's close runs.
  EXPECT_EQ(closed, 0);
  c->handleKey(key(keysym::kEscape));
  EXPECT_EQ(closed, 1);
}

// A reply whose message has left the loaded timeline (a gap, a reset) still goes as a reply: the
// reference taken when it began survives the composer's draft and gives the relation and the quote.
TEST_F(ComposerFixture, AReplyKeepsItsRelationWhenTheAnsweredMessageIsNoLongerLoaded) {
  const std::string bobs = f->h.hs.sendText(f->lobby, f->bob, "the plan for friday");
  f->waitFor(bobs);
  f->quiet();
  c->reply(*f->message(bobs));
  make();  // the room was left and opened again: the draft brings the reply back
  ASSERT_TRUE(c->replyTo());
  EXPECT_EQ(*c->replyTo(), bobs);

  auto room = f->client->room(f->lobby);
  std::erase_if(room->timeline, [&](const Message& m) { return m.eventId == bobs; });
  ASSERT_EQ(c->replyTarget(), nullptr);
  ASSERT_TRUE(c->replyRef());
  EXPECT_EQ(c->replyRef()->sender, f->bob);

  c->input().setLiteral("sounds good");
  c->send();
  pumpUntil([&] { return f->sends().size() == 1; });
  const Json body = parseJson(f->sends()[0].body);
  const Json* relation = body.as_object().if_contains("m.relates_to");
  ASSERT_TRUE(relation);
  EXPECT_EQ(std::string(relation->at("m.in_reply_to").at("event_id").as_string()), bobs);
  const Message& echo = room->timeline.back();
  ASSERT_TRUE(echo.replyTo);
  EXPECT_EQ(echo.replyTo->sender, f->bob);
  EXPECT_EQ(echo.replyTo->body, "the plan for friday");
  EXPECT_FALSE(c->replyTo());

  // Without a reference, an id alone that is not loaded gives no relation.
  f->client->sendText(f->lobby, "plain", bobs);
  pumpUntil([&] { return f->sends().size() == 2; });
  EXPECT_FALSE(parseJson(f->sends()[1].body).as_object().contains("m.relates_to"));
}

TEST_F(ComposerFixture, ShiftDeleteDeletesOnlyAnUntouchedEdit) {
  const std::string mine = f->h.hs.sendText(f->lobby, f->alice, "to delete");
  f->waitFor(mine);
  int deletes = 0;
  ComposerHost host;
  host.actionsFor = [&](const Message& m) {
    ComposerRowActions a;
    if (m.sender != f->alice) return a;
    const std::string id = m.eventId;
    a.onEdit = [this, id] { c->edit(*f->message(id)); };
    a.onDelete = [&]() -> Task<bool> {
      ++deletes;
      co_return true;
    };
    return a;
  };
  make(host);
  EXPECT_FALSE(c->handleKey(key(keysym::kDelete, false, true)));  // not editing: the field's key
  ASSERT_TRUE(c->handleKey(key(keysym::kUp)));
  typeInto(*c, "!");
  EXPECT_FALSE(c->handleKey(key(keysym::kDelete, false, true)));
  backspace(*c);
  EXPECT_TRUE(c->handleKey(key(keysym::kDelete, false, true)));
  pumpUntil([&] { return !c->editing().has_value(); });
  EXPECT_EQ(deletes, 1);
  EXPECT_EQ(c->input().text(), "");
}

TEST_F(ComposerFixture, EnterSendsOnlyWhenTheSwitchSaysSo) {
  ComposerPrefs::of(*f->client).setEnterSends(false);
  typeInto(*c, "line");
  EXPECT_FALSE(c->handleKey(key(keysym::kReturn)));  // the field makes a new line
  EXPECT_FALSE(c->handleKey(key(keysym::kReturn, false, true)));
  // A pop-up still picks with Enter.
  typeInto(*c, " @bo");
  ASSERT_TRUE(c->mentionOpen());
  EXPECT_TRUE(c->handleKey(key(keysym::kReturn)));
  EXPECT_EQ(c->input().refs().size(), 1u);
  EXPECT_EQ(c->input().literalText(), "line @bob ");
  EXPECT_TRUE(c->handleKey(key(keysym::kReturn, true)));  // Ctrl+Enter always sends
  pumpUntil([&] { return f->sends().size() == 1; });
  ComposerPrefs::of(*f->client).setEnterSends(true);
}

TEST_F(ComposerFixture, PillsFormWhenACharacterFollowsAndKeepTheirRefsThroughEdits) {
  typeInto(*c, "hi @bob");
  EXPECT_TRUE(c->input().refs().empty());  // still being typed
  c->dismissMention();
  typeInto(*c, " ");
  ASSERT_EQ(c->input().refs().size(), 1u);
  EXPECT_EQ(c->input().text(), std::string("hi ") + std::string(kMentionMarker) + " ");
  EXPECT_EQ(c->input().refs()[0].userId, f->bob);

  typeInto(*c, "and @carol, ok");
  ASSERT_EQ(c->input().refs().size(), 2u);
  EXPECT_EQ(c->input().literalText(), "hi @bob and @carol, ok");

  // Copy gives the handles.
  EXPECT_EQ(c->input().literalOf(TextSelection{0, c->input().length()}), "hi @bob and @carol, ok");
  EXPECT_EQ(c->input().literalOf(TextSelection{3, 4}), "@bob");

  // Undo and redo bring the pills back with their refs.
  const std::string before = c->input().text();
  c->input().setSelection(TextSelection{0, c->input().length()});
  c->input().insertText("gone");
  EXPECT_TRUE(c->input().refs().empty());
  EXPECT_TRUE(c->handleKey(key(keysym::kZ, true)));
  EXPECT_EQ(c->input().text(), before);
  EXPECT_EQ(c->input().literalText(), "hi @bob and @carol, ok");
  EXPECT_TRUE(c->handleKey(key(keysym::kZ, true, true)));
  EXPECT_EQ(c->input().text(), "gone");
  c->input().undo();

  // A selection over both pills drops both refs.
  std::u16string t = toUtf16(c->input().text());
  const size_t first = t.find(u'\uFFFC');
  const size_t second = t.find(u'\uFFFC', first + 1);
  c->input().setSelection(TextSelection{first, second + 1});
  c->input().insertText("x");
  EXPECT_TRUE(c->input().refs().empty());
  EXPECT_EQ(c->input().literalText(), "hi x, ok");
  c->input().undo();
  ASSERT_EQ(c->input().refs().size(), 2u);

  // Backspace right after the first pill drops its ref; the other keeps its own.
  c->input().setSelection(TextSelection::caret(first + 1));
  backspace(*c);
  ASSERT_EQ(c->input().refs().size(), 1u);
  EXPECT_EQ(c->input().refs()[0].userId, "@carol:tolvek.test");
  EXPECT_EQ(c->input().literalText(), "hi  and @carol, ok");

  // A pasted marker is stripped.
  c->input().setLiteral("a");
  c->input().insertText(std::string("b") + std::string(kMentionMarker) + "c");
  EXPECT_EQ(c->input().text(), "abc");
  EXPECT_EQ(c->input().selection(), TextSelection::caret(3));
  // Typed or pasted through the field's own editing too.
  c->input().setValue(std::string("abc") + std::string(kMentionMarker), TextSelection::caret(4));
  EXPECT_EQ(c->input().text(), "abc");
  EXPECT_EQ(c->input().selection(), TextSelection::caret(3));

  // A member who left still becomes a pill when mentioned from outside the field.
  f->h.hs.setMembership(f->lobby, "@carol:tolvek.test", "leave");
  f->caughtUp();
  c->input().clear();
  c->mentionUser("@carol:tolvek.test");
  ASSERT_EQ(c->input().refs().size(), 1u);
  EXPECT_EQ(c->input().literalText(), "@carol ");
}

TEST_F(ComposerFixture, WrapKeysToggleMarkdown) {
  c->input().setLiteral("word");
  c->input().setSelection(TextSelection{0, 4});
  EXPECT_TRUE(c->handleKey(key(keysym::kB, true)));
  EXPECT_EQ(c->input().text(), "**word**");
  EXPECT_EQ(c->input().selection(), (TextSelection{2, 6}));
  EXPECT_TRUE(c->handleKey(key(keysym::kB, true)));
  EXPECT_EQ(c->input().text(), "word");
  EXPECT_EQ(c->input().selection(), (TextSelection{0, 4}));
  // Ctrl+I inside an empty bold wraps again instead of unwrapping.
  c->input().setLiteral("****");
  c->input().setSelection(TextSelection::caret(2));
  EXPECT_TRUE(c->handleKey(key(keysym::kI, true)));
  EXPECT_EQ(c->input().text(), "******");
  EXPECT_EQ(c->input().selection(), TextSelection::caret(3));
  c->input().setLiteral("code");
  c->input().setSelection(TextSelection{0, 4});
  EXPECT_TRUE(c->handleKey(key(keysym::kE, true)));
  EXPECT_EQ(c->input().text(), "`code`");
}

TEST_F(ComposerFixture, ChannelAndMentionSuggestions) {
  const std::string group = f->lobby;
  for (const char* name : {"General chat", "Team chat", "general-two", "General three", "general four", "general five"})
    f->h.hs.createChannel(group, f->alice, name);
  f->caughtUp();
  make();

  typeInto(*c, "#general");
  ASSERT_TRUE(c->mentionOpen());
  EXPECT_EQ(c->mentionCandidates().size(), 4u);  // a fifth is not offered

  c->input().clear();
  typeInto(*c, "#team-c");  // the slug matches though the name does not start with the query
  ASSERT_TRUE(c->mentionOpen());
  ASSERT_EQ(c->mentionCandidates().size(), 1u);
  EXPECT_EQ(c->mentionCandidates()[0].channel->name, "Team chat");
  c->send();  // picks
  ASSERT_EQ(c->input().refs().size(), 1u);
  EXPECT_EQ(c->input().literalText(), "#Team-chat ");
  EXPECT_FALSE(c->mentionOpen());

  // Wrap-around in the "@" list, and a pick leaves the pill and a blank.
  c->input().clear();
  typeInto(*c, "@");
  const size_t n = c->mentionCandidates().size();
  ASSERT_GE(n, 2u);
  EXPECT_EQ(c->mentionIndex(), 0u);
  c->handleKey(key(keysym::kUp));
  EXPECT_EQ(c->mentionIndex(), n - 1);
  c->handleKey(key(keysym::kDown));
  EXPECT_EQ(c->mentionIndex(), 0u);
  const MentionCandidate picked = c->mentionCandidates()[0];
  c->handleKey(key(keysym::kTab));
  ASSERT_EQ(c->input().refs().size(), 1u);
  EXPECT_EQ(c->input().refs()[0], picked.ref());
  EXPECT_EQ(c->input().literalText(), picked.ref().text + " ");
  EXPECT_EQ(c->input().selection(), TextSelection::caret(2));

  // Emoji after ":" and two letters; a pick leaves the glyph and a blank.
  c->input().clear();
  typeInto(*c, ":s");
  EXPECT_FALSE(c->emojiOpen());
  typeInto(*c, "mil");
  ASSERT_TRUE(c->emojiOpen());
  const std::string insertion = c->emojiCandidates()[0].insertion();
  c->handleKey(key(keysym::kReturn));
  EXPECT_EQ(c->input().text(), insertion);
  EXPECT_TRUE(endsWith(insertion, " "));

  // With mention suggestions off, "@" opens nothing while ":" still does.
  ComposerPrefs::of(*f->client).setMentionSuggestions(false);
  c->input().clear();
  typeInto(*c, "@b");
  EXPECT_FALSE(c->mentionOpen());
  typeInto(*c, " :smil");
  EXPECT_TRUE(c->emojiOpen());
  ComposerPrefs::of(*f->client).setMentionSuggestions(true);
}

// A key in a 3000-character text with 20 pills: the state's whole reaction (pills kept, queries,
// draft timer, typing notice, counter and send button) stays within 2 ms of main-thread time.
TEST_F(ComposerFixture, KeyInALongTextWithTwentyPillsIsCheap) {
  f->quiet();
  std::string text;
  for (int i = 0; i < 20; ++i) text += (i % 2 ? "@bob " : "@carol ") + std::string(140, 'w') + " ";
  while (codePoints(text).size() < 3000) text += "z";
  c->input().setLiteral(text);
  ASSERT_EQ(c->input().refs().size(), 20u);
  std::vector<int64_t> times;
  for (int i = 0; i < 50; ++i) {
    const std::u16string t = toUtf16(c->input().text());
    const size_t at = t.size() / 2;
    const std::string next = fromUtf16(t.substr(0, at)) + "b" + fromUtf16(t.substr(at));
    const int64_t start = g_get_monotonic_time();
    c->input().setValue(next, TextSelection::caret(at + 1));
    c->onUserEdit();
    (void)c->counter();
    (void)c->sendEnabled();
    (void)c->mentionOpen();
    (void)c->emojiOpen();
    times.push_back(g_get_monotonic_time() - start);
  }
  EXPECT_EQ(c->input().refs().size(), 20u);
  std::sort(times.begin(), times.end());
  std::printf("composer state, key in 3000 characters with 20 pills: median %lld us, best %lld us\n",
              static_cast<long long>(times[times.size() / 2]), static_cast<long long>(times.front()));
  // 2 ms is the target; the shared machine gets a wider last guard.
  EXPECT_LT(times[times.size() / 2], 10000);
}

TEST_F(ComposerFixture, TypedMentionAndMarkdownReachTheServerWithMentionsAndFormattedBody) {
  typeInto(*c, "hello @bob");
  c->dismissMention();
  typeInto(*c, " this is **bold**");
  ASSERT_EQ(c->input().refs().size(), 1u);
  c->handleKey(key(keysym::kReturn));
  pumpUntil([&] { return f->sends().size() == 1; });
  const Json body = parseJson(f->sends()[0].body);
  const JsonObject& o = body.as_object();
  EXPECT_EQ(std::string(o.at("body").as_string()), "hello @bob this is **bold**");
  ASSERT_TRUE(o.contains("formatted_body"));
  EXPECT_NE(std::string(o.at("formatted_body").as_string()).find("<strong>bold</strong>"), std::string::npos);
  const Json& ids = o.at("m.mentions").as_object().at("user_ids");
  ASSERT_EQ(ids.as_array().size(), 1u);
  EXPECT_EQ(std::string(ids.as_array()[0].as_string()), f->bob);
}

}  // namespace
}  // namespace tolvek
