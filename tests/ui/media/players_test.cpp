// The players on a display: video files play inline through the video plug-in (in process, on a
// messenger pair), one video at a time, playing on while its row is scrolled away; audio cards
// over the program's playback with a silent sink; link preview cards with their picture, their
// inline video and their failures, a video not ready within 20 s among them.
#include <gtest/gtest.h>

#include <gdkmm/pixbuf.h>
#include <gst/gst.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "chat/link_previews.h"
#include "chat/preview_media.h"
#include "core/client/tolvek_client.h"
#include "core/media/media_library.h"
#include "core/media/media_playback.h"
#include "l10n/l10n_choice.h"
#include "platform/gst_audio_player.h"
#include "platform/video_player_channel.h"
#include "tolvek_embedder/client/channel.h"
#include "tolvek_embedder/client/value.h"
#include "tolvek_embedder/fl_binary_messenger.h"
#include "platform/video_session.h"
#include "support/signed_in_fixture.h"
#include "tolvek_embedder/client/host.h"
#include "tolvek_embedder/client/texture_view.h"
#include "tolvek_embedder/fl_plugin_registrar.h"
#include "ui/components/lazy_list.h"
#include "ui/media/audio_player_card.h"
#include "ui/media/link_preview_card.h"
#include "ui/media/media_image.h"
#include "ui/media/media_viewer.h"
#include "ui/media/message_media.h"
#include "ui/media/video_player_card.h"
#include "ui_test_util.h"
#include "video_player/media_fixtures.h"
#include "video_player_internal.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

using testing::pumpUntil;
using testing::SignedInFixture;
namespace fs = std::filesystem;

// GTEST_SKIP returns from the function it stands in, so the check has to expand inside the test
// body itself; wrapped in a helper function it would leave only the helper and the test would run
// on without a display.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// The video plug-in and its textures in this process, as the runner would give them.
struct VideoHost {
  FlBinaryMessenger* platform = nullptr;
  FlBinaryMessenger* app = nullptr;
  FlTextureRegistrar* textures = nullptr;
  // The constructor wires the two ends together in order: the plug-in is registered on the
  // platform end, the host with the same textures is made current, and last the program's video
  // player is registered on the app end. What the player sends from there reaches the plug-in
  // without another process.
  VideoHost() {
    gst_init(nullptr, nullptr);
    // Sound goes nowhere: the machine may have no sound card.
    MediaPlayback::setDefaultPlayerFactory(GstAudioPlayer::factory("fakesink"));
    // A call sent on one end of the pair arrives at the other. Both ends are kept in members
    // because later code needs them: a test that registers the video player on another pair uses
    // `app` to put this one back.
    fl_binary_messenger_new_pair(&platform, &app);
    textures = fl_texture_registrar_new();
    // The g_autoptr gives up this reference when the constructor returns, while the messengers and
    // textures stay reachable through the members of the host.
    g_autoptr(FlPluginRegistrar) registrar = fl_plugin_registrar_new(nullptr, platform, textures);
    video_plugin_new(registrar);
    embed::AppHost host;
    host.messenger = nullptr;  // no frame grabber here: no poster frames
    host.textureRegistrar = textures;
    embed::AppHost::setCurrent(host);
    TolvekVideoPlayerLinux::registerWith(app);
  }
};

// Hands out the static pointer by reference, so videoHost() can fill it and other code can look
// whether a host exists without making one. It is null until the first videoHost() call.
VideoHost*& videoHostMade() {
  static VideoHost* host = nullptr;
  return host;
}
// Makes the host on the first call and returns that same one afterwards, so tests can call it
// freely. It also sets the silent audio player factory, so a test about sound needs it too.
VideoHost& videoHost() {
  VideoHost*& host = videoHostMade();
  if (!host) host = new VideoHost;  // the plug-in lives for the process
  return *host;
}

struct PlayersTest : ::testing::Test {
  // Held by pointer so that SetUp can choose the language before the signed-in client is built.
  // TearDown leaves it in place, so the client still exists while closed players finish.
  std::unique_ptr<SignedInFixture> f;
  testing::MediaFolder media;
  void SetUp() override {
    L10n::choice = AppLocale::en;
    f = std::make_unique<SignedInFixture>();
    f->caughtUp();
    // Set once more after signing in, so that the test starts in English whatever the fixture did
    // to this process-wide choice in the meantime.
    L10n::choice = AppLocale::en;
  }
  void TearDown() override {
    L10n::choice = AppLocale::system;
    // The predicate is never true, so this waits out its full 100 ms and its result means nothing.
    uitest::waitFor([] { return false; }, 100);  // closed players dispose
  }
  // Uploads the bytes to the test homeserver, sends an event from alice that points at them, and
  // returns the message once the client has received it. The event type follows the MIME prefix:
  // "video/webm" gives m.video, "audio/ogg" would give m.audio, and anything else m.file. Without
  // a size the info carries no w and h.
  Message mediaMessage(const std::string& bytes, const std::string& type, const std::string& name,
                       std::optional<std::pair<int, int>> size = std::nullopt) {
    const std::string uri = f->h.hs.putMedia(bytes, type, name);
    JsonObject info{{"mimetype", type}, {"size", int64_t(bytes.size())}};
    if (size) {
      info["w"] = size->first;
      info["h"] = size->second;
    }
    const std::string msgtype = type.starts_with("video/") ? "m.video" : type.starts_with("audio/") ? "m.audio" : "m.file";
    const std::string id = f->h.hs.sendEvent(
        f->lobby, f->alice, "m.room.message",
        JsonObject{{"msgtype", msgtype}, {"body", name}, {"filename", name}, {"url", uri}, {"info", info}});
    return f->waitFor(id);
  }
  // Brings the message's file into the client's library, so that a card made afterwards finds it
  // there and can show its player at once. The message must have media. A failed ASSERT in here
  // leaves only this helper: the test is marked as failed but carries on.
  void inLibrary(const Message& m) {
    runUntilComplete(f->client->library().download(*m.media), 20000);
    ASSERT_TRUE(f->client->library().fileFor(*m.media).has_value());
  }
};

TEST_F(PlayersTest, VideoFilesPlayInlineOneAtATimeWithControlsUnderThePointer) {
  REQUIRE_DISPLAY();
  videoHost();
  // 90 frames at 30 per second make a clip of 3 s, which the clock text is checked against further
  // down.
  const std::string path = media.webm("clip.webm", 90, 30, 320, 180);
  ASSERT_FALSE(path.empty());
  const std::string bytes = readFileNow(path);
  // 400 buffers of 1024 samples at 44100 Hz last about 9.3 s, so the tone should still be sounding
  // when the second video starts, and its stopping is not simply its end.
  const std::string tone = media.make("tone.wav", "audiotestsrc num-buffers=400 ! wavenc");
  ASSERT_FALSE(tone.empty());
  // Both languages go through the same steps. The suffix keeps their file names, media addresses
  // and screenshots apart, so the second pass neither reuses nor overwrites what the first one
  // made.
  for (AppLocale lang : {AppLocale::en, AppLocale::pt}) {
    L10n::choice = lang;
    const std::string suffix = lang == AppLocale::en ? "en" : "pt";
    const Message a = mediaMessage(bytes, "video/webm", "first-" + suffix + ".webm", std::make_pair(320, 180));
    const Message b = mediaMessage(bytes, "video/webm", "second-" + suffix + ".webm", std::make_pair(320, 180));
    inLibrary(a);
    inLibrary(b);
    uitest::ThemedWindow win;
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    column->set_border_width(16);
    auto* first = dynamic_cast<MediaFileCard*>(makeMessageMedia(a, f->lobby, *f->client, 600.0));
    auto* second = dynamic_cast<MediaFileCard*>(makeMessageMedia(b, f->lobby, *f->client, 300.0));
    ASSERT_TRUE(first && second);
    column->pack_start(*first, Gtk::PACK_SHRINK);
    column->pack_start(*second, Gtk::PACK_SHRINK);
    win.show(column, 560, 720);
    auto* one = dynamic_cast<VideoPlayerCard*>(first->player());
    auto* two = dynamic_cast<VideoPlayerCard*>(second->player());
    ASSERT_TRUE(one && two) << "a video in the library shows its player";
    // The 320 × 180 clip is scaled up by 1.5 to 480 × 270, which keeps its 16:9 shape and stays
    // below the 600 offered to the card.
    EXPECT_EQ(one->box(), (BoxSize{480, 270}));

    // A click opens and plays it; the bar shows while paused or under the pointer.
    auto* open = uitest::findByName(*one, "video-open-area");
    ASSERT_NE(open, nullptr);
    uitest::click(*open);
    ASSERT_TRUE(uitest::waitFor([&] { return one->session().playing(); }, 20000));
    uitest::settle();
    EXPECT_EQ(one->controls(), nullptr) << "no bar while playing away from the pointer";
    // The click above did not leave a pointer over the card, so the hover has to be made
    // separately before the controls exist.
    uitest::hover(*one);
    uitest::settle();
    ASSERT_NE(one->controls(), nullptr);
    auto* controls = dynamic_cast<VideoControls*>(one->controls());
    ASSERT_NE(controls, nullptr);
    // Only the total is compared, because the position in front of the slash moves on while the
    // clip plays.
    EXPECT_NE(controls->clockText().find(" / 0:03"), std::string::npos) << controls->clockText();
    auto* picture = uitest::findByName(*one, "video-picture");
    ASSERT_NE(picture, nullptr);
    // A session can say it is playing before a picture arrives. A drawn frame shows that the
    // images really travel from the plug-in through the texture to the widget.
    EXPECT_TRUE(uitest::waitFor([&] {
      auto* view = dynamic_cast<embed::TextureView*>(picture);
      return view && view->framesDrawn() > 0;
    }));
    uitest::screenshot(win.window, "inline-video-playing-" + suffix);
    uitest::unhover(*one);
    uitest::settle();
    EXPECT_EQ(one->controls(), nullptr);

    // The second video pauses the first, and the audio that plays.
    MediaPlayback& audio = MediaPlayback::instance();
    // The play call is started without waiting for it to finish, so the next line waits for the
    // playback to report that it is playing. It has to be, or the later check that the video
    // stopped it would prove nothing.
    spawn("test", audio.play({.media = MediaRef{.url = "mxc://x/tone-" + suffix}, .path = tone, .roomId = f->lobby, .eventId = std::nullopt}));
    ASSERT_TRUE(uitest::waitFor([&] { return audio.playing; }));
    uitest::click(*uitest::findByName(*two, "video-open-area"));
    ASSERT_TRUE(uitest::waitFor([&] { return two->session().playing(); }, 20000));
    EXPECT_TRUE(uitest::waitFor([&] { return !one->session().playing(); }));
    EXPECT_TRUE(uitest::waitFor([&] { return !audio.playing; }));
    uitest::settle();
    EXPECT_NE(one->controls(), nullptr) << "a paused video shows its bar";
    EXPECT_NE(uitest::findByName(*one, "video-play-area"), nullptr);
    // Stops the second video before its window goes away at the end of the pass, so the next
    // language starts with nothing playing.
    two->session().pause();
    uitest::waitFor([&] { return !two->session().playing(); });
  }
}

TEST_F(PlayersTest, FullScreenContinuesTheInlinePlayerAndSpaceToggles) {
  REQUIRE_DISPLAY();
  videoHost();
  // 240 frames at 30 per second last 8 s. The clip has to outlast opening the viewer, the pause
  // and the way back, since it must still be playing at the end.
  const std::string path = media.webm("long.webm", 240, 30, 320, 180);
  ASSERT_FALSE(path.empty());
  for (AppLocale lang : {AppLocale::en, AppLocale::pt}) {
    L10n::choice = lang;
    const std::string suffix = lang == AppLocale::en ? "en" : "pt";
    const Message m = mediaMessage(readFileNow(path), "video/webm", "harbour-" + suffix + ".webm", std::make_pair(320, 180));
    inLibrary(m);
    uitest::ThemedWindow win;
    auto* card = dynamic_cast<MediaFileCard*>(makeMessageMedia(m, f->lobby, *f->client, 600.0));
    ASSERT_NE(card, nullptr);
    auto* holder = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    holder->set_border_width(16);
    holder->pack_start(*card, Gtk::PACK_SHRINK);
    win.show(holder, 900, 640);
    auto* inline_ = dynamic_cast<VideoPlayerCard*>(card->player());
    ASSERT_NE(inline_, nullptr);
    uitest::click(*uitest::findByName(*inline_, "video-open-area"));
    ASSERT_TRUE(uitest::waitFor([&] { return inline_->session().playing(); }, 20000));
    // The full screen button sits in the control bar, which a playing video shows only under the
    // pointer; without the hover there would be nothing to click.
    uitest::hover(*inline_);
    uitest::settle();
    auto* full = uitest::findByName(*inline_, "video-fullscreen");
    ASSERT_NE(full, nullptr);
    uitest::click(*full);
    uitest::settle();
    auto* viewer = dynamic_cast<MediaViewer*>(uitest::findByName(*win.layer, "media-viewer"));
    ASSERT_NE(viewer, nullptr);
    ASSERT_NE(viewer->videoStage(), nullptr);
    EXPECT_TRUE(inline_->session().playing()) << "the viewer continues the same player";
    EXPECT_NE(uitest::labelsBelow(*viewer).find("320 × 180"), std::string::npos);
    ASSERT_TRUE(uitest::waitFor([&] { return uitest::findByName(*viewer->videoStage(), "video-picture") != nullptr; }));
    // Lets 300 ms pass so the picture has time to be drawn before the screenshot; the predicate is
    // never true and the result is not used.
    uitest::waitFor([] { return false; }, 300);
    uitest::screenshot(win.window, "viewer-video-" + suffix);
    // Space pauses and plays; Escape closes and the inline player goes on.
    ASSERT_TRUE(win.key(*viewer, GDK_KEY_space));
    // The key goes to the viewer but the state is read from the inline card's session, so this
    // also shows that both work on one player and not on two.
    ASSERT_TRUE(uitest::waitFor([&] { return !inline_->session().playing(); }));
    ASSERT_TRUE(win.key(*viewer, GDK_KEY_space));
    ASSERT_TRUE(uitest::waitFor([&] { return inline_->session().playing(); }));
    ASSERT_TRUE(win.key(*viewer, GDK_KEY_Escape));
    uitest::settle();
    EXPECT_EQ(uitest::findByName(*win.layer, "media-viewer"), nullptr);
    // Closing the viewer may leave work for later turns of the main loop. The extra rounds give a
    // late close of the shared session time to happen, so the two checks below would catch it.
    for (int i = 0; i < 10; ++i) uitest::settle();
    EXPECT_FALSE(inline_->session().closed());
    EXPECT_TRUE(inline_->session().playing());
    inline_->session().pause();
    uitest::waitFor([&] { return !inline_->session().playing(); });
  }
}

// A video playing in a long list keeps its row when scrolled far away and plays on; scrolled
// back, the same card shows it further along. Paused, the row is recycled like any other.
TEST_F(PlayersTest, APlayingVideoKeepsItsRowWhenScrolledAwayAndBack) {
  REQUIRE_DISPLAY();
  videoHost();
  // 300 frames at 30 per second give 10 s, room for scrolling away, playing on for at least half a
  // second and coming back before the clip ends.
  const std::string path = media.webm("long.webm", 300, 30, 320, 180);
  ASSERT_FALSE(path.empty());
  const Message m = mediaMessage(readFileNow(path), "video/webm", "long.webm", std::make_pair(320, 180));
  inLibrary(m);
  uitest::ThemedWindow win;
  std::vector<std::string> keys;
  // 120 text rows of 40 px put the video row, which is the last, at least 4800 px below the top,
  // far beyond the 500 px window.
  for (int i = 0; i < 120; ++i) keys.push_back("text" + std::to_string(i));
  keys.push_back("video");
  // Counts how often the video row is built. It must still be 1 after scrolling there and back, as
  // a second bind would have replaced the card and its player.
  int videoRowsBound = 0;
  auto* list = Gtk::manage(new LazyList(
      {.create = [] { return static_cast<Gtk::Widget*>(new Gtk::Box(Gtk::ORIENTATION_VERTICAL)); },
       .bind = [&](Gtk::Widget& row, size_t, const std::string& key) {
         auto& box = static_cast<Gtk::Box&>(row);
         // Row widgets are used again for other keys, so the old content has to go before the new
         // is packed. For the video row this deletes the player card as well, which is why a
         // playing row must not be bound again. get_children() returns its own vector, so deleting
         // during the loop does not disturb it.
         for (Gtk::Widget* child : box.get_children()) delete child;
         if (key == "video") {
           ++videoRowsBound;
           box.pack_start(*makeMessageMedia(m, f->lobby, *f->client, 480.0), Gtk::PACK_SHRINK);
         } else {
           auto* label = Gtk::manage(new Gtk::Label(key));
           label->set_size_request(-1, 40);
           box.pack_start(*label, Gtk::PACK_SHRINK);
         }
         box.show_all();
       }}));
  list->splice(0, 0, keys);
  win.show(list, 560, 500);
  // Runs the main loop and the list's layout in turn for six rounds, because rows made in one
  // layout can change what the next one has to place.
  auto settleList = [&] {
    for (int i = 0; i < 6; ++i) {
      uitest::settle();
      list->layoutNow();
    }
  };
  settleList();
  // Looks the card up afresh through the list on every call, so a rebuilt card would show as a
  // different pointer. It gives null when the video has no row or the row holds no player.
  auto playerIn = [&]() -> VideoPlayerCard* {
    Gtk::Widget* row = list->rowOf("video");
    return row ? dynamic_cast<VideoPlayerCard*>(uitest::findByName(*row, "video-player")) : nullptr;
  };
  VideoPlayerCard* card = playerIn();
  ASSERT_NE(card, nullptr) << "the newest row is in view";
  EXPECT_FALSE(card->keepsRowAlive()) << "not playing: nothing to keep";
  uitest::click(*uitest::findByName(*card, "video-open-area"));
  ASSERT_TRUE(uitest::waitFor([&] { return card->session().playing(); }, 20000));
  EXPECT_TRUE(card->keepsRowAlive());
  // Remembered for its address: the later comparisons ask for this very widget, not just for some
  // row under the same key.
  Gtk::Widget* row = list->rowOf("video");

  // Scrolled to the top, 4800 px away: the row and its player stay, and the video plays on.
  list->scrollToOffset(0);
  settleList();
  // A row for the first key proves that the scroll took place; otherwise the video row could still
  // be there simply because nothing moved.
  ASSERT_NE(list->rowOf("text0"), nullptr);
  ASSERT_EQ(list->rowOf("video"), row);
  // Passes when the list gives no offset for the row, and also when the offset is 1000 px or more,
  // twice the height of the window.
  EXPECT_FALSE(list->screenOffsetOf("video") && *list->screenOffsetOf("video") < 1000) << "far out of view";
  // The position is taken only after the scroll has settled. Reaching 500 ms beyond it shows real
  // progress out of view, which the playing flag alone would not.
  const int64_t away = card->session().controller()->positionMs;
  ASSERT_TRUE(uitest::waitFor([&] { return card->session().controller()->positionMs >= away + 500; }, 10000))
      << "still playing while out of view";
  EXPECT_TRUE(card->session().playing());

  // Back at the bottom: the very same card, further along, never rebuilt.
  list->scrollToBottom();
  settleList();
  EXPECT_EQ(list->rowOf("video"), row);
  EXPECT_EQ(playerIn(), card);
  EXPECT_EQ(videoRowsBound, 1);
  EXPECT_TRUE(card->session().playing());
  // A player opened anew would start from 0, so a position at or past the one reached out of view
  // shows that playback was not restarted.
  EXPECT_GE(card->session().controller()->positionMs, away + 500);
  uitest::screenshot(win.window, "inline-video-scrolled-back");

  // Paused, it lets go: scrolled away, the row goes back to the pool like any other.
  card->session().pause();
  ASSERT_TRUE(uitest::waitFor([&] { return !card->keepsRowAlive(); }));
  list->scrollToOffset(0);
  settleList();
  EXPECT_EQ(list->rowOf("video"), nullptr);
}

TEST_F(PlayersTest, AFileThePlayerCannotOpenShowsTheFileCard) {
  REQUIRE_DISPLAY();
  videoHost();
  // 4096 letters are no MP4 file, yet they upload and download like any other bytes. The message
  // looks like a proper video until the player tries to open it.
  const Message m = mediaMessage(std::string(4096, 'z'), "video/mp4", "broken.mp4", std::make_pair(640, 360));
  inLibrary(m);
  uitest::ThemedWindow win;
  auto* card = dynamic_cast<MediaFileCard*>(makeMessageMedia(m, f->lobby, *f->client, 600.0));
  ASSERT_NE(card, nullptr);
  win.show(card, 560, 400);
  auto* player = dynamic_cast<VideoPlayerCard*>(card->player());
  ASSERT_NE(player, nullptr);
  uitest::click(*uitest::findByName(*player, "video-open-area"));
  // The session's own 20 s limit runs on the fixture's clock, which this test does not advance.
  // The failure therefore has to come from the plug-in, and the 25 s here is just how long the
  // test waits for it.
  ASSERT_TRUE(uitest::waitFor([&] { return player->session().failed(); }, 25000));
  uitest::settle();
  // Searched below the player and not the outer card: the player widget stays in place and shows
  // the file tile as its own content.
  EXPECT_NE(uitest::findByName(*player, "media-file-tile"), nullptr) << "the fallback is the plain card";
  EXPECT_NE(uitest::labelsBelow(*player).find("broken.mp4"), std::string::npos);
}

TEST_F(PlayersTest, AudioCardsFollowTheOnePlaybackAndShowItsFailures) {
  REQUIRE_DISPLAY();
  // 60 buffers of 1024 samples at 44100 Hz make 61440 / 44100 = 1.393 s, the 1393 ms given as the
  // song's duration below.
  const std::string tone = media.make("tone.wav", "audiotestsrc num-buffers=60 ! wavenc");
  ASSERT_FALSE(tone.empty());
  // No video plays in this test; the call is here because making the host also sets the player
  // factory with the silent sink.
  videoHost();
  MediaPlayback& playback = MediaPlayback::instance();
  for (AppLocale lang : {AppLocale::en, AppLocale::pt}) {
    L10n::choice = lang;
    const std::string suffix = lang == AppLocale::en ? "en" : "pt";
    MediaRef song{.url = "mxc://x/song-" + suffix, .fileName = "song.wav", .duration = 1393};
    // Claims 5 s although its card is given the same 1.4 s tone, so the clock text checked before
    // playing can only come from this stated duration.
    MediaRef voice{.url = "mxc://x/voice-" + suffix, .fileName = "voice.wav", .duration = 5000, .voice = true};
    MediaRef broken{.url = "mxc://x/broken-" + suffix, .fileName = "broken.ogg"};
    const fs::path junk = fs::path(media.path()) / "broken.ogg";
    writeFileAtomicNow(junk, "not sound at all");
    uitest::ThemedWindow win;
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    column->set_border_width(16);
    // The item already carries the path of a local file, so the cards play without a download and
    // the addresses and the room "!r" need not exist on the homeserver.
    auto* songCard = Gtk::manage(new AudioPlayerCard({.media = song, .path = tone, .roomId = "!r", .eventId = std::nullopt}, [] {}, "song.wav",
                                                     320, playback));
    auto* voiceCard = Gtk::manage(new AudioPlayerCard({.media = voice, .path = tone, .roomId = "!r", .eventId = std::nullopt}, [] {}, "voice.wav",
                                                      320, playback));
    auto* brokenCard = Gtk::manage(new AudioPlayerCard({.media = broken, .path = junk.string(), .roomId = "!r", .eventId = std::nullopt}, [] {},
                                                       "broken.ogg", 320, playback));
    for (auto* c : {songCard, voiceCard, brokenCard}) column->pack_start(*c, Gtk::PACK_SHRINK);
    win.show(column, 420, 340);
    EXPECT_EQ(voiceCard->clockText(), "0:00 / 0:05");
    EXPECT_NE(uitest::labelsBelow(*voiceCard).find(lang == AppLocale::en ? "Voice message" : "Mensagem de voz"),
              std::string::npos);

    std::vector<std::string> wentTo;
    auto* mini = Gtk::manage(new AudioMiniPlayer([&](const PlaybackItem& item) { wentTo.push_back(item.roomId); },
                                                 [](const std::string& roomId) { return roomId == "!r" ? "general" : ""; },
                                                 playback));
    column->pack_start(*mini, Gtk::PACK_SHRINK);
    // The mini player depends on two things, the current item and the open room. It hides while
    // the item's own room is open and appears once another room is, which the steps below go
    // through.
    mini->setOpenRoom("!r");
    uitest::click(*uitest::findByName(*songCard, "audio-main"));
    ASSERT_TRUE(uitest::waitFor([&] { return songCard->playingShown(); }));
    EXPECT_FALSE(mini->get_visible()) << "the open room's audio needs no mini player";
    mini->setOpenRoom("!elsewhere");
    ASSERT_TRUE(mini->get_visible());
    EXPECT_EQ(mini->titleText(), "song.wav");
    EXPECT_NE(uitest::labelsBelow(*mini).find("general"), std::string::npos);
    uitest::settle();
    uitest::screenshot(win.window, "audio-mini-player-" + suffix);
    uitest::click(*uitest::findByName(*mini, "audio-mini-title"));
    EXPECT_EQ(wentTo, std::vector<std::string>{"!r"});
    uitest::click(*uitest::findByName(*voiceCard, "audio-main"));
    ASSERT_TRUE(uitest::waitFor([&] { return voiceCard->playingShown(); }));
    EXPECT_FALSE(songCard->playingShown()) << "one current item";
    // The song is no longer the current item, so its card falls back to the start, and 1393 ms
    // reads as 0:01 in whole seconds.
    EXPECT_EQ(songCard->clockText(), "0:00 / 0:01");
    spawn("test", playback.pause());
    uitest::waitFor([&] { return !voiceCard->playingShown(); });

    uitest::click(*uitest::findByName(*brokenCard, "audio-main"));
    // The playback tries once more after its pause (virtual time here).
    ASSERT_TRUE(uitest::waitFor([&] {
      // The predicate moves time itself: on each poll it jumps to the next timer due. With a timer
      // due at 2000 and the clock at 500 it would advance by 1500. The pause before the second
      // attempt thus costs no real waiting, and with no timer due the poll just checks the text.
      if (auto due = f->clock->nextDue()) f->clock->advance(*due - f->clock->nowMs());
      return !brokenCard->failureText().empty();
    }, 10000));
    EXPECT_EQ(brokenCard->failureText(), lang == AppLocale::en ? "Couldn't open the file" : "Não deu para abrir o arquivo");
    // The failure belongs to the broken item, so a card for another item on the same playback must
    // not show it.
    EXPECT_TRUE(songCard->failureText().empty());
    uitest::settle();
    uitest::screenshot(win.window, "audio-players-" + suffix);
    spawn("test", playback.stop());
    uitest::waitFor([&] { return !playback.current; });
    // The open room is still "!elsewhere", which would keep the mini player visible for an item
    // from "!r"; it can only be hidden because there is no current item.
    EXPECT_FALSE(mini->get_visible()) << "stop drops the current item";

    // Mute and unmute through the volume popover bring the volume back.
    playback.setVolume(0.6, false);
    uitest::click(*uitest::findByName(*songCard, "volume-button"));
    Gtk::Widget* popover = nullptr;
    // The popover is searched in the window's layer and not below the card. The predicate stores
    // what it finds, so the pointer is set once the wait succeeds.
    ASSERT_TRUE(uitest::waitFor([&] { return (popover = uitest::findByName(*win.layer, "volume-popover")) != nullptr; }));
    uitest::settle();
    uitest::click(*uitest::findByName(*popover, "volume-mute"));
    EXPECT_EQ(playback.volume.value(), 0.0);
    uitest::click(*uitest::findByName(*popover, "volume-mute"));
    EXPECT_DOUBLE_EQ(playback.volume.value(), 0.6);
    uitest::screenshot(win.window, "volume-popover-" + suffix);
    uitest::sendKey(*popover, GDK_KEY_Escape);
    // Waits for the popover to leave the layer before the window is destroyed at the end of the
    // pass.
    uitest::waitFor([&] { return uitest::findByName(*win.layer, "volume-popover") == nullptr; }, 2000);
  }
}

// Draws a colour gradient of the given size and returns it as PNG bytes, ready to be served by the
// test homeserver.
std::string png(int w, int h) {
  auto pb = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows may be padded, so a row starts at a multiple of the rowstride and not of 3 * w. Three
      // bytes per pixel match the image made above without alpha.
      guint8* p = pb->get_pixels() + y * pb->get_rowstride() + x * 3;
      // Red runs from 30 at the left to 209 at the right for a width of 640 (639 * 180 / 640 =
      // 179), and green from 60 to 179 for a height of 360, so neither overflows its byte.
      p[0] = guint8(30 + x * 180 / w);
      p[1] = guint8(60 + y * 120 / h);
      p[2] = 170;
    }
  gchar* buffer = nullptr;
  gsize size = 0;
  pb->save_to_buffer(buffer, size, "png");
  // PNG data contains zero bytes, so the copy needs the explicit size. It is made before the
  // buffer, which belongs to the caller, is freed.
  std::string out(buffer, size);
  g_free(buffer);
  return out;
}

TEST_F(PlayersTest, LinkPreviewCardsShowTheirTextsPictureAndPlayInline) {
  REQUIRE_DISPLAY();
  videoHost();
  const std::string clip = media.webm("preview.webm", 60, 30, 320, 180);
  ASSERT_FALSE(clip.empty());
  // The text after "u=" is the key under which the homeserver holds the bytes: this path followed
  // by "pic" fetches previewMedia["pic"].
  const std::string mediaPath = "/_matrix/client/unstable/zentor/preview/media?u=";
  f->h.hs.previewMedia["pic"] = {png(640, 360), "image/png"};
  f->h.hs.previewMedia["clip"] = {readFileNow(clip), "video/webm"};
  for (AppLocale lang : {AppLocale::en, AppLocale::pt}) {
    L10n::choice = lang;
    const std::string suffix = lang == AppLocale::en ? "en" : "pt";
    // Previews are stored by address, so each language gets its own address and with it its own
    // texts.
    const std::string article = "https://news.example/" + suffix;
    const std::string movie = "https://clips.example/" + suffix;
    f->h.hs.linkPreviews[article] = JsonObject{
        {"url", article}, {"site", "News Example"},
        {"title", lang == AppLocale::en ? "Harbour bridge opens after ten years" : "Ponte do porto abre após dez anos"},
        {"description", lang == AppLocale::en ? "The long awaited crossing carried its first cars this morning, with "
                                                "crowds along both banks and a brass band on the deck."
                                              : "A travessia tão esperada levou os primeiros carros nesta manhã, com "
                                                "multidões nas duas margens e uma banda no tabuleiro."},
        {"media", JsonObject{{"image", mediaPath + "pic"}}}};
    // Unlike the article, this preview has an embed of kind video, which is what gives its card a
    // play badge. The 2000 ms fit the clip of 60 frames at 30 per second.
    f->h.hs.linkPreviews[movie] = JsonObject{
        {"url", movie}, {"site", "Clips"}, {"title", "Sunset timelapse"}, {"author", "Ana"},
        {"description", lang == AppLocale::en ? "Two minutes of the bay." : "Dois minutos da baía."},
        {"media", JsonObject{{"image", mediaPath + "pic"}}}, {"duration_ms", 2000},
        {"embed", JsonObject{{"kind", "video"}, {"src", mediaPath + "clip"}, {"provider_name", "Clips"}}}};
    uitest::ThemedWindow win;
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    column->set_border_width(16);
    std::vector<std::string> opened;
    // Records the addresses instead of opening them, so the test can tell a click that opens the
    // link from one that plays in place.
    auto open = [&](const std::string& uri) { opened.push_back(uri); };
    auto* still = Gtk::manage(new LinkPreviewCard(article, f->lobby + "|$a", *f->client, open));
    auto* player = Gtk::manage(new LinkPreviewCard(movie, f->lobby + "|$b", *f->client, open));
    column->pack_start(*still, Gtk::PACK_SHRINK);
    column->pack_start(*player, Gtk::PACK_SHRINK);
    win.show(column, 480, 760);
    ASSERT_TRUE(uitest::waitFor([&] { return still->showsPreview() && player->showsPreview(); }));
    ASSERT_TRUE(uitest::waitFor([&] { uitest::settle(); return uitest::findByName(*still, "preview-picture") != nullptr; }));
    auto* box = uitest::findByName(*player, "preview-player-box");
    ASSERT_NE(box, nullptr);
    // The 640 × 360 picture is fitted to a height of 210: 210 * 640 / 360 = 373.3, which gives
    // 373.
    EXPECT_EQ(box->get_allocated_width(), 373);
    EXPECT_EQ(box->get_allocated_height(), 210);
    EXPECT_NE(uitest::findByName(*player, "preview-duration"), nullptr);
    uitest::settle();
    uitest::screenshot(win.window, "link-preview-cards-" + suffix);

    // The title opens the link; the play badge plays the clip here.
    uitest::click(*uitest::findByName(*still, "preview-title"));
    ASSERT_EQ(opened, std::vector<std::string>{article});
    uitest::click(*uitest::findByName(*player, "preview-play"));
    // The media state may still be null, hence the guard. The stage turns to playing when the card
    // puts its player in, which comes before the video itself runs; the next wait covers that.
    ASSERT_TRUE(uitest::waitFor([&] { return player->mediaState() && player->mediaState()->stage() == PreviewStage::playing; }));
    EXPECT_FALSE(player->descriptionLabel()->get_visible()) << "the active card hides its description";
    ASSERT_TRUE(uitest::waitFor([&] {
      auto* card = dynamic_cast<VideoPlayerCard*>(uitest::findByName(*player, "video-player"));
      return card && card->session().playing();
    }, 20000));
    auto* close = uitest::findByName(*player, "preview-close");
    ASSERT_TRUE(close && close->get_visible());
    uitest::screenshot(win.window, "link-preview-playing-" + suffix);
    uitest::click(*close);
    uitest::settle();
    EXPECT_EQ(player->mediaState()->stage(), PreviewStage::idle);
    EXPECT_TRUE(player->descriptionLabel()->get_visible());
    EXPECT_FALSE(close->get_visible());
  }
}


// A preview video that the player has not got ready within 20 s: the player gives up, the card
// says so under its box with the link to open instead, the slot is free again, and the attempt
// is reported once as failed by the player.
TEST_F(PlayersTest, APreviewVideoNotReadyWithin20SecondsOffersTheLinkInstead) {
  REQUIRE_DISPLAY();
  // A plug-in whose players never get ready.
  FlBinaryMessenger* platform = nullptr;
  FlBinaryMessenger* app = nullptr;
  // A second pair, separate from the shared host's, so that the calls of the player can be
  // answered here by hand.
  fl_binary_messenger_new_pair(&platform, &app);
  embed::MethodChannel native(platform, "zentor/video_player");
  std::vector<std::string> calls;
  // Answers "create" with the integer 77 and every other method with an empty reply, noting each
  // name. It sends nothing to say that a player is ready, so a session stays in its opening state
  // until its time limit.
  native.onCall([&](const std::string& method, const embed::Value&) {
    calls.push_back(method);
    embed::MethodChannel::Reply reply;
    if (method == "create") reply.result = embed::Value::integer(77);
    return reply;
  });
  TolvekVideoPlayerLinux::registerWith(app);
  std::vector<JsonObject> reports;
  auto reporter = PreviewMediaState::reporter();
  // reporter() hands out the process-wide hook by reference. The function put in here refers to
  // the local `reports`, so it must be taken out again before the test returns.
  PreviewMediaState::reporter() = [&](const JsonObject& props) { reports.push_back(props); };
  // Puts back the reporter and the real plug-in on every way out, including a failed ASSERT. Being
  // declared after `native`, `calls` and `reports`, it is destroyed before them, so the hooks are
  // gone while the things they use still exist.
  struct Restore {
    PreviewMediaState::Reporter reporter;
    ~Restore() {
      PreviewMediaState::reporter() = reporter;
      // A host made now registers the real plug-in itself; registering again would drop that one.
      if (VideoHost* host = videoHostMade()) {
        TolvekVideoPlayerLinux::registerWith(host->app);
      } else {
        videoHost();
      }
    }
  } restore{reporter};

  const std::string mediaPath = "/_matrix/client/unstable/zentor/preview/media?u=";
  f->h.hs.previewMedia["poster"] = {png(640, 360), "image/png"};
  // These bytes are no video, but that does not matter: the channel above answers without looking
  // at the file, so the failure comes from the time limit and not from the content.
  f->h.hs.previewMedia["slow"] = {std::string(4096, 'v'), "video/mp4"};
  for (AppLocale lang : {AppLocale::en, AppLocale::pt}) {
    L10n::choice = lang;
    const std::string suffix = lang == AppLocale::en ? "en" : "pt";
    const std::string movie = "https://slow.example/" + suffix;
    f->h.hs.linkPreviews[movie] = JsonObject{
        {"url", movie}, {"site", "Slow Clips"}, {"title", "Harbour at dawn"},
        {"media", JsonObject{{"image", mediaPath + "poster"}}},
        {"embed", JsonObject{{"kind", "video"}, {"src", mediaPath + "slow"}, {"provider_name", "Slow Clips"}}}};
    uitest::ThemedWindow win;
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    column->set_border_width(16);
    std::vector<std::string> opened;
    auto* card = Gtk::manage(new LinkPreviewCard(movie, f->lobby + "|$slow-" + suffix, *f->client,
                                                 [&](const std::string& uri) { opened.push_back(uri); }));
    column->pack_start(*card, Gtk::PACK_SHRINK);
    win.show(column, 480, 420);
    ASSERT_TRUE(uitest::waitFor([&] { return card->showsPreview(); }));
    // Forgets what the previous pass left, so the counts of create, dispose and reports below are
    // those of this card.
    reports.clear();
    calls.clear();

    uitest::click(*uitest::findByName(*card, "preview-play"));
    ASSERT_TRUE(uitest::waitFor([&] { return card->mediaState()->stage() == PreviewStage::playing; }))
        << "the file came through the homeserver";
    VideoPlayerCard* player = nullptr;
    ASSERT_TRUE(uitest::waitFor([&] {
      player = dynamic_cast<VideoPlayerCard*>(uitest::findByName(*card, "video-player"));
      // The clock must not move until the session is opening and has asked for its player. If it
      // moved earlier, the limit would count from a later moment and the steps of 19999 ms and 1
      // ms would miss it.
      return player && player->session().opening() && std::count(calls.begin(), calls.end(), "create") == 1;
    }));
    uitest::settle();

    // Waiting, a moment short of the limit.
    f->clock->advance(VideoSession::kOpenTimeoutMs - 1);
    uitest::settle();
    EXPECT_TRUE(player->session().opening());
    EXPECT_EQ(card->mediaState()->stage(), PreviewStage::playing);
    EXPECT_EQ(uitest::findByName(*card, "preview-failure"), nullptr);
    EXPECT_TRUE(reports.empty());

    // At 20 s the player gives up.
    f->clock->advance(1);
    ASSERT_TRUE(uitest::waitFor([&] { return card->mediaState()->stage() == PreviewStage::failed; }));
    uitest::settle();
    Gtk::Widget* line = uitest::findByName(*card, "preview-failure");
    ASSERT_NE(line, nullptr);
    EXPECT_NE(uitest::labelsBelow(*line).find(lang == AppLocale::en ? "Could not play it here. Open the link"
                                                                     : "Não deu para tocar aqui. Abrir o link"),
              std::string::npos);
    // The active slot is shared by the previews of the whole process; if the failed one kept it,
    // it would still count as the one playing.
    EXPECT_FALSE(PreviewPlayers::instance().active.value()) << "another preview may play now";
    // Comparing the whole vector also proves that there was one report and no more. The source is
    // the provider's name in lower case, "Slow Clips" becoming "slow clips".
    EXPECT_EQ(reports, (std::vector<JsonObject>{JsonObject{
                           {"source", "slow clips"}, {"kind", "video"}, {"result", "failed"}, {"code", "player"}}}));
    // The player's disposal travels over the channel and may arrive after the card has changed, so
    // it is waited for. The count of exactly 1 also rules out a second one by then.
    EXPECT_TRUE(uitest::waitFor([&] { return std::count(calls.begin(), calls.end(), "dispose") == 1; }))
        << "the player that gave up is let go";
    uitest::screenshot(win.window, "link-preview-video-not-ready-" + suffix);
    uitest::click(*line);
    // The failure line is itself the link. One entry here also shows that neither the play click
    // nor the failure opened the address unasked.
    EXPECT_EQ(opened, std::vector<std::string>{movie});
  }
}

}  // namespace
}  // namespace tolvek
