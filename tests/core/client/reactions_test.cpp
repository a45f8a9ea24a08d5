/*
 * These tests check reactions, recent emoji and pins on a signed-in client against a fake
 * homeserver. A change shows locally at once, then the request goes out, and the answer either
 * confirms it or restores the earlier state with a notice. A reaction of mine lives under a local
 * id starting with "~" until the server's event id replaces it, and that id decides whether it can
 * be redacted. The tests script replies that fail or hang to stop at the moment between the local
 * change and the answer.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "l10n/l10n_choice.h"
#include "support/signed_in_fixture.h"

namespace tolvek {
namespace {

using testing::pumpUntil;
using testing::SignedInFixture;
using testing::settle;

// Each "{}" stands for one path segment, and the recorded request lists them in order as params.
// Here params[2] is the transaction id; in the redact route params[1] is the event being redacted.
const char* kReactSendRoute = "/_matrix/client/v3/rooms/{}/send/{}/{}";
const char* kReactRedactRoute = "/_matrix/client/v3/rooms/{}/redact/{}/{}";
const char* kReactStateRoute = "/_matrix/client/v3/rooms/{}/state/{}/{}";
// The second code point is the variation selector that asks for the emoji form of the heart.
const std::string kHeart = "\u2764\uFE0F";
const std::string kThumbs = "\U0001F44D";
const std::string kJoy = "\U0001F602";
const std::string kParty = "\U0001F389";

// Starts each test with a message from Bob in the lobby that the client has already loaded, so
// there is something to react to.
struct ReactFixture : SignedInFixture {
  std::string hello;
  ReactFixture() {
    hello = h.hs.sendText(lobby, bob, "hello");
    waitFor(lobby, hello);
    // The sync must be caught up before the list is cleared. Otherwise an update caused by the
    // setup could land later and spoil the exact comparisons of changed.
    caughtUp();
    changed.clear();
  }
  // Dereferences without a check, so the message has to be loaded; the constructor waits for that.
  Message& target() { return *message(lobby, hello); }
  // Gives the id of Alice's reaction, or null if nobody used this emoji or she didn't. The pointer
  // leads into the message's own data, so copy the string before running anything that may change
  // the reaction.
  const std::string* mine(const std::string& key) {
    Reaction* r = target().reaction(key);
    return r ? r->events.find(alice) : nullptr;
  }
  std::vector<fake::RecordedRequest> reactionSends() const { return requests("PUT", "/send/m.reaction/"); }
  std::vector<fake::RecordedRequest> redacts() const { return requests("PUT", "/redact/"); }
};

// Resets to the system choice, not to the value before, so scopes can't be nested. The destructor
// also runs when a failed ASSERT leaves the test early, which keeps the language from reaching the
// next test.
struct LocaleScope {
  explicit LocaleScope(AppLocale l) { L10n::choice = l; }
  ~LocaleScope() { L10n::choice = AppLocale::system; }
};

TEST(ReactionsTest, ReactionTogglesThroughSendingAndConfirmed) {
  ReactFixture f;
  // My reaction shows at once under a "~" id, and the request carries only the annotation.
  Task<void> adding = f.client->react(f.lobby, f.hello, kParty);
  // The local part of react() has run by the time it returns its task, so the reaction can be seen
  // before the task is driven to its end.
  const std::string* sending = f.mine(kParty);
  ASSERT_TRUE(sending);
  const std::string local = *sending;
  EXPECT_TRUE(startsWith(local, "~tvk"));
  EXPECT_EQ(f.changed, (std::vector<std::string>{f.lobby}));
  runUntilComplete(adding);
  ASSERT_EQ(f.reactionSends().size(), 1u);
  const auto sent = f.reactionSends()[0];
  // The local id is "~" followed by the transaction id, so tvk5 would show as "~tvk5". This ties
  // the echo to its request.
  EXPECT_EQ("~" + sent.params[2], local);
  EXPECT_EQ(toJson(sent.json()),
            R"({"m.relates_to":{"rel_type":"m.annotation","event_id":")" + f.hello + R"(","key":")" + kParty + R"("}})");
  // The server's event id replaced the local one.
  const fake::Room* server = f.h.hs.room(f.lobby);
  std::string serverId;
  // The fake homeserver keeps the transaction id with the event, which leads from the request to
  // the id that the server gave.
  for (const auto& e : server->timeline)
    if (e.type == "m.reaction" && e.txnId == sent.params[2]) serverId = e.eventId;
  ASSERT_FALSE(serverId.empty());
  ASSERT_TRUE(f.mine(kParty));
  EXPECT_EQ(*f.mine(kParty), serverId);

  // A second toggle removes it at once and redacts that event.
  Task<void> removing = f.client->react(f.lobby, f.hello, kParty);
  EXPECT_FALSE(f.target().reaction(kParty));
  runUntilComplete(removing);
  ASSERT_EQ(f.redacts().size(), 1u);
  // The redaction must name the server's id, as the server doesn't know the local one.
  EXPECT_EQ(f.redacts()[0].params[1], serverId);
  EXPECT_EQ(f.reactionSends().size(), 1u);
  EXPECT_TRUE(f.notices.empty());
}

TEST(ReactionsTest, ToggleWhileSendingSendsNothing) {
  ReactFixture f;
  // The reply never comes, which keeps the reaction under its local id for the rest of the test.
  f.h.hs.script("PUT", kReactSendRoute, fake::Reply::hanging());
  spawn("test", f.client->react(f.lobby, f.hello, kThumbs));
  pumpUntil([&] { return f.reactionSends().size() == 1; });
  const std::string sending = *f.mine(kThumbs);
  // My reaction already exists, so this toggle means removal, but there is no server id to redact
  // yet. Both this call and the unreact() below end without waiting for the hanging send.
  runUntilComplete(f.client->react(f.lobby, f.hello, kThumbs));
  runUntilComplete(f.client->unreact(f.lobby, f.hello, kThumbs));
  settle();
  EXPECT_EQ(f.reactionSends().size(), 1u);
  EXPECT_TRUE(f.redacts().empty());
  ASSERT_TRUE(f.mine(kThumbs));
  // The same local id as before shows that neither call removed the reaction or sent it anew.
  EXPECT_EQ(*f.mine(kThumbs), sending);
}

TEST(ReactionsTest, NothingHappensForTargetsThatCannotTakeAReaction) {
  ReactFixture f;
  // My own message still being sent, and a message that was deleted.
  f.h.hs.script("PUT", kReactSendRoute, fake::Reply::hanging());
  // The scripted route leaves the event type open, so the hanging reply catches this text message
  // too and it stays an echo.
  f.client->sendText(f.lobby, "on its way");
  const std::string echo = f.room().timeline.back().eventId;
  ASSERT_TRUE(startsWith(echo, "~"));
  // Marked directly in the client's model, with no redaction on the server; the client's own check
  // of the flag is what counts here.
  f.room().timeline.front().redacted = true;
  const std::string deleted = f.room().timeline.front().eventId;
  // The message's request must have arrived first, so that the counts after the loop concern the
  // reactions alone.
  pumpUntil([&] { return f.sends().size() == 1; });
  f.caughtUp();
  f.changed.clear();

  // The last id is wrapped in std::string because the elements of the braced list must share one
  // type.
  for (const std::string& id : {echo, deleted, std::string("$not-loaded")}) {
    runUntilComplete(f.client->react(f.lobby, id, kHeart));
    runUntilComplete(f.client->unreact(f.lobby, id, kHeart));
  }
  runUntilComplete(f.client->react("!unknown:tolvek.test", f.hello, kHeart));
  settle();
  EXPECT_TRUE(f.reactionSends().empty());
  EXPECT_TRUE(f.redacts().empty());
  EXPECT_TRUE(f.changed.empty());
  EXPECT_TRUE(f.room().timeline.back().reactions.empty());
}

TEST(ReactionsTest, FailuresRestoreThePreviousStateWithANotice) {
  struct Case {
    AppLocale locale;
    const char* added;
    const char* removed;
    const char* error;
  };
  // The server's text is Portuguese in both rows. The English row expects it translated, so the
  // notice doesn't just pass the server's words on.
  const Case cases[] = {
      {AppLocale::en, "Couldn't add the reaction: ", "Couldn't remove the reaction: ", "You're not in this conversation"},
      {AppLocale::pt, "Não deu para reagir: ", "Não deu para tirar a reação: ", "Você não está nesta sala"},
  };
  for (const auto& c : cases) {
    ReactFixture f;
    LocaleScope locale(c.locale);
    // A send that fails: the reaction goes away again.
    f.h.hs.script("PUT", kReactSendRoute, fake::Reply::error(403, "M_FORBIDDEN", "Você não está nesta sala"));
    runUntilComplete(f.client->react(f.lobby, f.hello, kParty));
    EXPECT_FALSE(f.target().reaction(kParty));
    // Two updates of the room: one when the reaction appears, one when it is taken away again.
    EXPECT_EQ(f.changed, (std::vector<std::string>{f.lobby, f.lobby}));
    ASSERT_EQ(f.notices.size(), 1u);
    EXPECT_EQ(f.notices[0], std::string(c.added) + c.error);
    // The failed use still counts as recent.
    EXPECT_EQ(f.client->recentEmojis().front(), kParty);

    // A redaction that fails: my confirmed reaction comes back under its old id.
    runUntilComplete(f.client->react(f.lobby, f.hello, kThumbs));
    ASSERT_TRUE(f.mine(kThumbs));
    const std::string confirmed = *f.mine(kThumbs);
    EXPECT_FALSE(startsWith(confirmed, "~"));
    // Lets the sync bring the confirmed reaction in before the list is cleared, so that the two
    // updates counted below come from the failed removal.
    f.caughtUp();
    f.h.hs.script("PUT", kReactRedactRoute, fake::Reply::error(403, "M_FORBIDDEN", "Você não está nesta sala"));
    f.changed.clear();
    runUntilComplete(f.client->react(f.lobby, f.hello, kThumbs));
    ASSERT_TRUE(f.mine(kThumbs));
    EXPECT_EQ(*f.mine(kThumbs), confirmed);
    EXPECT_EQ(f.changed, (std::vector<std::string>{f.lobby, f.lobby}));
    ASSERT_EQ(f.notices.size(), 2u);
    EXPECT_EQ(f.notices[1], std::string(c.removed) + c.error);
  }
}

TEST(ReactionsTest, RecentEmojiKeepFourChoicesAndFillWithDefaults) {
  ReactFixture f;
  using List = std::vector<std::string>;
  // With nothing chosen yet, the list consists of the three defaults.
  EXPECT_EQ(f.client->recentEmojis(), (List{kHeart, kThumbs, kJoy}));

  runUntilComplete(f.client->touchRecent(kParty));
  EXPECT_EQ(f.client->recentEmojis(), (List{kParty, kHeart, kThumbs, kJoy}));
  // The stored text holds one emoji per line, newest first. One choice and the three defaults make
  // exactly four.
  EXPECT_EQ(f.client->store.getString("recent_emojis"), kParty + "\n" + kHeart + "\n" + kThumbs + "\n" + kJoy);

  // A default used again moves to the front; the list stays at four stored entries.
  runUntilComplete(f.client->touchRecent(kJoy));
  // Joy moves from last to first and isn't listed twice, so the length stays at four.
  EXPECT_EQ(f.client->store.getString("recent_emojis"), kJoy + "\n" + kParty + "\n" + kHeart + "\n" + kThumbs);

  // Four choices of the user's own push the defaults out of the stored text but not the list.
  for (const char* e : {"a", "b", "c", "d"}) runUntilComplete(f.client->touchRecent(e));
  // Each use goes to the front and the oldest entry drops off: after "a" the text holds a, joy,
  // party, heart, and after "d" none of the earlier ones is left.
  EXPECT_EQ(f.client->store.getString("recent_emojis"), "d\nc\nb\na");
  // Defaults missing from the stored four are added behind them, so the list can reach 4 + 3 = 7
  // entries.
  EXPECT_EQ(f.client->recentEmojis(), (List{"d", "c", "b", "a", kHeart, kThumbs, kJoy}));
}

TEST(ReactionsTest, PinsAppendRemoveAndSkipNoChanges) {
  SignedInFixture f;
  // Reads the request log anew on each call, so the counts below include what was sent earlier in
  // the test.
  auto pinSends = [&] { return f.requests("PUT", "/state/m.room.pinned_events/"); };
  runUntilComplete(f.client->setPinned(f.lobby, "$a", true));
  f.caughtUp();  // the sync brings each change back
  runUntilComplete(f.client->setPinned(f.lobby, "$b", true));
  f.caughtUp();
  EXPECT_EQ(f.room().pinned, (std::vector<std::string>{"$a", "$b"}));
  ASSERT_EQ(pinSends().size(), 2u);
  // The request carries the whole new list, not just the addition, and names the single change
  // beside it. That is why the first pin had to be known before the second was sent.
  EXPECT_EQ(toJson(pinSends()[1].json()), R"({"pinned":["$a","$b"],"zentor.change":{"pinned":"$b"}})");

  // Pinning a pinned event, unpinning one that is not pinned and a local echo send nothing.
  runUntilComplete(f.client->setPinned(f.lobby, "$a", true));
  runUntilComplete(f.client->setPinned(f.lobby, "$zz", false));
  runUntilComplete(f.client->setPinned(f.lobby, "~tvk1", true));
  runUntilComplete(f.client->setPinned("!unknown:tolvek.test", "$a", true));
  EXPECT_EQ(pinSends().size(), 2u);
  EXPECT_EQ(f.room().pinned, (std::vector<std::string>{"$a", "$b"}));

  runUntilComplete(f.client->setPinned(f.lobby, "$a", false));
  f.caughtUp();
  EXPECT_EQ(f.room().pinned, (std::vector<std::string>{"$b"}));
  ASSERT_EQ(pinSends().size(), 3u);
  EXPECT_EQ(toJson(pinSends()[2].json()), R"({"pinned":["$b"],"zentor.change":{"unpinned":"$a"}})");
  EXPECT_EQ(pinSends()[2].params[2], "");
  EXPECT_TRUE(f.notices.empty());
}

TEST(ReactionsTest, FailedPinRestoresTheListWithANotice) {
  for (AppLocale locale : {AppLocale::en, AppLocale::pt}) {
    SignedInFixture f;
    LocaleScope scope(locale);
    runUntilComplete(f.client->setPinned(f.lobby, "$a", true));
    f.caughtUp();
    f.changed.clear();
    // Scripted after the first pin, which therefore succeeds and leaves a list to fall back to.
    f.h.hs.script("PUT", kReactStateRoute, fake::Reply::error(403, "M_FORBIDDEN", "Você não está nesta sala"));
    Task<void> pin = f.client->setPinned(f.lobby, "$b", true);
    EXPECT_EQ(f.room().pinned, (std::vector<std::string>{"$a", "$b"}));  // at once
    runUntilComplete(pin);
    // The failed pin is taken out while the earlier one stays, so the list is restored and not
    // emptied.
    EXPECT_EQ(f.room().pinned, (std::vector<std::string>{"$a"}));
    EXPECT_EQ(f.changed, (std::vector<std::string>{f.lobby, f.lobby}));
    ASSERT_EQ(f.notices.size(), 1u);
    EXPECT_EQ(f.notices[0], locale == AppLocale::en ? "Couldn't pin: You're not in this conversation"
                                                    : "Não deu para fixar: Você não está nesta sala");
  }
}

}  // namespace
}  // namespace tolvek

namespace tolvek {
namespace {

// Reactions and pins still waiting for the server when the account changes act no more: no
// notice about them reaches the next account.
TEST(ReactionsTest, ChangesOfAnAccountThatSignedOutStaySilent) {
  // start brings the client to the point where a change waits for its answer, and returns the task
  // that waits.
  struct Case {
    const char* name;
    const char* method;
    const char* route;
    std::function<Task<void>(ReactFixture&)> start;
  };
  const Case cases[] = {
      {"react", "PUT", kReactSendRoute,
       [](ReactFixture& f) { return f.client->react(f.lobby, f.hello, kParty); }},
      {"unreact", "PUT", kReactRedactRoute,
       [](ReactFixture& f) {
         // A removal needs a confirmed reaction, so the adding runs to its end first. That works
         // because this row lets just the redact route hang; the second toggle is the one left
         // waiting.
         runUntilComplete(f.client->react(f.lobby, f.hello, kThumbs));
         return f.client->react(f.lobby, f.hello, kThumbs);
       }},
      {"pin", "PUT", kReactStateRoute,
       [](ReactFixture& f) { return f.client->setPinned(f.lobby, f.hello, true); }},
  };
  for (const auto& c : cases) {
    ReactFixture f;
    f.h.hs.script(c.method, c.route, fake::Reply::hanging());
    const size_t before = f.requests(c.method, "/rooms/" + f.lobby + "/").size();
    spawn("test", c.start(f));
    pumpUntil([&] { return f.requests(c.method, "/rooms/" + f.lobby + "/").size() > before; });

    // Signing out happens while the request still hangs. Bob then signs in on the same client, and
    // its notices go to the same list, where one from the first account would show.
    runUntilComplete(f.client->logout());
    runUntilComplete(f.client->login(f.h.hs.baseUrl(), "bob", "hunter2"));
    // Waits until Bob's client has loaded the room, so a late notice has had time to appear before
    // the check.
    f.waitFor(f.lobby, f.hello);
    f.caughtUp();
    EXPECT_TRUE(f.notices.empty()) << c.name << ": " << (f.notices.empty() ? "" : f.notices[0]);
  }
}

}  // namespace
}  // namespace tolvek

namespace tolvek {
namespace {

// A reaction taken back while the sync still carried it stays away: the sync does not put it back
// while its removal is on the way.
TEST(ReactionsTest, SyncDoesNotBringBackAReactionBeingRemoved) {
  ReactFixture f;
  // The sync pauses (one refused poll, then its back-off), so that the reaction reaches it only
  // after it was taken back.
  f.h.hs.script("GET", "/_matrix/client/v3/sync", fake::Reply::error(500, "M_UNKNOWN", "busy"));
  // Bob's message lets the waiting poll return, and the poll after it meets the scripted refusal.
  f.waitFor(f.lobby, f.h.hs.sendText(f.lobby, f.bob, "wake"));
  // Offline shows that the poll was refused. The back-off runs on virtual time, so the sync stays
  // paused until the test advances the clock.
  pumpUntil([&] { return f.client->connection() == Connection::offline; });
  runUntilComplete(f.client->react(f.lobby, f.hello, kParty));
  ASSERT_TRUE(f.mine(kParty));
  // The removal must still be unanswered when the sync resumes, as that is the moment when the old
  // reaction could return.
  f.h.hs.script("PUT", kReactRedactRoute, fake::Reply::hanging());
  spawn("test", f.client->react(f.lobby, f.hello, kParty));
  pumpUntil([&] { return f.redacts().size() == 1; });
  ASSERT_FALSE(f.mine(kParty));

  // Ends the first back-off. The next poll carries the reaction as the server still has it, since
  // its redaction hasn't been answered.
  f.clock->advance(TolvekClient::kSyncBackoffStartMs);
  f.caughtUp();
  EXPECT_FALSE(f.mine(kParty));
  // Checks the whole entry for this emoji, so an empty reaction left on the message would fail as
  // well.
  EXPECT_FALSE(f.target().reaction(kParty));
}

}  // namespace
}  // namespace tolvek
