// The demo world as the program sees it: a real client signs in to the seeded server with the
// demo account, syncs, pages through every room and finds what the README promises (direct
// conversations, two groups of text and voice channels, a few hundred messages with markdown,
// code, mentions, replies, reactions, edits, pins, threads and pictures). Seeding twice gives
// the same world; a saved world reads back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/files.h"
#include "core/api/api.h"
#include "core/model/room_list.h"
#include "demo_client.h"
#include "demo_world.h"
#include "fake_homeserver.h"

namespace tolvek {
namespace {

using testing::DemoClient;

// A fixed "now" (14:00 UTC), so the world is the same on every run.
constexpr int64_t kNow = 1797861600000;

demo::DemoWorldOptions worldOptions(uint64_t seed = 20260101) {
  demo::DemoWorldOptions o;
  o.seed = seed;
  o.nowMs = kNow;
  return o;
}

TEST(DemoWorld, TheDemoAccountSeesEveryPromisedKindOfRoomAndMessage) {
  fake::FakeHomeserver hs(0, std::string(demo::kDemoServerName));
  const demo::DemoWorld world = demo::seedDemoWorld(hs, worldOptions());
  DemoClient c;
  c.signIn(hs.baseUrl(), std::string(demo::kDemoUsername), std::string(demo::kDemoPassword));
  c.loadAllHistory();
  const std::string me = world.demoUserId;
  EXPECT_EQ(c->myUserId(), me);

  // Rooms by kind.
  int directs = 0, groups = 0, textChannels = 0, voiceChannels = 0, invites = 0;
  std::set<std::string> groupIds;
  for (const auto& [id, room] : c->rooms()) {
    if (room->membership == Membership::invite) {
      ++invites;
      continue;
    }
    if (room->isDirect) ++directs;
    else if (room->isVoiceChannel()) ++voiceChannels;
    else if (room->isChannel()) ++textChannels;
    else if (isGroupRoom(*room)) ++groups, groupIds.insert(id);
  }
  EXPECT_EQ(directs, 4);
  EXPECT_EQ(groups, 2);
  EXPECT_EQ(textChannels, 6);
  EXPECT_EQ(voiceChannels, 3);
  EXPECT_EQ(invites, 1);  // a friend request
  for (const std::string& group : groupIds) {
    EXPECT_GE(c->channelsOf(group).size(), 3u) << group;
    EXPECT_TRUE(c->room(group)->structure.has_value()) << group;
  }
  int friends = 0;
  for (const Friend& f : c->friends()) friends += f.state == FriendState::friend_;
  EXPECT_EQ(friends, 4);
  bool askedByFelipe = false;
  for (const auto& [id, room] : c->rooms()) askedByFelipe |= room->inviter == "@felipe:tolvek.demo";
  EXPECT_TRUE(askedByFelipe);

  // Messages and what they use.
  int messages = 0, images = 0, edited = 0, replies = 0, mentionsOfMe = 0, threadRoots = 0, threadReplies = 0;
  int reacted = 0, codeBlocks = 0, markdown = 0, roomsWithPins = 0, voiceLimits = 0;
  std::set<std::string> senders;
  int64_t oldest = INT64_MAX, newest = 0;
  std::optional<MediaRef> anImage;
  for (const auto& [id, room] : c->rooms()) {
    if (!room->pinned.empty()) ++roomsWithPins;
    if (room->voiceLimit) ++voiceLimits;
    for (const Message& m : room->timeline) {
      if (m.kind != MsgKind::text && m.kind != MsgKind::image) continue;
      ++messages;
      senders.insert(m.sender);
      oldest = std::min(oldest, m.ts);
      newest = std::max(newest, m.ts);
      if (m.kind == MsgKind::image && m.media && m.media->width) ++images, anImage = m.media;
      edited += m.edited;
      replies += m.replyTo.has_value();
      mentionsOfMe += std::count(m.mentions.userIds.begin(), m.mentions.userIds.end(), me) > 0;
      threadRoots += m.thread && m.thread->count >= 3;
      threadReplies += m.threadRoot.has_value();
      reacted += !m.reactions.empty();
      codeBlocks += m.body.find("```") != std::string::npos;
      markdown += m.body.find("**") != std::string::npos;
    }
  }
  EXPECT_GE(messages, 250);
  EXPECT_GE(images, 8);
  EXPECT_GE(edited, 2);
  EXPECT_GE(replies, 10);
  EXPECT_GE(mentionsOfMe, 2);
  EXPECT_GE(threadRoots, 3);
  EXPECT_GE(threadReplies, 12);
  EXPECT_GE(reacted, 30);
  EXPECT_GE(codeBlocks, 5);
  EXPECT_GE(markdown, 5);
  EXPECT_GE(roomsWithPins, 4);
  EXPECT_EQ(voiceLimits, 2);
  EXPECT_GE(senders.size(), 8u);
  // Spread over the last weeks, nothing in the future.
  EXPECT_LT(newest, kNow);
  EXPECT_GT(newest, kNow - 6LL * 3600 * 1000);
  EXPECT_LT(oldest, kNow - 20LL * 24 * 3600 * 1000);

  // Pictures and avatars are real PNGs served by the server.
  ASSERT_TRUE(anImage);
  const std::string picture = runUntilComplete(c->api().download(*c->api().mediaUri(anImage->url)));
  EXPECT_EQ(picture.substr(0, 8), "\x89PNG\r\n\x1a\n");
  const Member* self = c->room(world.directRoomIds[0])->member(me);
  ASSERT_TRUE(self && self->avatar);
  const std::string avatar = runUntilComplete(c->api().download(*c->api().mediaUri(*self->avatar)));
  EXPECT_EQ(avatar.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(self->displayName, "Dani Moreira");
}

// The state file and media of a world, read back from the folder saveTo wrote.
std::map<std::string, std::string> savedFiles(const fake::FakeHomeserver& hs, const TempDir& dir) {
  hs.saveTo(dir.path());
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (entry.is_regular_file()) files[entry.path().lexically_relative(dir.path()).string()] = readFileNow(entry.path());
  }
  return files;
}

TEST(DemoWorld, TheSameSeedGivesTheSameWorldAndAnotherSeedAnother) {
  fake::FakeHomeserver first(0, std::string(demo::kDemoServerName)), second(0, std::string(demo::kDemoServerName)),
      other(0, std::string(demo::kDemoServerName));
  demo::seedDemoWorld(first, worldOptions());
  demo::seedDemoWorld(second, worldOptions());
  demo::seedDemoWorld(other, worldOptions(7));
  TempDir a, b, c;
  const auto firstFiles = savedFiles(first, a);
  EXPECT_GT(firstFiles.size(), 10u);
  EXPECT_EQ(firstFiles, savedFiles(second, b));
  EXPECT_NE(firstFiles.at("state.json"), savedFiles(other, c).at("state.json"));
}

TEST(DemoWorld, ASavedWorldReadsBackUnchanged) {
  fake::FakeHomeserver original(0, std::string(demo::kDemoServerName));
  demo::seedDemoWorld(original, worldOptions());
  const std::string token = original.tokenFor(original.account("@demo:tolvek.demo")->userId);
  TempDir saved, again;
  const auto files = savedFiles(original, saved);

  fake::FakeHomeserver restored(0, std::string(demo::kDemoServerName));
  ASSERT_TRUE(restored.loadFrom(saved.path()));
  EXPECT_EQ(savedFiles(restored, again), files);
  EXPECT_EQ(restored.streamPosition(), original.streamPosition());
  EXPECT_NE(restored.accountByToken(token), nullptr);  // a signed-in program stays signed in

  // An empty folder holds no world; a state file of another server is refused.
  TempDir empty;
  EXPECT_FALSE(restored.loadFrom(empty.path()));
  fake::FakeHomeserver elsewhere(0, "tolvek.test");
  EXPECT_THROW(elsewhere.loadFrom(saved.path()), FormatError);
}

// A media id in the state file names a file in the media folder; one that would leave the folder
// is refused before anything is read.
TEST(DemoWorld, AStateFileCannotNameMediaOutsideItsFolder) {
  TempDir dir;
  writeFileAtomicNow(dir / "secret", "do not read");
  for (const char* id : {"../secret", "..", ".hidden", "a/b"}) {
    SCOPED_TRACE(id);
    JsonObject media;
    media[id] = JsonObject{{"content_type", "text/plain"}};
    JsonObject state{{"version", 1}, {"server_name", "tolvek.demo"}, {"media", media}};
    writeFileAtomicNow(dir / "state.json", toJson(state));
    fake::FakeHomeserver hs(0, std::string(demo::kDemoServerName));
    EXPECT_THROW(hs.loadFrom(dir.path()), FormatError);
  }
}

}  // namespace
}  // namespace tolvek
