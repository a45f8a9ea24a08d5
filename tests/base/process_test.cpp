#include <chrono>
#include <fstream>

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/process.h"
#include "support/temp_dir.h"

using namespace tolvek;

namespace {
ProcessResult runNow(std::vector<std::string> argv, ProcessOptions o = {}) {
  return runUntilComplete(runProcess(std::move(argv), std::move(o)), 20000);
}

void writeScript(const std::filesystem::path& p, const std::string& body) {
  std::ofstream(p) << "#!/bin/sh\n" << body;
  ::chmod(p.c_str(), 0755);
}
}  // namespace

TEST(RunProcess, OutputExitCodesAndArgumentsPassedVerbatim) {
  auto ok = runNow({"printf", "%s|", "a b", "$(echo no); rm -rf x"});
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_FALSE(ok.timedOut);
  // No shell: the arguments arrive as they were given.
  EXPECT_EQ(ok.out, "a b|$(echo no); rm -rf x|");

  auto failed = runNow({"sh", "-c", "echo oops >&2; exit 3"});
  EXPECT_EQ(failed.exitCode, 3);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "");  // standard error is discarded unless asked for

  ProcessOptions keepErr;
  keepErr.captureStderr = true;
  EXPECT_EQ(runNow({"sh", "-c", "echo oops >&2; exit 3"}, keepErr).err, "oops\n");

  EXPECT_THROW(runNow({"/nonexistent/program"}), ProcessError);
  EXPECT_THROW(runNow({}), ProcessError);
}

TEST(RunProcess, HangingProgramAndItsChildrenAreKilledAtTheTimeOut) {
  TempDir dir;
  // The child of the program would keep the output pipe open if it survived.
  writeScript(dir / "hang", "sleep 30 &\necho $! > " + (dir / "child.pid").string() + "\nsleep 30\n");
  ProcessOptions o;
  o.timeoutMs = 300;
  o.outputGraceMs = 300;
  auto t0 = std::chrono::steady_clock::now();
  auto r = runNow({(dir / "hang").string()}, o);
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_LT(took, std::chrono::seconds(5));
  std::string pid;
  std::ifstream(dir / "child.pid") >> pid;
  ASSERT_FALSE(pid.empty());
  // The background child went with its parent (gone, or a zombie waiting to be reaped).
  bool gone = false;
  for (int k = 0; k < 100 && !gone; ++k) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    gone = line.empty() || line.find(") Z ") != std::string::npos;
    if (!gone) g_usleep(20000);
  }
  EXPECT_TRUE(gone);
}

TEST(RunProcess, OutputStillOpenAfterTheExitGivesNothingAfterTheGrace) {
  TempDir dir;
  // The program ends at once but leaves a process that holds the pipe.
  writeScript(dir / "leaver", "echo partial\n(sleep 30) &\nexit 0\n");
  ProcessOptions o;
  o.timeoutMs = 5000;
  o.outputGraceMs = 200;
  auto r = runNow({(dir / "leaver").string()}, o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(r.outputComplete);
  EXPECT_EQ(r.out, "");
}

TEST(RunProcess, BareNameIsFoundOnThePathOfTheGivenEnvironment) {
  TempDir dir;
  writeScript(dir / "pactl", "echo fake \"$1\"\n");
  ProcessOptions o;
  o.environment = std::map<std::string, std::string>{{"PATH", dir.path().string() + ":/usr/bin:/bin"}};
  auto r = runNow({"pactl", "info"}, o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "fake info\n");
}
