#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "base/app_log.h"
#include "base/files.h"
#include "base/text.h"
#include "support/temp_dir.h"

using namespace tolvek;
namespace fs = std::filesystem;

class AppLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    AppLog::instance().resetForTests();
  }
  void TearDown() override { AppLog::instance().resetForTests(); }
  AppLog& log() { return AppLog::instance(); }
  std::string today() { return readFileNow(*log().currentFile()); }
  // 2025-03-04T09:05:07.042 UTC
  ScopedVirtualClock vc{1741079107042};
  TempDir dir;
};

TEST(AppLogRedact, MasksEverySecretKind) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Authorization: Bearer syt_abc.DEF-123", "Authorization: Bearer ***"},
      {"GET /x?access_token=abc123&since=s1", "GET /x?access_token=***&since=s1"},
      {R"({"password": "hunter2", "user":"ana"})", R"({"password": "***", "user":"ana"})"},
      {"SENHA=abc def", "SENHA=***"
                        " def"},
      {"client_secret: xyz}", "client_secret: ***}"},
      {R"({"login_token":"t1","refresh_token" : 'r2'})", R"({"login_token":"***","refresh_token" : '***'})"},
      {"token syt_AbC_123 done", "token syt_*** done"},
      {R"({"body":"say \"hi\" ok","formatted_body" : "<b>x</b>"})", R"({"body":"***","formatted_body" : "***"})"},
      {"fetch https://ana:s3cr3t@host/p", "fetch https://ana:***@host/p"},
      {"", ""},
      {"nothing secret here", "nothing secret here"},
  };
  for (const auto& c : cases) EXPECT_EQ(AppLog::redact(c.in), c.out) << c.in;
}

TEST_F(AppLogTest, LineFormatLevelsAndContinuationLines) {
  log().d("t", "hidden");
  EXPECT_EQ(log().ringSize(), 0u);
  EXPECT_TRUE(log().pendingText().empty());
  log().verbose = true;
  log().d("t", "shown");
  log().i("app", "first\nsecond");
  std::vector<std::string> errors;
  AppLog::errorHook = [&](const std::string& tag) { errors.push_back(tag); };
  log().e("net", "bad password=x");
  EXPECT_EQ(log().recent(),
            "2025-03-04T09:05:07.042 D [t] shown\n"
            "2025-03-04T09:05:07.042 I [app] first\n    second\n"
            "2025-03-04T09:05:07.042 E [net] bad password=***");
  EXPECT_EQ(errors, std::vector<std::string>{"net"});
}

TEST_F(AppLogTest, LinesBeforeOpenReachTheFileWithOneBatchedFlush) {
  log().i("app", "early");
  log().open(dir.path());
  vc->advance(100);
  log().i("app", "later");
  vc->advance(149);
  log().flushAndWait();  // nothing was due yet: flushAndWait writes what is pending
  EXPECT_EQ(today(),
            "2025-03-04T09:05:07.042 I [app] early\n"
            "2025-03-04T09:05:07.142 I [app] later\n");
  EXPECT_EQ(log().currentFile()->filename(), "tolvek-2025-03-04.log");
}

TEST_F(AppLogTest, ScheduledFlushFires250msAfterTheFirstPendingLine) {
  log().open(dir.path());
  log().i("a", "1");
  vc->advance(200);
  log().i("a", "2");
  vc->advance(49);
  log().flushAndWait();
  // flushAndWait wrote; restart to measure the timer on its own.
  log().i("a", "3");
  vc->advance(249);
  EXPECT_FALSE(log().pendingText().empty());
  vc->advance(1);
  EXPECT_TRUE(log().pendingText().empty());
  log().flushAndWait();
  EXPECT_NE(today().find("] 3\n"), std::string::npos);
}

TEST_F(AppLogTest, DailyCapWritesOverflowLineOnceThenNothingUntilTomorrow) {
  fs::create_directories(dir.path() / "logs");
  // A second start on the same day counts what is already in the file.
  std::string existing(5242880 - 100, 'x');
  existing += '\n';
  appendFileNow(dir.path() / "logs" / "tolvek-2025-03-04.log", existing);
  log().open(dir.path());
  log().i("a", std::string(200, 'y'));
  log().flushAndWait();
  log().i("a", "more");
  log().flushAndWait();
  std::string text = today();
  EXPECT_EQ(text.size(), existing.size() + std::string("2025-03-04T09:05:07.042 E [log] arquivo chegou a 5 MB; o resto do dia nao e gravado\n").size());
  EXPECT_TRUE(endsWith(text, "E [log] arquivo chegou a 5 MB; o resto do dia nao e gravado\n"));
  EXPECT_EQ(text.find("more"), std::string::npos);
  // After midnight the new day's file takes lines again.
  vc->advance(24LL * 3600 * 1000);
  log().i("a", "new day");
  log().flushAndWait();
  EXPECT_NE(readFileNow(dir.path() / "logs" / "tolvek-2025-03-05.log").find("new day"), std::string::npos);
}

TEST_F(AppLogTest, LineLoggedBeforeMidnightLandsInTheNewDaysFile) {
  vc->setNow(1741132799900);  // 2025-03-04T23:59:59.900 UTC
  log().open(dir.path());
  log().i("a", "late");
  vc->advance(250);
  log().flushAndWait();
  EXPECT_EQ(readFileNow(dir.path() / "logs" / "tolvek-2025-03-05.log"), "2025-03-04T23:59:59.900 I [a] late\n");
}

TEST_F(AppLogTest, RotationKeepsSevenDaysAndNeverTouchesForeignFiles) {
  fs::path logs = dir.path() / "logs";
  fs::create_directories(logs);
  for (int d = 0; d <= 10; ++d) {
    std::string day = AppLog::localDate(vc->nowMs() - d * 86400000LL);
    appendFileNow(logs / ("tolvek-" + day + ".log"), "old " + day + "\n");
  }
  for (const char* foreign : {"session.json", "tolvek-notes.log", "tolvek-2025-3-1.log", "other-2020-01-01.log"})
    appendFileNow(logs / foreign, "keep\n");
  log().open(dir.path());
  auto files = log().files();
  ASSERT_EQ(files.size(), 7u);
  EXPECT_EQ(files.front().filename(), "tolvek-2025-02-26.log");
  EXPECT_EQ(files.back().filename(), "tolvek-2025-03-04.log");
  for (const char* foreign : {"session.json", "tolvek-notes.log", "tolvek-2025-3-1.log", "other-2020-01-01.log"})
    EXPECT_TRUE(fs::exists(logs / foreign)) << foreign;
  EXPECT_EQ(log().tailOfPreviousRun(), "old 2025-03-04");
}

TEST_F(AppLogTest, RingKeeps600AndRecentGives300) {
  for (int k = 0; k < 12; ++k) log().i("r", std::to_string(k));
  EXPECT_EQ(split(log().recent(), "\n").size(), 12u);
  for (int k = 12; k < 700; ++k) log().i("r", std::to_string(k));
  EXPECT_EQ(log().ringSize(), 600u);
  auto lines = split(log().recent(), "\n");
  ASSERT_EQ(lines.size(), 300u);
  EXPECT_TRUE(endsWith(lines.front(), "] 400"));
  EXPECT_TRUE(endsWith(lines.back(), "] 699"));
}

TEST_F(AppLogTest, UnwritableFolderPrintsTheConsoleLineAndGoesOn) {
  // Root writes anywhere, so the day's file is made a directory to make the append fail.
  log().open(dir.path());
  fs::create_directories(dir.path() / "logs" / ("tolvek-" + AppLog::localDate(vc->nowMs()) + ".log"));
  testing::internal::CaptureStdout();
  log().i("a", "lost");
  log().flushAndWait();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("log: falha ao gravar: "), std::string::npos) << out;
  // Logging goes on: the ring still records.
  log().i("a", "next");
  EXPECT_TRUE(endsWith(log().recent(), "] next"));
}

TEST_F(AppLogTest, OpenFailsWhenTheFolderCannotBeMade) {
  appendFileNow(dir.path() / "logs", "a file where the folder should be");
  EXPECT_THROW(log().open(dir.path()), FileError);
}

TEST_F(AppLogTest, ConsolePrintsGoToTheLogUnderPrint) {
  log().capturePrints();
  g_print("media/config: %s\n", "falhou");
  EXPECT_TRUE(endsWith(log().recent(), " I [print] media/config: falhou")) << log().recent();
  g_set_print_handler(nullptr);
}
