// The media rules that need no server: safe file names, sizes for people, the automatic
// download policy, the downloads texts, the video box and clock, the animation test, the expiry
// text and clock, and the crop arithmetic.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/text.h"
#include "core/media/animated_image.h"
#include "core/media/crop_state.h"
#include "core/media/downloads_texts.h"
#include "core/media/expiry.h"
#include "core/media/media_library.h"
#include "core/media/video_layout.h"
#include "core/model/message.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"

using namespace tolvek;

namespace {

// Sets the global language choice for one test and puts the old one back in the destructor, so a
// test that ends early still leaves the next one unaffected.
struct LocaleScope {
  // Initialised before the constructor body runs, so it holds the choice from before this scope
  // overwrote it.
  AppLocale saved = L10n::choice;
  explicit LocaleScope(AppLocale l) { L10n::choice = l; }
  ~LocaleScope() { L10n::choice = saved; }
};

// Sets one environment variable for a scope; a null value removes it instead. The optional keeps
// "was not set" apart from "was set to an empty text", so the destructor can restore either state.
struct EnvScope {
  std::string name;
  std::optional<std::string> saved;
  EnvScope(std::string n, const char* value) : name(std::move(n)) {
    // Copied into a string at once, because the pointer from getenv may stop being valid after the
    // setenv or unsetenv below.
    if (const char* v = std::getenv(name.c_str())) saved = v;
    if (value)
      setenv(name.c_str(), value, 1);
    else
      unsetenv(name.c_str());
  }
  ~EnvScope() {
    if (saved)
      setenv(name.c_str(), saved->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

// Builds a reference whose type, size and name can each be absent. Leaving out the type makes the
// category depend on the file name alone.
MediaRef ref(std::optional<std::string> mime, std::optional<int64_t> size, std::optional<std::string> name = {}) {
  MediaRef r;
  r.url = "mxc://tolvek.test/x";
  r.mimeType = std::move(mime);
  r.size = size;
  r.fileName = std::move(name);
  return r;
}

TEST(SanitizeFilename, NamesCannotLeaveTheirFolder) {
  // A name with no usable stem gets a translated one, so the language is fixed here: "arquivo" in
  // this test, "file" in the English one.
  LocaleScope pt(AppLocale::pt);
  struct Case {
    std::string name;
    std::optional<std::string> mime;
    std::string expected;
  };
  // Both kinds of slash separate folders and only the last part survives. A reserved device name
  // loses its stem but keeps its extension, and each forbidden or control character becomes one
  // underscore. The MIME type adds an extension to names that lack one: "IMAGE/JPEG" gives
  // ".jpeg", while an unknown type adds nothing.
  const std::vector<Case> cases = {
      {"../../passwd", std::nullopt, "passwd"},
      {"..\\..\\windows\\win.ini", std::nullopt, "win.ini"},
      {"CON.txt", std::nullopt, "arquivo.txt"},
      {"com3.log", std::nullopt, "arquivo.log"},
      {"lpt10.log", std::nullopt, "lpt10.log"},  // only one digit is reserved
      {" .bashrc ", std::nullopt, "bashrc"},
      {"a<b>c:d\"e|f?g*h.png", std::nullopt, "a_b_c_d_e_f_g_h.png"},
      {std::string("tab\tnew\nline.txt"), std::nullopt, "tab_new_line.txt"},
      {"photo", std::string("image/png"), "photo.png"},
      {"photo", std::string("IMAGE/JPEG"), "photo.jpeg"},
      {"notes", std::string("application/x-unknown-thing"), "notes"},
      {"", std::string("image/png"), "arquivo.png"},
  };
  for (const auto& c : cases) {
    // The view points into the case's own string, which outlives the call.
    std::optional<std::string_view> mime;
    if (c.mime) mime = *c.mime;
    EXPECT_EQ(MediaLibrary::sanitizeFilename(c.name, mime), c.expected) << c.name;
  }
}

TEST(SanitizeFilename, DotsOnlyInEnglishAndLongNamesCutOnCodePoints) {
  LocaleScope en(AppLocale::en);
  // Nothing is left of a name made of dots, so the stem comes from the language and the extension
  // from the type.
  EXPECT_EQ(MediaLibrary::sanitizeFilename("....", std::string_view("image/png")), "file.png");
  EXPECT_EQ(MediaLibrary::sanitizeFilename("nul", std::nullopt), "file");

  // 130 emoji (two UTF-16 units each) and an extension: the cut keeps whole code points.
  std::string base;
  // 130 emoji take 260 UTF-16 units, far over the limit of 120, so the stem has to be cut.
  for (int i = 0; i < 130; ++i) base += "😀";
  std::string safe = MediaLibrary::sanitizeFilename(base + ".txt", std::nullopt);
  EXPECT_TRUE(isValidUtf8(safe));
  EXPECT_TRUE(endsWith(safe, ".txt"));
  EXPECT_LE(utf16Length(safe), 120u);
  EXPECT_EQ(utf16Length(safe), 120u);  // 58 emoji (116 units) + ".txt"

  // An odd budget cannot split a surrogate pair: one unit stays unused.
  std::string odd = MediaLibrary::sanitizeFilename(base + ".ab", std::nullopt);
  EXPECT_TRUE(isValidUtf8(odd));
  // ".ab" leaves 117 units for the stem. 58 emoji take 116 and a 59th would need 118, so the total
  // is 116 + 3 = 119.
  EXPECT_EQ(utf16Length(odd), 119u);

  // An extension longer than the whole budget still gives a short valid name.
  std::string hugeExt = MediaLibrary::sanitizeFilename("a." + std::string(200, 'x'), std::nullopt);
  // The input has 202 units. The stem "a" survives here, so the cut falls inside the extension.
  EXPECT_EQ(utf16Length(hugeExt), 120u);
  EXPECT_EQ(hugeExt.substr(0, 2), "a.");
}

TEST(HumanSize, UnitsAndTheLanguagesDecimalMark) {
  const AppLocalizations& pt = lookupAppLocalizations("pt");
  const AppLocalizations& en = lookupAppLocalizations("en");
  // Unknown and negative sizes give an empty text, while a real zero still shows "0 B".
  EXPECT_EQ(MediaLibrary::humanSize(std::nullopt, en), "");
  EXPECT_EQ(MediaLibrary::humanSize(-1, en), "");
  EXPECT_EQ(MediaLibrary::humanSize(0, en), "0 B");
  EXPECT_EQ(MediaLibrary::humanSize(1023, en), "1023 B");
  EXPECT_EQ(MediaLibrary::humanSize(1024, en), "1 KB");
  // 1572864 is 1.5 × 1048576. The same number in both languages shows that only the decimal mark
  // differs; whole values such as 2 MB show no decimals.
  EXPECT_EQ(MediaLibrary::humanSize(1572864, pt), "1,5 MB");
  EXPECT_EQ(MediaLibrary::humanSize(1572864, en), "1.5 MB");
  EXPECT_EQ(MediaLibrary::humanSize(2097152, pt), "2 MB");
  EXPECT_EQ(MediaLibrary::humanSize(26214400, pt), "25 MB");
  EXPECT_EQ(MediaLibrary::humanSize(52428800, en), "50 MB");
  EXPECT_EQ(MediaLibrary::humanSize(11010048, en), "11 MB");          // 10.5 rounds half away from zero
  // The cast comes before the shift because 3 << 40 does not fit in a 32-bit int.
  EXPECT_EQ(MediaLibrary::humanSize(int64_t(3) << 40, en), "3 TB");
  EXPECT_EQ(MediaLibrary::humanSize(int64_t(2048) << 40, en), "2048 TB");  // no unit past TB
}

TEST(DownloadPolicy, ModeNamesAndCategoryByName) {
  // A missing mode means automatic, and so does a name that does not match exactly, such as
  // "Manual" with a capital. The stored name for automatic is the shorter "auto".
  EXPECT_EQ(parseDownloadsMode(std::nullopt), DownloadsMode::automatic);
  EXPECT_EQ(parseDownloadsMode("manual"), DownloadsMode::manual);
  EXPECT_EQ(parseDownloadsMode("Manual"), DownloadsMode::automatic);
  EXPECT_EQ(downloadsModeName(DownloadsMode::automatic), "auto");
  // Without a type the extension decides, and a name without an extension is a plain file.
  EXPECT_EQ(mediaCategoryOfRef(ref(std::nullopt, 1, "photo.jpg")), MediaCategory::image);
  EXPECT_EQ(mediaCategoryOfRef(ref(std::nullopt, 1, "clip.webm")), MediaCategory::video);
  EXPECT_EQ(mediaCategoryOfRef(ref(std::nullopt, 1, "noext")), MediaCategory::file);
  EXPECT_EQ(mediaCategoryOfRef(ref("audio/ogg", 1, "photo.jpg")), MediaCategory::audio);  // the type wins
}

TEST(DownloadsTexts, ExplanationFootnoteAndHomeShortening) {
  const AppLocalizations& pt = lookupAppLocalizations("pt");
  const AppLocalizations& en = lookupAppLocalizations("en");
  EXPECT_EQ(downloadsModeExplanation(pt, DownloadsMode::automatic),
            "Imagens e áudio até 25 MB, vídeos e arquivos até 50 MB são baixados assim que a mensagem aparece. "
            "Acima disso, só ao clicar.");
  EXPECT_EQ(downloadsModeExplanation(en, DownloadsMode::manual),
            "Nothing downloads on its own: each file shows a Download button.");
  EXPECT_EQ(libraryFootnote(en),
            "Subfolders: Images, Videos, Audio and Files. The server deletes its copy once everyone has downloaded it.");
  EXPECT_EQ(libraryFootnote(pt),
            "Subpastas Imagens, Vídeos, Áudio e Arquivos. O servidor apaga a cópia dele depois que todos baixam.");

  // Fixes HOME so the shortened paths do not depend on the account that runs the test.
  EnvScope home("HOME", "/home/ana");
  EXPECT_EQ(prettyLibraryPath("/home/ana/Tolvek"), "~/Tolvek");
  EXPECT_EQ(prettyLibraryPath("/home/ana"), "~");
  EXPECT_EQ(prettyLibraryPath("/home/anabela/Tolvek"), "/home/anabela/Tolvek");  // not inside HOME
  EXPECT_EQ(prettyLibraryPath("/srv/media"), "/srv/media");
  {
    // With HOME removed, USERPROFILE takes its place as the home folder. Both scopes undo
    // themselves at the closing brace, in reverse order.
    EnvScope none("HOME", nullptr);
    EnvScope profile("USERPROFILE", "/u/bia");
    EXPECT_EQ(prettyLibraryPath("/u/bia/x"), "~/x");
  }
}

TEST(VideoLayout, ClockAndBoxes) {
  // Milliseconds are cut off, not rounded: 5999 shows 0:05. Hours appear only from 3600000 on, and
  // minutes then get two digits: 36309000 is 10 h, 5 min and 9 s. Negative positions show as zero.
  const std::vector<std::pair<int64_t, std::string>> clock = {
      {0, "0:00"}, {59000, "0:59"}, {60000, "1:00"}, {3599000, "59:59"}, {3600000, "1:00:00"},
      {36309000, "10:05:09"}, {5999, "0:05"}, {-5, "0:00"}};
  for (const auto& [ms, text] : clock) EXPECT_EQ(formatClock(ms), text) << ms;

  // The box fits within 480 by 360 even when 600 is available. A 16:9 video reaches the width
  // first, 480 × 9/16 = 270; a 9:16 one reaches the height first, 360 × 9/16 = 202.5. Without any
  // dimensions 16:9 is assumed.
  EXPECT_EQ(videoBox(videoAspect({.width = 1920, .height = 1080}), 600), (BoxSize{480, 270}));
  EXPECT_EQ(videoBox(videoAspect({.width = 1080, .height = 1920}), 600), (BoxSize{202.5, 360}));
  EXPECT_EQ(videoBox(videoAspect({}), 600), (BoxSize{480, 270}));
  const BoxSize narrow = videoBox(16.0 / 9.0, 300);
  EXPECT_DOUBLE_EQ(narrow.width, 300);
  // Here the available width is the limit: 300 × 9/16 = 168.75.
  EXPECT_DOUBLE_EQ(narrow.height, 168.75);
  // The player's aspect wins over the poster's, the poster's over the message's.
  EXPECT_DOUBLE_EQ(videoAspect({.player = 2.0, .poster = std::make_pair(4, 3), .width = 1, .height = 1}), 2.0);
  EXPECT_DOUBLE_EQ(videoAspect({.poster = std::make_pair(4, 3), .width = 1, .height = 1}), 4.0 / 3.0);
  // A poster with zero height is passed over instead of divided by, so the message's 1 by 2 gives
  // 0.5.
  EXPECT_DOUBLE_EQ(videoAspect({.poster = std::make_pair(4, 0), .width = 1, .height = 2}), 0.5);
}

// Builds just enough of a GIF for the animation test: a 13-byte start, optional filler, the loop
// extension if asked for, then the given number of graphic control blocks. padTo is the offset at
// which the first of those blocks begins.
std::string gif(int controls, bool loop, size_t padTo = 0) {
  std::string s = "GIF89a";
  s += std::string(7, '\0');
  if (padTo > s.size()) s += std::string(padTo - s.size(), '\x01');
  if (loop) s += "\x21\xFF\x0BNETSCAPE2.0";
  // The explicit length of 8 keeps the zero bytes; without it the text would end at the first one.
  for (int i = 0; i < controls; ++i) s += std::string("\x21\xF9\x04\0\0\0\0\0", 8) + ",";
  return s;
}

// Two control blocks or the loop extension make a GIF animated; a WebP needs an ANIM chunk.
TEST(AnimatedImage, GifAndWebpRules) {
  EXPECT_FALSE(isAnimatedImage(gif(1, false)));
  EXPECT_TRUE(isAnimatedImage(gif(2, false)));
  EXPECT_TRUE(isAnimatedImage(gif(0, true)));
  // The loop extension only after the first 256 KiB does not count.
  EXPECT_FALSE(isAnimatedImage(gif(0, true, kAnimationProbeBytes + 10)));
  // Overlapping matches are not two: the second search starts 3 bytes after the first.
  EXPECT_FALSE(isAnimatedImage(std::string("GIF89a\x21\xF9\x04", 9)));

  // The length counts the four zero size bytes: 4 + 4 + 8 = 16.
  std::string still = std::string("RIFF\0\0\0\0WEBPVP8 ", 16) + std::string(40, '\0');
  std::string moving = std::string("RIFF\0\0\0\0WEBPVP8X", 16) + std::string(10, '\0') + "ANIM";
  // ANIM alone is not enough: the RIFF container must also say WEBP.
  std::string notWebp = std::string("RIFF\0\0\0\0WAVE", 12) + "ANIM";
  EXPECT_FALSE(isAnimatedImage(still));
  EXPECT_TRUE(isAnimatedImage(moving));
  EXPECT_FALSE(isAnimatedImage(notWebp));
  EXPECT_FALSE(isAnimatedImage(std::string("RIFF\0\0\0\0ANIM", 12)));
  EXPECT_FALSE(isAnimatedImage(""));
  // A file that cannot be opened counts as not animated; no error reaches the caller.
  EXPECT_FALSE(isAnimatedImageFile("/nonexistent/file.gif"));
}

TEST(Expiry, TextsAndTheSharedMinuteClock) {
  const AppLocalizations& pt = lookupAppLocalizations("pt");
  const AppLocalizations& en = lookupAppLocalizations("en");
  const int64_t now = 1700000000000;
  // Remaining time is rounded down to whole minutes or hours, so 59 min 59 s shows 59 min and 61
  // min shows 1 h. Below one minute the text stays at 1 min, and the exact moment of expiry
  // already counts as expired.
  EXPECT_EQ(expiryText(pt, now + 59 * 60000 + 59000, now), "expira em 59 min");
  EXPECT_EQ(expiryText(pt, now + 61 * 60000, now), "expira em 1 h");
  EXPECT_EQ(expiryText(en, now + 30000, now), "expires in 1 min");
  EXPECT_EQ(expiryText(pt, now, now), "expirado");
  EXPECT_EQ(expiryText(en, now - 1, now), "expired");

  // Installed before anyone listens, so the shared minute timer runs on virtual time and the test
  // can step it by single milliseconds.
  ScopedVirtualClock clock;
  ExpiryClock& shared = ExpiryClock::shared();
  EXPECT_FALSE(shared.running());
  int a = 0, b = 0;
  {
    // The returned handle is the subscription: resetting or destroying it stops the callbacks. The
    // first listener starts the shared timer.
    ExpiryClock::Listener first = shared.listen([&] { ++a; });
    ExpiryClock::Listener second = shared.listen([&] { ++b; });
    EXPECT_TRUE(shared.running());
    clock->advance(59999);
    EXPECT_EQ(a + b, 0);
    clock->advance(1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);  // both badges in the same tick
    // Dropping one listener must not stop the timer for the other, so the next minute raises b
    // alone.
    first.reset();
    EXPECT_TRUE(shared.running());
    clock->advance(60000);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
  }
  // The end of the block destroyed the last listener, which stops the clock and leaves no timer
  // pending.
  EXPECT_FALSE(shared.running());
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST(CropState, CoverZoomPanAndSource) {
  const CropSize image{1000, 500}, frame{320, 320};
  const CropState start = CropState::cover(image, frame);
  // Covering takes the larger ratio: 320/1000 = 0.32 and 320/500 = 0.64. The image becomes 640 by
  // 320, and centring it gives x = (320 - 640) / 2 = -160.
  EXPECT_DOUBLE_EQ(start.scale, 0.64);
  EXPECT_DOUBLE_EQ(start.offset.x, -160);
  EXPECT_DOUBLE_EQ(start.offset.y, 0);
  // Maps the frame back to image pixels: left is 160 / 0.64 = 250 and each side is 320 / 0.64 =
  // 500.
  const CropRect source = start.source(frame);
  EXPECT_DOUBLE_EQ(source.left, 250);
  EXPECT_DOUBLE_EQ(source.top, 0);
  EXPECT_DOUBLE_EQ(source.width, 500);
  EXPECT_DOUBLE_EQ(source.height, 500);

  // Zoom stays within the covering scale and eight times it.
  EXPECT_DOUBLE_EQ(start.transformed(image, frame, {160, 160}, 0.1).scale, 0.64);
  EXPECT_DOUBLE_EQ(start.transformed(image, frame, {160, 160}, 100).scale, 0.64 * 8);
  // The point under the focal point stays there while zooming in.
  const CropState zoomed = start.transformed(image, frame, {160, 160}, 1.28);
  // Both sides are image x 500: (160 + 160) / 0.64 before, and (160 + 480) / 1.28 after the offset
  // moves to -480.
  EXPECT_DOUBLE_EQ((160 - zoomed.offset.x) / zoomed.scale, (160 - start.offset.x) / start.scale);
  // Panning cannot show the frame's background.
  const CropState far = start.transformed(image, frame, {160, 160}, 0.64, {5000, 5000});
  EXPECT_DOUBLE_EQ(far.offset.x, 0);
  EXPECT_DOUBLE_EQ(far.offset.y, 0);
  const CropState other = start.transformed(image, frame, {160, 160}, 0.64, {-5000, -5000});
  // At -320 the image's right edge meets the frame's. The scaled height equals the frame's 320, so
  // y has no room to move.
  EXPECT_DOUBLE_EQ(other.offset.x, 320 - 640);
  EXPECT_DOUBLE_EQ(other.offset.y, 0);

  // Positive deltas zoom out and negative ones zoom in; a delta of 1000 either way only halves or
  // doubles the scale.
  EXPECT_DOUBLE_EQ(wheelZoomFactor(100), 0.75);
  EXPECT_DOUBLE_EQ(wheelZoomFactor(1000), 0.5);
  EXPECT_DOUBLE_EQ(wheelZoomFactor(-1000), 2.0);
  // The frame keeps the image's proportions in whole pixels: 400 × 400/1200 = 133.3 becomes 133.
  EXPECT_EQ(defaultCropFrame({1200, 400}), (CropSize{400, 133}));
  EXPECT_EQ(defaultCropFrame({512, 512}), (CropSize{400, 400}));
}

}  // namespace
