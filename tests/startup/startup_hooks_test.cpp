// The hooks start-up leaves for diagnostics and telemetry, on a client of the fake homeserver.
#include <gtest/gtest.h>

#include "call/call_controller.h"
#include "support/client_harness.h"
#include "core/api/api_exception.h"
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/telemetry.h"
#include "core/model/room.h"
#include "shell/chrome_attachment.h"
#include "startup/startup.h"
#include "startup/startup_hooks.h"
#include "update/update_controller.h"
#include "support/client_test_access.h"

namespace tolvek::testing {
namespace {

// A client of the fake homeserver with the start-up services and hooks around it.
struct Hooked {
  // Declared first and so destroyed last: the client talks to this harness's server and
  // diagnostics writes to its data folder.
  ClientHarness h;
  // Diagnostics gets a pointer to this, so it is declared before the services and outlives them.
  Telemetry telemetry;
  AppServices s;

  Hooked() {
    h.openClient();
    // The harness's own client pointer is empty after this move; tests reach the client through
    // client().
    s.client = std::move(h.client);
    s.diagnostics = std::make_unique<Diagnostics>(h.data.path(), nullptr, &telemetry);
    s.call = std::make_unique<CallController>(*s.client);
    s.updater = std::make_unique<UpdateController>();
    // Comes last because the hooks read the client, the diagnostics, the call and the updater set
    // up above.
    installHooks(s);
  }
  TolvekClient& client() { return *s.client; }
  // Puts the room straight into the client without the server. Leaving out the type and kind gives
  // a plain room.
  void addRoom(const std::string& id, bool direct, std::optional<std::string> type = std::nullopt,
               std::optional<std::string> kind = std::nullopt) {
    auto room = std::make_shared<Room>(id);
    room->isDirect = direct;
    room->roomType = std::move(type);
    room->channelKind = std::move(kind);
    testing::ClientTestAccess::putRoom(client(), room);
  }
};

// What a failed sender task carries.
template <typename T>
std::optional<ApiException> failureOf(Task<T> task) {
  try {
    runUntilComplete(std::move(task), 10000);
  } catch (const ApiException& e) {
    // ApiException alone becomes a result. Another kind of exception passes through and fails the
    // test, and a task that succeeds gives an empty optional.
    return e;
  }
  return std::nullopt;
}

// The direct flag wins over the room type: "!dmchannel" is both direct and a channel, and reports
// "dm". A missing id and an id the client doesn't know both give "unknown", and a channel whose
// kind is "text" reports "channel".
TEST(StartupHooks, RoomKindTable) {
  Hooked k;
  k.addRoom("!dm", true);
  k.addRoom("!dmchannel", true, "zentor.channel");
  k.addRoom("!voice", false, "zentor.channel", "voice");
  k.addRoom("!text", false, "zentor.channel", "text");
  k.addRoom("!group", false);
  struct Case {
    std::optional<std::string> id;
    const char* kind;
  } cases[] = {{std::nullopt, "unknown"}, {"!nowhere", "unknown"}, {"!dm", "dm"},       {"!dmchannel", "dm"},
               {"!voice", "voice"},       {"!text", "channel"},    {"!group", "group"}};
  for (const auto& c : cases) EXPECT_EQ(roomKind(k.client(), c.id), c.kind) << c.id.value_or("null");
  k.s.call->setStatus(CallStatus::connected, "!voice");
  EXPECT_EQ(k.telemetry.callRoomKind(), "voice");
}

TEST(StartupHooks, AnIdleCallSnapshotReportsNothingRunningEvenWithARoomRemembered) {
  Hooked k;
  k.s.call->setStatus(CallStatus::idle, "!r:x");
  // Two participants are set while the call is idle, and the snapshot still says 0. Once the
  // status is connected the same two are counted without being set again, so the zero comes from
  // the status and not from an empty list.
  k.s.call->setParticipants({{"@a:x"}, {"@b:x"}});
  Json snap = k.s.diagnostics->callSnapshot();
  // Compared as text, so the order of the keys is fixed too, not just their values.
  EXPECT_EQ(toJson(snap),
            R"({"status":"idle","room":"!r:x","error":null,"camera":false,"screen":false,"participants":0})");
  k.s.call->setStatus(CallStatus::connected, "!r:x");
  EXPECT_EQ(k.s.diagnostics->callSnapshot().as_object().at("participants").as_int64(), 2);
  EXPECT_EQ(k.telemetry.callStatusName(), "connected");
  EXPECT_EQ(k.telemetry.updatePhaseName(), "idle");
}

TEST(StartupHooks, SignedOutSendersFailWithoutARequest) {
  Hooked k;
  ASSERT_FALSE(k.client().session());
  // Both senders must fail in the same way, with status 0 because no server answered.
  for (auto& sender : {k.s.diagnostics->reportSender, k.s.diagnostics->telemetrySender}) {
    auto failure = failureOf(sender(JsonObject{{"kind", "manual"}}));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status, 0);
    EXPECT_EQ(failure->errcode, "M_LOGGED_OUT");
    EXPECT_EQ(failure->message, "sem sessao");
  }
  // This sender's failure comes from the client itself, so its message is not compared with the
  // one above.
  auto user = failureOf(k.s.diagnostics->userReportSender(JsonObject{{"kind", "user_report"}}));
  ASSERT_TRUE(user);
  EXPECT_EQ(user->errcode, "M_LOGGED_OUT") << "the client's own signed-out error";
  EXPECT_TRUE(k.h.hs.requests().empty());
  EXPECT_FALSE(k.telemetry.isSignedIn());
  EXPECT_EQ(k.telemetry.currentScreen(), "login") << "before sign-in, even with a call controller";
}

TEST(StartupHooks, SignedInSendersPostToTheServer) {
  Hooked k;
  k.h.client = std::move(k.s.client);  // the harness signs its own client in
  k.h.hs.addAccount("alice", "secret", "Alice");
  k.h.signIn("alice", "secret");
  // The services hold no client between the two moves, so client() must not be used until this
  // line has run.
  k.s.client = std::move(k.h.client);
  (void)failureOf(k.s.diagnostics->reportSender(JsonObject{{"kind", "manual"}}));
  (void)failureOf(k.s.diagnostics->telemetrySender(JsonObject{{"events", JsonArray{}}}));
  size_t diagnostics = 0, telemetry = 0;
  // Filtered by method and path, since the list can also hold other requests, such as the sign-in.
  for (const auto& r : k.h.hs.requests()) {
    if (r.method == "POST" && r.path == "/_matrix/client/unstable/zentor/diagnostics") ++diagnostics;
    if (r.method == "POST" && r.path == "/_matrix/client/unstable/zentor/telemetry") ++telemetry;
  }
  EXPECT_EQ(diagnostics, 1u);
  EXPECT_EQ(telemetry, 1u);
  EXPECT_TRUE(k.telemetry.isSignedIn());
  EXPECT_EQ(k.telemetry.currentScreen(), "other");
  Nav* nav = reinterpret_cast<Nav*>(&k);
  // The reported screen climbs in steps: "other" when signed in with nothing attached, "main" once
  // a Nav is attached, and "call" while a call is connecting, even though the Nav is still there.
  ChromeAttachment::instance().attach(nav);
  EXPECT_EQ(k.telemetry.currentScreen(), "main");
  k.s.call->setStatus(CallStatus::connecting, "!r:x");
  EXPECT_EQ(k.telemetry.currentScreen(), "call");
  // The attachment is a process-wide instance, so without this it would keep a pointer into a
  // fixture that is about to be destroyed.
  ChromeAttachment::instance().detach(nav);
}

}  // namespace
}  // namespace tolvek::testing
