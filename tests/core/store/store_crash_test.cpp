#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <map>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/files.h"
#include "base/text.h"
#include "core/model/room.h"
#include "core/store/secret_store.h"
#include "core/store/store.h"
#include "support/temp_dir.h"

using namespace tolvek;
namespace fs = std::filesystem;

namespace {
constexpr int kCrashRooms = 12;
constexpr int64_t kCrashRoundSpan = 1'000'000;

// The room a writer stores for a version: the whole file content follows from id and version,
// so a reader can tell a complete file from a mixed or cut one.
Room crashRoom(int index, int64_t version) {
  Room r("!crash" + std::to_string(index) + ":h");
  r.membership = Membership::join;
  r.unread = version;
  r.name = "Sala " + std::to_string(index) + " v" + std::to_string(version);
  for (int i = 0; i < 40; ++i)
    r.timeline.push_back(Message("versão " + std::to_string(version) + " mensagem " + std::to_string(i) +
                                     std::string(200, 'x'),
                                 "$e" + std::to_string(i), MsgKind::text, "@a:h", version + i, std::nullopt));
  return r;
}

// The child: an endless stream of room saves and setting writes, several in flight at a time.
// After each finished batch it writes one byte to progressFd, so the parent can kill it at a
// point of its choosing while later writes are still running.
[[noreturn]] void crashWriter(const fs::path& dir, int round, int progressFd) {
  MemorySecretStore secrets;
  Store store(dir, secrets);
  Task<void> run = [](Store& s, int round, int progressFd) -> Task<void> {
    co_await s.open();
    std::deque<Task<void>> inFlight;
    for (int64_t v = round * kCrashRoundSpan + 1;; ++v) {
      std::vector<Room> rooms;
      for (int i = 0; i < kCrashRooms; ++i) rooms.push_back(crashRoom(i, v));
      std::vector<const Room*> changed;
      for (const auto& r : rooms) changed.push_back(&r);
      inFlight.push_back(s.save(changed, {}, "batch" + std::to_string(v)));
      inFlight.push_back(s.setString("counter", std::to_string(v)));
      while (inFlight.size() > 6) {
        Task<void> oldest = std::move(inFlight.front());
        inFlight.pop_front();
        co_await oldest;
        if (::write(progressFd, "+", 1) != 1) _exit(2);
      }
    }
  }(store, round, progressFd);
  runUntilComplete(run, 3'600'000);
  _exit(1);
}

// Kills and reaps the writer on every way out of a round.
struct CrashChild {
  pid_t pid = -1;
  ~CrashChild() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Waits for n progress bytes; false when the child closed the pipe or went quiet for a minute.
bool crashAwaitProgress(int fd, int n) {
  for (int seen = 0; seen < n;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 60'000) <= 0) return false;
    char buf[64];
    const ssize_t got = read(fd, buf, std::min<size_t>(sizeof buf, static_cast<size_t>(n - seen)));
    if (got <= 0) return false;
    seen += static_cast<int>(got);
  }
  return true;
}
}  // namespace

TEST(StoreCrash, KillDuringAStreamOfWritesLeavesEveryFileOldOrNew) {
  TempDir dir;
  std::map<std::string, int64_t> lastSeen;
  for (int round = 1; round <= 5; ++round) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    CrashChild child;
    child.pid = fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
      close(pipeFds[0]);
      crashWriter(dir.path(), round, pipeFds[1]);
    }
    close(pipeFds[1]);
    // A different number of finished batches each round, so the kill lands at varied points;
    // six more writes are always in flight when it comes.
    const bool progressed = crashAwaitProgress(pipeFds[0], 2 * round + 1);
    ASSERT_EQ(kill(child.pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    child.pid = -1;
    close(pipeFds[0]);
    ASSERT_TRUE(progressed) << "the writer stopped or hung before round " << round << " got going (status "
                            << status << ")";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer stopped on its own";

    // meta.json is whole and its counter belongs to a write that was asked for.
    Json meta = parseJson(readFileNow(dir / "meta.json"));
    ASSERT_TRUE(meta.is_object());
    EXPECT_EQ(meta.at("schema"), Json("tolvek-cache-v1"));
    ASSERT_TRUE(meta.as_object().contains("counter")) << "round " << round << " wrote nothing";
    const int64_t counter = std::stoll(std::string(meta.at("counter").as_string()));
    EXPECT_GE(counter, round * kCrashRoundSpan);

    int complete = 0, fromThisRound = 0;
    for (const auto& e : fs::directory_iterator(dir / "rooms")) {
      const std::string name = e.path().filename().string();
      if (!endsWith(name, ".json")) {
        EXPECT_NE(name.find(".tmp-"), std::string::npos) << name;  // only an interrupted temporary
        continue;
      }
      const std::string text = readFileNow(e.path());
      Room room = Room::fromCacheText(text);  // throws on a cut or mixed file
      const int index = std::stoi(room.id.substr(6));
      EXPECT_EQ(text, crashRoom(index, room.unread).toCacheText()) << name;
      EXPECT_GE(room.unread, lastSeen[name]) << name << " went back to older content";
      lastSeen[name] = room.unread;
      ++complete;
      if (room.unread >= round * kCrashRoundSpan) ++fromThisRound;
    }
    EXPECT_EQ(complete, kCrashRooms);
    EXPECT_GT(fromThisRound, 0);
  }

  // A store opened afterwards clears the interrupted temporaries and loads every room.
  MemorySecretStore secrets;
  Store store(dir.path(), secrets);
  runUntilComplete(store.open());
  EXPECT_EQ(runUntilComplete(store.rooms()).size(), static_cast<size_t>(kCrashRooms));
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}
