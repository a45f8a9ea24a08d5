// The voice recorder bar on a display, driven by keys: it takes the focus, Enter sends and Escape
// cancels; its recording, recorded and failed looks in both languages are saved as screenshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "l10n/l10n_choice.h"
#include "support/temp_dir.h"
#include "ui/components/button.h"
#include "ui/components/level_meter.h"
#include "ui/components/voice_recorder.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body;
// inside a helper it would leave only the helper and the test would run on.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// A recorder that captures nothing. Its coroutines finish without waiting for anything, so the
// controller's progress depends on the virtual clock and the main loop alone. The test sets the
// level through nextLevel and raises errors through failed.
struct ScriptedBackend : VoiceBackend {
  TempDir dir;
  std::string path;
  double nextLevel = 0.7;
  Broadcast<std::string> failed;
  Task<bool> hasPermission() override { co_return true; }
  // Remembers the path because start() ignores the one it is given and stop() receives none.
  // newPath() must therefore run before stop(), which fills the empty file made here.
  std::string newPath() override {
    path = (dir / "take.wav").string();
    writeFileNow(path, "");
    return path;
  }
  Subscription failures(std::function<void(const std::string&)> fn) override { return failed.listen(fn); }
  Task<void> start(std::string, VoiceCapture) override { co_return; }
  // The header pieces carry explicit lengths because they contain zero bytes, which would
  // otherwise end the C string early. The data is 48000 bytes; at two bytes a sample and 16000
  // samples a second that is 1500 ms.
  Task<std::optional<std::string>> stop() override {
    // 1.5 s of 16 kHz mono PCM after the header.
    std::string wav = std::string("RIFF") + std::string("\x00\x00\x00\x00", 4) + "WAVEfmt " +
                      std::string("\x10\x00\x00\x00\x01\x00\x01\x00\x80\x3e\x00\x00\x00\x7d\x00\x00\x02\x00\x10\x00", 20) +
                      "data" + std::string("\x80\xbb\x00\x00", 4) + std::string(48000, '\x02');
    writeFileNow(path, wav);
    co_return path;
  }
  Task<void> cancel() override { co_return; }
  Task<void> dispose() override { co_return; }
  Task<double> level() override { co_return nextLevel; }
};

// Members are destroyed in reverse order, so the window and the widgets it owns go before the
// backend and the clock they use. The callbacks capture this, so a Harness must stay where it was
// built.
struct Harness {
  ScopedVirtualClock clock;
  std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
  std::vector<int64_t> sent;
  int cancelled = 0;
  VoiceRecorderBar* bar = nullptr;
  Gtk::Box* page = nullptr;
  std::unique_ptr<uitest::KitWindow> win;

  Harness() {
    page = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    page->get_style_context()->add_class("chat-page");
    page->set_margin_start(16);
    page->set_margin_end(16);
    page->set_valign(Gtk::ALIGN_END);
    // Of what is sent only the length is kept; a cancel is only counted.
    bar = Gtk::manage(new VoiceRecorderBar(
        backend, VoiceCapture{}, nullptr,
        [this](std::string, int64_t ms, std::string, std::string) { sent.push_back(ms); }, [this] { ++cancelled; }));
    page->pack_end(*bar, Gtk::PACK_SHRINK);
    win = std::make_unique<uitest::KitWindow>(page, 640, 90);
    // The clock moves only once the controller has started, so the whole 12.3 s fall inside the
    // recording and the status reads 0:12.
    uitest::waitFor([&] { return bar->controller().started(); });
    clock->advance(12300);
    uitest::settle();
  }
};

TEST(VoiceRecorderBarView, KeysFocusAndLooksInBothLanguages) {
  REQUIRE_DISPLAY();
  for (AppLocale locale : {AppLocale::pt, AppLocale::en}) {
    L10n::choice = locale;
    const std::string lang = locale == AppLocale::pt ? "pt" : "en";
    Harness h;
    EXPECT_TRUE(h.bar->is_focus());
    EXPECT_EQ(h.bar->status().get_text(), "0:12");
    EXPECT_TRUE(h.bar->sendButton().get_visible());
    // 0.7 × 24 is 16.8, so the meter rounds to the nearest segment; cutting off would light 16.
    EXPECT_EQ(h.bar->meter().lit(), 17);  // 0.7 of 24 segments
    h.win->shot("voice-bar-recording-" + lang);

    // The last half minute shows its countdown.
    h.clock->advance(160000);
    uitest::settle();
    // 12.3 s + 160 s is 172.3 s, which leaves 7.7 s of the three minutes; the label drops the
    // fraction.
    EXPECT_EQ(h.bar->countdownLabel().get_text(), "7 s");
    EXPECT_TRUE(h.bar->countdownLabel().get_visible());
    h.win->shot("voice-bar-countdown-" + lang);

    // This takes the clock to 180.3 s, past the limit. The recording stops without a key, and the
    // status shows 3:00 rather than the overshoot.
    h.clock->advance(8000);
    uitest::waitFor([&] { return h.bar->controller().stopped(); });
    uitest::settle();
    EXPECT_EQ(h.bar->status().get_text(), lang == "pt" ? "Gravado · 3:00" : "Recorded · 3:00");
    EXPECT_FALSE(h.bar->countdownLabel().get_visible());
    EXPECT_TRUE(h.bar->meter().dimmed());
    h.win->shot("voice-bar-recorded-" + lang);
    // Enter sends, with the length of the file.
    h.win->key(GDK_KEY_Return);
    uitest::waitFor([&] { return !h.sent.empty(); });
    // The 3:00 on the bar came from the virtual clock, while the length sent comes from the 1.5 s
    // file that stop() wrote.
    ASSERT_EQ(h.sent, std::vector<int64_t>({1500}));
    // A second Enter after sending must not send the take again; settling first gives a wrong
    // second callback time to arrive.
    h.win->key(GDK_KEY_Return);
    uitest::settle();
    EXPECT_EQ(h.sent.size(), 1u);
  }
  // The choice is shared by the whole test program, so later tests start from English.
  L10n::choice = AppLocale::en;
}

TEST(VoiceRecorderBarView, AFailureShowsItsTextAndEscapeCancels) {
  REQUIRE_DISPLAY();
  for (AppLocale locale : {AppLocale::pt, AppLocale::en}) {
    L10n::choice = locale;
    const std::string lang = locale == AppLocale::pt ? "pt" : "en";
    Harness h;
    // The raw backend message is not what the user sees: the bar replaces it with a sentence in
    // the chosen language.
    h.backend->failed.emit("error: parecord exited (1).");
    uitest::settle();
    EXPECT_EQ(h.bar->status().get_text(), lang == "pt" ? "Sem som do microfone. Confira nas Configurações."
                                                       : "No sound from the microphone. Check Settings.");
    EXPECT_FALSE(h.bar->sendButton().get_visible());
    EXPECT_TRUE(h.bar->cancelButton().get_visible());
    h.win->shot("voice-bar-failed-" + lang);
    // The text starts beside the dot.
    EXPECT_LT(h.bar->status().get_allocation().get_x() - h.bar->get_allocation().get_x(), 40);
    // Enter does nothing without Send; Escape cancels.
    h.win->key(GDK_KEY_Return);
    // Pending work runs before the check, so that a send caused by that Enter would be noticed.
    uitest::settle();
    EXPECT_TRUE(h.sent.empty());
    h.win->key(GDK_KEY_Escape);
    uitest::waitFor([&] { return h.cancelled == 1; });
    EXPECT_EQ(h.cancelled, 1);
  }
  L10n::choice = AppLocale::en;
}

}  // namespace
}  // namespace tolvek
