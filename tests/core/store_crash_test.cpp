#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

#include "core/base/files.h"
#include "core/base/text.h"
#include "core/room.h"
#include "core/secret_store.h"
#include "core/store.h"
#include "test_util/temp_dir.h"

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
[[noreturn]] void crashWriter(const fs::path& dir, int round) {
  MemorySecretStore secrets;
  Store store(dir, secrets);
  Task<void> run = [](Store& s, int round) -> Task<void> {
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
      }
    }
  }(store, round);
  runUntilComplete(run, 3'600'000);
  _exit(1);
}
}  // namespace

TEST(StoreCrash, KillDuringAStreamOfWritesLeavesEveryFileOldOrNew) {
  TempDir dir;
  std::map<std::string, int64_t> lastSeen;
  for (int round = 1; round <= 5; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) crashWriter(dir.path(), round);
    usleep(static_cast<useconds_t>(250'000 + round * 70'000));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own";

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
