/*
 * Runs the client's room operations against a fake homeserver and compares two things: the
 * requests the server recorded and the rooms, files and announcements the client ends up with.
 * Each test builds its own signed-in fixture, with a group "Lobby", and drives the calls to their
 * end on the test's main loop. A scripted reply replaces the server's own answer for the next
 * matching request, so refusals are scripted just before the call they should hit. Pictures and
 * emotes change locally first and are rolled back on refusal, while a voice limit is set only once
 * the server has accepted it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/files.h"
#include "core/media/media_helpers.h"
#include "support/signed_in_fixture.h"
#include "support/client_test_access.h"

namespace tolvek {
namespace {

using testing::pumpUntil;
using testing::SignedInFixture;
using testing::settle;

// The placeholders are room id, event type and state key, in the order in which a recorded request
// lists its params. The route names no type, so a scripted reply answers the next state event
// whatever its type is.
const char* kOpsStateRoute = "/_matrix/client/v3/rooms/{}/state/{}/{}";
// The signature and header chunk of a 16x16 PNG, with the chunk's CRC: 33 bytes, all spelled out.
const std::string kOpsPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0\x1f\xf3\xff\x61", 33);

// The closing slash ends the type, so a longer type with the same beginning is not counted. It is
// there even when the state key is empty, because the key comes after it.
std::vector<fake::RecordedRequest> stateSends(const SignedInFixture& f, const std::string& type) {
  return f.requests("PUT", "/state/" + type + "/");
}

TEST(RoomOpsTest, CreatedGroupIsAwaitedUntilJoined) {
  SignedInFixture f;
  // Already joined: true without waiting.
  Task<bool> ready = f.client->waitForRoom(f.lobby);
  // The task is checked before the main loop has had a chance to run, so it must have finished
  // inside the call itself.
  ASSERT_TRUE(ready.done());
  EXPECT_TRUE(runUntilComplete(ready));

  // Waiting may add a listener to the client. The count is taken first so that the last line can
  // prove the finished wait left none behind.
  const size_t listeners = f.client->listenerCount();
  const std::string crew = runUntilComplete(f.client->createGroup("Crew", {f.bob}));
  const auto create = f.requests("POST", "/createRoom");
  ASSERT_EQ(create.size(), 1u);
  // The body is compared as text, so the order of the keys counts too.
  EXPECT_EQ(toJson(create[0].json()), R"({"preset":"private_chat","name":"Crew","invite":[")" + f.bob + R"("]})");
  EXPECT_TRUE(runUntilComplete(f.client->waitForRoom(crew)));
  EXPECT_EQ(f.client->room(crew)->membership, Membership::join);
  EXPECT_EQ(f.client->listenerCount(), listeners);
}

// An invited room is known to the client but not joined, so it must not satisfy the wait. The wait
// then ends with false and not with an exception.
TEST(RoomOpsTest, WaitForRoomGivesUpAfterFifteenSeconds) {
  SignedInFixture f;
  const std::string invited = f.h.hs.createRoom(f.bob, "Bob's");
  f.h.hs.setMembership(invited, f.alice, "invite", f.bob);
  const size_t listeners = f.client->listenerCount();
  Task<bool> wait = f.client->waitForRoom(invited);
  // The invite has to arrive while the wait is running. Otherwise the test would show only that an
  // absent room is waited for.
  pumpUntil([&] { return f.client->room(invited) != nullptr; });
  EXPECT_EQ(f.client->room(invited)->membership, Membership::invite);
  // Time is virtual, so the deadline can be hit to the millisecond: 14999 ms after the start the
  // wait still runs, and one more makes the 15000 that end it.
  f.clock->advance(14999);
  EXPECT_FALSE(wait.done());
  f.clock->advance(1);
  ASSERT_TRUE(wait.done());
  EXPECT_FALSE(runUntilComplete(wait));
  EXPECT_EQ(f.client->listenerCount(), listeners);
}

// Leaving a group also removes the rooms of type zentor.channel whose parent is that group, but
// only from the client's memory and disk. A 403 or 404 answer to the leave counts as having left,
// whereas a 500 keeps everything and is thrown to the caller.
TEST(RoomOpsTest, LeavingAGroupTakesItsChannelsAlongLocally) {
  struct Case {
    const char* name;
    // Without a reply here nothing is scripted, and the fake server answers the leave itself.
    std::optional<fake::Reply> leaveReply;
    bool removed;
  };
  const Case cases[] = {
      {"accepted", std::nullopt, true},
      {"already gone (404)", fake::Reply::error(404, "M_NOT_FOUND", "Sala não encontrada"), true},
      {"not allowed (403)", fake::Reply::error(403, "M_FORBIDDEN", "no"), true},
      {"server error (500)", fake::Reply::error(500, "M_UNKNOWN", "down"), false},
  };
  for (const auto& c : cases) {
    SignedInFixture f;
    // The channel is put straight into the client and the fake server is never told of it, so its
    // removal cannot be the work of the sync.
    auto chan = std::make_shared<Room>("!chan:tolvek.test");
    chan->membership = Membership::join;
    chan->roomType = "zentor.channel";
    chan->parent = f.lobby;
    testing::ClientTestAccess::putRoom(*f.client, chan);
    // The counterexample has the same type but another parent, and must survive with its file.
    auto other = std::make_shared<Room>("!other-chan:tolvek.test");
    other->membership = Membership::join;
    other->roomType = "zentor.channel";
    other->parent = "!elsewhere:tolvek.test";
    testing::ClientTestAccess::putRoom(*f.client, other);
    runUntilComplete(f.client->store.save({&f.room(), chan.get(), other.get()}, {}, std::nullopt));
    // The file must exist before the leave, or the later check that it is gone would prove
    // nothing.
    ASSERT_TRUE(std::filesystem::exists(f.client->store.roomFile(chan->id))) << c.name;
    if (c.leaveReply) f.h.hs.script("POST", "/_matrix/client/v3/rooms/{}/leave", *c.leaveReply);
    f.notified = 0;

    // The task is kept and not run to a result at once, because some cases end in an exception
    // that is examined further down.
    Task<void> leaving = f.client->leave(f.lobby);
    runMainLoopUntil([&] { return leaving.done(); }, 10000);
    ASSERT_TRUE(leaving.done()) << c.name;
    const auto leaves = f.requests("POST", "/leave");
    // One leave request for the group and none for its channel: the channel goes along without a
    // request of its own.
    ASSERT_EQ(leaves.size(), 1u) << c.name;
    EXPECT_EQ(leaves[0].params[0], f.lobby);
    if (c.removed) {
      EXPECT_NO_THROW(leaving.result()) << c.name;
      // The forget request follows even when the leave was answered with 403 or 404.
      EXPECT_EQ(f.count("POST", "/forget"), 1u) << c.name;
      EXPECT_FALSE(f.client->room(f.lobby)) << c.name;
      EXPECT_FALSE(f.client->room(chan->id)) << c.name;
      EXPECT_TRUE(f.client->room(other->id)) << c.name;
      EXPECT_FALSE(std::filesystem::exists(f.client->store.roomFile(f.lobby))) << c.name;
      EXPECT_FALSE(std::filesystem::exists(f.client->store.roomFile(chan->id))) << c.name;
      EXPECT_TRUE(std::filesystem::exists(f.client->store.roomFile(other->id))) << c.name;
      EXPECT_GT(f.notified, 0) << c.name;
    } else {
      // After a server error the user may still be a member, so nothing is forgotten or deleted,
      // and the group and its channel stay usable.
      EXPECT_THROW(leaving.result(), ApiException) << c.name;
      EXPECT_EQ(f.count("POST", "/forget"), 0u) << c.name;
      EXPECT_TRUE(f.client->room(f.lobby)) << c.name;
      EXPECT_TRUE(f.client->room(chan->id)) << c.name;
      EXPECT_TRUE(std::filesystem::exists(f.client->store.roomFile(chan->id))) << c.name;
    }
  }
}

// The forget request is a follow-up whose error is swallowed. If it were passed on,
// runUntilComplete would throw here and the test would fail.
TEST(RoomOpsTest, ForgetFailureDoesNotStopTheLeave) {
  SignedInFixture f;
  f.h.hs.script("POST", "/_matrix/client/v3/rooms/{}/forget", fake::Reply::error(500, "M_UNKNOWN", "down"));
  runUntilComplete(f.client->leave(f.lobby));
  EXPECT_FALSE(f.client->room(f.lobby));
}

// Setting a picture takes an upload, then a state event naming the uploaded URL. The test follows
// the local avatar through success, a refused state event and a refused upload.
TEST(RoomOpsTest, RoomPictureIsUploadedPrimedAndRolledBackOnFailure) {
  SignedInFixture f;
  runUntilComplete(f.client->setRoomAvatar(f.lobby, kOpsPng));
  const auto uploads = f.requests("POST", "/upload");
  ASSERT_EQ(uploads.size(), 1u);
  // The call hands over nothing but the bytes, yet the upload carries a file name and a content
  // type.
  EXPECT_EQ(uploads[0].queryValue("filename"), "avatar.png");
  EXPECT_EQ(uploads[0].header("content-type"), "image/png");
  ASSERT_TRUE(f.room().avatar);
  const std::string url = *f.room().avatar;
  EXPECT_TRUE(url.rfind("mxc://", 0) == 0);
  ASSERT_EQ(stateSends(f, "m.room.avatar").size(), 1u);
  EXPECT_EQ(toJson(stateSends(f, "m.room.avatar")[0].json()), R"({"url":")" + url + R"("})");
  // The new URL already has a file in the media cache, although this test never asked for a
  // download.
  EXPECT_TRUE(std::filesystem::exists(f.h.cache.path() / "media" / (primedKey(url) + ".png")));

  // Clearing sends an empty content; when refused, the old picture comes back.
  f.caughtUp();
  f.h.hs.script("PUT", kOpsStateRoute, fake::Reply::error(403, "M_FORBIDDEN", "no"));
  // The list is emptied after the sync has caught up, so a late announcement of the first picture
  // cannot add to the two expected below.
  f.changed.clear();
  Task<void> clearing = f.client->setRoomAvatar(f.lobby, std::nullopt);
  EXPECT_FALSE(f.room().avatar);  // at once
  runMainLoopUntil([&] { return clearing.done(); }, 10000);
  ASSERT_TRUE(clearing.done());
  EXPECT_THROW(clearing.result(), ApiException);
  EXPECT_EQ(f.room().avatar, url);
  // One announcement is for the local removal and one for putting the old picture back.
  EXPECT_EQ(f.changed, (std::vector<std::string>{f.lobby, f.lobby}));
  EXPECT_EQ(stateSends(f, "m.room.avatar").back().body, "{}");

  // A failed upload changes nothing.
  f.h.hs.script("POST", "/_matrix/media/v3/upload", fake::Reply::error(500, "M_UNKNOWN", "down"));
  f.changed.clear();
  EXPECT_THROW(runUntilComplete(f.client->setRoomAvatar(f.lobby, kOpsPng)), ApiException);
  EXPECT_EQ(f.room().avatar, url);
  // The upload comes before any local change, so its failure leaves nothing to roll back or
  // announce.
  EXPECT_TRUE(f.changed.empty());
}

// An emote change sends the room's complete pack and not just the difference, so each expected
// body below holds all images of the pack.
TEST(RoomOpsTest, EmotesAreSentAsTheWholePackAndRolledBack) {
  SignedInFixture f;
  auto emoteSends = [&] { return stateSends(f, "im.ponies.room_emotes"); };
  runUntilComplete(f.client->addRoomEmote(f.lobby, "wave", kOpsPng, "wave.png", "image/png"));
  ASSERT_EQ(f.count("POST", "/upload"), 1u);
  EXPECT_EQ(f.requests("POST", "/upload")[0].queryValue("filename"), "wave.png");
  ASSERT_TRUE(f.room().emotes);
  const std::string* wave = f.room().emotes->urlOf("wave");
  ASSERT_TRUE(wave);
  // The URL is copied because later calls change the pack that the pointer leads into.
  const std::string url = *wave;
  ASSERT_EQ(emoteSends().size(), 1u);
  const std::string pack = R"({"images":{"wave":{"url":")" + url +
                           R"(","usage":["emoticon"]}},"pack":{"display_name":"Lobby"}})";
  EXPECT_EQ(toJson(emoteSends()[0].json()), pack);

  // Removing a shortcode the pack lacks still sends the pack.
  runUntilComplete(f.client->removeRoomEmote(f.lobby, "nope"));
  ASSERT_EQ(emoteSends().size(), 2u);
  EXPECT_EQ(toJson(emoteSends()[1].json()), pack);

  // A refused change puts the previous pack back and announces both changes.
  f.caughtUp();
  f.h.hs.script("PUT", kOpsStateRoute, fake::Reply::error(403, "M_FORBIDDEN", "no"));
  f.changed.clear();
  EXPECT_THROW(runUntilComplete(f.client->removeRoomEmote(f.lobby, "wave")), ApiException);
  ASSERT_TRUE(f.room().emotes);
  EXPECT_TRUE(f.room().emotes->urlOf("wave"));
  EXPECT_EQ(f.changed, (std::vector<std::string>{f.lobby, f.lobby}));

  // Unknown rooms: nothing at all.
  runUntilComplete(f.client->addRoomEmote("!unknown:tolvek.test", "x1", kOpsPng, "x.png", "image/png"));
  runUntilComplete(f.client->removeRoomEmote("!unknown:tolvek.test", "x1"));
  EXPECT_EQ(f.count("POST", "/upload"), 1u);
  // The three sends are the added emote, the removal that changed nothing and the refused removal.
  // The calls for the unknown room add neither a send nor an upload.
  EXPECT_EQ(emoteSends().size(), 3u);
}

// Unlike pictures and emotes, the limit is not set ahead of the answer, so a refusal needs no
// rollback.
TEST(RoomOpsTest, VoiceLimitChangesOnlyAfterTheServerAccepts) {
  SignedInFixture f;
  auto voiceSends = [&] { return stateSends(f, "zentor.voice"); };
  runUntilComplete(f.client->setVoiceLimit(f.lobby, 5));
  EXPECT_EQ(f.room().voiceLimit, 5);
  EXPECT_EQ(toJson(voiceSends().back().json()), R"({"limit":5})");

  // The accepted change is told to the listeners, not announced as a room change (a room the
  // sync never touches shows it).
  auto quiet = std::make_shared<Room>("!quiet:tolvek.test");
  quiet->membership = Membership::join;
  testing::ClientTestAccess::putRoom(*f.client, quiet);
  // The quiet room exists only in the client, so the accepting answer has to be scripted.
  f.h.hs.script("PUT", kOpsStateRoute, fake::Reply::ok(JsonObject{{"event_id", "$v"}}));
  f.caughtUp();
  f.changed.clear();
  f.notified = 0;
  runUntilComplete(f.client->setVoiceLimit(quiet->id, 100));
  EXPECT_EQ(quiet->voiceLimit, 100);
  EXPECT_GT(f.notified, 0);
  // Only this room is counted, since the sync may announce others in the meantime.
  EXPECT_EQ(std::count(f.changed.begin(), f.changed.end(), quiet->id), 0);

  f.h.hs.script("PUT", kOpsStateRoute, fake::Reply::error(403, "M_FORBIDDEN", "no"));
  EXPECT_THROW(runUntilComplete(f.client->setVoiceLimit(f.lobby, 9)), ApiException);
  // The refused 9 leaves the accepted 5 in place.
  EXPECT_EQ(f.room().voiceLimit, 5);

  runUntilComplete(f.client->setVoiceLimit(f.lobby, std::nullopt));
  EXPECT_FALSE(f.room().voiceLimit);
  // No limit is sent as an empty object, not as a null or zero limit.
  EXPECT_EQ(voiceSends().back().body, "{}");
}

TEST(RoomOpsTest, NamesTopicsAndKicksGoToTheServerOnly) {
  SignedInFixture f;
  runUntilComplete(f.client->renameRoom(f.lobby, "Hall"));
  runUntilComplete(f.client->setTopic(f.lobby, "news"));
  runUntilComplete(f.client->kick(f.lobby, f.bob));
  EXPECT_EQ(toJson(stateSends(f, "m.room.name").back().json()), R"({"name":"Hall"})");
  // The third param is the state key, which is empty for a room's name.
  EXPECT_EQ(stateSends(f, "m.room.name").back().params[2], "");
  EXPECT_EQ(toJson(stateSends(f, "m.room.topic").back().json()), R"({"topic":"news"})");
  ASSERT_EQ(f.count("POST", "/kick"), 1u);
  EXPECT_EQ(toJson(f.requests("POST", "/kick")[0].json()), R"({"user_id":")" + f.bob + R"("})");

  f.caughtUp();
  f.h.hs.script("PUT", kOpsStateRoute, fake::Reply::error(403, "M_FORBIDDEN", "no"));
  const auto name = f.room().name;
  // The new name is looked for locally only after the sync has caught up with the server.
  EXPECT_EQ(name, "Hall");
  EXPECT_THROW(runUntilComplete(f.client->renameRoom(f.lobby, "Nope")), ApiException);
  EXPECT_EQ(f.room().name, name);
}

TEST(RoomOpsTest, PublicDirectoryRequestsAndPages) {
  // Declared before the fixture because the callback fills it during the fixture's construction,
  // when the public room is created.
  std::string open;
  SignedInFixture f([&](SignedInFixture& s) { open = s.h.hs.createRoom(s.bob, "Open Lounge", true); });
  struct Case {
    std::optional<std::string> term;
    std::optional<std::string> since;
    std::string body;
  };
  // The search term is trimmed before use. A blank one sends no filter at all, just like a missing
  // one, and " lounge " is sent as "lounge".
  const Case cases[] = {
      {std::nullopt, std::nullopt, R"({"limit":25})"},
      {std::string("  \t "), std::nullopt, R"({"limit":25})"},
      {std::string(" lounge "), std::string("page2"),
       R"({"limit":25,"since":"page2","filter":{"generic_search_term":"lounge"}})"},
  };
  for (const auto& c : cases) {
    // The directory's own page tokens are the server's business: a scripted page answers a token.
    if (c.since)
      f.h.hs.script("POST", "/_matrix/client/v3/publicRooms",
                    fake::Reply::ok(JsonObject{{"chunk", JsonArray{Json(JsonObject{{"room_id", open}})}}}));
    PublicRoomsPage page = runUntilComplete(f.client->publicRooms(c.term, c.since));
    EXPECT_EQ(f.requests("POST", "/publicRooms").back().body, c.body);
    ASSERT_EQ(page.rooms.size(), 1u);
    EXPECT_EQ(page.rooms[0].roomId, open);
    EXPECT_FALSE(page.next);
  }
  // The next page token and entries that are not objects.
  f.h.hs.script("POST", "/_matrix/client/v3/publicRooms",
                fake::Reply::ok(JsonObject{{"chunk", JsonArray{Json(JsonObject{{"room_id", "!a:x"}}), Json(3)}},
                                           {"next_batch", "more"}}));
  PublicRoomsPage page = runUntilComplete(f.client->publicRooms(std::nullopt, std::nullopt));
  EXPECT_EQ(page.next, "more");
  // The chunk holds an object and the number 3. The number is skipped without failing the page.
  ASSERT_EQ(page.rooms.size(), 1u);
  EXPECT_EQ(page.rooms[0].roomId, "!a:x");
}

TEST(RoomOpsTest, JoinReachesTheServerAndSignedOutCallsFail) {
  SignedInFixture f;
  const std::string open = f.h.hs.createRoom(f.bob, "Open", true);
  runUntilComplete(f.client->joinRoom(open));
  ASSERT_EQ(f.count("POST", "/join/"), 1u);
  EXPECT_EQ(f.requests("POST", "/join/")[0].params[0], open);
  // The join request alone does not put the room into the client, so the test waits for the sync
  // to bring it as joined.
  f.waitJoined(open);

  runUntilComplete(f.client->logout());
  try {
    runUntilComplete(f.client->createGroup("x", {}));
    // Without this line a call that wrongly succeeded would pass the test unnoticed.
    ADD_FAILURE() << "no exception";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.errcode, "M_LOGGED_OUT");
  }
}

}  // namespace
}  // namespace tolvek
