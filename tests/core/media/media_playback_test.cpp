// MediaPlayback over a scripted player: one item at a time, the one retry after 800 ms, the
// auto-advance through a room's timeline, the stored volume, video claims, and the keeper.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "base/task.h"
#include "core/media/media_library.h"
#include "core/media/media_playback.h"
#include "core/model/room.h"
#include "core/store/secret_store.h"
#include "core/store/store.h"
#include "support/temp_dir.h"

using namespace tolvek;
namespace fs = std::filesystem;

namespace {

// What the platform player was asked to do, and what it fails at.
struct PlayerScript {
  // One log for all players, in call order. Tests compare it whole or clear it to look at a single
  // step.
  std::vector<std::string> calls;
  std::deque<bool> openFails;  // per setSource, in order; empty: succeeds
  std::set<std::string> brokenPaths;  // every setSource of these fails
  // The player that exists at the moment, or null. Tests send positions, errors and completions
  // through it, as the platform would.
  class Fake* live = nullptr;
};

// Stands in for the platform player: each call is logged and finishes at once, so timing comes
// only from the playback code and the virtual clock.
class Fake final : public AudioPlayer {
 public:
  explicit Fake(PlayerScript& s) : s_(s) { s_.live = this; }
  ~Fake() override { s_.live = nullptr; }
  Task<void> release() override {
    s_.calls.push_back("release");
    co_return;
  }
  // Logs the attempt before deciding on its outcome, so failed opens are counted as well. One
  // entry of the queue is used up per call even if the path is already marked as broken.
  Task<void> setSource(std::string path) override {
    s_.calls.push_back("open " + fs::path(path).filename().string());
    bool fails = s_.brokenPaths.count(path) > 0;
    if (!s_.openFails.empty()) {
      fails = fails || s_.openFails.front();
      s_.openFails.pop_front();
    }
    if (fails) throw std::runtime_error("could not demux");
    co_return;
  }
  Task<void> resume() override {
    s_.calls.push_back("resume");
    co_return;
  }
  Task<void> pause() override {
    s_.calls.push_back("pause");
    co_return;
  }
  Task<void> stop() override {
    s_.calls.push_back("stop");
    co_return;
  }
  Task<void> seek(int64_t ms) override {
    s_.calls.push_back("seek " + std::to_string(ms));
    co_return;
  }
  Task<void> setVolume(double v) override {
    // Cuts the text to four characters without rounding: 0.756 is logged as 0.75.
    s_.calls.push_back("volume " + std::to_string(v).substr(0, 4));
    co_return;
  }

 private:
  PlayerScript& s_;
};

struct PlaybackFixture : ::testing::Test {
  ScopedVirtualClock clock;
  TempDir tmp;
  // Declared before the playback object so that it is destroyed after it: a player writes to the
  // script in its destructor.
  PlayerScript script;
  MediaPlayback playback{[this] { return std::make_unique<Fake>(script); }};

  // Writes a real file because playback reads its content when it has to explain a failure. The
  // URL is derived from the name, so two items of the same name share one key.
  PlaybackItem item(const std::string& name, std::string content = "OggS", std::string event = "") {
    fs::path file = tmp.path() / name;
    writeFileNow(file, content);
    MediaRef ref;
    ref.url = "mxc://tolvek.test/" + name;
    ref.mimeType = "audio/ogg";
    ref.fileName = name;
    return PlaybackItem{ref, file.string(), "!room:tolvek.test", event.empty() ? std::nullopt : std::optional(event)};
  }
  std::vector<std::string> opens() const {
    std::vector<std::string> out;
    for (const auto& c : script.calls)
      if (c.rfind("open ", 0) == 0) out.push_back(c);
    return out;
  }
  void run(Task<void> t) { runUntilComplete(t, 5000); }
};

TEST_F(PlaybackFixture, OneItemAtATime) {
  PlaybackItem a = item("a.ogg"), b = item("b.ogg");
  run(playback.play(a));
  EXPECT_TRUE(playback.playing);
  EXPECT_TRUE(playback.isCurrent(a.media));
  run(playback.play(b));
  EXPECT_TRUE(playback.isCurrent(b.media));
  EXPECT_FALSE(playback.isCurrent(a.media));
  EXPECT_EQ(opens(), (std::vector<std::string>{"open a.ogg", "open b.ogg"}));
  // The first item was stopped before the second was opened.
  auto stopAt = std::find(script.calls.begin(), script.calls.end(), "stop");
  // Finds the first "stop" and the second open by their place in the shared log; if the order were
  // reversed, both items would be heard for a moment.
  auto openB = std::find(script.calls.begin(), script.calls.end(), "open b.ogg");
  EXPECT_LT(stopAt, openB);

  // Toggling the playing item pauses it; toggling again resumes without reopening.
  run(playback.toggle(b));
  EXPECT_FALSE(playback.playing);
  run(playback.toggle(b));
  EXPECT_TRUE(playback.playing);
  EXPECT_EQ(opens().size(), 2u);
}

TEST_F(PlaybackFixture, AFailedStartIsRetriedOnceAfter800ms) {
  PlaybackItem a = item("a.ogg");
  // One failure, then a success: the retry has to be the attempt that succeeds.
  script.openFails = {true, false};
  Task<void> started = playback.play(a);
  drainMainContext();
  EXPECT_FALSE(playback.playing);
  // While the retry is pending nothing counts as current, so the item does not look as if it were
  // playing.
  EXPECT_FALSE(playback.current);
  clock->advance(799);
  // At 799 ms there is still one open; the next millisecond triggers the second.
  EXPECT_EQ(opens().size(), 1u);
  clock->advance(1);
  runUntilComplete(started, 5000);
  EXPECT_EQ(opens().size(), 2u);
  EXPECT_TRUE(playback.playing);
  // A failure that the retry has made good leaves no trace.
  EXPECT_FALSE(playback.failedKey);
}

TEST_F(PlaybackFixture, TwoFailuresRecordWhetherTheFileOrTheOutputFailed) {
  struct Case {
    std::string name, content;
    PlaybackFailure expected;
  };
  // After the second failure the file's header decides who is to blame. The 16 bytes with both
  // RIFF and WAVE look like sound, so the output is at fault; RIFF alone is too little and counts
  // as a bad file.
  const std::vector<Case> cases = {
      {"broken.ogg", "not audio at all", PlaybackFailure::file},
      {"voice.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), PlaybackFailure::output},
      {"short.wav", "RIFF", PlaybackFailure::file},
  };
  for (const auto& c : cases) {
    PlaybackItem it = item(c.name, c.content);
    // Marks the path itself as broken, so the first attempt and the retry fail alike.
    script.brokenPaths.insert(it.path);
    Task<void> started = playback.play(it);
    clock->advance(800);
    runUntilComplete(started, 5000);
    EXPECT_EQ(playback.failedKey, it.media.url) << c.name;
    EXPECT_EQ(playback.failure, c.expected) << c.name;
    EXPECT_FALSE(playback.current);
  }
  // A failed item opens its file again on the next toggle.
  PlaybackItem again = item("short.wav", "fixed");
  script.brokenPaths.clear();
  size_t before = opens().size();
  Task<void> retried = playback.toggle(again);
  runUntilComplete(retried, 5000);
  EXPECT_EQ(opens().size(), before + 1);
  EXPECT_TRUE(playback.playing);
}

TEST_F(PlaybackFixture, AnErrorWhilePlayingReopensOnceAtThePositionReached) {
  PlaybackItem a = item("a.ogg");
  run(playback.play(a));
  script.live->positions.emit(4200);
  EXPECT_EQ(playback.position(), 4200);
  // Clears the first start from the log, so the comparison below shows only the recovery.
  script.calls.clear();
  script.live->errors.emit("device lost");
  EXPECT_FALSE(playback.playing);
  clock->advance(800);
  drainMainContext();
  // The seek comes before the resume, so the item continues at 4200 without its beginning being
  // heard.
  EXPECT_EQ(script.calls, (std::vector<std::string>{"release", "open a.ogg", "seek 4200", "resume"}));
  EXPECT_TRUE(playback.playing);
  // A second error before the new start reached a position is a failure.
  script.live->errors.emit("device lost again");
  // No position has arrived since the restart, so the single retry is already spent. Without this
  // rule a lost device would cause endless reopening.
  EXPECT_EQ(playback.failedKey, a.media.url);
  EXPECT_EQ(playback.failure, PlaybackFailure::file);
  EXPECT_FALSE(playback.playing);
}

TEST_F(PlaybackFixture, VideoClaimsAndAudioNeverPlayTogether) {
  int firstPaused = 0, secondPaused = 0;
  int v1 = 0, v2 = 0;
  // The address of a local variable serves as the identity of each video; its value plays no part.
  // Registering alone pauses nothing.
  playback.claim(&v1, [&] { ++firstPaused; });
  playback.claim(&v2, [&] { ++secondPaused; });
  PlaybackItem voice = item("voice.ogg");
  run(playback.play(voice));
  EXPECT_EQ(firstPaused, 1);  // starting audio pauses every video
  EXPECT_EQ(secondPaused, 1);
  playback.takeOver(&v2);  // the second video starts
  drainMainContext();
  // Taking over pauses everyone except the caller: the first video gets its second call, the
  // second stays at 1, and the audio stops.
  EXPECT_EQ(firstPaused, 2);
  EXPECT_EQ(secondPaused, 1);
  EXPECT_FALSE(playback.playing);
  // After the release the callback is gone, so the next takeover leaves the count at 2. A video
  // must release its claim before what its callback uses is destroyed.
  playback.release(&v1);
  playback.takeOver(&v2);
  EXPECT_EQ(firstPaused, 2);
}

TEST_F(PlaybackFixture, SeekOnAnotherItemLoadsItPausedAndStopsThePlayingOne) {
  PlaybackItem a = item("a.ogg"), b = item("b.ogg");
  run(playback.play(a));
  script.calls.clear();
  run(playback.seek(b, 1500));
  EXPECT_TRUE(playback.isCurrent(b.media));
  EXPECT_FALSE(playback.playing);
  EXPECT_EQ(playback.position(), 1500);
  // There is no "resume" in the log: the new item is loaded and positioned, then waits for a
  // toggle.
  EXPECT_EQ(script.calls, (std::vector<std::string>{"stop", "release", "open b.ogg", "seek 1500"}));
}

// Adds a store, a library and a room, which playback needs to remember the volume and to find the
// next item.
struct BoundFixture : PlaybackFixture {
  MemorySecretStore secrets;
  std::unique_ptr<Store> store;
  std::unique_ptr<MediaLibrary> library;
  Room room{"!room:tolvek.test"};

  BoundFixture() {
    store = std::make_unique<Store>(tmp.path() / "data", secrets);
    runUntilComplete(store->open(), 5000);
    // The session is null, so the library cannot download. Files enter it only through
    // importSentBytes.
    library = std::make_unique<MediaLibrary>([] { return nullptr; }, tmp.path() / "data", *store);
    setenv("HOME", tmp.path().c_str(), 1);
    runUntilComplete(library->open(), 5000);
  }
  void bind() {
    // Unknown room ids give null, so playback has to cope with a room that is not there.
    playback.bind(*store, *library, [this](const std::string& id) { return id == room.id ? &room : nullptr; });
  }
  Message audio(const std::string& id, const std::string& name) {
    MediaRef ref;
    ref.url = "mxc://tolvek.test/" + name;
    ref.mimeType = "audio/ogg";
    ref.fileName = name;
    return Message("", id, MsgKind::audio, "@bob:tolvek.test", 1, std::nullopt, {.media = ref});
  }
};

TEST_F(BoundFixture, TheEndOfAnItemPlaysTheNextAudioSkippingMemberEvents) {
  room.timeline.push_back(audio("$1", "one.ogg"));
  room.timeline.push_back(Message("", "$2", MsgKind::member, "@cid:tolvek.test", 2, std::nullopt));
  room.timeline.push_back(Message("", "$3", MsgKind::roomChange, "@cid:tolvek.test", 3, std::nullopt));
  room.timeline.push_back(audio("$4", "two.ogg"));
  room.timeline.push_back(Message("hi", "$5", MsgKind::text, "@bob:tolvek.test", 5, std::nullopt));
  room.timeline.push_back(audio("$6", "three.ogg"));
  // Each audio message needs its file in the library beforehand, because the step to the next item
  // takes its path from there.
  for (const auto& m : room.timeline)
    if (m.media) runUntilComplete(library->importSentBytes("OggS" + m.eventId, *m.media), 5000);
  bind();

  PlaybackItem first{*room.timeline[0].media, library->fileFor(*room.timeline[0].media)->string(), room.id, "$1"};
  run(playback.play(first));
  script.live->completions.emit(true);
  drainMainContext();
  ASSERT_TRUE(playback.current);
  // The member and room events, $2 and $3, are passed over; they do not break a run of voice
  // messages.
  EXPECT_EQ(playback.current->eventId, "$4");
  EXPECT_EQ(playback.current->path, library->fileFor(*room.timeline[3].media)->string());
  EXPECT_TRUE(playback.playing);

  // After "two.ogg" comes a text message: playback stops and nothing is current.
  script.live->completions.emit(true);
  drainMainContext();
  // A text message does end the run, although another audio follows it at $6.
  EXPECT_FALSE(playback.current);
  EXPECT_FALSE(playback.playing);
  // The last audio has no successor, and an unknown id gives null instead of starting from the
  // top.
  EXPECT_EQ(nextAudioAfter(room.timeline, "$6"), nullptr);
  EXPECT_EQ(nextAudioAfter(room.timeline, "$missing"), nullptr);
}

TEST_F(BoundFixture, TheVolumeIsStoredWithTwoDecimalsAndBadValuesAreRefused) {
  // Stored numbers are clamped to 0 through 1, so "7" becomes 1.0 and "-2" becomes 0.0. Text that
  // is not a number gives full volume.
  const std::vector<std::pair<std::string, double>> stored = {{"0.3", 0.3}, {"7", 1.0}, {"x", 1.0}, {"-2", 0.0}};
  for (const auto& [text, expected] : stored) {
    // Needs a new object for each case, since the stored volume is read at bind().
    MediaPlayback fresh([this] { return std::make_unique<Fake>(script); });
    runUntilComplete(store->setString("media_volume", text), 5000);
    fresh.bind(*store, *library, [](const std::string&) { return nullptr; });
    EXPECT_DOUBLE_EQ(fresh.volume(), expected) << text;
  }
  bind();
  playback.setVolume(0.756);
  drainMainContext();
  runUntilComplete(flushFileWrites(), 5000);
  // 0.756 is rounded to two decimals, not cut.
  EXPECT_EQ(store->getString("media_volume"), "0.76");
  playback.setVolume(0.2, false);  // dragging: heard, not stored
  drainMainContext();
  EXPECT_EQ(store->getString("media_volume"), "0.76");
  EXPECT_DOUBLE_EQ(playback.volume(), 0.2);
}

struct Held : ChangeNotifier {
  int disposed = 0;
};

TEST(PlayerKeeperTest, ReleaseAndAcquireInOneTurnKeepsTheObject) {
  std::function<std::shared_ptr<Held>()> make = [] { return std::make_shared<Held>(); };
  int disposals = 0;
  auto dispose = [&](Held&) { ++disposals; };
  // The keeper is reached without an object, so its entries are shared across the process; the
  // test ends with a release to leave none behind.
  std::shared_ptr<Held> first = PlayerKeeper::acquire<Held>("video|k", make, dispose);
  PlayerKeeper::release("video|k");
  // The release only schedules the disposal. Acquiring the same key before the main loop turns
  // cancels it, so the very same object comes back.
  std::shared_ptr<Held> again = PlayerKeeper::acquire<Held>("video|k", make, dispose);
  drainMainContext();
  EXPECT_EQ(first, again);
  EXPECT_EQ(disposals, 0);
  PlayerKeeper::release("video|k");
  // Still held right after the release; the entry goes away when the loop runs.
  EXPECT_TRUE(PlayerKeeper::holds("video|k"));
  drainMainContext();
  EXPECT_FALSE(PlayerKeeper::holds("video|k"));
  // Disposal happens although this test still has two pointers to the object: it follows the
  // keeper's release, not the last reference.
  EXPECT_EQ(disposals, 1);
}

}  // namespace
