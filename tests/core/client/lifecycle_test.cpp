/*
 * Runs a whole client against a fake homeserver through sign-in, sync, restart and sign-out, and
 * checks what it holds in memory, what it leaves on disk and which requests it sent. Each test has
 * its own ClientHarness, whose data directory and secret store outlive the client, so closing and
 * reopening the client plays a restart. Tasks are run to their end with runUntilComplete(), while
 * the sync loop goes on in the background and is awaited with pumpUntil(). To show that something
 * does not happen, a test lets the loop settle and then looks at the recorded requests.
 * L10n::choice is shared by the whole process, so tests that change it set it back to the system's
 * language.
 */
#include <gtest/gtest.h>

#include "support/client_harness.h"
#include "core/api/api.h"
#include "core/api/api_exception.h"
#include "base/files.h"
#include "support/client_test_access.h"

namespace tolvek {
namespace {

using testing::ClientHarness;
using testing::pumpUntil;
using testing::settle;

const char* kSyncPath = "/_matrix/client/v3/sync";

// Reads the file itself, not the client's store. A write may still be on its way, so a test that
// needs the latest values runs flushFileWrites() or closes the client first.
JsonObject metaOf(const std::filesystem::path& dir) {
  return parseJson(readFileNow(dir / "meta.json")).as_object();
}

// Keeps the order in which the object holds its keys, so comparing the result with a list checks
// their order as well as their presence.
std::vector<std::string> keysOf(const JsonObject& o) {
  std::vector<std::string> out;
  for (const auto& kv : o) out.emplace_back(kv.key());
  return out;
}

TEST(ClientLifecycleTest, OpenWithoutStoreIsSignedOutAndQuiet) {
  ClientHarness h;
  TolvekClient& client = h.openClient();
  EXPECT_FALSE(client.session());
  EXPECT_EQ(client.locale().value(), AppLocale::system);
  EXPECT_EQ(client.uiScale().value(), 1.0);
  EXPECT_EQ(client.connection(), Connection::starting);
  // Gives a stray request time to reach the server; without it the empty list below would prove
  // little.
  settle();
  EXPECT_TRUE(h.hs.requests().empty());
  // Signed out there is no server to answer, so the error carries status 0 instead of an HTTP
  // status, and callers can tell the case by its errcode.
  try {
    client.api();
    FAIL() << "api() must throw when signed out";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.errcode, "M_LOGGED_OUT");
  }
}

// The scale is stored as text and kept within 0.8 to 1.5 both when it is read and when it is set.
// The language goes to the client's own value and to L10n::choice, and the two must agree after
// open().
TEST(ClientLifecycleTest, StoredScaleAndLanguage) {
  struct Case {
    const char* stored;
    double expected;
  };
  // 2 lies above the range and becomes 1.5, and 0.1 lies below it and becomes 0.8. Text that is no
  // number gives the default 1.0, and so does Infinity, which is not cut down to 1.5.
  const Case cases[] = {{"2", 1.5}, {"1.25", 1.25}, {"0.1", 0.8}, {"abc", 1.0}, {"Infinity", 1.0}, {"", 1.0}};
  for (const auto& c : cases) {
    ClientHarness h;
    writeFileAtomicNow(h.data.path() / "meta.json",
                       toJson(Json(JsonObject{{"schema", "tolvek-cache-v1"}, {"ui_scale", c.stored}, {"locale", "en"}})));
    TolvekClient& client = h.openClient();
    EXPECT_EQ(client.uiScale().value(), c.expected) << c.stored;
    EXPECT_EQ(client.locale().value(), AppLocale::en);
    EXPECT_EQ(L10n::choice, AppLocale::en);
  }
  // A stored language that is not exactly a member's name reads as the system's.
  const std::pair<const char*, AppLocale> languages[] = {
      {"pt", AppLocale::pt}, {"system", AppLocale::system}, {"EN", AppLocale::system}, {"english", AppLocale::system}};
  for (const auto& [stored, expected] : languages) {
    ClientHarness h;
    // Starts from a language that none of the cases expects, so a match below means that open()
    // really set the choice, also where the result is the system's.
    L10n::choice = AppLocale::en;
    writeFileAtomicNow(h.data.path() / "meta.json",
                       toJson(Json(JsonObject{{"schema", "tolvek-cache-v1"}, {"locale", stored}})));
    TolvekClient& client = h.openClient();
    EXPECT_EQ(client.locale().value(), expected) << stored;
    EXPECT_EQ(L10n::choice, expected) << stored;
  }
  ClientHarness h;
  TolvekClient& client = h.openClient();
  // The value is limited before it is written: 0.5 is stored as 0.8, so the file does not hold a
  // scale outside the range.
  runUntilComplete(client.setUiScale(0.5));
  EXPECT_EQ(client.store.getString("ui_scale"), "0.8");
  runUntilComplete(client.setUiScale(1.1));
  EXPECT_EQ(client.store.getString("ui_scale"), "1.1");
  runUntilComplete(client.setLocale(AppLocale::system));
  EXPECT_FALSE(client.store.getString("locale"));  // unchanged choice: nothing written
  runUntilComplete(client.setLocale(AppLocale::pt));
  EXPECT_EQ(client.store.getString("locale"), "pt");
  // The choice outlives the client, and the next test in this process would otherwise start in
  // Portuguese.
  L10n::choice = AppLocale::system;
}

// The main road: sign in, first sync, rooms on disk, a restart that restores the session, and a
// message from another account arriving and being announced.
TEST(ClientLifecycleTest, SignInSyncRestoreAndReceive) {
  ClientHarness h;
  std::string alice = h.hs.addAccount("alice", "secret", "Alice");
  std::string bob = h.hs.addAccount("bob", "hunter2", "Bob");
  std::string lobby = h.hs.createRoom(alice, "Lobby");
  h.hs.setMembership(lobby, bob, "join");
  h.hs.sendText(lobby, alice, "welcome");

  TolvekClient& first = h.openClient();
  EXPECT_FALSE(first.session());
  // The spaces around the name must be gone by the time the request is sent: the identifier
  // checked below holds plain alice.
  runUntilComplete(first.login(h.hs.baseUrl(), "  alice ", "secret"));
  ASSERT_TRUE(first.session());
  EXPECT_EQ(first.session()->userId, alice);
  // login() ends before the first sync has been taken in, so being signed in does not yet mean
  // being online.
  EXPECT_EQ(first.connection(), Connection::starting);
  auto login = h.hs.requestsTo("/_matrix/client/v3/login", "POST");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(toJson(login[0].json().at("identifier")), R"({"type":"m.id.user","user":"alice"})");
  EXPECT_EQ(login[0].json().at("initial_device_display_name"), "Tolvek (Linux)");

  // Both are needed: the state shows that the sync was answered, and the stored token is what the
  // restart below resumes from.
  pumpUntil([&] { return first.connection() == Connection::online && first.store.nextBatch(); });
  auto syncs = h.hs.requestsTo(kSyncPath);
  ASSERT_GE(syncs.size(), 1u);
  // The first request has no token to start from and asks with a timeout of 0, so the server
  // answers at once instead of holding it.
  EXPECT_EQ(syncs[0].queryValue("timeout"), "0");
  EXPECT_EQ(syncs[0].queryValue("filter"), R"({"room":{"timeline":{"limit":30}}})");
  EXPECT_FALSE(syncs[0].queryValue("since"));
  EXPECT_FALSE(syncs[0].queryValue("full_presence"));
  ASSERT_TRUE(first.room(lobby));
  EXPECT_EQ(first.room(lobby)->timeline.back().body, "welcome");
  EXPECT_EQ(first.displayname(), "Alice");
  pumpUntil([&] { return std::filesystem::exists(first.store.roomFile(lobby)); });
  auto onDisk = Room::fromJson(parseJson(readFileNow(first.store.roomFile(lobby))));
  EXPECT_EQ(onDisk.timeline.back().body, "welcome");
  // Copied now because closeClient() ends the first client and its store, while the value is
  // compared with the request of the second.
  std::string storedToken = *first.store.nextBatch();
  // The token is in the secret store, never in meta.json.
  EXPECT_EQ(toJson(metaOf(h.data.path()).at("session")).find(first.session()->accessToken), std::string::npos);

  // A restart on the same data directory: signed in and online before any answer.
  h.closeClient();
  // Forgets the requests of the first client, so that index 0 below is the first sync of the
  // restarted one.
  h.hs.clearRequests();
  h.makeClient();
  TolvekClient& second = *h.client;
  runUntilComplete(second.open());
  ASSERT_TRUE(second.session());
  EXPECT_EQ(second.session()->userId, alice);
  EXPECT_EQ(second.connection(), Connection::online);
  ASSERT_TRUE(second.room(lobby));
  EXPECT_EQ(second.room(lobby)->timeline.back().body, "welcome");
  pumpUntil([&] { return !h.hs.requestsTo(kSyncPath).empty(); });
  auto resumed = h.hs.requestsTo(kSyncPath)[0];
  EXPECT_EQ(resumed.queryValue("since"), storedToken);
  // With a token to resume from, the request is a long poll: the server may hold it for up to
  // 30000 ms until there is news.
  EXPECT_EQ(resumed.queryValue("timeout"), "30000");
  EXPECT_EQ(resumed.queryValue("full_presence"), "true");

  std::vector<std::string> announced;
  // The subscription must stay in scope for as long as changes are to be heard. It is declared
  // after the list it fills, so it ends before the list does.
  Subscription sub = second.roomChanged().listen([&](const std::string& id) { announced.push_back(id); });

  // Bob, on his own client and data directory, writes to Alice.
  TempDir bobData, bobCache;
  // A secret store of his own, like the two directories, keeps Bob's session from overwriting
  // Alice's.
  MemorySecretStore bobSecrets;
  TolvekClient bobClient(bobData.path(), bobCache.path(), bobSecrets);
  runUntilComplete(bobClient.open());
  runUntilComplete(bobClient.login(h.hs.baseUrl(), "bob", "hunter2"));
  pumpUntil([&] { return bobClient.room(lobby) != nullptr; });
  bobClient.sendText(lobby, "hi alice");

  // Looks for the lobby among the announcements instead of expecting exactly one, since other
  // changes may be announced in the meantime.
  pumpUntil([&] { return std::find(announced.begin(), announced.end(), lobby) != announced.end(); });
  const Message& got = second.room(lobby)->timeline.back();
  EXPECT_EQ(got.sender, bob);
  EXPECT_EQ(got.body, "hi alice");
  EXPECT_FALSE(got.pending);
  // Only the first request of the resumed loop asks for full presence.
  auto later = h.hs.requestsTo(kSyncPath);
  ASSERT_GE(later.size(), 2u);
  for (size_t i = 1; i < later.size(); ++i) EXPECT_FALSE(later[i].queryValue("full_presence")) << i;
}

// A stored session whose e-mail address is not verified: everything of the account comes back
// from the store and the account is refreshed, but nothing syncs.
TEST(ClientLifecycleTest, StoredUnverifiedSessionIsRestoredWithoutSyncing) {
  ClientHarness h;
  std::string alice = h.hs.addAccount("alice", "secret", "Alice");
  std::string lobby = h.hs.createRoom(alice, "Lobby");
  TolvekClient& first = h.openClient();
  h.signIn("alice", "secret");
  ASSERT_TRUE(first.room(lobby));
  // The lists are stored as text with one id per line. Empty lines are dropped on reading: the
  // trailing break here gives one hidden room, and the doubled break in the group order below
  // gives two ids, not three.
  runUntilComplete(first.store.setString("hidden_rooms", lobby + "\n"));
  runUntilComplete(first.store.setString("group_order", "!g1:x\n\n!g2:x"));
  runUntilComplete(first.store.setString("dm_order", "!d1:x"));
  runUntilComplete(first.setPresence(Presence::away));
  // The steps are added as b, then a, yet the request below carries them as a, b: the order in
  // which they were done does not show in what is sent.
  const OnboardingState guide = OnboardingState{}.withDone("b").withDone("a").copyWith(true);
  runUntilComplete(first.setOnboarding(guide));
  EXPECT_EQ(first.onboarding().value(), guide);
  const std::string onboardingPath = "/_matrix/client/v3/user/" + alice + "/account_data/zentor.onboarding";
  // The guide also goes to the account's data on the server. The request is awaited here because
  // the client is closed soon after.
  pumpUntil([&] { return !h.hs.requestsTo(onboardingPath, "PUT").empty(); });
  EXPECT_EQ(toJson(h.hs.requestsTo(onboardingPath, "PUT")[0].json()),
            R"({"version":1,"seen":true,"declined":false,"done":["a","b"]})");
  // Waits for the lobby to be saved, so that its file is there for the next client to read,
  // however far the sync's own writes have come.
  runUntilComplete(first.store.save({first.room(lobby).get()}, {}, std::nullopt));
  h.closeClient();

  JsonObject meta = metaOf(h.data.path());
  // Turns the saved session into an unverified one. The access token is not in this file, so the
  // edit leaves the sign-in itself intact.
  meta["session"].as_object()["ev"] = false;
  writeFileAtomicNow(h.data.path() / "meta.json", toJson(Json(meta)));
  h.hs.clearRequests();
  // The server has to agree with the edited file: the client takes the verified flag from this
  // answer too, and a true here could let the sync start.
  h.hs.route("GET", "/_matrix/client/v3/account/whoami", [&](const fake::RecordedRequest&) {
    return fake::Reply::ok(JsonObject{{"user_id", alice}, {"zentor.email_verified", false}});
  });

  TolvekClient& again = h.openClient();
  ASSERT_TRUE(again.session());
  EXPECT_FALSE(again.session()->emailVerified);
  ASSERT_TRUE(again.room(lobby));
  EXPECT_EQ(again.room(lobby)->name, "Lobby");
  EXPECT_EQ(again.hiddenIds(), std::set<std::string>{lobby});
  EXPECT_EQ(again.groupOrder(), (std::vector<std::string>{"!g1:x", "!g2:x"}));
  EXPECT_EQ(again.dmOrder(), std::vector<std::string>{"!d1:x"});
  EXPECT_EQ(again.presence(), Presence::away);
  EXPECT_EQ(again.onboarding().value(), guide);
  EXPECT_EQ(again.displayname(), "Alice");
  // Waiting for the account request first shows that the client did go to the server; only then
  // does the absence of sync requests mean that the sync was held back.
  pumpUntil([&] { return !h.hs.requestsTo("/_matrix/client/v3/account/whoami").empty(); });
  settle();
  EXPECT_TRUE(h.hs.requestsTo(kSyncPath).empty());
  EXPECT_EQ(again.connection(), Connection::starting);
}

// The answer to whoami fills in the rights, badges, e-mail address and name of the signed-in
// account. The name it gives replaces the one used to sign in: alice becomes alice2, in memory and
// in the stored session.
TEST(ClientLifecycleTest, AccountRefreshTakesFlagsEmailAndUsername) {
  ClientHarness h;
  std::string alice = h.hs.addAccount("alice", "secret");
  h.hs.route("GET", "/_matrix/client/v3/account/whoami", [&](const fake::RecordedRequest&) {
    return fake::Reply::ok(JsonObject{{"user_id", alice},
                                      {"zentor.admin", true},
                                      {"zentor.badges_all", JsonArray{"early", "developer"}},
                                      {"zentor.email", "a@example.org"},
                                      {"zentor.email_verified", false},
                                      {"zentor.username", "alice2"}});
  });
  TolvekClient& client = h.openClient();
  runUntilComplete(client.login(h.hs.baseUrl(), "alice", "secret"));
  // Only this flag is awaited. The values checked next get no wait of their own, so the client has
  // to take over the whole answer in one go.
  pumpUntil([&] { return client.isAdmin().value(); });
  EXPECT_TRUE(client.isDeveloper().value());
  EXPECT_FALSE(client.session()->emailVerified);
  EXPECT_EQ(client.session()->email, "a@example.org");
  EXPECT_EQ(client.session()->username, "alice2");
  // The session in memory changes before the file does, so the pending writes are finished before
  // meta.json is read.
  runUntilComplete(flushFileWrites());
  const JsonObject stored = metaOf(h.data.path()).at("session").as_object();
  EXPECT_EQ(stored.at("ev"), false);
  EXPECT_EQ(stored.at("un"), "alice2");
}

// Fills the store with settings, a draft, a presence and the guide's state before signing out, so
// that the short list of keys left in meta.json means something.
TEST(ClientLifecycleTest, SignOutKeepsOnlyLanguageAndScale) {
  ClientHarness h;
  std::string alice = h.hs.addAccount("alice", "secret");
  std::string lobby = h.hs.createRoom(alice, "Lobby");
  TolvekClient& client = h.openClient();
  h.signIn("alice", "secret");
  runUntilComplete(client.setLocale(AppLocale::en));
  runUntilComplete(client.setUiScale(1.25));
  runUntilComplete(client.setPresence(Presence::away));
  runUntilComplete(client.store.setString("draft:" + lobby, "unsent"));
  runUntilComplete(client.setOnboarding(OnboardingState{}.copyWith(true)));
  // Both counters must rise on sign-out, since whoever watches them has to learn that the profile
  // and the presence went back to their defaults.
  const int64_t profileRev = client.profileRev().value();
  const int64_t presenceRev = client.presenceRev().value();
  // Copied before the sign-out, which drops the session. The request to the server must still
  // carry this token, or the server could not tell which session to end.
  const std::string token = client.session()->accessToken;
  ASSERT_TRUE(client.room(lobby));

  runUntilComplete(client.logout());
  runUntilComplete(flushFileWrites());
  auto logouts = h.hs.requestsTo("/_matrix/client/v3/logout", "POST");
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].header("authorization"), "Bearer " + token);
  EXPECT_FALSE(client.session());
  EXPECT_FALSE(client.currentApi());
  EXPECT_TRUE(client.rooms().empty());
  EXPECT_EQ(client.presence(), Presence::online);
  EXPECT_EQ(client.connection(), Connection::starting);
  EXPECT_FALSE(client.onboarding().value());
  EXPECT_GT(client.profileRev().value(), profileRev);
  EXPECT_GT(client.presenceRev().value(), presenceRev);
  // The draft, the presence, the guide and the session are gone. The language and the scale stay
  // because they belong to this installation, not to the account.
  EXPECT_EQ(keysOf(metaOf(h.data.path())), (std::vector<std::string>{"schema", "locale", "ui_scale"}));
  EXPECT_EQ(metaOf(h.data.path()).at("ui_scale"), "1.25");
  EXPECT_FALSE(std::filesystem::exists(client.store.roomFile(lobby)));
  EXPECT_TRUE(h.secrets.secrets.empty());
  L10n::choice = AppLocale::system;

  // The loop of the old session has ended: no request after the sign-out.
  const size_t before = h.hs.requestsTo(kSyncPath).size();
  // Time for a loop that is still alive to send another request, which would raise the count taken
  // above.
  settle();
  EXPECT_EQ(h.hs.requestsTo(kSyncPath).size(), before);
}

// Without a secret store the sign-in works for this run: the client says so and announces it,
// and a new start on the same data directory is signed out with no token in any file.
TEST(ClientLifecycleTest, SignInWithoutASecretStoreLastsForThisRunAndSaysSo) {
  ClientHarness h;
  h.hs.addAccount("alice", "secret");
  h.secrets.available = false;
  TolvekClient& client = h.openClient();
  // True before anybody signs in, even though the store is already unavailable: the value turns
  // false only when a sign-in could not be kept.
  EXPECT_TRUE(client.signInRemembered());
  bool heard = false;
  // The client announces many kinds of change here, so the listener looks at the value itself, and
  // once it has seen false it remembers that.
  Subscription sub = client.listen([&] { heard = heard || !client.signInRemembered(); });
  h.signIn("alice", "secret");
  pumpUntil([&] { return heard; });
  EXPECT_FALSE(client.signInRemembered());
  const std::string token = client.session()->accessToken;
  h.closeClient();
  // Walks the subdirectories as well, so a token that ended up in a room file or any other regular
  // file is found, not just one in meta.json.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(h.data.path())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(readFileNow(entry.path()).find(token), std::string::npos) << entry.path();
  }
  TolvekClient& again = h.openClient();
  EXPECT_FALSE(again.session());
  EXPECT_TRUE(again.signInRemembered());
}

// A sign-in that lands while the server is still ending the previous session waits for the
// sign-out: the new account starts on an empty store and keeps its session.
TEST(ClientLifecycleTest, SignInDuringASlowSignOutWaitsForIt) {
  // Made before the harness, so the clock is still there when the client and its timers go. Time
  // moves only when the test advances it, which keeps the sign-out waiting for as long as needed.
  ScopedVirtualClock clock;
  ClientHarness h;
  std::string alice = h.hs.addAccount("alice", "secret");
  std::string bob = h.hs.addAccount("bob", "hunter2");
  std::string alicesRoom = h.hs.createRoom(alice, "Alice's");
  std::string bobsRoom = h.hs.createRoom(bob, "Bob's");
  TolvekClient& client = h.openClient();
  h.signIn("alice", "secret");
  // The file must exist first; otherwise its absence at the end would not show that the sign-out
  // removed it.
  pumpUntil([&] { return std::filesystem::exists(client.store.roomFile(alicesRoom)); });
  h.hs.script("POST", "/_matrix/client/v3/logout", fake::Reply::hanging());

  // Held as a task and not run to its end, because the server does not answer and the sign-in has
  // to begin while this is still open.
  Task<void> out = client.logout();
  pumpUntil([&] { return !h.hs.requestsTo("/_matrix/client/v3/logout", "POST").empty(); });
  Task<void> in = client.login(h.hs.baseUrl(), "bob", "hunter2");
  // The second request is Bob's, after Alice's at the start. So the sign-in does reach the server
  // during the sign-out; what waits is taking over its result.
  pumpUntil([&] { return h.hs.requestsTo("/_matrix/client/v3/login", "POST").size() == 2; });
  settle();
  EXPECT_FALSE(in.done()) << "the sign-in waits for the sign-out";
  clock->advance(Api::kRequestTimeoutMs + 1000);  // the sign-out request gives up
  runUntilComplete(out);
  runUntilComplete(in);
  pumpUntil([&] { return client.room(bobsRoom) && std::filesystem::exists(client.store.roomFile(bobsRoom)); });
  runUntilComplete(flushFileWrites());

  ASSERT_TRUE(client.session());
  EXPECT_EQ(client.session()->userId, bob);
  EXPECT_FALSE(client.room(alicesRoom));
  EXPECT_FALSE(std::filesystem::exists(client.store.roomFile(alicesRoom)));
  const JsonObject meta = metaOf(h.data.path());
  // Fails if the sign-out cleared the store after the new session had been written: Bob would be
  // signed in now, but signed out after a restart.
  ASSERT_TRUE(meta.contains("session")) << toJson(Json(meta));
  EXPECT_EQ(meta.at("session").at("u"), Json(bob));
}

// Nothing of one account may reach the next: hidden rooms, plus and developer flags included.
TEST(ClientLifecycleTest, NextAccountStartsClean) {
  ClientHarness h;
  std::string alice = h.hs.addAccount("alice", "secret");
  std::string bob = h.hs.addAccount("bob", "hunter2");
  std::string secretRoom = h.hs.createRoom(alice, "Secret");
  h.hs.setAccountData(alice, "zentor.hidden_rooms", JsonObject{{"rooms", JsonArray{secretRoom}}});
  // The route may still answer while the harness settles the loop after the ids here are gone:
  // it keeps its own copies.
  h.hs.route("GET", "/_matrix/client/v3/account/whoami", [&h, alice, bob](const fake::RecordedRequest& req) {
    // The header reads Bearer, a space and the token, so the token starts at position 7. Bob's
    // request fails on purpose: no fresh answer can then cover up a flag left over from Alice.
    if (h.hs.accountByToken(req.header("authorization")->substr(7))->userId == bob)
      return fake::Reply::error(500, "M_UNKNOWN", "busy");
    return fake::Reply::ok(JsonObject{{"user_id", alice}, {"zentor.badges_all", JsonArray{"developer"}}});
  });
  TolvekClient& client = h.openClient();
  h.signIn("alice", "secret");
  // Changed on the server after the sign-in, so the client learns of it only through the profile
  // refresh that follows.
  h.hs.account(alice)->plus = true;
  runUntilComplete(client.refreshProfile());
  // The two come by different roads, the badge from whoami and the hidden rooms from the account
  // data, so neither arrival implies the other.
  pumpUntil([&] { return client.isDeveloper().value() && client.hiddenIds().count(secretRoom) == 1; });
  ASSERT_TRUE(client.plus());

  runUntilComplete(client.logout());
  EXPECT_TRUE(client.hiddenIds().empty());
  EXPECT_FALSE(client.plus());
  EXPECT_FALSE(client.isDeveloper().value());

  // Puts account state back into the client that logout() has just cleared. The checks after the
  // next sign-in then show that login() clears such state itself and does not rely on the
  // sign-out.
  testing::ClientTestAccess::leakAccountState(client, secretRoom);
  runUntilComplete(client.login(h.hs.baseUrl(), "bob", "hunter2"));
  EXPECT_TRUE(client.hiddenIds().empty());
  EXPECT_FALSE(client.isDeveloper().value());
  // Once Bob's first batch is stored, the check below covers what the sync wrote as well as what
  // the sign-in left.
  pumpUntil([&] { return client.store.nextBatch().has_value(); });
  EXPECT_FALSE(client.store.getString("hidden_rooms"));
  EXPECT_FALSE(client.isDeveloper().value());  // Bob's account refresh failed; nothing of Alice's shows
}

// An answer of 403 with this error code is not treated like a passing failure: the session is
// marked unverified, in memory and on disk, and the loop stops until markEmailVerified() is
// called.
TEST(ClientLifecycleTest, EmailUnverifiedAnswerStopsTheSync) {
  ScopedVirtualClock clock;
  ClientHarness h;
  std::string alice = h.hs.addAccount("alice", "secret");
  TolvekClient& client = h.openClient();
  h.signIn("alice", "secret");
  h.hs.script("GET", kSyncPath, fake::Reply::error(403, "ZENTOR_EMAIL_UNVERIFIED", "verify first").repeat(2));
  h.hs.sendText(h.hs.createRoom(alice, "Wake"), alice, "x");  // answers the held poll
  pumpUntil([&] { return !client.session()->emailVerified; });
  pumpUntil([&] { return client.connection() == Connection::offline; });
  runUntilComplete(flushFileWrites());
  EXPECT_EQ(metaOf(h.data.path()).at("session").at("ev"), false);
  const size_t before = h.hs.requestsTo(kSyncPath).size();
  // A minute of virtual time would set off a retry that was waiting on a timer, so an unchanged
  // count means that the loop has ended and is not just pausing.
  clock->advance(60000);
  settle();
  EXPECT_EQ(h.hs.requestsTo(kSyncPath).size(), before);

  // Verified again: the loop comes back.
  client.markEmailVerified();
  pumpUntil([&] { return h.hs.requestsTo(kSyncPath).size() > before; });
  EXPECT_TRUE(client.session()->emailVerified);
}

// Signing in with a token gives the same user a second session on the server. The client keeps the
// one it has, with its rooms, and signs the new one out.
TEST(ClientLifecycleTest, TokenSignInForTheSameUserKeepsTheSession) {
  ClientHarness h;
  std::string alice = h.hs.addAccount("alice", "secret");
  std::string lobby = h.hs.createRoom(alice, "Lobby");
  TolvekClient& client = h.openClient();
  h.signIn("alice", "secret");
  const std::string token = client.session()->accessToken;
  const std::string loginToken = h.hs.loginTokenFor(alice);

  runUntilComplete(client.loginWithToken(loginToken));
  EXPECT_EQ(client.session()->accessToken, token);
  EXPECT_TRUE(client.room(lobby));
  // loginWithToken() may end before this request is sent, so it is awaited separately.
  pumpUntil([&] { return !h.hs.requestsTo("/_matrix/client/v3/logout", "POST").empty(); });
  auto logouts = h.hs.requestsTo("/_matrix/client/v3/logout", "POST");
  ASSERT_EQ(logouts.size(), 1u);
  // It must be the new token that is given up; ending the kept one would sign the running client
  // out.
  EXPECT_NE(logouts[0].header("authorization"), "Bearer " + token);
}

// The answer is remembered under the text as it was typed. The same address with a space in front
// leads to the same server and the same answer, but counts as a new input and costs a second
// discovery.
TEST(ClientLifecycleTest, SignupDiscoveryIsCachedPerExactInput) {
  ClientHarness h;
  h.hs.unstableFeatures = JsonObject{{"zentor.signup", true}};
  TolvekClient& client = h.openClient();
  // Counts the discovery requests received so far, so a remembered answer shows as an unchanged
  // number.
  auto discoveries = [&] { return h.hs.requestsTo("/.well-known/matrix/client").size(); };
  EXPECT_TRUE(runUntilComplete(client.supportsSignup(h.hs.baseUrl())));
  EXPECT_TRUE(runUntilComplete(client.supportsSignup(h.hs.baseUrl())));
  EXPECT_EQ(discoveries(), 1u);
  EXPECT_TRUE(runUntilComplete(client.supportsSignup(" " + h.hs.baseUrl())));
  EXPECT_EQ(discoveries(), 2u);
  // An address where no server answers gives false, not an exception.
  EXPECT_FALSE(runUntilComplete(client.supportsSignup("http://127.0.0.1:1")));
}

}  // namespace
}  // namespace tolvek
