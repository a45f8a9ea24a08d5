// The composer's tray against the fake homeserver: files go one after another in tray order with
// per-item errors, a vanished file is toasted while the rest go, too-big files stay out, a dropped
// batch with Shift goes at once behind its caption, and a failed in-memory picture stays in the
// tray until a retry gets it through. The batch sender itself: nothing imported for an unsent
// item, import failures reported, nothing retried.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "chat/composer_state.h"
#include "core/media/attachment.h"
#include "core/media/media_library.h"
#include "core/model/media_policy.h"
#include "core/model/message.h"
#include "l10n/l10n_choice.h"
#include "support/signed_in_fixture.h"

namespace tolvek {
namespace {

using testing::pumpUntil;
using testing::SignedInFixture;
namespace fs = std::filesystem;

const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 26);

struct TrayFixture : ::testing::Test {
  std::unique_ptr<SignedInFixture> f;
  std::unique_ptr<ComposerState> c;
  std::vector<std::string> toasts;
  MediaPolicy savedPolicy = MediaPolicy::current;

  void SetUp() override {
    L10n::choice = AppLocale::en;
    f = std::make_unique<SignedInFixture>();
    f->caughtUp();
    L10n::choice = AppLocale::en;  // the client's start-up set it from its store
    ComposerHost host;
    host.toast = [this](const std::string& t) { toasts.push_back(t); };
    c = std::make_unique<ComposerState>(*f->client, f->client->room(f->lobby), std::move(host));
    c->restoreDraft();
  }
  void TearDown() override {
    c.reset();
    MediaPolicy::current = savedPolicy;
    L10n::choice = AppLocale::system;
  }
  fs::path file(const std::string& name, const std::string& bytes) {
    const fs::path p = f->h.data.path() / name;
    writeFileNow(p, bytes);
    return p;
  }
  // The bodies ("body" field) of the media messages the server received, in order.
  std::vector<std::string> sentNames() {
    std::vector<std::string> out;
    for (const auto& r : f->sends()) {
      const Json body = parseJson(r.body);
      out.emplace_back(body.as_object().at("body").as_string());
    }
    return out;
  }
};

TEST_F(TrayFixture, TrayFilesGoOneAfterAnotherAndAVanishedOneIsToastedWhileTheRestGo) {
  const fs::path a = file("a.txt", "first"), gone = file("gone.txt", "second"), photo = file("photo.txt", kPng);
  runUntilComplete(c->addPaths({a.string(), gone.string(), photo.string()}, false));
  ASSERT_EQ(c->attachments().size(), 3u);
  EXPECT_EQ(c->attachments()[2]->mimeType, "image/png");
  fs::remove(gone);
  f->h.hs.clearRequests();
  c->send();
  EXPECT_TRUE(c->attachments().empty());
  pumpUntil([&] { return f->sends().size() == 2 && c->sendingBatches() == 0; });
  EXPECT_EQ(sentNames(), (std::vector<std::string>{"a.txt", "photo.txt"}));
  const Json photoBody = parseJson(f->sends()[1].body);
  EXPECT_EQ(std::string(photoBody.as_object().at("msgtype").as_string()), "m.image");
  EXPECT_EQ(std::string(photoBody.at_pointer("/info/mimetype").as_string()), "image/png");
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_TRUE(toasts[0].starts_with("gone.txt: ")) << toasts[0];
  // A file that existed on disk is not put back: it is still there to pick again.
  EXPECT_TRUE(c->attachments().empty());
  // One after another: the first message went out before the next upload started.
  std::vector<std::string> order;
  for (const auto& r : f->h.hs.requests()) {
    if (r.method == "POST" && r.path.find("/upload") != std::string::npos) order.push_back("upload");
    if (r.method == "PUT" && r.path.find("/send/") != std::string::npos) order.push_back("send");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"upload", "send", "upload", "send"}));
}

TEST_F(TrayFixture, ThreeFilesWithOneTooBigAddTwoAndToastOnce) {
  MediaPolicy::current = MediaPolicy{{MediaTier{"a", 10, std::nullopt}}};
  const fs::path a = file("a.bin", "12345"), big = file("big.bin", std::string(11, 'x')), b = file("b.bin", std::string(10, 'y'));
  runUntilComplete(c->addPaths({a.string(), big.string(), b.string()}, false));
  ASSERT_EQ(c->attachments().size(), 2u);
  EXPECT_EQ(c->attachments()[0]->name, "a.bin");
  EXPECT_EQ(c->attachments()[1]->name, "b.bin");
  EXPECT_EQ(toasts, std::vector<std::string>{"big.bin: larger than 10 B"});
}

TEST_F(TrayFixture, ShiftDropSendsAtOnceBehindTheTypedCaption) {
  const fs::path a = file("drop.txt", "dropped");
  c->input().setLiteral("look at this");
  runUntilComplete(c->addPaths({a.string()}, true));
  pumpUntil([&] { return f->sends().size() == 2 && c->sendingBatches() == 0; });
  EXPECT_EQ(sentNames(), (std::vector<std::string>{"look at this", "drop.txt"}));
  EXPECT_TRUE(c->attachments().empty());
  EXPECT_EQ(c->input().literalText(), "");
}

TEST_F(TrayFixture, AFailedPastedPictureStaysInTheTrayUntilARetrySendsIt) {
  auto pasted = Attachment::fromBytes("Pasted image 2026-01-02 03.04.05.png", kPng);
  c->addAttachments({pasted});
  f->h.hs.script("POST", "/_matrix/media/v3/upload", fake::Reply::error(403, "M_FORBIDDEN", "no"));
  c->send();
  pumpUntil([&] { return c->sendingBatches() == 0 && !toasts.empty(); });
  ASSERT_EQ(c->attachments().size(), 1u);
  EXPECT_EQ(c->attachments()[0], pasted);
  EXPECT_TRUE(c->failedAttachment(pasted));
  EXPECT_TRUE(toasts[0].starts_with("Pasted image 2026-01-02 03.04.05.png: ")) << toasts[0];
  EXPECT_TRUE(f->sends().empty());

  c->retryAttachment(pasted);
  pumpUntil([&] { return f->sends().size() == 1 && c->sendingBatches() == 0; });
  EXPECT_TRUE(c->attachments().empty());
  EXPECT_FALSE(c->failedAttachment(pasted));
  const Json body = parseJson(f->sends()[0].body);
  EXPECT_EQ(std::string(body.as_object().at("body").as_string()), "Pasted image 2026-01-02 03.04.05.png");
  // Its bytes were kept in the library as the sent file.
  const MediaRef ref = MediaRef{.url = std::string(body.as_object().at("url").as_string())};
  auto kept = f->client->library().fileFor(ref);
  ASSERT_TRUE(kept);
  EXPECT_EQ(readFileNow(*kept), kPng);
}

TEST_F(TrayFixture, TheBatchSenderImportsOnlyWhatWasSentAndReportsEachFailureOnce) {
  auto one = Attachment::fromBytes("one.txt", "1");
  auto two = Attachment::fromBytes("two.txt", "2");
  auto three = Attachment::fromBytes("three.txt", "3");
  std::vector<std::string> calls, errors;
  auto send = [&](const Attachment::Ptr& a) -> Task<std::optional<MediaRef>> {
    calls.push_back(a->name);
    if (a == two) throw std::runtime_error("boom");
    if (a == one) co_return std::nullopt;  // nothing to keep
    co_return MediaRef{.url = "mxc://tolvek.test/three", .mimeType = "text/plain", .fileName = "three.txt"};
  };
  runUntilComplete(sendAttachments({one, two, three}, f->client->library(),
                                   [&](const Attachment::Ptr& a, std::exception_ptr) { errors.push_back(a->name); },
                                   send));
  EXPECT_EQ(calls, (std::vector<std::string>{"one.txt", "two.txt", "three.txt"}));
  EXPECT_EQ(errors, std::vector<std::string>{"two.txt"});
  EXPECT_TRUE(f->client->library().fileFor(MediaRef{.url = "mxc://tolvek.test/three"}));
}

}  // namespace
}  // namespace tolvek

namespace tolvek {
namespace {

TEST_F(TrayFixture, AVoiceTakeLeavesVoiceModeAndAFailedOneWaitsInTheTrayWithItsFile) {
  const std::string wav = std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16) +
                          std::string("\x10\x00\x00\x00\x01\x00\x01\x00\x80\x3e\x00\x00\x00\x7d\x00\x00\x02\x00\x10\x00", 20) +
                          std::string("data\x00\x00\x00\x00", 8);
  const fs::path take = file("tolvek-voz-1.wav", wav);
  c->startRecording();
  EXPECT_TRUE(c->recording());
  EXPECT_FALSE(c->sendEnabled());
  f->h.hs.script("POST", "/_matrix/media/v3/upload", fake::Reply::error(403, "M_FORBIDDEN", "no"));
  c->sendVoice(wav, 1500, "voz-2027-01-02-0905.wav", take.string());
  EXPECT_FALSE(c->recording());
  pumpUntil([&] { return !toasts.empty(); });
  EXPECT_TRUE(toasts[0].starts_with("voz-2027-01-02-0905.wav: ")) << toasts[0];
  ASSERT_EQ(c->attachments().size(), 1u);
  const auto kept = c->attachments()[0];
  EXPECT_TRUE(c->failedAttachment(kept));
  EXPECT_TRUE(c->voiceTake(kept));
  EXPECT_TRUE(fs::exists(take)) << "a failed send keeps the take";
  EXPECT_TRUE(f->sends().empty());

  // The retry goes as a voice message again, and the take's file goes once it was delivered.
  c->retryAttachment(kept);
  pumpUntil([&] { return f->sends().size() == 1; });
  const Json body = parseJson(f->sends()[0].body);
  EXPECT_EQ(optString(body, "body"), "voz-2027-01-02-0905.wav");
  EXPECT_TRUE(field(body, "org.matrix.msc3245.voice"));
  EXPECT_EQ(optString(*field(body, "info"), "mimetype"), "audio/wav");
  EXPECT_EQ(optInt(*field(body, "info"), "duration"), 1500);
  pumpUntil([&] { return !fs::exists(take); });
  EXPECT_TRUE(c->attachments().empty());
}

}  // namespace
}  // namespace tolvek
