/*
 * Runs Diagnostics and Telemetry against a temporary folder, a virtual clock and scripted senders,
 * and checks what ends up on disk, in the log and at the sender. A test usually calls started(),
 * which stands for one run of the program: files left by an earlier run or written beforehand are
 * what that run finds. Reports go into the queue folder as files and leave it in passes that call
 * the report sender, while manual and user reports skip the queue and hand failures to the caller.
 * Work that nobody awaits must be let finish with runAllDetached() before its files are checked.
 * The last tests cover the hooks that read the state of a call and of the updater.
 */
#include <csignal>
#include <deque>
#include <fstream>

#include <sys/resource.h>

#include "core/diagnostics/app_state_sources.h"
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/telemetry.h"
#include "support/diag_fixture.h"
#include "fake_toolkit.h"

using namespace tolvek;
namespace fs = std::filesystem;

namespace {

// A report sender that answers from a script: 200 delivers, anything else fails with that
// status (0 is a network failure, -1 a failure that is not an ApiException).
struct ScriptedSender {
  // Used from the front, one per send. Once empty, each further send succeeds.
  std::deque<int> answers;
  // Holds the attempts, not the deliveries: a report is added before its answer is looked up.
  std::vector<Json> received;
  // The hook keeps a pointer to this object, so it may be called only while the object lives.
  Diagnostics::JsonSender hook() {
    return [this](Json report) { return send(std::move(report)); };
  }
  Task<void> send(Json report) {
    received.push_back(report);
    int status = answers.empty() ? 200 : answers.front();
    if (!answers.empty()) answers.pop_front();
    if (status == -1) throw std::runtime_error("disco cheio");
    if (status != 200) throw ApiException(status, status == 0 ? "M_LOGGED_OUT" : "M_X", "falhou");
    // Makes send a coroutine, so the exceptions above go to its promise and reach whoever awaits
    // the task instead of leaving the call itself.
    co_return;
  }
};

class DiagnosticsTest : public DiagFixture {
 protected:
  void TearDown() override {
    runAllDetached();
    DiagFixture::TearDown();
  }
  // Lets detached work that only waits for worker threads finish.
  void runAllDetached() {
    runMainLoopUntil([] { return pendingFileWrites() == 0; }, 5000);
    drainMainContext();
  }
  // Each call makes a new Telemetry and a new Diagnostics over the same folder, so a second call
  // plays the next start of the program. packageInfo is set before start(), which logs the version
  // and writes it to session.json.
  std::unique_ptr<Diagnostics> started() {
    tel = std::make_unique<Telemetry>();
    auto d = std::make_unique<Diagnostics>(dir.path(), &toolkit, tel.get());
    d->packageInfo = [] { return PackageInfo{"1.5.0", "42"}; };
    runUntilComplete(d->start());
    runAllDetached();
    return d;
  }
  // Call it before started(): start() reads this file to learn how the previous run ended, then
  // replaces it with its own.
  void writeSession(const std::string& json) {
    fs::create_directories(logs());
    writeFileAtomicNow(logs() / "session.json", json);
  }
  // Puts a file into the queue without going through Diagnostics, so a test can pick the name,
  // which decides the order, and content that cannot be parsed.
  void queueFile(const std::string& name, const std::string& content) {
    fs::create_directories(logs() / "queue");
    writeFileAtomicNow(logs() / "queue" / name, content);
  }
  int flush(Diagnostics& d) { return runUntilComplete(d.flushQueue()); }

  FakeToolkit toolkit;
  std::unique_ptr<Telemetry> tel;
};

TEST_F(DiagnosticsTest, SessionFileMarksTheRunAndAnUncleanPreviousRunIsReportedOncePerDay) {
  {
    auto d = started();
    EXPECT_FALSE(d->previousCrash);
    EXPECT_TRUE(d->queued().empty());
    Json s = readJson(logs() / "session.json");
    // The file says "clean":false from the very start, so a run that dies at any later point is
    // already marked as unclean. Only markCleanExit() turns it to true.
    EXPECT_EQ(toJson(s), R"({"started":"2025-03-04T09:05:07.042","clean":false,"pid":)" + std::to_string(getpid()) +
                             R"(,"version":"1.5.0","build":"42"})");
    EXPECT_TRUE(logHas("I [app] inicio 1.5.0+42 linux "));
    vc->advance(5000);
    d->markCleanExit();
    s = readJson(logs() / "session.json");
    EXPECT_EQ(optBool(s, "clean"), true);
    EXPECT_EQ(optString(s, "ended"), "2025-03-04T09:05:12.042");
    EXPECT_TRUE(logHas("I [app] saida limpa"));
  }
  {
    vc->advance(60000);
    // Starts at 09:05:12.042 plus 60 s, that is 09:06:12.042, the time that the next run quotes as
    // the start of the session that failed.
    auto d = started();  // after a clean exit
    EXPECT_FALSE(d->previousCrash);
    EXPECT_TRUE(d->queued().empty());
    logI("app", "linha da sessao que vai cair");
    // The line must be on disk before this run ends, because the next run puts it into the
    // report's log.
    AppLog::instance().flushAndWait();
  }
  // The run above never marked a clean exit.
  AppLog::instance().resetForTests();
  vc->advance(60000);
  {
    auto d = started();
    EXPECT_TRUE(d->previousCrash);
    EXPECT_TRUE(logHas("E [app] sessao anterior (2025-03-04T09:06:12.042) terminou sem saida limpa"));
    auto q = d->queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_TRUE(endsWith(q[0].filename().string(), "-previous_session.json"));
    Json r = readJson(q[0]);
    EXPECT_EQ(optString(r, "kind"), "previous_session");
    EXPECT_NE(optString(r, "log")->find("linha da sessao que vai cair"), std::string::npos);
    const Json& prev = r.as_object()["diagnostics"].as_object()["previous_session"];
    EXPECT_EQ(optBool(prev, "clean"), false);
    // The time of the report is kept in the settings file, so the daily limit holds across
    // restarts.
    EXPECT_EQ(optString(readJson(logs() / "settings.json"), "last_previous_report"), "2025-03-04T09:07:12.042");
  }
  // A second unclean start within 24 hours logs the line but queues nothing.
  AppLog::instance().resetForTests();
  // One hour after the stored time. The count of 1 below is still the report from the run before,
  // as no sender is set to take it away.
  vc->advance(3600000);
  {
    auto d = started();
    EXPECT_TRUE(d->previousCrash);
    EXPECT_TRUE(logHas("terminou sem saida limpa"));
    EXPECT_EQ(d->queued().size(), 1u);
  }
  // More than 24 hours after the last one, it is queued again.
  AppLog::instance().resetForTests();
  // 1 h + 24 h makes 25 hours since the stored report time, past the limit. The unclean start in
  // between queued nothing.
  vc->advance(86400000);
  {
    auto d = started();
    EXPECT_EQ(d->queued().size(), 2u);
  }
}

TEST_F(DiagnosticsTest, BrokenSessionAndSettingsFilesCountAsNoneAndUnknownSettingsSurvive) {
  // Three kinds of bad content are tried in this test: text that does not parse, an array as
  // settings and an array as session. Each must give the defaults or "no previous run" and not
  // stop the start.
  writeSession("{not json");
  fs::create_directories(logs());
  writeFileAtomicNow(logs() / "settings.json", "[1,2]");
  auto d = started();
  EXPECT_FALSE(d->previousCrash);
  EXPECT_TRUE(d->sendReports);
  EXPECT_FALSE(AppLog::instance().verbose);

  writeFileAtomicNow(logs() / "settings.json", R"({"send_reports":false,"verbose":true,"theme":"x"})");
  writeSession(R"(["clean",false])");  // not an object: no previous run
  auto d2 = started();
  EXPECT_FALSE(d2->previousCrash);
  EXPECT_FALSE(d2->sendReports);
  EXPECT_TRUE(AppLog::instance().verbose);

  int changes = 0;
  Subscription sub = d2->listen([&] { ++changes; });
  runUntilComplete(d2->setVerbose(false));
  runUntilComplete(d2->setSendReports(true));
  EXPECT_EQ(changes, 2);
  // Changing a setting rewrites the file but keeps keys this code does not know, such as "theme",
  // and their order.
  EXPECT_EQ(toJson(readJson(logs() / "settings.json")), R"({"send_reports":true,"verbose":false,"theme":"x"})");
  EXPECT_TRUE(logHas("I [diag] log detalhado: false"));
  EXPECT_TRUE(logHas("I [diag] enviar relatorios: true"));
}

TEST_F(DiagnosticsTest, UncaughtErrorsGiveAtMostOneCrashReportPer300Seconds) {
  auto d = started();
  d->installErrorHandlers();
  ASSERT_TRUE(toolkit.uncaughtHandler);
  // Returning true tells the toolkit that the error was dealt with.
  EXPECT_TRUE(toolkit.uncaughtHandler("Bad state: first", "#0 main"));
  runAllDetached();
  vc->advance(10000);
  // 10 s after the first report, so this error is logged but not queued. The limit is shared by
  // the different ways an error can come in.
  d->onZoneError("Bad state: second", "#0 main");
  runAllDetached();
  EXPECT_EQ(d->queued().size(), 1u);
  EXPECT_TRUE(logHas("E [runtime] Bad state: second\n    #0 main"));

  // 10 000 + 290 000 = 300 000 ms since the first report. Exactly 300 s is already enough for the
  // next one, and the error in between did not restart the wait.
  vc->advance(290000);  // 300 s after the first
  toolkit.errorHook("layout overflow", "");
  runAllDetached();
  auto q = d->queued();
  ASSERT_EQ(q.size(), 2u);
  Json crash = readJson(q[1]);
  EXPECT_EQ(optString(crash, "kind"), "crash");
  EXPECT_NE(optString(crash, "log")->find("E [gtk] layout overflow"), std::string::npos);

  toolkit.debugPrint(std::string("hello from print"));
  // A print without text must be accepted as well.
  toolkit.debugPrint(std::nullopt);
  EXPECT_TRUE(logHas("I [print] hello from print"));

  // With reports off, errors are logged but not reported.
  runUntilComplete(d->setSendReports(false));
  // 400 s is beyond the 300 s limit, so the switch is what keeps this error out of the queue.
  vc->advance(400000);
  d->onZoneError("third", "");
  runAllDetached();
  EXPECT_EQ(d->queued().size(), 2u);
}

TEST_F(DiagnosticsTest, QueuePassDeliversOldestFirstAndStopsAtTheFirstReportThatMustStay) {
  auto d = started();
  // The leading number sets the order. 1001 is valid JSON but not an object and 1002 does not
  // parse, so neither can be sent. notes.txt is not counted as a report, which leaves six.
  queueFile("1000-crash.json", R"({"kind":"crash","n":1})");
  queueFile("1001-freeze.json", "[1,2,3]");
  queueFile("1002-crash.json", "{broken");
  queueFile("1003-crash.json", R"({"kind":"crash","n":2})");
  queueFile("1004-crash.json", R"({"kind":"crash","n":3})");
  queueFile("1005-crash.json", R"({"kind":"crash","n":4})");
  queueFile("notes.txt", "not a report");

  // No sender yet (nobody signed in): nothing leaves, nothing is lost.
  EXPECT_EQ(flush(*d), 0);
  EXPECT_EQ(d->queued().size(), 6u);

  ScriptedSender server;
  // Unreadable files use up no answer: 200 goes to 1000, 400 to 1003 and 503 to 1004, where the
  // pass stops. 1005 is not tried.
  server.answers = {200, 400, 503};
  d->reportSender = server.hook();
  // The result counts deliveries, so the refused report and the two unreadable files are not in
  // it.
  EXPECT_EQ(flush(*d), 1);
  ASSERT_EQ(server.received.size(), 3u);
  EXPECT_EQ(optInt(server.received[0], "n"), 1);
  EXPECT_EQ(optInt(server.received[1], "n"), 2);
  EXPECT_EQ(optInt(server.received[2], "n"), 3);
  // Delivered, refused and unreadable files are gone; the 503 one and the one after it stay.
  EXPECT_EQ(names(d->queued()), (std::vector<std::string>{"1004-crash.json", "1005-crash.json"}));
  EXPECT_TRUE(fs::exists(logs() / "queue" / "notes.txt"));
  EXPECT_TRUE(logHas("I [diag] relatorio 1000-crash.json enviado"));
  EXPECT_TRUE(logHas("E [diag] relatorio 1003-crash.json recusado (400 M_X); descartado"));
  EXPECT_TRUE(logHas("I [diag] relatorio 1004-crash.json fica na fila (503 M_X)"));

  // 429 is a 4xx status like 400, yet the report stays: it means "too many requests", not that the
  // report itself is bad.
  server.answers = {429};
  EXPECT_EQ(flush(*d), 0);
  // A failure that is not an ApiException says nothing about the report either, so it is kept too,
  // and the log shows the exception's text in place of a status.
  server.answers = {-1};
  EXPECT_EQ(flush(*d), 0);
  EXPECT_TRUE(logHas("I [diag] relatorio 1004-crash.json fica na fila (disco cheio)"));
  EXPECT_EQ(d->queued().size(), 2u);

  // Reports switched off: no pass at all.
  runUntilComplete(d->setSendReports(false));
  server.received.clear();
  EXPECT_EQ(flush(*d), 0);
  EXPECT_TRUE(server.received.empty());

  // Switched on again, the 60 s timer delivers the rest.
  runUntilComplete(d->setSendReports(true));
  // The script is empty by now, so both remaining reports are accepted in the same pass.
  vc->advance(60000);
  runAllDetached();
  EXPECT_TRUE(d->queued().empty());
  EXPECT_EQ(server.received.size(), 2u);
}

TEST_F(DiagnosticsTest, FlushAskedDuringAPassRunsASecondPassAfterIt) {
  auto d = started();
  queueFile("1000-crash.json", R"({"n":1})");
  // Holds the first send open until setValue(), which keeps the first pass running while the test
  // adds a file and asks for another flush.
  Completion<void> gate;
  std::vector<int64_t> seen;
  d->reportSender = [&](Json r) -> Task<void> {
    seen.push_back(*optInt(r, "n"));
    if (seen.size() == 1) co_await gate;
  };
  // The call runs until it has to wait, so when it returns the pass is already inside the sender.
  Task<int> first = d->flushQueue();
  EXPECT_FALSE(first.done());
  queueFile("1001-crash.json", R"({"n":2})");
  // No second pass runs beside the first, which could send the same file twice. The request waits
  // and gets a pass of its own afterwards.
  Task<int> second = d->flushQueue();
  EXPECT_FALSE(second.done());
  gate.setValue();
  // Each task returns the count of its own pass: the first delivers n=1, and the file added
  // meanwhile is left to the second.
  EXPECT_EQ(runUntilComplete(first), 1);
  EXPECT_EQ(runUntilComplete(second), 1);
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2}));
}

// The switch turned off while a pass waits on the server: the report on its way is the last one
// sent; the others stay queued for when it is on again, and a flush asked meanwhile sends nothing.
TEST_F(DiagnosticsTest, SwitchingReportsOffStopsAPassAlreadyRunning) {
  auto d = started();
  for (int n = 1; n <= 3; ++n) queueFile("100" + std::to_string(n) + "-crash.json", R"({"n":)" + std::to_string(n) + "}");
  Completion<void> gate;
  std::vector<int64_t> seen;
  d->reportSender = [&](Json r) -> Task<void> {
    seen.push_back(*optInt(r, "n"));
    if (seen.size() == 1) co_await gate;
  };
  Task<int> pass = d->flushQueue();
  // The first report has reached the sender and waits at the gate, so the switch below is turned
  // off in the middle of a pass.
  ASSERT_EQ(seen.size(), 1u);
  Task<int> asked = d->flushQueue();
  runUntilComplete(d->setSendReports(false));
  gate.setValue();
  // The report under way was accepted, so it counts and its file is deleted even though reports
  // are off by then.
  EXPECT_EQ(runUntilComplete(pass), 1);
  EXPECT_EQ(runUntilComplete(asked), 0);
  EXPECT_EQ(seen, (std::vector<int64_t>{1}));
  EXPECT_EQ(names(d->queued()), (std::vector<std::string>{"1002-crash.json", "1003-crash.json"}));

  runUntilComplete(d->setSendReports(true));
  EXPECT_EQ(flush(*d), 2);
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(DiagnosticsTest, ReportsQueuedInTheSameMillisecondKeepTheirOwnFiles) {
  auto d = started();
  // Both reports are started before either is awaited, and the virtual clock stands still, so they
  // get the same time.
  Task<void> a = d->reportFreeze("main", 2500);
  Task<void> b = d->reportFreeze("call", 3100);
  runUntilComplete(a);
  runUntilComplete(b);
  auto q = d->queued();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].filename().string(), "1741079107042-freeze.json");
  // 1741079107042 is 2025-03-04T09:05:07.042 in UTC. The name is taken, so the second report moves
  // on by one millisecond, which avoids overwriting and keeps the order.
  EXPECT_EQ(q[1].filename().string(), "1741079107043-freeze.json");
  Json first = readJson(q[0]);
  EXPECT_EQ(optInt(first.as_object()["diagnostics"], "stall_ms"), 2500);
  EXPECT_EQ(optString(first.as_object()["diagnostics"], "screen"), "main");
}

TEST_F(DiagnosticsTest, QueueThatCannotBeWrittenIsLoggedAndNothingBreaks) {
  auto d = started();
  // A file where the queue folder should be: every write fails as on a full disk.
  fs::create_directories(logs());
  writeFileAtomicNow(logs() / "queue", "x");
  // The task must end without an exception: a report that cannot be stored is logged and given up.
  runUntilComplete(d->reportFreeze("main", 2500));
  EXPECT_TRUE(logHas("E [diag] nao consegui guardar relatorio na fila: "));
  EXPECT_TRUE(d->queued().empty());
  EXPECT_EQ(flush(*d), 0);
}

// Writes that would make a file larger than `bytes` fail part-way, as they do on a full disk.
class DiagScopedFileSizeLimit {
 public:
  // Lowers only the soft limit, because a process without privileges may raise that again up to
  // the hard limit but cannot raise the hard one. The limit covers the whole process, including
  // worker threads.
  explicit DiagScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which the
    // code under test can handle. It has to be ignored before the limit is lowered.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is restored before the handler, so the default action is not back while the small
  // limit still holds.
  ~DiagScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

// Lists whatever is in the folder, temporary files included, which queued() and batchFiles() could
// leave out. A folder that does not exist gives an empty list, the same as an empty one.
std::vector<std::string> diagAllFiles(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  return out;
}

TEST_F(DiagnosticsTest, FullDiskLosesOnlyTheReportBeingWrittenAndLeavesNoPartialFiles) {
  auto d = started();
  ScriptedSender server;
  d->reportSender = server.hook();
  // The 3000 characters alone put each report above the 2000 bytes allowed below.
  logI("app", std::string(3000, 'x'));  // every report carries this line in its log
  AppLog::instance().flushAndWait();
  {
    DiagScopedFileSizeLimit full(2000);
    runUntilComplete(d->reportFreeze("main", 2500));
    runAllDetached();
    // 30 events with 60 characters each are 1800 bytes of text, and the JSON around them takes the
    // batch past 2000.
    for (int k = 0; k < 30; ++k) tel->record("e", JsonObject{{"text", std::string(60, 'y')}});
    Task<void> f = tel->flush();
    runUntilComplete(f);
    // Waits inside the block, so the batch is written while the small limit still applies.
    runMainLoopUntil([this] { return !tel->busy(); }, 10000);
  }
  EXPECT_TRUE(logHas("E [diag] nao consegui guardar relatorio na fila: "));
  EXPECT_TRUE(logHas("E [telemetry] nao consegui guardar o lote: "));
  // No truncated report or batch and no temporary file is left behind.
  EXPECT_TRUE(diagAllFiles(logs() / "queue").empty());
  // The small last_version file is no batch and may be there; anything else would be a leftover of
  // the failed write.
  EXPECT_TRUE(diagAllFiles(logs() / "telemetry").empty() ||
              diagAllFiles(logs() / "telemetry") == std::vector<std::string>{"last_version"});
  // A report that could not be stored is not sent directly instead.
  EXPECT_TRUE(server.received.empty());

  // With room again, the next report is queued and delivered as usual.
  runUntilComplete(d->reportFreeze("call", 3000));
  runAllDetached();
  // The clock has not moved, so this delivery comes from the report itself starting a pass and not
  // from the 60 s timer. One report in all also shows that the lost one does not come back.
  ASSERT_EQ(server.received.size(), 1u);
  EXPECT_EQ(optString(server.received[0].as_object()["diagnostics"], "screen"), "call");
  EXPECT_TRUE(d->queued().empty());
}

TEST_F(DiagnosticsTest, ReportShapeAndCallSnapshot) {
  auto d = started();
  // 12.5 s of uptime is reported as 12, rounded down, while ts moves from 09:05:07.042 to
  // 09:05:19.542.
  vc->advance(12500);
  Json r = d->buildReport(ReportKind::manual, std::string("L"));
  std::vector<std::string> keys;
  for (const auto& kv : r.as_object()) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "platform", "app", "diagnostics", "log"}));
  EXPECT_EQ(toJson(r.as_object()["diagnostics"]),
            R"({"ts":"2025-03-04T09:05:19.542","uptime_s":12,"verbose":false,"send_reports":true})");
  EXPECT_EQ(optString(r.as_object()["app"], "os"), "linux");
  EXPECT_EQ(optString(r.as_object()["app"], "mode"), "release");

  d->callSnapshot = [] { return parseJson(R"({"status":"idle","room":null})"); };
  r = d->buildReport(ReportKind::crash);
  EXPECT_EQ(toJson(r.as_object()["diagnostics"].as_object()["call"]), R"({"status":"idle","room":null})");
  // A hook that throws must not cost the whole report, so its message takes the place of the call
  // state.
  d->callSnapshot = []() -> Json { throw std::runtime_error("controlador sumiu"); };
  r = d->buildReport(ReportKind::crash);
  EXPECT_EQ(toJson(r.as_object()["diagnostics"].as_object()["call"]), R"({"error":"controlador sumiu"})");
}

TEST_F(DiagnosticsTest, SummaryHasFiveLinesAndASixthOnceTheCallHookIsSet) {
  auto d = started();
  vc->advance(3000);
  auto lines = split(d->summaryText(), "\n");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Tolvek 1.5.0+42 (release)");
  EXPECT_TRUE(startsWith(lines[1], "linux "));
  EXPECT_NE(lines[2].find(", cpus "), std::string::npos);
  EXPECT_EQ(lines[3], "uptime 3 s, log detalhado off, relatorios on");
  EXPECT_EQ(lines[4], "logs: " + logs().string());
  d->callSnapshot = [] {
    return parseJson(R"({"status":"idle","room":null,"error":null,"camera":false,"screen":false,"participants":0})");
  };
  lines = split(d->summaryText(), "\n");
  ASSERT_EQ(lines.size(), 6u);
  // The sixth line is made from the hook's object, with its keys in their own order and null
  // written out as a word.
  EXPECT_EQ(lines[5], "chamada: status=idle, room=null, error=null, camera=false, screen=false, participants=0");
}

TEST_F(DiagnosticsTest, UserReportLimitsAndShape) {
  auto d = started();
  std::vector<ReportImage> six(6, ReportImage{"a.png", "image/png", "x"});
  // Expects std::invalid_argument with exactly this text. Without ADD_FAILURE a call that throws
  // nothing would pass unnoticed; an exception of another type is not caught here and fails the
  // test.
  auto expectFailure = [&](std::vector<ReportImage> images, const std::string& text) {
    try {
      runUntilComplete(d->submitUserReport(ReportCategory::visual, "d", std::move(images), true));
      ADD_FAILURE() << "no failure for " << text;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  };
  try {
    runUntilComplete(d->submitUserReport(ReportCategory::visual, "d", {}, true));
    ADD_FAILURE() << "sent without a sender";
  } catch (const ApiException& e) {
    // Status 0 with M_LOGGED_OUT is how a missing session is reported, without any request having
    // been made.
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.errcode, "M_LOGGED_OUT");
    EXPECT_EQ(e.message, "sem sessao");
  }
  ScriptedSender server;
  // Set before the limits are tried, so the failures below come from the images and not from a
  // missing sender.
  d->reportSender = server.hook();
  expectFailure(six, "no máximo 5 capturas");
  // 5 x 4 194 304 = 20 971 520 bytes, exactly 20 MiB, which is still allowed. One more byte is
  // refused, and taking it off again lets the same images through.
  std::vector<ReportImage> big(5, ReportImage{"b.png", "image/png", std::string(4194304, 'z')});
  big[4].bytes.push_back('z');  // one byte over 20 MiB in all
  expectFailure(big, "capturas grandes demais");
  big[4].bytes.pop_back();
  // The plain report sender returns no id, so the result is empty.
  EXPECT_EQ(runUntilComplete(d->submitUserReport(ReportCategory::call, "x", big, true)), "");
  // The two rejected calls were stopped before anything was sent.
  EXPECT_EQ(server.received.size(), 1u);

  std::vector<Json> viaUserHook;
  // Once set, this hook is used for user reports, and the id it returns is passed to the caller.
  d->userReportSender = [&](Json r) -> Task<std::string> {
    viaUserHook.push_back(r);
    co_return "R-17";
  };
  runUntilComplete(d->setSendReports(false));  // user reports ignore the switch
  std::vector<ReportImage> one{{"shot.png", "image/png", "abc"}};
  // The last argument leaves the diagnostics out: the log becomes empty and the diagnostics object
  // shrinks to two fields, one of them the without_diagnostics mark. The app block is still sent.
  EXPECT_EQ(runUntilComplete(d->submitUserReport(ReportCategory::messages, "  falhou \n", one, false)), "R-17");
  ASSERT_EQ(viaUserHook.size(), 1u);
  auto& r = viaUserHook[0].as_object();
  EXPECT_EQ(optString(r, "kind"), "user_report");
  EXPECT_EQ(r["diagnostics"].as_object().size(), 2u);
  EXPECT_EQ(optBool(r["diagnostics"], "without_diagnostics"), true);
  EXPECT_EQ(optString(r, "log"), "");
  EXPECT_TRUE(r["app"].is_object());
  EXPECT_EQ(optString(r, "description"), "falhou");
  EXPECT_EQ(optString(r, "category"), "messages");
  EXPECT_EQ(toJson(r["images"]), R"([{"name":"shot.png","mime":"image/png","data":"YWJj"}])");
  EXPECT_TRUE(logHas("I [diag] relatorio de problema (messages, 1 capturas)"));
  EXPECT_TRUE(d->queued().empty());
}

TEST_F(DiagnosticsTest, SendNowIgnoresTheSwitchAndPassesFailuresOn) {
  auto d = started();
  EXPECT_THROW(runUntilComplete(d->sendNow()), ApiException);
  ScriptedSender server;
  d->reportSender = server.hook();
  runUntilComplete(d->setSendReports(false));
  runUntilComplete(d->sendNow());
  ASSERT_EQ(server.received.size(), 1u);
  EXPECT_EQ(optString(server.received[0], "kind"), "manual");
  EXPECT_TRUE(logHas("I [diag] envio manual"));
  server.answers = {500};
  // The caller sees the failure and may try again, so the report is not queued as well; otherwise
  // it could arrive twice.
  EXPECT_THROW(runUntilComplete(d->sendNow()), ApiException);
  EXPECT_TRUE(d->queued().empty());
}

TEST_F(DiagnosticsTest, OpenLogsFolderCreatesItAndOpensAFileUrl) {
  auto d = started();
  // start() has already made the folder, so it is removed to show that opening creates it again.
  fs::remove_all(logs());
  std::string opened;
  d->urlOpener = [&](const std::string& url) { opened = url; };
  runUntilComplete(d->openLogsFolder());
  EXPECT_TRUE(fs::is_directory(logs()));
  EXPECT_EQ(opened, "file://" + logs().string());
}

TEST_F(DiagnosticsTest, UnwritableSettingsAndSessionFilesAreLoggedAndTheSwitchStillTakesEffect) {
  auto d = started();
  fs::remove(logs() / "settings.json");
  // A file cannot replace a directory that has something in it, so the write fails whatever rights
  // the test runs with. Permission bits would not stop root.
  fs::create_directories(logs() / "settings.json" / "in-the-way");
  runUntilComplete(d->setSendReports(false));
  // The new value applies to this run even though it could not be stored.
  EXPECT_FALSE(d->sendReports);
  EXPECT_TRUE(logHas("E [diag] nao consegui gravar settings.json: "));
  fs::remove(logs() / "session.json");
  fs::create_directories(logs() / "session.json" / "in-the-way");
  // Failing to write here is only logged, so it cannot get in the way of quitting.
  d->markCleanExit();
  EXPECT_TRUE(logHas("E [diag] nao consegui gravar session.json: "));
}

// A call engine as the start-up code will hand it to diagnostics.
struct FakeCall : CallStateSource {
  std::string status = "idle";
  Subscription listen(std::function<void()> fn) override { return n.listen(std::move(fn)); }
  std::string statusName() const override { return status; }
  std::optional<std::string> roomId() const override {
    return status == "idle" ? std::nullopt : std::optional<std::string>("!r:hs");
  }
  std::optional<std::string> lastError() const override { return std::nullopt; }
  // Camera, screen and participants report activity even when idle, so the tests can tell whether
  // the reader hides them or merely passes them on.
  bool cameraOn() const override { return true; }
  bool screenSharing() const override { return true; }
  int participantCount() const override { return 3; }
  std::optional<CallAudioDevices> audioDevices() const override { return devices; }
  std::optional<int> voiceSampleRate() const override { return rate; }
  std::optional<CallAudioDevices> devices;
  std::optional<int> rate;
  ChangeNotifier n;
};

struct FakeUpdate : UpdateStateSource {
  std::string phase = "idle";
  Subscription listen(std::function<void()> fn) override { return n.listen(std::move(fn)); }
  std::string phaseName() const override { return phase; }
  ChangeNotifier n;
};

// Start-up wires telemetry to diagnostics; telemetry (a process-wide object) lives on when
// diagnostics goes first. Its periodic flush, its watchdog and the switch must then leave the
// freed diagnostics alone: the waiting batch stays on disk for the next run.
TEST_F(DiagnosticsTest, TelemetryThatOutlivesDiagnosticsNeverCallsIntoIt) {
  auto d = started();
  int sends = 0;
  d->telemetrySender = [&sends](Json) -> Task<void> {
    ++sends;
    co_return;
  };
  tel->record("before");
  runUntilComplete(tel->flush());
  runAllDetached();
  // Shows that the sender works while diagnostics is alive; without this, the unchanged count at
  // the end would prove nothing.
  ASSERT_EQ(sends, 1);
  // Leaves an event in memory when diagnostics goes, so the periodic flush has something to write.
  tel->record("after");
  d.reset();
  vc->advance(Telemetry::kFlushEveryMs);
  runAllDetached();
  runUntilComplete(tel->flush());
  runAllDetached();
  EXPECT_EQ(sends, 1);
  EXPECT_FALSE(tel->batchFiles().empty());  // kept for the next run
  // A stall seen by the watchdog is recorded; no freeze report reaches the gone diagnostics.
  tel->checkWatchdog(vc->nowMs());
  // The first check gives the watchdog its starting time. This one comes 5 s later with no sign of
  // life between them, which counts as a stall.
  tel->checkWatchdog(vc->nowMs() + 5000);
  runAllDetached();
  ASSERT_FALSE(tel->buffer().empty());
  EXPECT_EQ(tel->buffer().back().event, "freeze");
  // The queue folder may be missing or empty; both mean that no freeze report was written.
  EXPECT_FALSE(fs::exists(logs() / "queue") && !fs::is_empty(logs() / "queue"));
}

TEST(CallSnapshot, IdleCallsReportNothingActive) {
  FakeCall call;
  // The fake says the camera and screen are on with three participants, but with status "idle" the
  // snapshot shows false, false and 0. Once connected, the same values come through.
  EXPECT_EQ(toJson(callSnapshotOf(call)),
            R"({"status":"idle","room":null,"error":null,"camera":false,"screen":false,"participants":0})");
  call.status = "connected";
  EXPECT_EQ(toJson(callSnapshotOf(call)),
            R"({"status":"connected","room":"!r:hs","error":null,"camera":true,"screen":true,"participants":3})");
}

}  // namespace

namespace {

TEST(CallSnapshot, HooksReadTheCallAndTheUpdaterAndHideWhatAnIdleCallStillHolds) {
  TempDir dir;
  Telemetry tel;
  Diagnostics diag(dir.path(), nullptr, &tel);
  FakeCall call;
  FakeUpdate update;
  // diag is not started: the hooks only read the two sources and need neither the log folder nor a
  // session.
  bindCallAndUpdateHooks(diag, tel, call, update);
  call.rate = 48000;
  call.devices = CallAudioDevices{{{"default", "Default"}}, {}, "default", std::nullopt};

  EXPECT_EQ(optString(diag.callSnapshot(), "status"), "idle");
  EXPECT_EQ(tel.callStatusName(), "idle");
  EXPECT_FALSE(tel.isSharingScreen());  // the engine still says sharing, but no call is on
  // The rate is set to 48000 above but is hidden as well while the call is idle.
  EXPECT_FALSE(tel.callSampleRate());
  EXPECT_EQ(tel.updatePhaseName(), "idle");
  // Unlike the sample rate, the device list is given even without a call.
  ASSERT_TRUE(tel.callAudioDevices());
  EXPECT_EQ(tel.callAudioDevices()->selectedInput, "default");

  // Nothing is bound again: the hooks ask the sources each time, so they see the new status and
  // phase at once.
  call.status = "connected";
  update.phase = "downloading";
  EXPECT_EQ(optInt(diag.callSnapshot(), "participants"), 3);
  EXPECT_EQ(tel.callStatusName(), "connected");
  EXPECT_TRUE(tel.isSharingScreen());
  EXPECT_EQ(tel.callSampleRate(), 48000);
  EXPECT_EQ(tel.updatePhaseName(), "downloading");
  // A rate of 0 during a call counts as not known, the same as no value.
  call.rate = 0;
  EXPECT_FALSE(tel.callSampleRate());
  call.rate.reset();
  EXPECT_FALSE(tel.callSampleRate());
}

}  // namespace
