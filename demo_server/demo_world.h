// The demo world: the account a newcomer signs in with on the demo server, with friends, direct
// conversations, two groups of text and voice channels and a few weeks of messages that use
// what the chat shows (markdown, code, mentions, replies, reactions, edits, pins, threads,
// pictures). Seeding is deterministic: the same options give the same world.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvek::fake {
class FakeHomeserver;
}

namespace tolvek::demo {

// The demo account. The password guards nothing real: it only has to be written down once,
// here, and told to the user (README, the server's first line of output).
inline constexpr std::string_view kDemoUsername = "demo";
inline constexpr std::string_view kDemoPassword = "tolvek-demo";
// The server name of the demo world's ids ("@demo:tolvek.demo").
inline constexpr std::string_view kDemoServerName = "tolvek.demo";

struct DemoWorldOptions {
  uint64_t seed = 20260101;
  // "Now" of the world: the messages lie in the weeks before it.
  int64_t nowMs = 0;
  std::string password = std::string(kDemoPassword);
};

// What was made, for the server's greeting and for tests.
struct DemoWorld {
  std::string demoUserId;
  std::vector<std::string> friendIds;
  std::vector<std::string> directRoomIds;  // joined by both sides
  std::vector<std::string> groupIds;
  std::vector<std::string> textChannelIds;   // channels of kind "text" (the groups themselves not counted)
  std::vector<std::string> voiceChannelIds;
  int messages = 0;  // m.room.message events, edits included
};

// Fills an empty server with the demo world.
DemoWorld seedDemoWorld(fake::FakeHomeserver& hs, const DemoWorldOptions& options);

}  // namespace tolvek::demo
