// A voice message from end to end: the attach menu's "Record audio" puts the recorder bar in the
// field's place, parecord and ffmpeg record a real take from a private PulseAudio playing a
// sine wave, Enter sends it, and the fake homeserver receives a voice message of the take.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/json.h"
#include "call/call_controller.h"
#include "call/ringer.h"
#include "core/client/tolvek_client.h"
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/telemetry.h"
#include "l10n/l10n_choice.h"
#include "platform/record_linux.h"
#include "support/pulse_server.h"
#include "support/signed_in_fixture.h"
#include "ui/components/scope.h"
#include "ui/components/voice_recorder.h"
#include "ui/composer/composer_view.h"
#include "update/update_controller.h"
#include "ui_test_util.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

using testing::pumpUntil;
using testing::SignedInFixture;
namespace fs = std::filesystem;

#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

struct VoiceWindow {
  SignedInFixture& f;
  CallController call;
  Ringer ringer;
  UpdateController updater;
  Telemetry telemetry;
  Diagnostics diagnostics;
  Scope scope;
  uitest::ThemedWindow win;
  ComposerView* view = nullptr;

  explicit VoiceWindow(SignedInFixture& fixture)
      : f(fixture),
        call(*f.client),
        ringer(*f.client, call),
        diagnostics(f.h.data.path(), nullptr, &telemetry),
        scope{*f.client, call, ringer, updater, diagnostics} {
    auto* page = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    page->get_style_context()->add_class("chat-page");
    page->pack_start(*Gtk::manage(new Gtk::Label), Gtk::PACK_EXPAND_WIDGET);
    view = Gtk::manage(new ComposerView(f.client->room(f.lobby), *f.client, scope));
    page->pack_end(*view, Gtk::PACK_SHRINK);
    win.show(page, 760, 260);
    win.activate();
    view->field().grab_focus();
    uitest::settle();
  }
  void shot(const std::string& name) {
    uitest::settle();
    uitest::screenshot(win.window, name);
  }
};

void waitReal(int ms) {
  const int64_t until = g_get_monotonic_time() + ms * 1000;
  uitest::waitFor([&] { return g_get_monotonic_time() >= until; }, ms + 5000);
}

TEST(ComposerVoice, ARealTakeFromTheSoundServerArrivesAsAVoiceMessage) {
  REQUIRE_DISPLAY();
  testing::PulseServer pulse;
  if (!pulse.installed()) GTEST_SKIP() << "no pulseaudio";
  ASSERT_TRUE(pulse.available()) << "the sound server did not come up";
  RecordPlatform::setInstance(std::make_unique<RecordLinux>());
  L10n::choice = AppLocale::en;
  {
    SignedInFixture f;
    f.caughtUp();
    L10n::choice = AppLocale::pt;
    VoiceWindow w(f);
    // "Gravar áudio" is the attach menu's third entry; the menu takes the keyboard.
    uitest::click(w.view->attachButton());
    Gtk::Widget* panel = nullptr;
    ASSERT_TRUE(uitest::waitFor([&] {
      panel = uitest::findByName(*w.win.layer, "menu-panel");
      return panel && panel->has_focus();
    }));
    EXPECT_NE(uitest::labelsBelow(*w.win.layer).find("Gravar áudio"), std::string::npos);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(w.win.key(*panel, GDK_KEY_Down));
    ASSERT_TRUE(w.win.key(*panel, GDK_KEY_Return));
    ASSERT_TRUE(uitest::waitFor([&] { return w.view->voiceBar() != nullptr; }));
    VoiceRecorderBar& bar = *w.view->voiceBar();
    EXPECT_FALSE(w.view->field().get_visible() && w.view->field().get_mapped());
    EXPECT_FALSE(w.view->emojiButton().get_visible());
    ASSERT_TRUE(uitest::waitFor([&] { return bar.controller().started(); }, 15000))
        << bar.controller().statusText();
    // Two seconds of tone; the bar's ticks read its level.
    const int64_t startedAt = g_get_monotonic_time();
    waitReal(2000);
    f.clock->advance(2000);
    ASSERT_TRUE(uitest::waitFor([&] { return bar.controller().level() > 0.8; }, 5000))
        << bar.controller().level();
    w.shot("composer-voice-recording-pt");
    ASSERT_TRUE(bar.is_focus());
    const int64_t heldMs = (g_get_monotonic_time() - startedAt) / 1000;
    ASSERT_TRUE(w.win.key(bar, GDK_KEY_Return));
    pumpUntil([&] { return f.sends().size() == 1; }, 20000);
    ASSERT_EQ(f.sends().size(), 1u);
    const Json body = parseJson(f.sends()[0].body);
    EXPECT_EQ(toJson(*field(body, "msgtype")), "\"m.audio\"");
    EXPECT_TRUE(field(body, "org.matrix.msc3245.voice"));
    const Json* info = field(body, "info");
    ASSERT_TRUE(info);
    EXPECT_EQ(optString(*info, "mimetype"), "audio/wav");
    const int64_t duration = optInt(*info, "duration").value_or(-1);
    // The sine source renders up to two seconds ahead and hands them over in one block.
    EXPECT_GE(duration, 1800);
    EXPECT_LE(duration, heldMs + 2500) << heldMs;
    const std::string name = optString(body, "body").value_or("");
    EXPECT_TRUE(name.starts_with("voz-") && name.ends_with(".wav")) << name;
    // The uploaded bytes are the WAV of the take: 16 kHz mono, as long as the message says.
    auto uploads = f.requests("POST", "/upload");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].body.substr(0, 4), "RIFF");
    EXPECT_EQ(voiceDurationMs(uploads[0].body, -1), duration);
    // The bar is gone and the field is back; the take's file went once it was delivered.
    ASSERT_TRUE(uitest::waitFor([&] { return w.view->voiceBar() == nullptr && w.view->field().get_mapped(); }));
    const fs::path folder = voiceTakeFolder();
    uitest::waitFor([&] { return fs::is_empty(folder); }, 5000);
    EXPECT_TRUE(fs::is_empty(folder));
  }
  RecordPlatform::setInstance(nullptr);
  L10n::choice = AppLocale::system;
}

}  // namespace
}  // namespace tolvek
