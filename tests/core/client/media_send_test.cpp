/*
 * Sends files and voice messages through a signed-in client and reads the traffic back from a fake
 * homeserver. A send has two steps: the bytes are uploaded, then a room message carrying the
 * returned URI is PUT, and the caller gets a MediaRef describing the same file. The tests run the
 * task with drive() when it should succeed and with failureOf() when it should throw. Recorded
 * requests pile up, so clearRequests() separates cases that read them by index or count. Voice
 * messages also leave a copy in the media library, and retries depend on the fixture's clock and
 * on the account staying signed in.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/text.h"
#include "core/media/media_library.h"
#include "core/model/threads.h"
#include "l10n/l10n_choice.h"
#include "support/signed_in_fixture.h"

namespace tolvek {
namespace {

using testing::pumpUntil;
using testing::SignedInFixture;

// The placeholders stand for the room, the event type and the transaction id, in that order, which
// is why params[2] is the transaction id in the retry test.
const char* kMediaSendRoute = "/_matrix/client/v3/rooms/{}/send/{}/{}";

// A PNG header of 2 x 3 pixels.
const std::string kMediaPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x02\0\0\0\x03\x08", 25);

// A JPEG whose size comes after an APP0 and a DHT (0xC4) segment: 128 x 64.
std::string mediaJpeg() {
  // Each segment after this start marker gives its length in two bytes that count themselves:
  // 0x0010 is 16, so 14 filler bytes follow, and 0x0005 is 5, so 3 follow. A reader has to skip by
  // these lengths to reach the size.
  std::string j = "\xFF\xD8";
  j += std::string("\xFF\xE0\x00\x10", 4) + std::string(14, 'J');
  // 0xC4 lies among the marker codes used for frame headers but holds tables. A reader that
  // accepts the whole range would take its size from here.
  j += std::string("\xFF\xC4\x00\x05", 4) + std::string(3, '\0');
  // The frame header gives the height before the width: 0x0040 is 64 and 0x0080 is 128.
  j += std::string("\xFF\xC0\x00\x11\x08\x00\x40\x00\x80\x03", 10) + std::string(16, '\0');
  return j;
}

// Returns the keys in the object's own order, so comparing the result with a list checks the order
// and the absence of extra keys as well as presence.
std::vector<std::string> mediaKeysOf(const Json& v) {
  std::vector<std::string> out;
  for (const auto& kv : v.as_object()) out.emplace_back(kv.key());
  return out;
}

TEST(MediaSendTest, ContentFollowsTheFileKind) {
  struct Case {
    const char* name;
    const char* mime;
    std::string bytes;
    std::optional<int64_t> duration;
    bool voice;
    const char* msgtype;
    // The complete list expected in "info". A width, height or duration that is not known must be
    // left out, not sent as null or zero.
    std::vector<std::string> infoKeys;
  };
  const std::vector<Case> cases = {
      {"pic.png", "image/png", kMediaPng, std::nullopt, false, "m.image", {"mimetype", "size", "w", "h"}},
      // A PNG sent as a plain file is still measured: the size is tried for every type.
      {"notes.txt", "text/plain", "just some words", std::nullopt, false, "m.file", {"mimetype", "size"}},
      {"clip.webm", "video/webm", "\x1a\x45\xdf\xa3 video", std::nullopt, false, "m.video", {"mimetype", "size"}},
      {"voice.wav", "audio/wav", "RIFF....WAVE", 4200, true, "m.audio", {"mimetype", "size", "duration"}},
  };
  SignedInFixture f;
  for (const auto& c : cases) {
    f.h.hs.clearRequests();
    // The two nullopt arguments are the reply target and the thread root, so no relation is
    // involved in these cases.
    Task<MediaRef> t = f.client->sendFile(f.lobby, c.name, c.mime, c.bytes, std::nullopt, std::nullopt, c.duration,
                                          c.voice);
    MediaRef ref = f.drive(t);

    auto uploads = f.requests("POST", "/_matrix/media/v3/upload");
    ASSERT_EQ(uploads.size(), 1u) << c.name;
    EXPECT_EQ(uploads[0].body, c.bytes);
    EXPECT_EQ(uploads[0].queryValue("filename"), c.name);
    EXPECT_EQ(uploads[0].header("content-type"), c.mime);

    auto sends = f.sends();
    ASSERT_EQ(sends.size(), 1u) << c.name;
    Json content = sends[0].json();
    std::vector<std::string> keys = {"msgtype", "body", "filename", "url", "info"};
    // The voice marker comes last and is an empty object; its presence is what tells a voice
    // message from other audio.
    if (c.voice) keys.push_back("org.matrix.msc3245.voice");
    EXPECT_EQ(mediaKeysOf(content), keys) << c.name;
    EXPECT_EQ(optString(content, "msgtype"), c.msgtype);
    EXPECT_EQ(optString(content, "body"), c.name);
    EXPECT_EQ(optString(content, "filename"), c.name);
    EXPECT_EQ(optString(content, "url"), ref.url);
    EXPECT_TRUE(startsWith(ref.url, "mxc://tolvek.test/"));
    const Json& info = *field(content, "info");
    EXPECT_EQ(mediaKeysOf(info), c.infoKeys) << c.name;
    EXPECT_EQ(optString(info, "mimetype"), c.mime);
    // The size is counted in bytes of the content and not taken from any header inside it.
    EXPECT_EQ(optInt(info, "size"), static_cast<int64_t>(c.bytes.size()));
    if (c.voice) {
      EXPECT_EQ(optInt(info, "duration"), 4200);
      EXPECT_TRUE(field(content, "org.matrix.msc3245.voice")->as_object().empty());
    }

    EXPECT_EQ(ref.mimeType, c.mime);
    EXPECT_EQ(ref.size, static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(ref.fileName, c.name);
    EXPECT_EQ(ref.duration, c.duration);
    EXPECT_EQ(ref.voice, c.voice);
    // A fresh upload carries no expiry time.
    EXPECT_EQ(ref.expiresAt, std::nullopt);
  }
  // The image's size travels in the content and in the MediaRef.
  f.h.hs.clearRequests();
  Task<MediaRef> t = f.client->sendFile(f.lobby, "pic.png", "image/png", kMediaPng);
  MediaRef ref = f.drive(t);
  EXPECT_EQ(ref.width, 2);
  EXPECT_EQ(ref.height, 3);
  const Json content = f.sends()[0].json();
  EXPECT_EQ(optInt(*field(content, "info"), "w"), 2);
  EXPECT_EQ(optInt(*field(content, "info"), "h"), 3);
}

TEST(MediaSendTest, RepliesAndThreadsSkipLocalTargets) {
  SignedInFixture f;
  std::string root = f.h.hs.sendText(f.lobby, f.bob, "root");
  // Gives the thread a message newer than its root, so that the fallback target can be told apart
  // from the root itself.
  std::string replyInThread = f.h.hs.sendEvent(
      f.lobby, f.bob, "m.room.message",
      JsonObject{{"msgtype", "m.text"},
                 {"body", "in thread"},
                 {"m.relates_to", JsonObject{{"rel_type", "m.thread"}, {"event_id", root}}}});
  // The client must have synced the reply before anything is sent, or the fallback would have no
  // newer message to pick.
  pumpUntil([&] {
    for (const auto& m : f.room().timeline)
      if (m.eventId == replyInThread) return true;
    return false;
  });

  struct Case {
    std::optional<std::string> replyTo;
    std::optional<std::string> threadRoot;
    std::optional<Json> relation;  // none: no "m.relates_to"
  };
  // "~tvk1" is a local id that the server does not know. Outside a thread it yields no relation at
  // all. Inside one it is dropped as reply target, while `root`, a real event, is passed on as the
  // third argument of threadRelation.
  const Case cases[] = {
      {"~tvk1", std::nullopt, std::nullopt},
      {root, std::nullopt, Json(JsonObject{{"m.in_reply_to", JsonObject{{"event_id", root}}}})},
      // In a thread a local target falls back to the thread's newest confirmed message.
      {"~tvk1", root, threadRelation(root, replyInThread, std::nullopt)},
      {root, root, threadRelation(root, replyInThread, root)},
  };
  for (const auto& c : cases) {
    f.h.hs.clearRequests();
    Task<MediaRef> t = f.client->sendFile(f.lobby, "a.bin", "application/octet-stream", "bytes", c.replyTo,
                                          c.threadRoot);
    f.drive(t);
    Json content = f.sends().at(0).json();
    const Json* relation = field(content, "m.relates_to");
    // The key has to be missing altogether; an empty or null relation would fail this check.
    if (!c.relation) {
      EXPECT_EQ(relation, nullptr) << c.replyTo.value_or("");
    } else {
      ASSERT_NE(relation, nullptr);
      EXPECT_EQ(toJson(*relation), toJson(*c.relation));
    }
  }
}

TEST(MediaSendTest, FilePathStreamsAndMeasuresImages) {
  SignedInFixture f;
  const std::filesystem::path file = f.h.data.path() / "photo.jpg";
  const std::string jpeg = mediaJpeg();
  writeFileAtomicNow(file, jpeg);
  // The caller states the size, since the content is read from the path. It shows up again as the
  // content-length checked below: 2 + 18 + 7 + 26 = 53 bytes for this JPEG.
  Task<MediaRef> t = f.client->sendFilePath(f.lobby, "photo.jpg", "image/jpeg", file,
                                            static_cast<int64_t>(jpeg.size()));
  MediaRef ref = f.drive(t);
  // These numbers come from the file on disk, past two segments that hold no size.
  EXPECT_EQ(ref.width, 128);
  EXPECT_EQ(ref.height, 64);
  auto uploads = f.requests("POST", "/_matrix/media/v3/upload");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].body, jpeg);
  EXPECT_EQ(uploads[0].header("content-length"), std::to_string(jpeg.size()));
  Json content = f.sends().at(0).json();
  EXPECT_EQ(optString(content, "msgtype"), "m.image");
  EXPECT_EQ(optInt(*field(content, "info"), "w"), 128);

  // A file that is not an image is not read for a size.
  const std::filesystem::path doc = f.h.data.path() / "doc.pdf";
  // PNG bytes under a PDF type: if the content were looked at, a size of 2 x 3 would turn up, so
  // the missing width shows that the declared type decides.
  writeFileAtomicNow(doc, kMediaPng);
  f.h.hs.clearRequests();
  Task<MediaRef> t2 = f.client->sendFilePath(f.lobby, "doc.pdf", "application/pdf", doc,
                                             static_cast<int64_t>(kMediaPng.size()));
  MediaRef ref2 = f.drive(t2);
  EXPECT_EQ(ref2.width, std::nullopt);
  EXPECT_EQ(mediaKeysOf(*field(f.sends().at(0).json(), "info")),
            (std::vector<std::string>{"mimetype", "size"}));
}

TEST(MediaSendTest, DeliveryRetriesThenSucceeds) {
  SignedInFixture f;
  std::vector<JsonObject> events;
  f.client->onTelemetry = [&](const std::string& name, const JsonObject& props) {
    if (name == "message_sent") events.push_back(props);
  };
  // Two refusals with 502, after which the server answers normally: three sends in total.
  f.h.hs.script("PUT", kMediaSendRoute, fake::Reply::error(502, "M_UNKNOWN", "gateway").repeat(2));
  Task<MediaRef> t = f.client->sendFile(f.lobby, "ação.bin", "application/octet-stream", "bytes");
  MediaRef ref = f.drive(t);
  // One event for the delivery: the file name's length as bytes, marked as media.
  ASSERT_EQ(events.size(), 1u);
  // The name has 8 characters but takes 10 bytes in UTF-8, and the content has 5 bytes. The 8 is
  // therefore the name's character count, despite the property's name.
  EXPECT_EQ(optInt(events[0], "bytes"), 8);
  EXPECT_EQ(optBool(events[0], "media"), true);
  EXPECT_EQ(optString(events[0], "room_kind"), "group");
  auto sends = f.sends();
  ASSERT_EQ(sends.size(), 3u);
  // Every attempt carries the same transaction id.
  EXPECT_EQ(sends[0].params[2], sends[2].params[2]);
  EXPECT_TRUE(startsWith(sends[0].params[2], "tvk"));
  EXPECT_EQ(optString(sends[2].json(), "url"), ref.url);
}

TEST(MediaSendTest, FailuresReachTheCaller) {
  SignedInFixture f;
  // An upload the server refuses (too large) sends nothing.
  f.h.hs.script("POST", "/_matrix/media/v3/upload", fake::Reply::error(413, "M_TOO_LARGE", "Arquivo grande demais"));
  // The refusal hits the first of the two steps, so there is no URI and no message may follow.
  Task<MediaRef> big = f.client->sendFile(f.lobby, "big.bin", "application/octet-stream", "x");
  ApiException e = f.failureOf(big);
  EXPECT_EQ(e.status, 413);
  EXPECT_EQ(e.errcode, "M_TOO_LARGE");
  EXPECT_TRUE(f.sends().empty());

  // A delivery the server refuses is a failure, not a sent file.
  f.h.hs.script("PUT", kMediaSendRoute, fake::Reply::error(403, "M_FORBIDDEN", "Sem permissão"));
  Task<MediaRef> refused = f.client->sendFile(f.lobby, "a.bin", "application/octet-stream", "bytes");
  e = f.failureOf(refused);
  EXPECT_EQ(e.errcode, "M_FORBIDDEN");
  // One send: a 403 ends the delivery at once, unlike the 502 and 503 replies, which are tried
  // again.
  EXPECT_EQ(f.sends().size(), 1u);

  // A delivery that keeps failing gives up after seven sends with the last error.
  f.h.hs.clearRequests();
  // always() keeps the refusal in place for each attempt, so the delivery can end only by giving
  // up.
  f.h.hs.script("PUT", kMediaSendRoute, fake::Reply::error(503, "M_UNKNOWN", "down").always());
  Task<MediaRef> down = f.client->sendFile(f.lobby, "a.bin", "application/octet-stream", "bytes");
  e = f.failureOf(down);
  EXPECT_EQ(e.status, 503);
  EXPECT_EQ(f.sends().size(), 7u);

  // Signed out: the signed-out error, no request.
  f.h.hs.clearRequests();
  runUntilComplete(f.client->logout());
  // Cleared once more after logout, because logout makes requests of its own that would hide
  // whether sendFile made one.
  f.h.hs.clearRequests();
  Task<MediaRef> out = f.client->sendFile(f.lobby, "a.bin", "application/octet-stream", "bytes");
  e = f.failureOf(out);
  EXPECT_EQ(e.errcode, "M_LOGGED_OUT");
  EXPECT_TRUE(f.h.hs.requests().empty());
}

TEST(MediaSendTest, VoiceMessageReachesTheLibraryOnlyWhenDelivered) {
  SignedInFixture f;
  const std::string wav = "RIFF\x24\0\0\0WAVEfmt voice";
  Task<MediaRef> t = f.client->sendVoice(f.lobby, "voice.wav", wav, 3100);
  MediaRef ref = f.drive(t);
  EXPECT_TRUE(ref.voice);
  EXPECT_EQ(ref.duration, 3100);
  EXPECT_EQ(ref.mimeType, "audio/wav");
  auto kept = f.client->library().fileFor(ref);
  ASSERT_TRUE(kept);
  // rfind with position 0 works as a prefix test: the copy must lie under the library folder
  // inside the data folder, not in the media cache.
  EXPECT_EQ(kept->string().rfind((f.h.data.path() / "library").string(), 0), 0u) << *kept;
  EXPECT_EQ(readFileNow(*kept), wav);
  Json content = f.sends().at(0).json();
  EXPECT_EQ(optString(content, "msgtype"), "m.audio");
  EXPECT_EQ(optString(*field(content, "info"), "mimetype"), "audio/wav");

  // Refused: the caller hears of it and the library keeps nothing of the second message.
  const std::filesystem::path libraryDir = f.client->library().directory();
  // Counts regular files at any depth. A library folder that does not exist yet counts as 0, since
  // iterating over it would throw.
  auto countFiles = [&] {
    size_t n = 0;
    if (std::filesystem::exists(libraryDir))
      for (const auto& e : std::filesystem::recursive_directory_iterator(libraryDir)) n += e.is_regular_file();
    return n;
  };
  const size_t before = countFiles();
  f.h.hs.script("PUT", kMediaSendRoute, fake::Reply::error(403, "M_FORBIDDEN", "Sem permissão"));
  // Other bytes and another name than the first message, so a copy kept by mistake would add to
  // the count and not pass for the first file.
  Task<MediaRef> refused = f.client->sendVoice(f.lobby, "voice2.wav", wav + "2", 900);
  EXPECT_EQ(f.failureOf(refused).errcode, "M_FORBIDDEN");
  // Gives a late write into the library time to appear before the files are counted again.
  testing::settle();
  EXPECT_EQ(countFiles(), before);
}

TEST(MediaSendTest, LibraryFolderIsNamedInTheLanguageAndKeptWhenItChanges) {
  SignedInFixture f;
  // L10n::choice is global, so it is reset when the test ends, also when an exception leaves it
  // early; otherwise later tests would run in the language chosen here. It goes back to `system`,
  // not to the value found at the start.
  struct ChoiceScope {
    ~ChoiceScope() { L10n::choice = AppLocale::system; }
  } restore;
  const std::string wav = "RIFF\x24\0\0\0WAVEfmt voice";
  // Sends one voice message and returns the name of the folder its copy landed in. A missing copy
  // gives "(not kept)", which fails the comparison with a readable text.
  auto sendVoice = [&](const char* name) {
    Task<MediaRef> t = f.client->sendVoice(f.lobby, name, wav, 1000);
    auto kept = f.client->library().fileFor(f.drive(t));
    return kept ? kept->parent_path().filename().string() : std::string("(not kept)");
  };

  L10n::choice = AppLocale::pt;
  EXPECT_EQ(sendVoice("a.wav"), "Áudio");
  // A folder made under the other language is kept rather than split in two.
  L10n::choice = AppLocale::en;
  EXPECT_EQ(sendVoice("b.wav"), "Áudio");
  // With the old folder gone nothing ties the library to the Portuguese name, so the next message
  // makes one in the current language, and the last message shows that the rule also holds the
  // other way round.
  std::filesystem::remove_all(f.client->library().directory() / "Áudio");
  EXPECT_EQ(sendVoice("c.wav"), "Audio");
  L10n::choice = AppLocale::pt;
  EXPECT_EQ(sendVoice("d.wav"), "Audio");
}

}  // namespace
}  // namespace tolvek

namespace tolvek {
namespace {

// A delivery waiting to try again belongs to the account that wrote it: when another account
// signs in during the wait, nothing is sent on that account's behalf.
TEST(MediaSendTest, DeliveryEndsWhenTheAccountChangesDuringItsWait) {
  // Text and files are sent by different calls, and both have to stop at an account change.
  struct Case {
    const char* name;
    bool media;
  };
  const Case cases[] = {{"text", false}, {"media", true}};
  for (const auto& c : cases) {
    testing::SignedInFixture f;
    // One refusal only, so a retry that slips through would be accepted by the server and show up
    // in the checks below.
    f.h.hs.script("PUT", kMediaSendRoute, fake::Reply::error(503, "M_UNKNOWN", "down"));
    // Stays empty in the text case: sendText gives this test no task to wait for, so that case is
    // judged by the server's records alone.
    Task<MediaRef> file;
    if (c.media) {
      file = f.client->sendFile(f.lobby, "alice.bin", "application/octet-stream", "alice's bytes");
    } else {
      f.client->sendText(f.lobby, "alice's words");
    }
    pumpUntil([&] { return f.sends(f.lobby).size() == 1; });
    testing::settle();  // the refused try reaches the delivery, which waits to try again

    runUntilComplete(f.client->logout());
    runUntilComplete(f.client->login(f.h.hs.baseUrl(), "bob", "hunter2"));
    pumpUntil([&] { return f.client->room(f.lobby) != nullptr; });
    // Read after the second login, so it is the new account's token that a stray retry would
    // carry.
    const std::string bobsToken = "Bearer " + f.client->session()->accessToken;
    // Moves the fixture's clock instead of really waiting, by the schedule's delay for retry
    // number kMaxRetries. A retry still pending from the first account would come due here.
    f.clock->advance(DeliverySchedule::retryDelayMs(DeliverySchedule::kMaxRetries));
    testing::settle();

    auto sends = f.sends(f.lobby);
    EXPECT_EQ(sends.size(), 1u) << c.name;
    for (const auto& s : sends) EXPECT_NE(s.header("authorization"), bobsToken) << c.name;
    // Checks the room as the server stored it too: a leftover message sent with the new session
    // would appear with the second account as sender.
    for (const auto& e : f.h.hs.room(f.lobby)->timeline) {
      if (e.type == "m.room.message") {
        EXPECT_NE(e.sender, f.bob) << c.name;
      }
    }
    if (c.media) {
      // The caller still holds the task, so it has to end with the signed-out error and not stay
      // suspended.
      pumpUntil([&] { return file.done(); });
      EXPECT_EQ(f.failureOf(file).errcode, "M_LOGGED_OUT") << c.name;
    }
  }
}

}  // namespace
}  // namespace tolvek
