// Inline playback of link previews against the fake homeserver: the media cache on disk, one
// preview playing at a time, and the usage events of each attempt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "chat/embed_session.h"
#include "chat/link_previews.h"
#include "chat/preview_media.h"
#include "base/files.h"
#include "support/signed_in_fixture.h"

namespace tolvek {
namespace {

namespace fs = std::filesystem;
using testing::pumpUntil;
using testing::SignedInFixture;

std::string text(const JsonObject& o, const char* key) {
  const auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string("<none>");
}

const std::string kMediaPath = "/_matrix/client/unstable/zentor/preview/media?u=";

struct PreviewMediaTest : ::testing::Test {
  SignedInFixture f;
  LinkPreviews previews{[this] { return f.client->currentApi(); }, [this] { return f.h.cache.path() / "previews"; }};
  PreviewPlayers players;
  std::vector<JsonObject> reports;

  PreviewMediaTest() {
    PreviewMediaState::reporter() = [this](const JsonObject& props) { reports.push_back(props); };
  }
  ~PreviewMediaTest() override {
    PreviewMediaState::reporter() = {};
  }
  std::string serve(const std::string& id, const std::string& bytes) {
    f.h.hs.previewMedia[id] = {bytes, "video/mp4"};
    return kMediaPath + id;
  }
  size_t fetches() const { return f.h.hs.requestsTo("/_matrix/client/unstable/zentor/preview/media").size(); }
  fs::path fetch(const std::string& src) { return runUntilComplete(previews.video(src), 10000); }

  LinkPreviewPtr video(const std::string& src, LinkEmbedKind kind = LinkEmbedKind::video) {
    auto p = std::make_shared<LinkPreview>();
    p->url = "https://clips.example/watch/1";
    p->site = "Clips";
    LinkEmbed embed;
    embed.kind = kind;
    embed.src = src;
    embed.providerName = "ClipTube";
    p->embed = embed;
    return p;
  }
};

TEST_F(PreviewMediaTest, FilesAreNamedByTheSourcesDigestAndFetchedOncePerRun) {
  EXPECT_EQ(LinkPreviews::cacheName("abc"), "a9993e364706816aba3e2571.mp4");
  const std::string src = serve("clip1", "video bytes");
  const fs::path file = fetch(src);
  EXPECT_EQ(file, f.h.cache.path() / "previews" / LinkPreviews::cacheName(src));
  EXPECT_EQ(readFileNow(file), "video bytes");
  EXPECT_EQ(fetch(src), file);
  EXPECT_EQ(fetches(), 1u) << "the second play uses the stored result";

  // After a restart the file on disk is used without a request; once deleted it is fetched again.
  LinkPreviews later{[this] { return f.client->currentApi(); }, [this] { return f.h.cache.path() / "previews"; }};
  EXPECT_EQ(runUntilComplete(later.video(src), 10000), file);
  EXPECT_EQ(fetches(), 1u);
  fs::remove(file);
  EXPECT_EQ(fetch(src), file);
  EXPECT_EQ(fetches(), 2u);
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(PreviewMediaTest, FailuresAreForgottenAndForeignSourcesRefused) {
  const std::string missing = kMediaPath + "nothing";
  EXPECT_ANY_THROW(fetch(missing));
  f.h.hs.previewMedia["nothing"] = {"now here", "video/mp4"};
  EXPECT_EQ(readFileNow(fetch(missing)), "now here") << "a failed fetch is tried again";

  for (const std::string src : {"https://evil.example/v.mp4", "/_matrix/media/v3/download/x/y"}) {
    bool invalid = false;
    try {
      fetch(src);
    } catch (const std::invalid_argument& e) {
      invalid = std::string(e.what()).find("path") != std::string::npos;
    }
    EXPECT_TRUE(invalid) << src;
  }
}

TEST_F(PreviewMediaTest, TheCacheKeepsTheNewFileAndTheElevenNewestOthers) {
  const fs::path dir = f.h.cache.path() / "previews";
  fs::create_directories(dir);
  const auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 15; ++i) {
    const fs::path p = dir / ("old" + std::to_string(i) + ".mp4");
    std::ofstream(p) << "x";
    fs::last_write_time(p, now - std::chrono::hours(100 - i));  // old14 is the newest
  }
  std::ofstream(dir / "notes.txt") << "kept";
  const fs::path fresh = fetch(serve("fresh", "new"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left.size(), 13u);  // 12 videos and the text file
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(dir / "notes.txt"));
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(fs::exists(dir / ("old" + std::to_string(i) + ".mp4"))) << i;
  for (int i = 4; i < 15; ++i) EXPECT_TRUE(fs::exists(dir / ("old" + std::to_string(i) + ".mp4"))) << i;
  // A missing folder is no error.
  LinkPreviews::trim(dir / "missing", fresh);
}

TEST_F(PreviewMediaTest, OnePreviewPlaysAtATimeAndEachUserPlayReportsOnce) {
  const std::string src = serve("clip", "clip bytes");
  auto first = std::make_unique<PreviewMediaState>(video(src), "!r|t1|https://clips.example/watch/1", previews,
                                                   [] {}, players);
  auto second = std::make_unique<PreviewMediaState>(video(src), "!r|t2|https://clips.example/watch/1", previews,
                                                    [] {}, players);
  first->play();
  EXPECT_EQ(first->stage(), PreviewStage::loading);
  pumpUntil([&] { return first->stage() == PreviewStage::playing; });
  ASSERT_TRUE(first->file());
  first->onVideoResult(std::nullopt, std::nullopt);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], (JsonObject{{"source", "cliptube"}, {"kind", "video"}, {"result", "playing"}}));

  second->play();
  EXPECT_EQ(first->stage(), PreviewStage::idle) << "the second preview stops the first";
  pumpUntil([&] { return second->stage() == PreviewStage::playing; });
  EXPECT_EQ(players.active.value(), second->key());
  EXPECT_EQ(fetches(), 1u) << "both messages share the download";

  // The player's failure with a missing decoder.
  second->onVideoResult(std::string("missing_plugin"), std::string("avdec_h264"));
  EXPECT_EQ(second->stage(), PreviewStage::failed);
  EXPECT_EQ(second->missingElement(), std::optional<std::string>("avdec_h264"));
  EXPECT_FALSE(players.active.value());
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(text(reports[1], "code"), "missing_plugin");
}

TEST_F(PreviewMediaTest, ADownloadThatFailsOrIsOvertakenEndsRight) {
  // A second preview started while the first downloads: the first never switches to playing.
  f.h.hs.previewMedia["slow"] = {"slow", "video/mp4"};
  f.h.hs.script("GET", "/_matrix/client/unstable/zentor/preview/media", fake::Reply::delayed(300, fake::Reply::text(200, "slow", "video/mp4")));
  PreviewMediaState slow(video(kMediaPath + "slow"), "k1", previews, {}, players);
  PreviewMediaState other(video(serve("quick", "q")), "k2", previews, {}, players);
  slow.play();
  other.play();
  EXPECT_EQ(slow.stage(), PreviewStage::idle);
  pumpUntil([&] { return other.stage() == PreviewStage::playing; });
  pumpUntil([&] { return fs::exists(f.h.cache.path() / "previews" / LinkPreviews::cacheName(kMediaPath + "slow")); });
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(slow.stage(), PreviewStage::idle);

  // A source outside the proxy fails as a download.
  reports.clear();
  PreviewMediaState bad(video("https://elsewhere.example/v.mp4"), "k3", previews, {}, players);
  bad.play();
  pumpUntil([&] { return bad.stage() == PreviewStage::failed; });
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(text(reports[0], "result"), "failed");
  EXPECT_EQ(text(reports[0], "code"), "download");
  EXPECT_FALSE(players.active.value()) << "the failed play gives the slot back";
  EXPECT_EQ(other.stage(), PreviewStage::idle);
}

TEST_F(PreviewMediaTest, EmbedsThatAreNotInlineOpenTheLink) {
  for (LinkEmbedKind kind : {LinkEmbedKind::iframe, LinkEmbedKind::image}) {
    reports.clear();
    int opened = 0;
    PreviewMediaState s(video("https://player.example/embed/1", kind), "k", previews, [&] { ++opened; }, players);
    EXPECT_FALSE(s.isInline());
    s.play();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(s.stage(), PreviewStage::idle);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(text(reports[0], "result"), "browser");
    EXPECT_FALSE(players.active.value());
  }
}

TEST_F(PreviewMediaTest, AViewRebuiltInTheSameTurnKeepsPlayingAndTheLastViewReleasesTheSlot) {
  const std::string src = serve("kept", "k");
  const std::string key = "!r|t|https://clips.example/watch/1";
  auto view = std::make_unique<PreviewMediaState>(video(src), key, previews, [] {}, players);
  auto thread = std::make_unique<PreviewMediaState>(video(src), key, previews, [] {}, players);
  view->play();
  pumpUntil([&] { return view->stage() == PreviewStage::playing; });
  // The thread panel shows the same message under the same key.
  EXPECT_EQ(players.live(key), 2);
  // The chat row is rebuilt: the old view goes and a new one comes before the loop turns.
  view.reset();
  view = std::make_unique<PreviewMediaState>(video(src), key, previews, [] {}, players);
  EXPECT_NE(view->stage(), PreviewStage::idle) << "the new view resumes";
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(players.active.value(), key);
  reports.clear();
  pumpUntil([&] { return view->stage() == PreviewStage::playing; });
  view->onVideoResult(std::nullopt, std::nullopt);
  EXPECT_TRUE(reports.empty()) << "a resumed play reports nothing";
  // Closing one view keeps the other; closing the last empties the slot.
  thread.reset();
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(players.active.value(), key);
  view.reset();
  pumpUntil([&] { return !players.active.value(); });
  EXPECT_EQ(players.live(key), 0);
}

TEST(EmbedSessionTest, OneSessionPerKeyOnePageAndEscapedSources) {
  auto a = EmbedSession::acquire("!r|t|u");
  auto b = EmbedSession::acquire("!r|t|u");
  EXPECT_EQ(a, b);
  a->start("https://player.example/embed?v=1&t=\"x\"");
  b->start("https://player.example/other");
  EXPECT_EQ(a->pagesBuilt(), 1);
  const std::string& page = a->page();
  EXPECT_NE(page.find("<iframe src=\"https://player.example/embed?v=1&amp;t=&quot;x&quot;\""), std::string::npos) << page;
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("referrerpolicy=\"strict-origin-when-cross-origin\""), std::string::npos);
  // The keeper closes the session once the last hold is given back and not taken again.
  EmbedSession::release("!r|t|u");
  EmbedSession::release("!r|t|u");
  EXPECT_FALSE(a->closed());
  for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(a->closed());
  EXPECT_NE(EmbedSession::acquire("!r|t|u"), a);
  EmbedSession::release("!r|t|u");
}

TEST(PreviewLayout, PlayerBoxesAndDescriptionLines) {
  struct Case {
    std::optional<int64_t> w, h;
    std::optional<double> available;
    double width, height;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, 373, 373 * 9.0 / 16},  // 209.8
      {1080, 1920, std::nullopt, 168.75, 300},
      {1920, 1080, 300.0, 300, 168.75},
      {0, 720, std::nullopt, 373, 373 * 9.0 / 16},
  };
  for (const Case& c : cases) {
    LinkPreview p;
    LinkEmbed embed;
    embed.kind = LinkEmbedKind::video;
    embed.src = "/x";
    embed.width = c.w;
    embed.height = c.h;
    p.embed = embed;
    const BoxSize box = previewPlayerBox(p, c.available);
    EXPECT_NEAR(box.width, c.width, 0.01);
    EXPECT_NEAR(box.height, c.height, 0.01);
  }
  LinkPreview authored;
  authored.author = "Ana";
  EXPECT_EQ(previewDescriptionLines(authored), 6);
  authored.title = "Title";
  EXPECT_EQ(previewDescriptionLines(authored), 3);
}

}  // namespace
}  // namespace tolvek
