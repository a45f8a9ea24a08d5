// Reports and usage batches travelling over real HTTP to the fake homeserver, wired the way the
// start-up code wires them: the senders post with the Api of the signed-in session.
#include "core/api/api.h"
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/telemetry.h"
#include "support/diag_fixture.h"
#include "fake_homeserver.h"

using namespace tolvek;
using fake::FakeHomeserver;
using fake::Reply;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDiagRoute = "/_matrix/client/unstable/zentor/diagnostics";
constexpr const char* kTelemetryRoute = "/_matrix/client/unstable/zentor/telemetry";

class DiagnosticsServerTest : public DiagFixture {
 protected:
  // The account must exist before tokenFor(alice) can give the Api its token, and packageInfo is
  // set before start() so that the run already knows its version. The senders are left unset here,
  // so each test begins as if nobody had signed in.
  void SetUp() override {
    DiagFixture::SetUp();
    alice = hs.addAccount("alice", "secret");
    api = std::make_unique<Api>(hs.baseUrl(), hs.tokenFor(alice));
    diag = std::make_unique<Diagnostics>(dir.path(), nullptr, &tel);
    diag->packageInfo = [] { return PackageInfo{"1.5.0", "42"}; };
    runUntilComplete(diag->start());
    settle();
  }
  // Lets the file writes and the telemetry work end while diag still exists, then drops diag
  // before the base fixture is torn down.
  void TearDown() override {
    settle();
    diag.reset();
    DiagFixture::TearDown();
  }
  // Runs the main loop until no file write is pending and telemetry is idle, for at most 10 s,
  // then handles what is still waiting in the main context.
  void settle() {
    runMainLoopUntil([this] { return pendingFileWrites() == 0 && !tel.busy(); }, 10000);
    drainMainContext();
  }
  // The hooks as the start-up code sets them once a session exists.
  void signIn() {
    // A coroutine lambda reads its captures from the closure object, so the hook must stay set
    // while a send is running. The report is a by-value parameter and lives in the coroutine frame
    // until the send ends.
    diag->reportSender = [this](Json report) -> Task<void> {
      Task<void> t = api->sendDiagnostics(report.as_object());
      co_await t;
    };
    diag->userReportSender = [this](Json report) -> Task<std::string> {
      Task<std::string> t = api->sendDiagnosticsWithId(report.as_object());
      co_return co_await t;
    };
    diag->telemetrySender = [this](Json batch) -> Task<void> {
      Task<void> t = api->sendTelemetry(batch.as_object());
      co_await t;
    };
  }
  void queueFreeze(const std::string& screen) {
    runUntilComplete(diag->reportFreeze(screen, 2500));
    settle();
  }
  // Lists the screens from the requests the server recorded, so refused attempts count as well as
  // accepted ones.
  std::vector<std::string> sentScreens() {
    std::vector<std::string> out;
    for (const auto& r : hs.requestsTo(kDiagRoute, "POST")) {
      Json body = r.json();
      if (auto s = optString(body.as_object()["diagnostics"], "screen")) out.push_back(*s);
    }
    return out;
  }
  void flushTelemetry() {
    Task<void> f = tel.flush();
    runUntilComplete(f);
    settle();
  }

  FakeHomeserver hs;
  std::string alice;
  std::unique_ptr<Api> api;
  // Declared before diag, which holds a pointer to it: members are destroyed in reverse order, so
  // telemetry is still there when diag goes.
  Telemetry tel;
  std::unique_ptr<Diagnostics> diag;
};

TEST_F(DiagnosticsServerTest, QueuedReportsReachTheServerInOrderAndRefusalsAndOutagesAreHandled) {
  // Before sign-in the reports wait on disk.
  queueFreeze("a");
  // One millisecond between reports gives each its own time, so the expected order does not rest
  // on how reports of the same millisecond are told apart.
  vc->advance(1);
  queueFreeze("b");
  vc->advance(1);
  queueFreeze("c");
  EXPECT_EQ(runUntilComplete(diag->flushQueue()), 0);
  EXPECT_EQ(diag->queued().size(), 3u);
  EXPECT_TRUE(hs.requestsTo(kDiagRoute).empty());

  signIn();
  // The replies are used in order, one per request: "a" gets the 400 and "b" the 503, which ends
  // the pass before "c" is tried. Neither was delivered, so flushQueue returns 0.
  hs.script("POST", kDiagRoute, Reply::error(400, "M_BAD_JSON", "no"));
  hs.script("POST", kDiagRoute, Reply::error(503, "M_UNAVAILABLE", "later"));
  EXPECT_EQ(runUntilComplete(diag->flushQueue()), 0);
  EXPECT_EQ(sentScreens(), (std::vector<std::string>{"a", "b"}));
  auto left = diag->queued();
  ASSERT_EQ(left.size(), 2u);  // "a" refused and gone; "b" and "c" stay
  EXPECT_EQ(optString(readJson(left[0]).as_object()["diagnostics"], "screen"), "b");
  EXPECT_TRUE(logHas("recusado (400 M_BAD_JSON); descartado"));
  EXPECT_TRUE(logHas("fica na fila (503 M_UNAVAILABLE)"));

  // The next timer tick delivers the rest, oldest first.
  vc->advance(Diagnostics::kQueueFlushMs);
  // The timer's pass gives the test no task to wait for, so it polls the queue. The script is used
  // up and both sends succeed; "b" shows up twice because its 503 attempt was recorded too.
  runMainLoopUntil([&] { return diag->queued().empty(); }, 10000);
  EXPECT_EQ(sentScreens(), (std::vector<std::string>{"a", "b", "b", "c"}));
  const fake::RecordedRequest last = hs.requestsTo(kDiagRoute, "POST").back();
  EXPECT_EQ(last.bodyKeys(), (std::vector<std::string>{"kind", "platform", "app", "diagnostics", "log"}));
  EXPECT_EQ(optString(last.json(), "kind"), "freeze");
  EXPECT_TRUE(last.header("authorization").has_value());
}

TEST_F(DiagnosticsServerTest, ManualAndUserReportsGoStraightToTheServer) {
  signIn();
  runUntilComplete(diag->sendNow());
  ASSERT_EQ(hs.requestsTo(kDiagRoute).size(), 1u);
  EXPECT_EQ(optString(hs.last().json(), "kind"), "manual");

  std::vector<ReportImage> shot{{"s.png", "image/png", "PNG"}};
  // The description arrives trimmed, and the three bytes "PNG" arrive as the base64 text "UE5H".
  std::string id = runUntilComplete(diag->submitUserReport(ReportCategory::call, " sem som ", shot, true));
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(id[0], 'R');
  Json body = hs.last().json();
  EXPECT_EQ(optString(body, "kind"), "user_report");
  EXPECT_EQ(optString(body, "description"), "sem som");
  EXPECT_EQ(toJson(body.as_object()["images"]), R"([{"name":"s.png","mime":"image/png","data":"UE5H"}])");

  // A server failure reaches the caller and nothing is queued.
  hs.script("POST", kDiagRoute, Reply::error(500, "M_UNKNOWN", "boom"));
  EXPECT_THROW(runUntilComplete(diag->sendNow()), ApiException);
  EXPECT_TRUE(diag->queued().empty());
}

TEST_F(DiagnosticsServerTest, TelemetryBatchesAreSentDeletedWhenRefusedAndKeptThroughOutages) {
  // Without a session the batch waits on disk.
  tel.record("message_sent", JsonObject{{"room_kind", "dm"}, {"bytes", 12}});
  // With no sender set, flushing still moves the recorded events from memory into a batch file.
  flushTelemetry();
  ASSERT_EQ(tel.batchFiles().size(), 1u);
  EXPECT_TRUE(hs.requestsTo(kTelemetryRoute).empty());

  signIn();
  hs.script("POST", kTelemetryRoute, Reply::error(503, "M_UNAVAILABLE", "later"));
  tel.record("app_focus", JsonObject{{"from", "resumed"}, {"to", "hidden"}, {"seconds", 3}});
  // The older batch goes first and takes the 503, which ends the pass: one request is made and two
  // files remain.
  flushTelemetry();
  EXPECT_EQ(hs.requestsTo(kTelemetryRoute).size(), 1u);
  EXPECT_EQ(tel.batchFiles().size(), 2u);  // the outage keeps both

  // Nothing new was recorded, so this flush retries the two files. That makes 1 + 2 = 3 requests:
  // sent[0] is the failed attempt, sent[1] the same batch again and sent[2] the app_focus one.
  flushTelemetry();
  auto sent = hs.requestsTo(kTelemetryRoute, "POST");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(tel.batchFiles().empty());
  Json first = sent[1].json();
  EXPECT_EQ(sent[1].bodyKeys(), (std::vector<std::string>{"platform", "version", "events"}));
  EXPECT_EQ(optString(first, "platform"), "linux");
  EXPECT_EQ(optString(first, "version"), "1.5.0+42");
  EXPECT_EQ(toJson(first.as_object()["events"].as_array()[0].as_object()["props"]), R"({"room_kind":"dm","bytes":12})");
  EXPECT_EQ(optString(sent[2].json().as_object()["events"].as_array()[0], "event"), "app_focus");

  // Too large for the server: deleted, not retried.
  hs.script("POST", kTelemetryRoute, Reply::error(413, "M_TOO_LARGE", "big"));
  tel.record("frames", JsonObject{{"frames", 10}, {"slow_32", 1}});
  flushTelemetry();
  EXPECT_EQ(hs.requestsTo(kTelemetryRoute).size(), 4u);
  EXPECT_TRUE(tel.batchFiles().empty());
}

}  // namespace
