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

// Each secret is masked whole, whatever it holds; what is not a secret stays.
TEST(AppLogRedact, SecretValuesNeverLeakInPart) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      // JSON string values of secret keys: blanks, escaped quotes, other escapes, empty.
      {R"({"password":"two words"})", R"({"password":"***"})"},
      {R"({"user":"ana","password" : "a\"b c","device":"X"})", R"({"user":"ana","password" : "***","device":"X"})"},
      {R"({"new_password":"p, w}d\\","type":"m.login.password"})", R"({"new_password":"***","type":"m.login.password"})"},
      {R"({"Access_Token":"syt_a b","refresh_token":""})", R"({"Access_Token":"***","refresh_token":"***"})"},
      {R"({'senha': 'duas palavras', 'x': 1})", R"({'senha': '***', 'x': 1})"},
      {R"({"auth":{"type":"m.login.password","password":"x y"},"client_secret":"s s"})",
       R"({"auth":{"type":"m.login.password","password":"***"},"client_secret":"***"})"},
      // Bearer tokens whatever the case of the scheme.
      {"authorization: bearer abc.def-1", "authorization: bearer ***"},
      {"BEARER  xyz", "BEARER ***"},
      // Credentials in a URL's user-info: the user stays, the password goes, up to the last '@'
      // of the authority; a lone user-info is masked; escaped slashes count as slashes.
      {"GET https://ana:p@ss@host/x?y=@z", "GET https://ana:***@host/x?y=@z"},
      {R"({"url":"https:\/\/ana:pw@host\/p"})", R"({"url":"https:\/\/ana:***@host\/p"})"},
      {"clone https://ghp_abc123@host/repo.git", "clone https://***@host/repo.git"},
      {"see https://matrix.to/#/@ana:host and https://host/_matrix/@ana:host",
       "see https://matrix.to/#/@ana:host and https://host/_matrix/@ana:host"},
  };
  for (const auto& c : cases) EXPECT_EQ(AppLog::redact(c.in), c.out) << c.in;
}

// Long values are where a backtracking pattern runs out of stack; redaction must neither throw
// nor leave any of the value behind, also when the value is cut off before its closing quote.
TEST(AppLogRedact, LongAndUnterminatedValuesAreMaskedWithoutThrowing) {
  const std::string mb(1 << 20, 'x');
  std::string escapes;
  for (int k = 0; k < 200000; ++k) escapes += "\\\"y";
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {R"({"msgtype":"m.text","body":")" + mb + R"(","formatted_body":")" + mb + R"("})",
       R"({"msgtype":"m.text","body":"***","formatted_body":"***"})"},
      {R"({"body":")" + escapes + R"(","x":1})", R"({"body":"***","x":1})"},
      {R"({"password":")" + escapes + " " + mb + R"("})", R"({"password":"***"})"},
      {R"(sent {"body":")" + mb, R"(sent {"body":"***)"},
      {R"({"body":"cut off here \")", R"({"body":"***)"},
      {R"({"access_token":"syt_cut off)", R"({"access_token":"***)"},
      {"https://ana:" + mb + "@host/", "https://ana:***@host/"},
      {"Bearer " + mb, "Bearer ***"},
  };
  for (const auto& c : cases) {
    std::string got;
    EXPECT_NO_THROW(got = AppLog::redact(c.in)) << c.in.substr(0, 40);
    EXPECT_EQ(got, c.out) << c.in.substr(0, 40);
  }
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

TEST_F(AppLogTest, AMegabyteBodyIsLoggedAsOneMaskedLine) {
  std::vector<std::string> errors;
  AppLog::errorHook = [&](const std::string& tag) { errors.push_back(tag); };
  const std::string body(1 << 20, 'z');
  EXPECT_NO_THROW(log().e("sync", R"(send failed: {"body":")" + body + R"(","msgtype":"m.text"})"));
  EXPECT_NO_THROW(log().i("sync", R"(echo {"body":")" + body));
  EXPECT_EQ(log().recent(),
            "2025-03-04T09:05:07.042 E [sync] send failed: {\"body\":\"***\",\"msgtype\":\"m.text\"}\n"
            "2025-03-04T09:05:07.042 I [sync] echo {\"body\":\"***");
  EXPECT_EQ(errors, std::vector<std::string>{"sync"});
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

// The log lives for the whole process, clocks come and go: a flush left pending on a clock that
// is gone must not keep the next clock's lines from being flushed.
TEST(AppLogClocks, APendingFlushOnAClockThatIsGoneDoesNotStopTheNextOne) {
  AppLog& log = AppLog::instance();
  log.resetForTests();
  TempDir dir;
  {
    ScopedVirtualClock first;
    log.open(dir.path());
    log.i("a", "left pending");
  }
  ScopedVirtualClock second;
  log.i("a", "next");
  second->advance(250);
  EXPECT_TRUE(log.pendingText().empty());
  log.flushAndWait();
  EXPECT_NE(readFileNow(*log.currentFile()).find("] next\n"), std::string::npos);
  log.resetForTests();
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
