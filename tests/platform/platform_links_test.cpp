// The application's link feed: links handed to the program reach the deep-link receiver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/task.h"
#include "core/client/deep_links.h"
#include "platform/platform_links.h"
#include "tolvek_embedder/fl_method_channel.h"

using tolvek::DeepLinks;
using tolvek::runMainLoopUntil;

namespace {

// The runner's side of the links channel: sends one "link" call as it does for a later launch.
void sendLink(FlMethodChannel* channel, const char* link) {
  g_autoptr(FlValue) value = fl_value_new_string(link);
  fl_method_channel_invoke_method(channel, "link", value, nullptr, nullptr, nullptr);
}

}  // namespace

TEST(PlatformLinks, TheStartLinkFollowsTheEntryPointAndLaterLinksReachTheDeepLinkReceiver) {
  FlBinaryMessenger *platform, *app;
  fl_binary_messenger_new_pair(&platform, &app);
  g_autoptr(FlStandardMethodCodec) codec = fl_standard_method_codec_new();
  g_autoptr(FlMethodChannel) runnerSide =
      fl_method_channel_new(platform, "zentor/app_links", FL_METHOD_CODEC(codec));

  std::vector<std::string> received;
  auto subscription = DeepLinks::stream().listen([&](const std::string& l) { received.push_back(l); });
  tolvek::startPlatformLinks(app, {"--verbose", "tolvek://signup?token=abc&u=Ana", "tolvek://c/x"});
  EXPECT_TRUE(received.empty());  // after the entry point, from the main loop
  runMainLoopUntil([&] { return !received.empty(); }, 15000);
  EXPECT_EQ(received, std::vector<std::string>{"tolvek://signup?token=abc&u=Ana"});
  // It went through the receiver, which keeps sign-up activations.
  ASSERT_TRUE(DeepLinks::signupLink().value().has_value());
  EXPECT_EQ(DeepLinks::signupLink().value()->token, "abc");

  sendLink(runnerSide, "tolvek://c/later");
  runMainLoopUntil([&] { return received.size() >= 2; }, 15000);
  EXPECT_EQ(received.back(), "tolvek://c/later");

  // A second start replaces the feed: a link is delivered once, not twice, and a start without
  // a link delivers nothing of its own.
  tolvek::startPlatformLinks(app, {});
  sendLink(runnerSide, "tolvek://c/again");
  runMainLoopUntil([&] { return received.size() >= 3; }, 15000);
  for (int k = 0; k < 20; ++k) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(received, (std::vector<std::string>{"tolvek://signup?token=abc&u=Ana", "tolvek://c/later",
                                                "tolvek://c/again"}));
  g_object_unref(platform);
  g_object_unref(app);
}
