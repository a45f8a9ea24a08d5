/*
 * Runs Store against a temporary directory and checks the text of meta.json, the files under rooms
 * and the contents of an in-memory secret store. The fixture's open() builds a new Store on the
 * same directory, so a second call within a test acts as a restart: what the new object reports
 * has to come from disk or from the secret store. Saves and setting changes are tasks, which a
 * test either drives to the end with runUntilComplete or holds several of at once to check their
 * order. Comparisons of meta.json are exact, so key order and spacing count too.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/app_log.h"
#include "base/files.h"
#include "base/text.h"
#include "core/model/room.h"
#include "core/store/secret_store.h"
#include "core/store/store.h"
#include "support/temp_dir.h"

using namespace tolvek;
namespace fs = std::filesystem;

namespace {
// The whole text of a meta.json without settings, session or sync token.
const std::string kSchemaOnly = R"({"schema":"tolvek-cache-v1"})";

// Test tokens all begin with "syt_", so searching files and the log for that prefix finds a leak
// of whichever token was used. emailVerified keeps its default, which the session test expects to
// see stored as "ev":true.
Session storeSession(const std::string& token = "syt_secret_token") {
  Session s;
  s.homeserver = "https://hs.example";
  s.userId = "@me:hs.example";
  s.deviceId = "DEV";
  s.accessToken = token;
  s.username = "me";
  return s;
}

// The content is fixed apart from id and unread; tests change unread to tell a newer copy of a
// room from an older one.
Room storeRoom(const std::string& id, int64_t unread = 0) {
  Room r(id);
  r.membership = Membership::join;
  r.unread = unread;
  r.timeline.push_back(Message("oi", "$e", MsgKind::text, "@me:hs.example", 1, std::nullopt));
  return r;
}

// A store on a temporary data directory with an in-memory secret store.
class StoreTest : public testing::Test {
 protected:
  // The new Store is constructed before the assignment destroys the previous one, and its open()
  // runs after that. A reference from an earlier call dangles from then on, so a test must go on
  // with the newest reference or with store.
  Store& open() {
    store = std::make_unique<Store>(dir.path(), secrets);
    runUntilComplete(store->open());
    return *store;
  }
  // Reads the disk and not the store's memory, so a pending write has to be finished before this
  // shows it.
  std::string meta() { return readFileNow(dir / "meta.json"); }
  void writeMeta(const std::string& text) { writeFileAtomicNow(dir / "meta.json", text); }
  // Directory iteration has no fixed order; sorting makes the list comparable with an expected
  // one.
  std::vector<std::string> roomFiles() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "rooms")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Members are destroyed in reverse order, so the store goes before the secret store and the
  // directory it was given.
  TempDir dir;
  MemorySecretStore secrets;
  std::unique_ptr<Store> store;
};
}  // namespace

TEST_F(StoreTest, FirstStartCreatesRoomsAndASchemaOnlyMeta) {
  Store& s = open();
  EXPECT_TRUE(fs::is_directory(dir / "rooms"));
  EXPECT_EQ(meta(), kSchemaOnly);
  EXPECT_FALSE(s.hadSession());
  EXPECT_FALSE(s.session());
  EXPECT_FALSE(s.nextBatch());
}

TEST_F(StoreTest, ForeignSchemaOrDamagedMetaEmptiesTheStore) {
  // In turn: another schema, no schema, no JSON at all, an array in place of an object, JSON that
  // is cut off, and an empty file.
  const std::vector<std::string> metas = {
      R"({"schema":"other","locale":"pt","session":{"hs":"h","u":"@u:h","d":"D"}})",
      R"({"locale":"pt"})",
      "this is not JSON",
      R"(["schema","tolvek-cache-v1"])",
      R"({"schema":"tolvek-cache-v1","locale":)",
      "",
  };
  for (const auto& text : metas) {
    // The files are put back on each pass because the previous open() emptied the store; without
    // them the later cases would have nothing to delete and would prove nothing.
    writeMeta(text);
    writeFileAtomicNow(dir / "rooms" / "old.json", storeRoom("!old:h").toCacheText());
    writeFileAtomicNow(dir / "media" / "x.bin", "media");
    Store& s = open();
    EXPECT_EQ(meta(), kSchemaOnly) << text;
    EXPECT_TRUE(fs::is_empty(dir / "rooms")) << text;
    EXPECT_FALSE(fs::exists(dir / "media")) << text;
    EXPECT_FALSE(s.getString("locale")) << text;
    EXPECT_FALSE(s.session()) << text;
  }
}

TEST_F(StoreTest, SettingsAreReadFromMemoryAndWrittenInOrder) {
  Store& s = open();
  // Only c is driven below. That a and b are done as well once it finishes shows that the writes
  // complete in the order they were asked for.
  auto a = s.setString("locale", "pt");
  EXPECT_EQ(s.getString("locale"), "pt");  // before it is on disk
  auto b = s.setString("ui_scale", "1.25");
  auto c = s.setString("draft:!r:h", "meio \"escrito\"");
  runUntilComplete(std::move(c));
  EXPECT_TRUE(a.done() && b.done());
  EXPECT_EQ(meta(), R"({"schema":"tolvek-cache-v1","locale":"pt","ui_scale":"1.25","draft:!r:h":"meio \"escrito\""})");

  // Removing an absent key does not touch the file; removing a present one rewrites it.
  writeMeta("sentinel");
  runUntilComplete(s.remove("nothing"));
  EXPECT_EQ(meta(), "sentinel");
  // The file holds only "sentinel" here, so the expected text can come only from the store's
  // memory, with the remaining keys in their old order.
  runUntilComplete(s.remove("locale"));
  EXPECT_EQ(meta(), R"({"schema":"tolvek-cache-v1","ui_scale":"1.25","draft:!r:h":"meio \"escrito\""})");

  // Everything survives a restart.
  Store& again = open();
  EXPECT_EQ(again.getString("ui_scale"), "1.25");
  EXPECT_FALSE(again.getString("schema2"));
}

TEST_F(StoreTest, RoomFilesAreNamedByBase64OfTheIdAndReadBackSkippingBadOnes) {
  Store& s = open();
  // The first three bytes of the id become IWE6, and the fourth becomes Yg plus two padding signs.
  EXPECT_EQ(Store::roomFileName("!a:b"), "IWE6Yg==.json");
  Room a = storeRoom("!a:b", 3), b = storeRoom("!b:c?/..", 4);
  runUntilComplete(s.save({&a, &b}, {}, std::nullopt));
  EXPECT_EQ(readFileNow(dir / "rooms" / "IWE6Yg==.json"), a.toCacheText());
  // This id contains a slash and dots. Used unencoded it would name a path in other directories,
  // so the parent has to be exactly rooms.
  EXPECT_TRUE(fs::exists(s.roomFile("!b:c?/..")));
  EXPECT_EQ(s.roomFile("!b:c?/..").parent_path(), dir / "rooms");

  // Strays and damaged files are skipped and left alone.
  writeFileAtomicNow(dir / "rooms" / "x.txt", a.toCacheText());
  fs::create_directories(dir / "rooms" / "y.json");
  writeFileAtomicNow(dir / "rooms" / "broken.json", "{\"id\":");
  Json wrongType = parseJson(storeRoom("!w:h").toCacheText());
  // The result is still valid JSON, unlike broken.json: it gets past the parser and fails only
  // when the room is read from it.
  wrongType.as_object()["u"] = "3";
  writeFileAtomicNow(dir / "rooms" / "wrong.json", toJson(wrongType));

  Store& again = open();
  auto rooms = runUntilComplete(again.rooms());
  std::vector<std::string> ids;
  for (const auto& r : rooms) ids.push_back(r.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"!a:b", "!b:c?/.."}));
  for (const auto& r : rooms) EXPECT_EQ(r, r.id == "!a:b" ? a : b);
  EXPECT_TRUE(fs::exists(dir / "rooms" / "broken.json"));
  EXPECT_TRUE(fs::exists(dir / "rooms" / "wrong.json"));
}

// Room ids may be 255 bytes. Base64 of 178 bytes or more, with ".json" and the temporary suffix
// of a replace, is longer than a file name may be: those rooms get a fixed-length name.
TEST_F(StoreTest, RoomsWithLongIdsAreSavedUnderAFixedLengthName) {
  Store& s = open();
  // 1 + 171 + 5 bytes. Base64 turns three bytes into four characters, so 177 bytes give 236 and
  // 178 give 240; with ".json" that is 241 and 245, before the temporary suffix is added.
  const std::string fits = "!" + std::string(171, 'x') + ":h.ex";     // 177 bytes
  const std::string tooLong = "!" + std::string(172, 'x') + ":h.ex";  // 178 bytes
  const std::string longest = "!" + std::string(249, 'y') + ":h.ex";  // 255 bytes
  ASSERT_EQ(tooLong.size(), 178u);
  ASSERT_EQ(longest.size(), 255u);
  EXPECT_EQ(Store::roomFileName(fits), base64UrlEncode(fits) + ".json");
  // The name has 7 + 64 + 5 = 76 characters whatever the length of the id. A hash cannot be turned
  // back into the id, so rooms() has to take it from the file's content, which the list of ids
  // below checks.
  EXPECT_EQ(Store::roomFileName(tooLong), "sha256_" + sha256Hex(tooLong) + ".json");
  EXPECT_NE(Store::roomFileName(tooLong), Store::roomFileName(longest));
  Room a = storeRoom(fits, 1), b = storeRoom(tooLong, 2), c = storeRoom(longest, 3);
  runUntilComplete(s.save({&a, &b, &c}, {}, std::string("s1")));
  EXPECT_EQ(s.nextBatch(), "s1");
  std::vector<std::string> ids;
  for (const auto& r : runUntilComplete(open().rooms())) ids.push_back(r.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{fits, tooLong, longest}));
  // Goes through store because the open() above replaced the object s refers to. Deleting has to
  // arrive at the same hashed names as saving did, or the two files would stay behind.
  runUntilComplete(store->save({}, {tooLong, longest}, std::nullopt));
  EXPECT_EQ(roomFiles(), std::vector<std::string>{Store::roomFileName(fits)});
}

TEST_F(StoreTest, SaveStoresTheSyncTokenOnlyAfterItsRooms) {
  Store& s = open();
  Room a = storeRoom("!a:b");
  runUntilComplete(s.save({&a}, {}, std::string("s1")));
  EXPECT_EQ(s.nextBatch(), "s1");
  EXPECT_EQ(meta(), R"({"schema":"tolvek-cache-v1","next_batch":"s1"})");

  // A room file that cannot be written costs that room's file, not the save: the other rooms
  // are written, the failure is logged, and no token is kept while the room is behind, so the
  // next start fetches every room again.
  AppLog::instance().resetForTests();
  Room blocked = storeRoom("!blocked:h");
  a.unread = 5;
  // A file cannot replace a directory, so writing this room fails while the rest of rooms stays
  // writable.
  fs::create_directories(s.roomFile("!blocked:h") / "in-the-way");
  // The blocked room comes first, so finding the new !a:b on disk shows that the save went on
  // after the failure. The earlier token s1 has to go too, not just s2 be refused.
  runUntilComplete(s.save({&blocked, &a}, {}, std::string("s2")));
  EXPECT_EQ(Room::fromCacheText(readFileNow(s.roomFile("!a:b"))).unread, 5);
  EXPECT_NE(AppLog::instance().recent().find("sala não guardada"), std::string::npos);
  EXPECT_FALSE(s.nextBatch());
  EXPECT_EQ(meta(), kSchemaOnly);
  // Nothing fails in this save, yet s3 is not kept: !blocked:h is still behind, and the store has
  // to remember that from one save to the next.
  runUntilComplete(s.save({&a}, {}, std::string("s3")));
  EXPECT_FALSE(s.nextBatch());
  // Once the room is saved again the token is kept as before.
  fs::remove_all(s.roomFile("!blocked:h"));
  runUntilComplete(s.save({&blocked}, {}, std::string("s4")));
  EXPECT_EQ(s.nextBatch(), "s4");
  EXPECT_EQ(open().nextBatch(), "s4");
}

TEST_F(StoreTest, DeletingALeftRoomIsQueuedBehindItsPendingWrite) {
  Store& s = open();
  Room a = storeRoom("!a:b");
  Room other = storeRoom("!o:b");
  // The write of !a:b is still queued when the room is left.
  auto write = s.save({&a, &other}, {}, std::nullopt);
  // If the deletion overtook the write, the write would bring the file back. The second id never
  // had a file; s9 being kept shows that this does not count as a failure.
  auto leave = s.save({}, {"!a:b", "!never-saved:b"}, std::string("s9"));
  runUntilComplete(std::move(leave));
  runUntilComplete(flushFileWrites());
  EXPECT_TRUE(write.done());
  EXPECT_EQ(roomFiles(), std::vector<std::string>{Store::roomFileName("!o:b")});
  EXPECT_EQ(s.nextBatch(), "s9");
}

TEST_F(StoreTest, SaveStillInFlightWhenTheStoreGoesAwayWritesItsRoomsAndNothingElse) {
  Store& s = open();
  Room a = storeRoom("!a:b");
  auto save = s.save({&a}, {}, std::string("s1"));
  // The save has been started but not driven to its end, and s dangles from here on.
  store.reset();
  runUntilComplete(flushFileWrites());
  // Lets the save resume after its file writes and finish without its store. The token is stored
  // only after the rooms, so by now it must no longer reach meta.json.
  drainMainContext();
  EXPECT_TRUE(save.done());
  EXPECT_EQ(roomFiles(), std::vector<std::string>{Store::roomFileName("!a:b")});
  EXPECT_EQ(meta(), kSchemaOnly);
}

TEST_F(StoreTest, SessionTokenLivesOnlyInTheSecretStore) {
  Store& s = open();
  runUntilComplete(s.setSession(storeSession()));
  EXPECT_EQ(meta(), R"({"schema":"tolvek-cache-v1","session":{"hs":"https://hs.example","u":"@me:hs.example",)"
                    R"("d":"DEV","un":"me","ev":true,"em":null}})");
  // Secrets are keyed by data directory and user id together, so the same user in two directories
  // has two entries.
  EXPECT_EQ(secrets.secrets.at({dir.path().string(), "@me:hs.example"}), "syt_secret_token");
  EXPECT_FALSE(s.sessionOnlyForThisRun());

  Store& again = open();
  EXPECT_TRUE(again.hadSession());
  ASSERT_TRUE(again.session());
  EXPECT_EQ(*again.session(), storeSession());

  // A record whose token has gone from the secret store is no session.
  secrets.secrets.clear();
  Store& noToken = open();
  // hadSession() tells a lost token apart from never having signed in: the record is still there,
  // but no usable session can be built from it.
  EXPECT_TRUE(noToken.hadSession());
  EXPECT_FALSE(noToken.session());
}

TEST_F(StoreTest, LegacyTokenInMetaMovesToTheSecretStore) {
  writeMeta(R"({"schema":"tolvek-cache-v1","session":{"hs":"https://hs.example","u":"@me:hs.example","d":"DEV",)"
            R"("un":"me","t":"syt_legacy","ev":false},"locale":"en"})");
  Store& s = open();
  // Only "t" leaves the record; the other fields, their order and the locale stay as they were.
  EXPECT_EQ(meta(), R"({"schema":"tolvek-cache-v1","session":{"hs":"https://hs.example","u":"@me:hs.example",)"
                    R"("d":"DEV","un":"me","ev":false},"locale":"en"})");
  EXPECT_EQ(secrets.secrets.at({dir.path().string(), "@me:hs.example"}), "syt_legacy");
  ASSERT_TRUE(s.session());
  EXPECT_EQ(s.session()->accessToken, "syt_legacy");
  EXPECT_FALSE(s.session()->emailVerified);
  // The file no longer has the token, so this second start can get it only from the secret store.
  EXPECT_EQ(open().session()->accessToken, "syt_legacy");
}

TEST_F(StoreTest, WithoutASecretServiceTheSessionLastsForThisRunAndNeverReachesAFile) {
  // Has to be set before open(), which is where the legacy token is moved.
  secrets.available = false;
  AppLog::instance().resetForTests();
  // A legacy token cannot move anywhere: it leaves the file all the same.
  writeMeta(R"({"schema":"tolvek-cache-v1","session":{"hs":"https://hs.example","u":"@me:hs.example","d":"DEV",)"
            R"("t":"syt_legacy"},"locale":"pt"})");
  Store& s = open();
  // Here the whole session record goes, not only "t" as when the move succeeds; the session now
  // exists in memory alone.
  EXPECT_EQ(meta(), R"({"schema":"tolvek-cache-v1","locale":"pt"})");
  EXPECT_TRUE(s.sessionOnlyForThisRun());
  ASSERT_TRUE(s.session());
  EXPECT_EQ(s.session()->accessToken, "syt_legacy");

  // A fresh sign-in in the same situation.
  runUntilComplete(s.setSession(storeSession("syt_fresh")));
  runUntilComplete(s.setString("ui_scale", "1.5"));
  EXPECT_EQ(s.session()->accessToken, "syt_fresh");
  EXPECT_TRUE(s.sessionOnlyForThisRun());
  EXPECT_EQ(meta(), R"({"schema":"tolvek-cache-v1","locale":"pt","ui_scale":"1.5"})");
  // Walks the whole data directory, so a token in a room file or a leftover temporary would be
  // found as well as one in meta.json.
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    if (!e.is_regular_file()) continue;
    std::string text = readFileNow(e.path());
    EXPECT_EQ(text.find("syt_"), std::string::npos) << e.path();
  }
  // One error line per failed attempt, none of them with the token.
  std::string log = AppLog::instance().recent();
  EXPECT_NE(log.find("sessão não será lembrada"), std::string::npos) << log;
  EXPECT_EQ(log.find("syt_"), std::string::npos) << log;

  // The next start is signed out.
  EXPECT_FALSE(open().session());
}

TEST_F(StoreTest, SignOutKeepsOnlyTheSchema) {
  Store& s = open();
  runUntilComplete(s.setSession(storeSession()));
  for (auto [k, v] : std::vector<std::pair<std::string, std::string>>{
           {"locale", "pt"}, {"ui_scale", "1.1"}, {"draft:!r:h", "x"}, {"presence", "away"}})
    runUntilComplete(s.setString(k, v));
  Room a = storeRoom("!a:b");
  runUntilComplete(s.save({&a}, {}, std::string("s1")));
  // Written directly to disk, so that signing out has a media folder to remove.
  writeFileAtomicNow(dir / "media" / "old.bin", "m");

  // An empty session means signing out. It clears the settings, rooms, media, sync token and
  // stored secret along with the session, and hadSession() turns false, unlike when only the token
  // is lost.
  runUntilComplete(s.setSession(std::nullopt));
  EXPECT_EQ(meta(), kSchemaOnly);
  EXPECT_TRUE(fs::is_directory(dir / "rooms"));
  EXPECT_TRUE(fs::is_empty(dir / "rooms"));
  EXPECT_FALSE(fs::exists(dir / "media"));
  EXPECT_TRUE(secrets.secrets.empty());
  EXPECT_FALSE(s.hadSession());
  EXPECT_FALSE(s.session());
  EXPECT_FALSE(s.getString("locale"));
  EXPECT_FALSE(s.nextBatch());
}
