/*
 * Follows telemetry from a raw event to a delivered batch: names and properties are cleaned and
 * cut to limits, events gather in a bounded buffer, a flush moves them into a batch file, and the
 * files are then sent and deleted. The sanitising tests call static functions directly. The
 * fixture tests pass a scripted sender to Telemetry, so they can choose the replies and inspect
 * what arrived. Start leaves a flush running, which has to settle before sends or files are
 * counted. Tests with a Diagnostics object also cover the report switch and the version fallback.
 */
#include <deque>

#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/telemetry.h"
#include "support/diag_fixture.h"

using namespace tolvek;
namespace fs = std::filesystem;

namespace {

// Telemetry's server: 200 delivers, other statuses fail with an ApiException; "hang" never answers.
struct BatchServer {
  // Replies are used up from the front, one per send that doesn't hang. Once the queue is empty,
  // the server delivers again.
  std::deque<int> answers;
  std::vector<Json> received;
  bool hang = false;
  // A hanging send stays suspended here until a test sets the value, after which it goes on to the
  // normal reply.
  Completion<void> never;
  Telemetry::Sender hook() {
    return [this](Json b) { return send(std::move(b)); };
  }
  Task<void> send(Json batch) {
    // The batch is recorded before its outcome is decided, so received counts attempts, including
    // the ones that fail or hang.
    received.push_back(batch);
    if (hang) co_await never;
    int status = answers.empty() ? 200 : answers.front();
    if (!answers.empty()) answers.pop_front();
    if (status != 200) throw ApiException(status, "M_X", "falhou");
  }
};

class TelemetryTest : public DiagFixture {
 protected:
  // Passes the fixture's clock as the start time, which later gives the session length, and
  // settles so that a test begins with no flush under way.
  void startTelemetry(Telemetry& t, Diagnostics* diag = nullptr) {
    runUntilComplete(t.start(dir.path(), diag, server.hook(), vc->nowMs(), nullptr));
    settle(t);
  }
  // Waits for the flush that start and stop leave running, and for its file work.
  void settle(const Telemetry& t) {
    runMainLoopUntil([&] { return pendingFileWrites() == 0 && !t.busy(); }, 10000);
    drainMainContext();
  }
  void flush(Telemetry& t) {
    Task<void> f = t.flush();
    runUntilComplete(f);
  }
  fs::path folder() const { return logs() / "telemetry"; }
  // Plants a batch as if an earlier flush had left it. The folder may not exist yet, since a test
  // can plant a file before anything was written.
  void batchFile(const std::string& name, const std::string& content) {
    fs::create_directories(folder());
    writeFileAtomicNow(folder() / name, content);
  }
  static std::vector<std::string> eventNames(const Json& batch) {
    std::vector<std::string> out;
    // Expects well-formed batches: at() throws when a key is absent, and the dereference needs
    // each event to have a text name.
    for (const auto& e : batch.as_object().at("events").as_array()) out.push_back(*optString(e, "event"));
    return out;
  }

  BatchServer server;
};

// Cleaning lowercases a name and keeps letters, digits and underscores, so the hyphen in
// "Screen_Name-2" vanishes. A name with nothing usable becomes empty, and a long one stops at 64
// characters.
TEST(TelemetrySanitize, NamesAndValuesAreCleaned) {
  EXPECT_EQ(Telemetry::cleanName("App Open!"), "appopen");
  EXPECT_EQ(Telemetry::cleanName("!!! ??"), "");
  EXPECT_EQ(Telemetry::cleanName("Screen_Name-2"), "screen_name2");
  EXPECT_EQ(Telemetry::cleanName(std::string(70, 'a')).size(), 64u);

  // Halves round away from zero: 0.125 is exact in binary, so it is a true tie and gives 0.13, and
  // -0.125 gives -0.13. Lists, nulls, blank texts and keys that clean to nothing are dropped. A
  // map keeps its numeric entries and goes altogether when none remain, as with "textmap".
  JsonObject in = parseJson(R"({
    "Screen Name": "  main   view\t now ",
    "half_up": 0.125, "half_down": 0.124, "neg": -0.125, "whole": 7, "big": 12.0,
    "long": "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
    "list": [1, 2], "nothing": null, "blank": "   ", "flag": false, "%%%": 1,
    "map": {"X": 1, "y": "text", "Z z": 2.5, "": 3}, "textmap": {"a": "b"}
  })").as_object();
  JsonObject out = Telemetry::sanitize(in, 24);
  EXPECT_EQ(toJson(out),
            R"({"screenname":"main view now","half_up":0.13,"half_down":0.12,"neg":-0.13,"whole":7,"big":12.0,)"
            R"("long":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx","flag":false,)"
            R"("map":{"x":1,"zz":2.5}})");

  // Texts are cut in UTF-16 units without splitting a character.
  JsonObject emoji;
  // 63 letters plus an emoji of two UTF-16 units make 65, one over the limit of 64. Keeping half
  // the pair would leave invalid text, so the whole emoji goes.
  emoji["t"] = std::string(63, 'a') + "\xF0\x9F\x98\x80";
  EXPECT_EQ(optString(Telemetry::sanitize(emoji, 24), "t"), std::string(63, 'a'));
  JsonObject nan;
  // JSON has no notation for NaN or infinity, so such values are dropped together with their keys.
  nan["x"] = std::nan("");
  nan["y"] = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(Telemetry::sanitize(nan, 24).empty());
}

TEST(TelemetrySanitize, KeyAndMapLimitsKeepTheFirstEntries) {
  JsonObject many;
  JsonObject bigMap;
  // 70 entries exceed all three limits tried here: 24 keys for an ordinary event, 64 for a larger
  // one and 32 inside a map. Counting from zero, k23 is the 24th key and m31 the 32nd map entry.
  for (int k = 0; k < 70; ++k) {
    many["k" + std::to_string(k)] = k;
    bigMap["m" + std::to_string(k)] = k;
  }
  auto ordinary = Telemetry::sanitize(many, 24);
  EXPECT_EQ(ordinary.size(), 24u);
  EXPECT_TRUE(ordinary.contains("k23"));
  EXPECT_FALSE(ordinary.contains("k24"));
  EXPECT_EQ(Telemetry::sanitize(many, 64).size(), 64u);
  JsonObject withMap;
  withMap["by_tag"] = bigMap;
  // Plain auto copies the inner object, so it stays valid after the temporary result of sanitize
  // is gone.
  auto m = Telemetry::sanitize(withMap, 24)["by_tag"].as_object();
  EXPECT_EQ(m.size(), 32u);
  EXPECT_TRUE(m.contains("m31"));
}

TEST(TelemetrySanitize, FitDropsDeviceKeysFromTheLastThenOtherKeysFromTheEnd) {
  JsonObject p;
  p["api"] = "pipewire";
  p["in_count"] = 4;
  std::string name(150, 'n');
  for (const char* k : {"in1_name", "in2_name", "in3_name", "out1_name", "out2_name", "out3_name"}) p[k] = name;
  p["tail_a"] = std::string(150, 'a');
  p["tail_b"] = std::string(150, 'b');
  // These ten entries take about 1340 bytes as JSON, so fitProps must return them untouched.
  ASSERT_LE(toJson(p).size(), 2000u);
  EXPECT_EQ(toJson(Telemetry::fitProps(p)), toJson(p));

  // Six more entries bring the JSON to about 2290 bytes. Each output name takes 165 bytes with its
  // comma, so dropping out3_name and then out2_name is enough to get below 2000.
  for (int k = 0; k < 6; ++k) p["z" + std::to_string(k)] = std::string(150, 'z');
  // 1,000-odd bytes of device names, the rest ordinary keys: some device names must go.
  JsonObject fit = Telemetry::fitProps(p);
  EXPECT_LE(toJson(fit).size(), 2000u);
  EXPECT_TRUE(fit.contains("in1_name"));
  EXPECT_FALSE(fit.contains("out3_name"));
  EXPECT_TRUE(fit.contains("z5"));
  std::vector<std::string> keys;
  for (const auto& kv : fit) keys.emplace_back(kv.key());
  EXPECT_EQ(keys.front(), "api");  // order kept

  // When dropping every device key is not enough, other keys go from the end.
  for (int k = 6; k < 14; ++k) p["z" + std::to_string(k)] = std::string(150, 'z');
  // With fourteen z entries, about 2570 bytes remain even without the six device names, so
  // ordinary keys have to go too, starting with z13.
  fit = Telemetry::fitProps(p);
  EXPECT_LE(toJson(fit).size(), 2000u);
  EXPECT_FALSE(fit.contains("in1_name"));
  EXPECT_FALSE(fit.contains("z13"));
  EXPECT_TRUE(fit.contains("api"));
  JsonObject huge;
  huge["only"] = std::string(3000, 'h');
  EXPECT_EQ(Telemetry::fitProps(huge).size(), 1u);  // the last key is never removed
}

TEST_F(TelemetryTest, RecordUsesTheLimitsOfItsEventAndTheBufferKeepsTheNewest400) {
  Telemetry t;
  JsonObject thirty;
  for (int k = 0; k < 30; ++k) thirty["p" + std::to_string(k)] = k;
  t.record("App Open!", thirty);
  t.record("hardware", thirty);
  // This name cleans to nothing, so no event is recorded and the buffer holds two.
  t.record("?!", thirty);
  ASSERT_EQ(t.buffer().size(), 2u);
  EXPECT_EQ(t.buffer()[0].event, "appopen");
  EXPECT_EQ(t.buffer()[0].props.size(), 24u);
  // The "hardware" event is allowed more keys than an ordinary one, so all 30 survive where
  // "appopen" was cut to 24.
  EXPECT_EQ(t.buffer()[1].props.size(), 30u);
  EXPECT_EQ(t.buffer()[0].ts, vc->nowMs());

  // With the two events above this makes 450, which is 50 more than the buffer holds. The two
  // first events and ticks 0 to 47 are pushed out, leaving tick 48 in front.
  for (int k = 0; k < 448; ++k) {
    JsonObject p;
    p["i"] = k;
    t.record("tick", p);
  }
  EXPECT_EQ(t.buffer().size(), 400u);
  EXPECT_EQ(t.droppedCount(), 50);
  EXPECT_EQ(optInt(t.buffer().front().props, "i"), 48);

  startTelemetry(t);
  ASSERT_EQ(server.received.size(), 1u);
  const Json& batch = server.received[0];
  EXPECT_EQ(optString(batch, "platform"), "linux");
  // Neither a version hook nor a Diagnostics object was supplied, so the version is sent as an
  // empty text.
  EXPECT_EQ(optString(batch, "version"), "");
  auto events = eventNames(batch);
  ASSERT_EQ(events.size(), 400u);
  EXPECT_EQ(events.back(), "telemetry_dropped");
  const Json& last = batch.as_object().at("events").as_array().back();
  EXPECT_EQ(toJson(last), R"({"ts":1741079107042,"event":"telemetry_dropped","props":{"count":50}})");
  // The dropped event itself pushed one more out of the full buffer, which counts again.
  EXPECT_EQ(t.droppedCount(), 1);
  EXPECT_TRUE(t.batchFiles().empty());  // delivered files are deleted
}

TEST_F(TelemetryTest, BatchFilesAreCappedAt48AndRefusedOnesAreDeletedWhileFailedOnesStay) {
  Telemetry t;
  // Status 0 is not 200, so the hook throws and the batch stays on disk. The long queue keeps the
  // server failing throughout the loop below.
  server.answers = std::deque<int>(100, 0);  // nobody signed in
  startTelemetry(t);
  for (int k = 0; k < 50; ++k) {
    t.record("e");
    flush(t);
    // Batch files are named by their millisecond timestamp, so moving the clock gives each flush
    // its own name. The 50 names end in 042 to 091, and after the cap the oldest left is 044.
    vc->advance(1);
  }
  auto files = t.batchFiles();
  ASSERT_EQ(files.size(), 48u);
  EXPECT_EQ(files.front().filename().string(), "1741079107044.json");  // the two oldest went
  EXPECT_TRUE(t.buffer().empty());

  // A garbage file is deleted unsent; 413 deletes; 503 keeps it and everything newer.
  for (auto& f : files) fs::remove(f);
  batchFile("1000.json", R"({"events":[],"n":1})");
  batchFile("1001.json", "not json");
  batchFile("1002.json", R"({"events":[],"n":2})");
  batchFile("1003.json", R"({"events":[],"n":3})");
  server.received.clear();
  // The garbage file between them is never sent and uses no reply, so 413 answers 1000.json and
  // 503 answers 1002.json.
  server.answers = {413, 503};
  flush(t);
  ASSERT_EQ(server.received.size(), 2u);
  EXPECT_EQ(optInt(server.received[0], "n"), 1);
  EXPECT_EQ(optInt(server.received[1], "n"), 2);
  EXPECT_EQ(names(t.batchFiles()), (std::vector<std::string>{"1002.json", "1003.json"}));
  // The 429 must end the flush at once. If it went on, 1003.json would meet the default 200 and be
  // deleted, leaving one file instead of two.
  server.answers = {429};
  flush(t);
  EXPECT_EQ(t.batchFiles().size(), 2u);
  flush(t);
  EXPECT_TRUE(t.batchFiles().empty());
}

TEST_F(TelemetryTest, ReportsSwitchedOffStopRecordingAndDeleteWaitingBatches) {
  Telemetry t;
  // Diagnostics is given the telemetry pointer, which lets setSendReports reach the buffer and the
  // batch files.
  Diagnostics diag(dir.path(), nullptr, &t);
  server.answers = std::deque<int>(10, 0);  // unreachable: batches wait on disk
  startTelemetry(t, &diag);
  t.record("kept");
  flush(t);
  batchFile("1000.json", R"({"events":[]})");
  EXPECT_EQ(t.batchFiles().size(), 2u);
  t.record("pending");
  // API calls are gathered separately and become an "api" event later, so they need switching off
  // as well as recorded events.
  t.apiCall("GET", "/_matrix/client/v3/sync", 10, 200);
  runUntilComplete(diag.setSendReports(false));
  EXPECT_FALSE(t.enabled());
  EXPECT_TRUE(t.buffer().empty());
  EXPECT_TRUE(t.batchFiles().empty());
  t.record("ignored");
  t.apiCall("GET", "/x", 10, 500);
  EXPECT_TRUE(t.buffer().empty());
  runUntilComplete(diag.setSendReports(true));
  t.record("again");
  // Only the new event is there: nothing recorded before or during the off period comes back when
  // reports are switched on.
  ASSERT_EQ(t.buffer().size(), 1u);
  EXPECT_EQ(t.buffer()[0].event, "again");
}

// The switch turned off while a flush is under way: neither the batch it was writing nor a batch
// waiting on disk is sent afterwards, and none is left behind.
TEST_F(TelemetryTest, SwitchingReportsOffStopsAFlushAlreadyRunning) {
  for (bool duringSend : {false, true}) {
    SCOPED_TRACE(duringSend ? "while a batch is being sent" : "while the batch is being written");
    TempDir data;
    BatchServer batches;
    Completion<void> gate;
    // Only the first send in the second pass is held. The flush made by start has nothing to send,
    // or settling below could not finish, so the hold is still unused when the tested flush
    // begins.
    bool holdFirst = duringSend;
    Telemetry t;
    Diagnostics diag(data.path(), nullptr, &t);
    runUntilComplete(t.start(data.path(), &diag,
                             [&](Json b) -> Task<void> {
                               batches.received.push_back(b);
                               if (holdFirst) {
                                 holdFirst = false;
                                 co_await gate;
                               }
                             },
                             vc->nowMs(), nullptr));
    settle(t);
    const fs::path waiting = data.path() / "logs" / "telemetry";
    if (duringSend) {
      fs::create_directories(waiting);
      // These low numbers sort before the new batch's timestamp, so the held send is 1000.json
      // while 1001.json and the new batch still wait.
      writeFileAtomicNow(waiting / "1000.json", R"({"events":[],"n":1})");
      writeFileAtomicNow(waiting / "1001.json", R"({"events":[],"n":2})");
    }
    t.record("said_before_no");
    batches.received.clear();
    Task<void> f = t.flush();  // writes the batch on a worker, then sends what is on disk
    if (duringSend) runMainLoopUntil([&] { return !batches.received.empty(); }, 10000);
    runUntilComplete(diag.setSendReports(false));
    // Lets the held send return so that the flush can finish. In the first pass nothing is waiting
    // on it.
    gate.setValue();
    runUntilComplete(f);
    settle(t);
    // In the second pass 1000.json had already left when the switch went off and cannot be
    // recalled, hence one send. In the first pass there must be none.
    const size_t sentBeforeNo = duringSend ? 1 : 0;
    EXPECT_EQ(batches.received.size(), sentBeforeNo);
    EXPECT_TRUE(t.batchFiles().empty());
  }
}

TEST_F(TelemetryTest, CleanExitWritesTheLastBatchThatTheNextRunSends) {
  {
    Telemetry t;
    server.hang = true;
    startTelemetry(t);
    t.runningVersion = [] { return std::optional<std::string>("1.5.0+42"); };
    t.record("message_sent");
    t.apiCall("GET", "/_matrix/client/v3/rooms/!a:hs/messages", 40, 200);
    logE("call", "falhou");
    // 12000 ms after start, so app_close reports a session of 12 seconds.
    vc->advance(12000);
    t.stop();  // the batch is on disk when stop returns; its send never ends
    drainMainContext();
    auto files = t.batchFiles();
    ASSERT_EQ(files.size(), 1u);
    Json batch = readJson(files[0]);
    EXPECT_EQ(optString(batch, "version"), "1.5.0+42");
    // Stop adds app_close behind the buffered event, followed by the summaries gathered from the
    // API call and the logged error.
    EXPECT_EQ(eventNames(batch), (std::vector<std::string>{"message_sent", "app_close", "api", "errors"}));
    EXPECT_EQ(toJson(batch.as_object().at("events").as_array()[1].as_object().at("props")), R"({"session_s":12})");
  }
  // The send that never ended gets its answer now that its telemetry is gone: the waiting
  // flushes see that and end, instead of staying suspended (and leaked) for good.
  server.never.setValue();
  drainMainContext();
  // AppLog is a single shared instance, so the first run's log is cleared before a second
  // Telemetry starts in the same process.
  AppLog::instance().resetForTests();
  BatchServer next;
  Telemetry t2;
  runUntilComplete(t2.start(dir.path(), nullptr, next.hook(), std::nullopt, nullptr));
  settle(t2);
  ASSERT_EQ(next.received.size(), 1u);
  // Ending in "errors" identifies this as the batch written by stop, not a new one from the second
  // run.
  EXPECT_EQ(eventNames(next.received[0]).back(), "errors");
  EXPECT_TRUE(t2.batchFiles().empty());
}

TEST_F(TelemetryTest, UnwritableFolderLosesTheBatchWithOneLogLine) {
  Telemetry t;
  fs::create_directories(logs());
  // An ordinary file occupies the folder's name, so the folder cannot be created and no batch can
  // be written.
  writeFileAtomicNow(logs() / "telemetry", "in the way");
  startTelemetry(t);
  t.record("e");
  flush(t);
  EXPECT_TRUE(logHas("E [telemetry] nao consegui guardar o lote: "));
  // The events are not put back after the failed write, so an unwritable disk cannot make the
  // buffer grow.
  EXPECT_TRUE(t.buffer().empty());
}

TEST_F(TelemetryTest, AppVersionFallsBackToTheAppInformation) {
  Telemetry t;
  Diagnostics diag(dir.path(), nullptr, &t);
  // Version and build are joined with a plus sign, giving "1.5.0+42", when the running version
  // hook is unset or returns an empty text.
  diag.appInfo = parseJson(R"({"version":"1.5.0","build":"42"})").as_object();
  startTelemetry(t, &diag);
  t.record("e");
  flush(t);
  ASSERT_FALSE(server.received.empty());
  EXPECT_EQ(optString(server.received.back(), "version"), "1.5.0+42");
  t.runningVersion = [] { return std::optional<std::string>(""); };  // empty counts as none
  t.record("e");
  flush(t);
  EXPECT_EQ(optString(server.received.back(), "version"), "1.5.0+42");
}

}  // namespace
