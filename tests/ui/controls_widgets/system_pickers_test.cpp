// The kit's picker functions: a refused picker gives an empty result, one log line and one toast
// naming the code, while the asking widget is shown; a cancel gives nothing, quietly.
#include <gtest/gtest.h>

#include "l10n/l10n_choice.h"
#include "ui/components/system_pickers.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

// Needed here too, since the pickers are asked for by a button in a real window.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// A GLib print handler is a bare function pointer and cannot capture, so the lines are kept in a
// static that outlives the single test.
std::vector<std::string>& printed() {
  static std::vector<std::string> lines;
  return lines;
}

// A desktop without a session bus, and a fallback that answers as told.
struct Fallback : FilePickerFallback {
  // Refusal is the default; a test that wants a cancel clears this first.
  bool fails = true;
  std::optional<std::string> folder;
  // The co_return makes this a coroutine, so the exception is raised in its body and goes to the
  // Task's promise, not straight out of the call.
  Task<std::vector<std::string>> pickPaths(bool, const std::vector<PortalFilter>&) override {
    if (fails) throw std::runtime_error("sem tela");
    co_return std::vector<std::string>{};
  }
  Task<std::optional<std::string>> pickDirectory(const std::string&, const std::optional<std::string>&) override {
    if (fails) throw std::runtime_error("sem tela");
    co_return folder;
  }
};

struct Pickers : ::testing::Test {
  // Borrowed pointer: the picker instance owns the object, so this is valid only until TearDown
  // replaces that instance.
  Fallback* fallback = nullptr;
  std::vector<std::string> toasts;
  GPrintFunc oldPrint = nullptr;
  void SetUp() override {
    auto f = std::make_unique<Fallback>();
    // The raw pointer has to be taken before the unique_ptr is moved into the picker.
    fallback = f.get();
    TolvekFilePickerLinux::setInstance(std::make_unique<TolvekFilePickerLinux>(
        []() -> Task<GDBusConnection*> {
          // The throw always comes first, but the co_return after it is what makes this lambda a
          // coroutine.
          throw PortalUnavailable("sem barramento de sessão");
          co_return nullptr;
        },
        std::move(f)));
    // The hook captures the fixture, which lives for one test only, so TearDown has to clear it.
    setPickerToast([this](Gtk::Widget&, const std::string& m) { toasts.push_back(m); });
    printed().clear();
    // The plus sign turns the captureless lambda into a plain function pointer. The previous
    // handler is kept so that TearDown can restore it.
    oldPrint = g_set_print_handler(+[](const char* s) { printed().push_back(s); });
  }
  void TearDown() override {
    g_set_print_handler(oldPrint);
    setPickerToast({});
    TolvekFilePickerLinux::setInstance(nullptr);
  }
  size_t refusalLines() const {
    size_t n = 0;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Each match adds 1 and other printed lines are ignored.
    for (const auto& l : printed()) n += l.rfind("system picker: seletor recusado: ", 0) == 0;
    return n;
  }
};

TEST_F(Pickers, ARefusedPickerGivesNothingOneLogLineAndOneToastNamingTheCode) {
  REQUIRE_DISPLAY();
  L10n::choice = AppLocale::pt;
  auto* button = Gtk::manage(new Gtk::Button("Anexar"));
  uitest::KitWindow win(button);
  auto files = runUntilComplete(pickSystemFiles(*button, FileKind::image, {.multiple = true}));
  EXPECT_TRUE(files.empty());
  // Counted before the folder picker below is refused, which is a separate refusal.
  EXPECT_EQ(refusalLines(), 1u);
  EXPECT_EQ(toasts, (std::vector<std::string>{"Não foi possível abrir o seletor de arquivos: no_file_chooser"}));
  L10n::choice = AppLocale::en;
  // With the language switched, the sentence changes but the code in it stays the same.
  EXPECT_EQ(runUntilComplete(pickSystemDirectory(*button, "/tmp", "Tolvek library folder")), std::nullopt);
  EXPECT_EQ(toasts.back(), "Could not open the file picker: no_file_chooser");
  EXPECT_EQ(pickerRefusalText(PortalFailed(2)), "Could not open the file picker: PortalFailed")
      << "errors without a code are named by their type";
}

TEST_F(Pickers, ACancelIsQuietAndAClosedScreenGetsNoToast) {
  REQUIRE_DISPLAY();
  auto* button = Gtk::manage(new Gtk::Button("Pasta"));
  uitest::KitWindow win(button);
  // From here the fallback answers instead of throwing, so an empty answer must leave neither a
  // toast nor a log line.
  fallback->fails = false;
  fallback->folder = "";
  EXPECT_EQ(runUntilComplete(pickSystemDirectory(*button, std::nullopt, "t")), std::nullopt) << "\"\" is a cancel";
  EXPECT_TRUE(runUntilComplete(pickSystemFiles(*button, FileKind::any)).empty());
  EXPECT_TRUE(toasts.empty());
  EXPECT_EQ(refusalLines(), 0u);

  fallback->fails = true;
  auto* gone = Gtk::manage(new Gtk::Button("Fechado"));  // never shown
  EXPECT_TRUE(runUntilComplete(pickSystemFiles(*gone, FileKind::any)).empty());
  // The refusal is still logged, so the count goes from 0 to 1; only the toast is left out for a
  // widget that is not on screen.
  EXPECT_EQ(refusalLines(), 1u);
  EXPECT_TRUE(toasts.empty());
  // The button was never added to a container, so no parent will destroy it and the test has to.
  delete gone;
}

}  // namespace
}  // namespace tolvek
