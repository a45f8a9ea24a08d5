/*
 * Checks how telemetry condenses raw measurements into a few summary events. Tests feed API calls,
 * error log lines or process samples into a Telemetry, and flushed() starts it if needed, flushes
 * it and reads the events back from the batch files on disk. A flush empties the aggregates, so an
 * event covers only what came since the previous one. Time comes from the fixture's virtual clock,
 * and process samples are taken by hand through TelemetryTestAccess, which keeps the figures
 * exact.
 */
#include "core/diagnostics/telemetry.h"
#include "support/diag_fixture.h"

namespace tolvek {
// Reaches the sampling step that the 60 s timer runs.
class TelemetryTestAccess {
 public:
  static void sample(Telemetry& t) { t.sample(); }
};
}  // namespace tolvek

using namespace tolvek;

namespace {

class TelemetryAggregatesTest : public DiagFixture {
 protected:
  // Turns the aggregates into events through a flush and gives what it recorded.
  std::vector<TelemetryEvent> flushed(Telemetry& t) {
    // An empty sender is passed to start, and the batches are then read from their files instead
    // of being received by a server.
    Telemetry::Sender none;
    if (!t.started()) runUntilComplete(t.start(dir.path(), nullptr, none, vc->nowMs(), nullptr));
    runUntilComplete(t.flush());
    // Batch files are written in the background, so the list is only read once no write is
    // pending.
    runMainLoopUntil([] { return pendingFileWrites() == 0; }, 5000);
    std::vector<TelemetryEvent> out;
    for (const auto& f : t.batchFiles()) {
      Json b = readJson(f);
      for (const auto& e : b.as_object().at("events").as_array()) {
        out.push_back({*optInt(e, "ts"), *optString(e, "event"), e.as_object().at("props").as_object()});
      }
      // Removed after reading, so the next call returns only new events.
      std::filesystem::remove(f);
    }
    return out;
  }
};

TEST(TelemetryRoutes, NormalisedRoutes) {
  // The client prefix and the query are cut, ids become :id and event types become :type, whether
  // or not they are percent-encoded. Calls to different rooms thus share one route. The v1 media
  // path passes through unchanged, and a dotted name can stay although an unbroken run of letters
  // of similar length becomes an id.
  struct Case {
    const char* path;
    const char* route;
  } cases[] = {
      {"/_matrix/client/v3/rooms/!abc:hs/messages?dir=b", "/rooms/:id/messages"},
      {"/_matrix/client/v3/rooms/%21abc%3Ahs/send/m.room.message/Ab3dEf7hIj9kLm1n", "/rooms/:id/send/:type/:id"},
      {"/_matrix/media/v3/upload?filename=a.png", "/media/upload"},
      {"/_matrix/client/unstable/zentor/communities/42/posts", "/communities/:id/posts"},
      {"/_matrix/client/v3/profile/@ana:hs.org/displayname", "/profile/:id/displayname"},
      {"/_matrix/client/v3/rooms/$ev/context", "/rooms/:id/context"},
      {"/_matrix/client/v3/user/%40a/account_data/zentor.hidden_rooms", "/user/:id/account_data/:type"},
      {"/_matrix/client/v3/sendToDevice/org.matrix.x/tk1234567", "/sendToDevice/:type/:id"},
      {"/_matrix/client/v3/x/abcdefghijklmnopqrstuvwxyz", "/x/:id"},
      {"/_matrix/client/v1/media/download/hs.example.org/AbCd", "/_matrix/client/v1/media/download/hs.example.org/AbCd"},
      {"/_matrix/client/v3/rooms/short/state", "/rooms/short/state"},
      {"/_matrix/client/v3/x/a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p", "/x/a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p"},
  };
  for (const auto& c : cases) EXPECT_EQ(Telemetry::normalizeRoute(c.path), c.route) << c.path;
  std::string longPath = "/a";
  for (int k = 0; k < 40; ++k) longPath += "/seg";
  // The path has 2 + 40 x 4 = 162 characters and is cut to 80.
  EXPECT_EQ(Telemetry::normalizeRoute(longPath).size(), 80u);
}

TEST_F(TelemetryAggregatesTest, RouteStatisticsGiveCountsPercentilesAndFailures) {
  Telemetry t;
  // Sorted, the times are 1, 3, 5, 9. The median of this even count is the upper middle value, 5,
  // and the 95th percentile falls on the last, 9.
  for (int ms : {5, 1, 3, 9}) t.apiCall("GET", "/_matrix/client/v3/rooms/!a:hs/messages?dir=b", ms, 200);
  t.apiCall("PUT", "/_matrix/client/v3/profile/@a:hs/displayname", 40, 200);
  t.apiCall("POST", "/_matrix/media/v3/upload", 700, 0);
  t.apiCall("POST", "/_matrix/media/v3/upload", 20, 413);
  t.apiCall("POST", "/_matrix/media/v3/upload", 30, 502);
  // A redirect adds its duration but counts as no kind of failure.
  t.apiCall("POST", "/_matrix/media/v3/upload", 10, 302);
  auto events = flushed(t);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(toJson(events[0].props), R"({"route":"GET /rooms/:id/messages","n":4,"p50":5,"p95":9,"max":9})");
  EXPECT_EQ(toJson(events[1].props), R"({"route":"PUT /profile/:id/displayname","n":1,"p50":40,"p95":40,"max":40})");
  // A network failure counts in fnet and in the durations, so "n" counts it twice.
  EXPECT_EQ(toJson(events[2].props),
            R"({"route":"POST /media/upload","n":5,"p50":30,"p95":700,"max":700,"f4xx":1,"f5xx":1,"fnet":1})");
  EXPECT_TRUE(flushed(t).empty());  // emptied by the flush
}

TEST_F(TelemetryAggregatesTest, DurationsStopAt2000ButFailuresKeepCounting) {
  Telemetry t;
  for (int k = 0; k < 2500; ++k) t.apiCall("GET", "/_matrix/client/v3/x", 1, 0);
  auto events = flushed(t);
  ASSERT_EQ(events.size(), 1u);
  // The 2000 stored durations plus the 2500 network failures make 4500.
  EXPECT_EQ(optInt(events[0].props, "n"), 4500);
  EXPECT_EQ(optInt(events[0].props, "fnet"), 2500);
}

TEST_F(TelemetryAggregatesTest, ErrorLinesAreCountedByTag) {
  Telemetry t;
  Telemetry::Sender none;
  runUntilComplete(t.start(dir.path(), nullptr, none, vc->nowMs(), nullptr));
  EXPECT_TRUE(flushed(t).empty());  // no error lines: no "errors" event
  logE("call", "a");
  logE("Diag", "b");
  logE("call", "c");
  logE("call", "d");
  logI("call", "not an error");
  auto events = flushed(t);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "errors");
  // Tags are counted in lower case, so "Diag" becomes diag, and the information line is left out.
  EXPECT_EQ(toJson(events[0].props), R"({"by_tag":{"call":3,"diag":1},"total":4})");
}

TEST_F(TelemetryAggregatesTest, ProcessSamplesFromStatAndResidentMemory) {
  Telemetry t;
  std::vector<std::optional<std::string>> stats = {
      // utime 100, stime 50 at the first sample; the command name holds blanks and a ")".
      "1234 (my (odd) prog) S 1 2 3 4 5 6 7 8 9 10 100 50 0 0 20 0",
      "1234 (my (odd) prog) S 1 2 3 4 5 6 7 8 9 10 130 50 0 0 20 0",
      "1234 (x) S 1 2",                                 // too few pieces: no value
      "1234 (x) S 1 2 3 4 5 6 7 8 9 10 1x 50 0 0 20 0",  // not a number: no value
      std::nullopt,                                     // unreadable
      "1234 (x) S 1 2 3 4 5 6 7 8 9 10 190 50 0 0 20 0",
  };
  size_t k = 0;
  // k is captured by reference, so changing it picks the reading that the next sample sees.
  t.readProcStat = [&] { return stats[k]; };
  // These are 100, 100 and 101 MiB. Once they run out, samples carry no memory value.
  std::vector<int64_t> rss = {104857600, 104857600, 105906176};
  size_t r = 0;
  t.residentBytes = [&]() -> std::optional<int64_t> {
    if (r < rss.size()) return rss[r++];
    return std::nullopt;
  };
  // Processor use needs the difference between two totals, so one sample alone cannot give it.
  TelemetryTestAccess::sample(t);  // first sample: memory only
  auto first = flushed(t);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(toJson(first[0].props), R"({"rss_avg_mb":100,"rss_max_mb":100})");

  // Time moves without firing the telemetry timers, so only these samples are taken.
  vc->setNow(vc->nowMs() + 60000);
  k = 1;
  TelemetryTestAccess::sample(t);  // 30 ticks in 60 s: 0.5 %
  // Three readings without a value add no processor figure, and the last good total of 180 ticks
  // is kept with its time as the base for the next one.
  for (k = 2; k <= 4; ++k) {
    vc->setNow(vc->nowMs() + 60000);
    TelemetryTestAccess::sample(t);
  }
  vc->setNow(vc->nowMs() + 60000);
  k = 5;
  TelemetryTestAccess::sample(t);  // 60 ticks since the last good total, 240 s later: 0.25 %; memory 100 and 101 MiB give 100.5,
  // taken away from zero
  auto events = flushed(t);
  ASSERT_EQ(events.size(), 1u);
  // The processor figures 0.5 and 0.25 average 0.375, rounded to 0.38. The first memory reading is
  // absent because the earlier flush already reported it.
  EXPECT_EQ(toJson(events[0].props), R"({"rss_avg_mb":101,"rss_max_mb":101,"cpu_avg":0.38,"cpu_max":0.5})");
}

}  // namespace
