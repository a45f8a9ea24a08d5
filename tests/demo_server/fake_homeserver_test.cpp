// The fake homeserver's state behind the requests later features make: direct rooms, state and
// account data read back, media with thumbnails and expiry, the directories' paging, groups of
// channels, call regions with loopback probes and call tokens.
#include <algorithm>
#include <string>
#include <vector>

#include "support/api_test_util.h"
#include "base/text.h"
#include "core/api/error_text.h"
#include "core/model/group_structure.h"

namespace tolvek {
namespace {

using FakeServer = ApiFixture;

// Parses a JSON literal into an object; as_object() throws if the text holds another kind of
// value. The object comes back by value, so a test can go on to add members that are known only at
// run time, such as an invited user's id.
JsonObject fakeTestObject(std::string_view text) { return parseJson(text).as_object(); }

TEST_F(FakeServer, TrustedDirectChat_InvitesWithTheDirectFlagAndFullPower) {
  const std::string bob = hs.addAccount("bob", "pw");
  // The preset and is_direct act separately on the result: the preset raises bob to power 100
  // beside alice, while is_direct is copied into his invite event. The group further down sends
  // neither of these values, and his invite there holds nothing but the membership.
  JsonObject creation = fakeTestObject(R"({"preset":"trusted_private_chat","is_direct":true})");
  creation["invite"] = JsonArray{bob};
  const std::string roomId = run(api->createRoom(creation));

  const fake::Room* room = hs.room(roomId);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->membership.at(bob), "invite");
  const fake::Event* member = room->stateEvent("m.room.member", bob);
  ASSERT_NE(member, nullptr);
  // Comparing the serialized content fixes the exact members and their order, so an extra field on
  // the invite would fail here as surely as a missing is_direct.
  EXPECT_EQ(toJson(member->content), R"({"membership":"invite","is_direct":true})");
  EXPECT_EQ(toJson(room->stateEvent("m.room.power_levels")->content),
            R"({"users":{"@alice:tolvek.test":100,"@bob:tolvek.test":100},"users_default":0})");
  EXPECT_EQ(optString(room->stateEvent("m.room.join_rules")->content, "join_rule"), "invite");

  // A group: a private chat whose invitees keep the default power and carry no direct flag.
  JsonObject group = fakeTestObject(R"({"preset":"private_chat","name":"Turma"})");
  group["invite"] = JsonArray{bob};
  const fake::Room* g = hs.room(run(api->createRoom(group)));
  EXPECT_EQ(toJson(g->stateEvent("m.room.member", bob)->content), R"({"membership":"invite"})");
  EXPECT_EQ(optString(g->stateEvent("m.room.name")->content, "name"), "Turma");

  // An unknown invitee refuses the whole creation.
  JsonObject bad;
  // The body names no preset or room name, so the unknown id is the one thing in it that can cause
  // the refusal.
  bad["invite"] = JsonArray{"@nobody:tolvek.test"};
  // Read before the request and compared after it. A server that made the room first and checked
  // the invitees later would have written events and moved the position, even though it answered
  // 404.
  const int64_t positionBefore = hs.streamPosition();
  auto e = apiFailure(api->createRoom(bad));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status, 404);
  EXPECT_EQ(apiErrorText(*e, AppLocale::en), "One of the invited people doesn't exist");
  EXPECT_EQ(hs.streamPosition(), positionBefore);
}

TEST_F(FakeServer, StateAndAccountDataAreReadBackAsPut) {
  const std::string roomId = hs.createRoom(alice, "Sala");
  // The path check that follows looks at hs.last(), the latest request the server received, so it
  // has to come before the reads below.
  run(api->sendState(roomId, "m.room.topic", "", fakeTestObject(R"({"topic":"t1"})")));
  // The empty state key arrives as a trailing "/" and is read back with or without it.
  EXPECT_EQ(hs.last().rawPath, "/_matrix/client/v3/rooms/" + encodePathSegment(roomId) + "/state/m.room.topic/");
  EXPECT_EQ(toJson(run(api->get(Api::roomStatePath(roomId) + "/m.room.topic/"))), R"({"topic":"t1"})");
  EXPECT_EQ(toJson(run(api->get(Api::roomStatePath(roomId) + "/m.room.topic"))), R"({"topic":"t1"})");
  // A state type that was never set in this room answers 404 rather than an empty object, which
  // lets a client tell "not set" from "set to nothing".
  auto missing = apiFailure(api->get(Api::roomStatePath(roomId) + "/zentor.voice/"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  run(api->setAccountData(alice, "m.direct", fakeTestObject(R"({"@bob:tolvek.test":["!d:tolvek.test"]})")));
  const std::string path = "/_matrix/client/v3/user/" + encodePathSegment(alice) + "/account_data/m.direct";
  EXPECT_EQ(toJson(run(api->get(path))), R"({"@bob:tolvek.test":["!d:tolvek.test"]})");
  auto none = apiFailure(api->get("/_matrix/client/v3/user/" + encodePathSegment(alice) + "/account_data/x.y"));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);
  // Another user's account data is not readable.
  const std::string bob = hs.addAccount("bob", "pw");
  // Bob has no m.direct stored, yet the answer is 403 and not the 404 given above for alice's
  // missing type. Ownership is therefore decided before the lookup, and the answer doesn't tell
  // whether the data exists.
  auto foreign = apiFailure(api->get("/_matrix/client/v3/user/" + encodePathSegment(bob) + "/account_data/m.direct"));
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
}

// The joined room of a sync answer, or null. The pointer is into answer, which the caller keeps
// (field() on a JsonObject would look into a temporary copy of it).
const Json* fakeTestJoined(const JsonObject& answer, const std::string& roomId) {
  // Each step passes null on when its section is absent, so a sync answer without rooms, without
  // join or without this room gives null instead of failing.
  const Json* rooms = answer.if_contains("rooms");
  const Json* join = rooms ? field(*rooms, "join") : nullptr;
  return join ? field(*join, roomId) : nullptr;
}

// Lists the event types of one section of a synced room, in the order sent. A missing section or
// one without an events array gives an empty list, so a comparison with the expected types also
// catches a section that was left out.
std::vector<std::string> fakeTestTypes(const Json& room, std::string_view section) {
  std::vector<std::string> out;
  const Json* s = field(room, section);
  if (const JsonArray* events = s ? optArray(*s, "events") : nullptr) {
    for (const Json& e : *events) out.push_back(requiredText(e, "type"));
  }
  return out;
}

// An invitee gets what homeservers give: the room's preview state stripped of ids and times, the
// inviter's membership, and the invite event itself in full; nothing of the conversation.
TEST_F(FakeServer, InvitationCarriesStrippedPreviewStateAndTheInviteEvent) {
  const std::string bob = hs.addAccount("bob", "pw", std::string("Bob"));
  const std::string carol = hs.addAccount("carol", "pw");
  const std::string roomId = hs.createRoom(bob, "Viagem");
  hs.setState(roomId, bob, "m.room.avatar", "", JsonObject{{"url", "mxc://tolvek.test/pic"}});
  // A name event under the state key "x" is not the room's name. If the preview picked state by
  // type alone, it would show up below as an extra "m.room.name|x".
  hs.setState(roomId, bob, "m.room.name", "x", JsonObject{{"name", "not the room's"}});
  hs.setMembership(roomId, carol, "join");
  hs.sendText(roomId, carol, "private");
  // The invitation comes last, after carol's join and her message, so both exist by then and would
  // appear in the answer if the server leaked them.
  hs.setMembership(roomId, alice, "invite", bob);

  JsonObject answer = run(api->sync(std::nullopt, 0, false));
  const Json* rooms = field(answer, "rooms");
  const Json* invite = rooms ? field(*rooms, "invite") : nullptr;
  const Json* room = invite ? field(*invite, roomId) : nullptr;
  ASSERT_TRUE(room);
  const JsonArray* events = optArray(*field(*room, "invite_state"), "events");
  ASSERT_TRUE(events);
  ASSERT_FALSE(events->empty());
  std::vector<std::string> stripped;
  // The last event is alice's own invite and is checked separately below. With the six events
  // expected here the loop covers indexes 0 to 4. Writing i + 1 < size() also avoids the unsigned
  // wrap that size() - 1 would have on an empty array.
  for (size_t i = 0; i + 1 < events->size(); ++i) {
    const Json& e = (*events)[i];
    EXPECT_FALSE(field(e, "event_id")) << toJson(e);
    EXPECT_FALSE(field(e, "origin_server_ts")) << toJson(e);
    stripped.push_back(requiredText(e, "type") + "|" + requiredText(e, "state_key"));
  }
  // Sorted so that the test doesn't depend on the order in which the server lists the preview. The
  // entries are "type|state key", so those ending in "|" have an empty key. Carol's membership
  // must be absent, while bob's is there because he is the inviter.
  std::sort(stripped.begin(), stripped.end());
  EXPECT_EQ(stripped, (std::vector<std::string>{"m.room.avatar|", "m.room.create|", "m.room.join_rules|",
                                                "m.room.member|" + bob, "m.room.name|"}));
  const Json& own = events->back();
  EXPECT_EQ(optString(own, "type"), "m.room.member");
  EXPECT_EQ(optString(own, "state_key"), alice);
  EXPECT_EQ(optString(own, "sender"), bob);
  EXPECT_TRUE(optString(own, "event_id"));
  EXPECT_TRUE(field(own, "origin_server_ts"));
  EXPECT_EQ(toJson(*field(own, "content")), R"({"membership":"invite"})");
}

TEST_F(FakeServer, TypingReadMarkersAndUnreadCountsComeBackThroughTheSync) {
  const std::string bob = hs.addAccount("bob", "pw");
  Api bobApi(hs.baseUrl(), hs.tokenFor(bob));
  const std::string roomId = hs.createRoom(alice, "Sala");
  hs.setMembership(roomId, bob, "join");
  JsonObject first = run(api->sync(std::nullopt, 0, false));
  // The position from which the next sync continues. The lambda below captures it by reference and
  // moves it forward on each call, so every later answer holds just what changed since the one
  // before.
  std::string since = requiredText(first, "next_batch");
  ASSERT_TRUE(fakeTestJoined(first, roomId));
  EXPECT_EQ(toJson(*field(*fakeTestJoined(first, roomId), "unread_notifications")),
            R"({"notification_count":0,"highlight_count":0})");
  auto next = [&] {
    JsonObject answer = run(api->sync(since, 0, false));
    since = requiredText(answer, "next_batch");
    return answer;
  };

  hs.sendText(roomId, bob, "um");
  const std::string two = hs.sendText(roomId, bob, "dois");
  hs.sendText(roomId, alice, "my own does not count");
  // Three messages were sent since the first sync, two by bob and one by alice, so the count of 2
  // shows that the reader's own message is left out.
  JsonObject answer = next();
  EXPECT_EQ(optInt(*field(*fakeTestJoined(answer, roomId), "unread_notifications"), "notification_count"), 2);

  run(bobApi.typing(roomId, bob, true));
  answer = next();
  // This pointer looks into answer. Assigning the next sync to answer invalidates it, which is why
  // room is looked up again after each call of next().
  const Json* room = fakeTestJoined(answer, roomId);
  ASSERT_TRUE(room);
  EXPECT_EQ(toJson(*field(*room, "ephemeral")), R"({"events":[{"type":"m.typing","content":{"user_ids":["@bob:tolvek.test"]}}]})");
  EXPECT_EQ(toJson(*field(*room, "timeline")).find("dois"), std::string::npos);  // nothing new there

  // The receipt names bob's second message, although alice's own message follows it. The unread
  // count still drops to 0, since her message never counted. One call comes back in two places:
  // m.fully_read in the account data and m.receipt among the ephemeral events.
  run(api->readReceipt(roomId, two));
  answer = next();
  room = fakeTestJoined(answer, roomId);
  ASSERT_TRUE(room);
  EXPECT_EQ(toJson(*field(*room, "account_data")),
            R"({"events":[{"type":"m.fully_read","content":{"event_id":")" + two + R"("}}]})");
  // Bob is still typing at this point, but m.typing is not sent again because the list of typing
  // users hasn't changed since the last answer.
  EXPECT_EQ(fakeTestTypes(*room, "ephemeral"), std::vector<std::string>{"m.receipt"});
  EXPECT_NE(toJson(*field(*room, "ephemeral")).find(R"("m.read":{"@alice:tolvek.test":)"), std::string::npos);
  EXPECT_EQ(optInt(*field(*room, "unread_notifications"), "notification_count"), 0);

  // Stopping is sent as an m.typing event with an empty list. Leaving the event out would give a
  // client no sign that bob stopped.
  run(bobApi.typing(roomId, bob, false));
  answer = next();
  room = fakeTestJoined(answer, roomId);
  ASSERT_TRUE(room);
  EXPECT_EQ(toJson(*field(*room, "ephemeral")), R"({"events":[{"type":"m.typing","content":{"user_ids":[]}}]})");
  // Nothing changed: the room is left out.
  EXPECT_FALSE(fakeTestJoined(next(), roomId));
  // Typing for someone else is refused.
  auto e = apiFailure(api->typing(roomId, bob, true));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status, 403);
}

TEST_F(FakeServer, MediaThumbnailsExpiryAndKeepTime) {
  hs.uploadKeepMs = 3600000;
  // g_get_real_time() counts microseconds, so dividing by 1000 gives the milliseconds that
  // expiresAt uses. It is read before the upload, which makes before + 3600000 (one hour) a lower
  // bound however long the request takes.
  const int64_t before = g_get_real_time() / 1000;
  UploadResult up = run(api->uploadMedia("a.png", "image/png", "full-size"));
  ASSERT_TRUE(up.expiresAt);
  EXPECT_GE(*up.expiresAt, before + 3600000);

  const std::string download = *api->mediaUri(up.contentUri);
  const std::string thumb = *api->mediaUri(up.contentUri, 96);
  // Without a thumbnail of its own the original is served at both URLs.
  EXPECT_EQ(run(api->download(thumb)), "full-size");
  hs.setThumbnail(up.contentUri, "small", "image/jpeg");
  EXPECT_EQ(run(api->download(thumb)), "small");
  // The full-size download comes after the thumbnail one on purpose: hs.last() below must be this
  // request, to show that the plain URL carries no width.
  EXPECT_EQ(run(api->download(download)), "full-size");
  EXPECT_EQ(hs.last().queryValue("width"), std::nullopt);

  // Expiry covers the thumbnail as well, even though it was stored separately: both URLs answer
  // 404 with the same code.
  hs.expireMedia(up.contentUri);
  for (const std::string& url : {download, thumb}) {
    auto e = apiFailure(api->download(url));
    ASSERT_TRUE(e) << url;
    EXPECT_EQ(e->errcode, "ZENTOR_MEDIA_EXPIRED");
    EXPECT_EQ(e->status, 404);
  }
  hs.uploadKeepMs.reset();
  EXPECT_FALSE(run(api->uploadMedia("b.bin", "application/octet-stream", "x")).expiresAt);
}

TEST_F(FakeServer, DirectoriesPageAndDescribe) {
  // Five public rooms here and "Com tópico" make six. "Secreta" is created without the public flag
  // and must stay out of the directory.
  for (int i = 0; i < 5; ++i) hs.createRoom(alice, "Sala " + std::to_string(i), true);
  hs.createRoom(alice, "Secreta");
  const std::string topicRoom = hs.createRoom(alice, "Com tópico", true);
  hs.setState(topicRoom, alice, "m.room.topic", "", JsonObject{{"topic", "Sobre"}});

  std::vector<std::string> names;
  std::optional<std::string> since;
  int pages = 0;
  do {
    // With a limit of 4 the six public rooms come as pages of 4 and 2, and the second page has no
    // next_batch, which ends the loop. The bound of 5 pages keeps a server that always sends
    // next_batch from looping forever.
    JsonObject body = fakeTestObject(R"({"limit":4})");
    if (since) body["since"] = *since;
    Json page = run(api->post("/_matrix/client/v3/publicRooms", body));
    for (const Json& e : page.as_object().at("chunk").as_array()) names.push_back(requiredText(e, "name"));
    since = optString(page, "next_batch");
    ++pages;
  } while (since && pages < 5);
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(names.size(), 6u);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Secreta"), 0);

  PublicRoomsPage found = run(api->publicRooms(std::string("tópico")));
  ASSERT_EQ(found.rooms.size(), 1u);
  EXPECT_EQ(found.rooms[0].topic, "Sobre");
  EXPECT_FALSE(found.next);

  hs.addAccount("botzinho", "pw", std::string("Bot"));
  hs.account("@botzinho:tolvek.test")->bot = true;
  hs.account("@botzinho:tolvek.test")->badges = {"staff"};
  std::vector<UserHit> hits = run(api->searchUsers("bot"));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_TRUE(hits[0].isBot);
  EXPECT_EQ(hits[0].badges, std::vector<std::string>{"staff"});
  // Twenty-five accounts match "user", more than one answer may hold, so the limit is what decides
  // the size.
  for (int i = 0; i < 25; ++i) hs.addAccount("user" + std::to_string(i), "pw");
  EXPECT_EQ(run(api->searchUsers("user")).size(), 20u);  // the client asks for 20

  hs.account(alice)->plus = true;
  EXPECT_EQ(optBool(run(api->profile(alice)), "zentor.plus"), true);
}

TEST_F(FakeServer, GroupChannelsAndCategoriesChangeTheTree) {
  const std::string group = hs.createRoom(alice, "Grupo");
  const std::string category = run(api->createCategory(group, "Voz"));
  // Without a category the channel goes to the root list; the voice channel below names the
  // category and is listed there instead.
  const std::string text = run(api->createChannel(group, std::nullopt, "text", "papo"));
  const std::string voice = run(api->createChannel(group, category, "voice", "sala"));

  const fake::Room* channel = hs.room(voice);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(toJson(channel->stateEvent("m.room.create")->content),
            R"({"creator":"@alice:tolvek.test","room_version":"10","type":"zentor.channel","zentor.kind":"voice","zentor.parent":")" +
                group + R"("})");
  EXPECT_EQ(channel->membership.at(alice), "join");

  // Reads the group's zentor.channels state anew on each call, so every expectation sees the tree
  // as the latest request left it. The group's own id stands in the root list as a channel among
  // the others.
  auto tree = [&] { return GroupStructure::fromJson(group, hs.room(group)->stateEvent("zentor.channels")->content); };
  EXPECT_EQ(tree().root, (std::vector<std::string>{group, text}));
  ASSERT_EQ(tree().categories.size(), 1u);
  EXPECT_EQ(tree().categories[0].channels, std::vector<std::string>{voice});

  run(api->renameChannel(group, voice, "palco"));
  EXPECT_EQ(optString(hs.room(voice)->stateEvent("m.room.name")->content, "name"), "palco");
  // Passing the group's id as the channel renames that general entry, and the new name is kept in
  // the structure, where generalName() finds it.
  run(api->renameChannel(group, group, "início"));
  EXPECT_EQ(tree().generalName(), "início");
  run(api->renameCategory(group, category, "Áudio"));
  EXPECT_EQ(tree().categories[0].name, "Áudio");

  // The structure put by the client replaces the lists and keeps the server's names.
  GroupStructure reordered = tree().moveChannel(text, 0);
  run(api->putGroupStructure(group, reordered));
  EXPECT_EQ(tree().root, (std::vector<std::string>{text, group}));
  EXPECT_EQ(tree().generalName(), "início");

  // Deleting a category doesn't delete its channels. The voice channel moves to the end of the
  // root list: text, group becomes text, group, voice.
  run(api->deleteCategory(group, category));
  EXPECT_TRUE(tree().categories.empty());
  EXPECT_EQ(tree().root, (std::vector<std::string>{text, group, voice}));
  run(api->deleteChannel(group, text));
  EXPECT_EQ(tree().root, (std::vector<std::string>{group, voice}));

  // Only members of the group may change it.
  const std::string bob = hs.addAccount("bob", "pw");
  Api bobApi(hs.baseUrl(), hs.tokenFor(bob));
  auto refused = apiFailure(bobApi.createCategory(group, "x"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  // Alice is a member, so this request gets past the 403 above and fails on the category id, which
  // doesn't exist.
  auto unknown = apiFailure(api->createChannel(group, std::string("nope"), "text", "x"));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
}

TEST_F(FakeServer, InviteLinksPreviewJoinAndRunOut) {
  const std::string roomId = hs.createRoom(alice, "Clube");
  hs.setState(roomId, alice, "m.room.topic", "", JsonObject{{"topic", "Livros"}});
  InviteLink link = run(api->createRoomInviteLink(roomId));
  EXPECT_EQ(link.uses, 0);
  // Set directly in the server's state, so that a single join uses the link up.
  hs.inviteLinks[link.code].maxUses = 1;

  const std::string bob = hs.addAccount("bob", "pw");
  Api bobApi(hs.baseUrl(), hs.tokenFor(bob));
  // Bob can preview the room before joining, when alice is its one member. The preview doesn't
  // spend a use: the join below still succeeds although the link allows one.
  InvitePreview preview = run(bobApi.invitePreview(link.code));
  EXPECT_EQ(preview.name, "Clube");
  EXPECT_EQ(preview.topic, "Livros");
  EXPECT_EQ(preview.memberCount, 1);
  EXPECT_FALSE(preview.alreadyMember);
  EXPECT_EQ(preview.roomId, roomId);
  EXPECT_EQ(optString(run(bobApi.joinInvite(link.code)), "room_id"), roomId);
  EXPECT_EQ(hs.room(roomId)->membership.at(bob), "join");
  EXPECT_EQ(run(api->roomInviteLinks(roomId)).at(0).uses, 1);

  // Used up, revoked, expired and unknown codes are refused with their codes.
  const std::string carol = hs.addAccount("carol", "pw");
  Api carolApi(hs.baseUrl(), hs.tokenFor(carol));
  auto exhausted = apiFailure(carolApi.joinInvite(link.code));
  ASSERT_TRUE(exhausted);
  EXPECT_EQ(exhausted->errcode, "ZENTOR_INVITE_EXHAUSTED");
  InviteLink second = run(api->createRoomInviteLink(roomId));
  run(api->revokeInviteLink(second.code));
  // The revoked link leaves the list, while the used-up first link stays in it, hence one entry.
  EXPECT_EQ(run(api->roomInviteLinks(roomId)).size(), 1u);
  auto revoked = apiFailure(carolApi.invitePreview(second.code));
  ASSERT_TRUE(revoked);
  EXPECT_EQ(apiErrorText(*revoked, AppLocale::en), "This invite link was revoked");
  InviteLink third = run(api->createRoomInviteLink(roomId));
  // An expiry of 1 lies far in the past, so the link has run out without the test having to wait.
  hs.inviteLinks[third.code].expiresTs = 1;
  auto expired = apiFailure(carolApi.joinInvite(third.code));
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->errcode, "ZENTOR_INVITE_EXPIRED");
  auto unknown = apiFailure(carolApi.invitePreview("nope"));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->errcode, "ZENTOR_INVITE_INVALID");
  // After all the refusals carol has no membership entry at all, so a refused join leaves nothing
  // behind in the room.
  EXPECT_EQ(hs.room(roomId)->membership.count(carol), 0u);
}

TEST_F(FakeServer, CallRegionsProbeOnLoopbackAndTokensNameTheirRegion) {
  hs.callRegions = {{"sa", "São Paulo", 80, true}, {"us", "Virgínia", 0, true}, {"eu", "Frankfurt", 0, false}};
  const std::string roomId = hs.createRoom(alice, "Voz");

  std::vector<RtcRegion> regions = run(api->rtcRegions());
  ASSERT_EQ(regions.size(), 3u);
  EXPECT_EQ(regions[0].id, "sa");
  EXPECT_EQ(regions[0].name, "São Paulo");
  EXPECT_TRUE(startsWith(regions[0].probeUrl, "http://127.0.0.1:"));

  auto slow = run(Api::probe(regions[0].probeUrl));
  auto fast = run(Api::probe(regions[1].probeUrl));
  ASSERT_TRUE(slow);
  ASSERT_TRUE(fast);
  // The "sa" region was set up with a delay of 80 ms. The probe reports microseconds, so that is
  // about 80000, and the limit of 70000 leaves some room for timing. The second region has no
  // delay and has to measure faster.
  EXPECT_GE(slow->count(), 70000);
  EXPECT_LT(fast->count(), slow->count());
  // Region "sa" was probed once, yet two requests arrived: a single probe makes two round trips to
  // its URL.
  EXPECT_EQ(hs.requestsTo("/_probe/sa").size(), 2u);

  RtcToken chosen = run(api->rtcToken(roomId, std::string("us")));
  EXPECT_EQ(chosen.region, "us");
  EXPECT_EQ(chosen.url, "wss://sfu.tolvek.test/us");
  EXPECT_FALSE(chosen.token.empty());
  // Without a requested region the server picks "sa", the first one configured.
  RtcToken any = run(api->rtcToken(roomId, std::nullopt));
  EXPECT_EQ(any.region, "sa");
  EXPECT_NE(any.token, chosen.token);

  auto unknownRegion = apiFailure(api->rtcToken(roomId, std::string("xx")));
  ASSERT_TRUE(unknownRegion);
  EXPECT_EQ(unknownRegion->status, 400);
  const std::string bob = hs.addAccount("bob", "pw");
  Api bobApi(hs.baseUrl(), hs.tokenFor(bob));
  auto notMember = apiFailure(bobApi.rtcToken(roomId, std::nullopt));
  ASSERT_TRUE(notMember);
  EXPECT_EQ(notMember->status, 403);
  // Cleared last, since the checks above need the regions. Alice is a member and names no region,
  // so the empty list is the only reason left for a refusal.
  hs.callRegions.clear();
  auto noVoice = apiFailure(api->rtcToken(roomId, std::nullopt));
  ASSERT_TRUE(noVoice);
  EXPECT_EQ(apiErrorText(*noVoice, AppLocale::en), "Voice isn't set up on this server");
}

}  // namespace
}  // namespace tolvek
