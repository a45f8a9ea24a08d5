// Files reaching the composer in a window against the fake homeserver, driven with real keys and
// pointer: a picture pasted with Ctrl+V lands in the tray and Enter sends it; clipboard files, a
// JPEG converted to PNG, a too-big picture and plain text; the attach menu with the picker; the
// drop area and its overlay; the context menu's entries; screenshots in both languages.
#include <gtest/gtest.h>

#include <gdkmm/pixbuf.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "call/call_controller.h"
#include "call/ringer.h"
#include "core/client/tolvek_client.h"
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/telemetry.h"
#include "core/media/attachment.h"
#include "core/model/media_policy.h"
#include "l10n/l10n_choice.h"
#include "platform/file_picker.h"
#include "platform/portal_file_chooser.h"
#include "support/signed_in_fixture.h"
#include "ui/components/scope.h"
#include "ui/components/toast.h"
#include "core/client/composer_prefs.h"
#include "ui/composer/attachment_tray.h"
#include "ui/composer/composer_menus.h"
#include "ui/composer/chat_drop_area.h"
#include "ui/composer/composer_view.h"
#include "ui/composer/spell_check.h"
#include "ui/composer/paste_target.h"
#include "update/update_controller.h"
#include "ui_test_util.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

using testing::pumpUntil;
using testing::SignedInFixture;
namespace fs = std::filesystem;

// Skips the test where there is no screen. The return inside it leaves only the enclosing
// function, so it stands directly in the test body; the fixture's TearDown still runs after a
// skip.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// A picture with some shapes in it, encoded as the format asks.
std::string picture(const std::string& format, int w = 240, int h = 160) {
  // No alpha channel, so a pixel takes three bytes; the address computed below relies on that.
  auto pb = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, w, h);
  guint8* px = pb->get_pixels();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows are found through the rowstride, because a pixbuf may pad each row beyond its width
      // times three.
      guint8* p = px + y * pb->get_rowstride() + x * 3;
      // The sums stay within a byte: at the default size the last column gives 60 + 239 * 150 /
      // 240 = 209, and the last row's green is 209 as well.
      p[0] = guint8(60 + x * 150 / w);
      p[1] = guint8(90 + y * 120 / h);
      // A checkerboard with squares of 20 pixels: blue is 120 at (0, 0) and 200 at (20, 0).
      p[2] = ((x / 20 + y / 20) % 2) ? 200 : 120;
    }
  gchar* buffer = nullptr;
  gsize size = 0;
  pb->save_to_buffer(buffer, size, format);
  // The size is passed along because encoded pictures contain zero bytes, at which a plain C
  // string would end. The buffer belongs to the caller and is freed after the copy.
  std::string out(buffer, size);
  g_free(buffer);
  return out;
}

// Puts content on the desktop clipboard under the given targets, as another program would.
void offerClipboard(std::vector<std::pair<std::string, std::string>> items) {
  std::vector<Gtk::TargetEntry> targets;
  for (const auto& [t, _] : items) targets.emplace_back(t);
  // The clipboard asks for the bytes only when something pastes, long after this function has
  // returned, so the callbacks share ownership of them. The target names are read before the items
  // are moved from.
  auto held = std::make_shared<std::vector<std::pair<std::string, std::string>>>(std::move(items));
  Gtk::Clipboard::get()->set(targets, [held](Gtk::SelectionData& data, guint) {
    for (const auto& [t, bytes] : *held)
      if (t == data.get_target()) {
        // Text goes through GTK's own text setter; everything else is handed over as raw bytes in
        // 8-bit units.
        if (t == "UTF8_STRING" || t == "text/plain;charset=utf-8")
          data.set_text(bytes);
        else
          data.set(t, 8, reinterpret_cast<const guint8*>(bytes.data()), int(bytes.size()));
      }
  }, [held] {});
  uitest::settle();
}

// Stands in for the file dialog: it answers with a prepared list and counts how often it was asked
// for files.
struct Picker : FilePickerFallback {
  std::vector<std::string> paths;
  int asked = 0;
  // The flag and the filters are ignored. The list is copied out, so a further request would get
  // the same answer.
  Task<std::vector<std::string>> pickPaths(bool, const std::vector<PortalFilter>&) override {
    ++asked;
    co_return paths;
  }
  Task<std::optional<std::string>> pickDirectory(const std::string&, const std::optional<std::string>&) override {
    // No value, as when no directory is chosen.
    co_return std::nullopt;
  }
};

// A window with a chat page and a composer, plus the services the composer's scope refers to. The
// member order matters: each service is declared after what it is given, and the window after the
// scope, so the widgets are destroyed while the services still exist.
struct FilesWindow {
  SignedInFixture& f;
  CallController call;
  Ringer ringer;
  UpdateController updater;
  // Declared before the diagnostics, which receive its address in the constructor.
  Telemetry telemetry;
  Diagnostics diagnostics;
  Scope scope;
  uitest::ThemedWindow win;
  // Page and view are managed widgets that belong to their containers. These pointers own nothing
  // and hold only while the window has its content.
  Gtk::Box* page = nullptr;
  ComposerView* view = nullptr;
  std::unique_ptr<ChatDropArea> drop;

  explicit FilesWindow(SignedInFixture& fixture)
      : f(fixture),
        call(*f.client),
        ringer(*f.client, call),
        diagnostics(f.h.data.path(), nullptr, &telemetry),
        scope{*f.client, call, ringer, updater, diagnostics} {
    page = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    page->get_style_context()->add_class("chat-page");
    // An empty label takes up the free space, which leaves the composer at the bottom of the page.
    page->pack_start(*Gtk::manage(new Gtk::Label), Gtk::PACK_EXPAND_WIDGET);
    view = Gtk::manage(new ComposerView(f.client->room(f.lobby), *f.client, scope));
    page->pack_end(*view, Gtk::PACK_SHRINK);
    drop = std::make_unique<ChatDropArea>(
        *page, [this](std::vector<std::string> paths, bool shift) {
          // Adding paths is a coroutine that is started here and not waited for, so tests wait for
          // the tiles after a drop.
          spawn("test", view->state().addPaths(std::move(paths), shift));
        },
        true);
    win.show(page, 760, 420);
    focus();
  }
  // The drop area was built on the page, so it is released before the window takes the page down.
  ~FilesWindow() { drop.reset(); }
  // The field can receive real keys only when its window is active too, so both are done and the
  // events are run through before a test types.
  void focus() {
    win.activate();
    view->field().grab_focus();
    uitest::settle();
  }
  // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test carries
  // on.
  void key(guint keyval, GdkModifierType mods = GdkModifierType(0)) {
    ASSERT_TRUE(win.key(view->field(), keyval, mods));
    uitest::settle();
  }
  // Counts the tiles on display and not the attachments in the state, so a wait on it also covers
  // the redraw of the tray.
  size_t tiles() { return view->tray().tiles().size(); }
  std::string layerText() { return uitest::labelsBelow(*win.layer); }
  void shot(const std::string& name) {
    uitest::settle();
    uitest::screenshot(win.window, name);
  }
};

struct ComposerFilesTest : ::testing::Test {
  std::unique_ptr<SignedInFixture> f;
  std::vector<std::string> toasts;
  // Read when the fixture object is made, which is before SetUp and anew for each test, so
  // TearDown can undo a policy the test has set.
  MediaPolicy savedPolicy = MediaPolicy::current;
  void SetUp() override {
    L10n::choice = AppLocale::en;
    f = std::make_unique<SignedInFixture>();
    f->caughtUp();
    L10n::choice = AppLocale::en;  // the client's start-up set it from its store
  }
  void TearDown() override {
    // Clipboard override, media policy and language are static, so a test that left them changed
    // would influence the next one in the same process.
    SystemClipboard::setCurrent(nullptr);
    MediaPolicy::current = savedPolicy;
    L10n::choice = AppLocale::system;
  }
  // Written into the fixture's own data folder, which also makes the path usable for both the
  // picker and the drop tests.
  fs::path file(const std::string& name, const std::string& bytes) {
    const fs::path p = f->h.data.path() / name;
    writeFileNow(p, bytes);
    return p;
  }
  std::string fileUri(const fs::path& p) {
    // Gives the escaped form that file managers put into a URI list. It needs an absolute path,
    // and the returned string has to be freed by the caller.
    gchar* u = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    std::string out(u);
    g_free(u);
    return out;
  }
};

TEST_F(ComposerFilesTest, APastedPictureWaitsInTheTrayAndEnterSendsItAsPng) {
  REQUIRE_DISPLAY();
  // Each language gets a window of its own, because the attachment's name and the labels are made
  // with the language in force at that time.
  for (AppLocale lang : {AppLocale::en, AppLocale::pt}) {
    L10n::choice = lang;
    const std::string suffix = lang == AppLocale::en ? "en" : "pt";
    FilesWindow w(*f);
    const std::string png = picture("png");
    offerClipboard({{"image/png", png}});
    w.key(GDK_KEY_v, GDK_CONTROL_MASK);
    ASSERT_TRUE(uitest::waitFor([&] { return w.tiles() == 1; }));
    // A copy of the shared pointer, so the attachment can still be compared after sending has
    // emptied the tray.
    const auto a = w.view->state().attachments().at(0);
    const std::string prefix = lang == AppLocale::en ? "Pasted image " : "Imagem colada ";
    EXPECT_TRUE(a->name.starts_with(prefix)) << a->name;
    // The time in the name depends on the clock, so only the length is compared: 13 characters of
    // English prefix plus 23 for the stamp and extension make 36.
    EXPECT_EQ(a->name.size(), prefix.size() + std::string("YYYY-MM-DD HH.MM.SS.png").size()) << a->name;
    EXPECT_EQ(a->mimeType, "image/png");
    EXPECT_EQ(*a->bytes, png);  // PNG is kept as it came
    EXPECT_EQ(w.view->state().input().text(), "");  // no text pasted
    // A file from disk beside it, with its type icon.
    runUntilComplete(w.view->state().addPaths({file("report.pdf", "%PDF-1.4 tiny").string()}, false));
    ASSERT_TRUE(uitest::waitFor([&] { return w.tiles() == 2; }));
    uitest::settle();
    const std::string labels = uitest::labelsBelow(*w.view);
    EXPECT_NE(labels.find("report.pdf"), std::string::npos) << labels;
    // The text written to the file has 13 bytes, and the size reads the same in both languages.
    EXPECT_NE(labels.find(lang == AppLocale::en ? "13 B" : "13 B"), std::string::npos) << labels;
    w.shot("composer-tray-" + suffix);

    // Requests from the start-up and from the previous language are dropped, so the counts below
    // belong to this pass alone.
    f->h.hs.clearRequests();
    w.key(GDK_KEY_Return);
    // The tray is empty as soon as the key has been handled; the uploads and sends are awaited
    // separately below.
    EXPECT_EQ(w.tiles(), 0u);
    pumpUntil([&] { return f->sends().size() == 2; });
    // Pumping may end without the condition being met, so the count is asserted before the
    // elements are read.
    ASSERT_EQ(f->sends().size(), 2u);
    const Json first = parseJson(f->sends()[0].body);
    EXPECT_EQ(std::string(first.as_object().at("body").as_string()), a->name);
    EXPECT_EQ(std::string(first.as_object().at("msgtype").as_string()), "m.image");
    // The width comes from the picture itself, whose default size is 240 by 160.
    EXPECT_EQ(first.at_pointer("/info/w").to_number<int>(), 240);
    const auto uploads = f->requests("POST", "/upload");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].body, png);
    EXPECT_EQ(uploads[0].header("content-type"), std::optional<std::string>("image/png"));
    EXPECT_EQ(std::string(parseJson(f->sends()[1].body).as_object().at("msgtype").as_string()), "m.file");
  }
}

TEST_F(ComposerFilesTest, PasteTakesFilesBeforePicturesConvertsJpegAndFallsBackToText) {
  REQUIRE_DISPLAY();
  FilesWindow w(*f);
  // Files copied in a file manager: they go to the tray, the text paste does not happen.
  const fs::path one = file("one.txt", "1"), two = file("two.png", picture("png", 20, 20));
  // The clipboard offers files, a picture and text at the same time, as file managers can. Only
  // the files may be used, which the tile count and the empty field confirm.
  offerClipboard({{"text/uri-list", fileUri(one) + "\r\n" + fileUri(two) + "\r\n"}, {"image/png", picture("png")},
                  {"UTF8_STRING", "not this"}});
  w.key(GDK_KEY_v, GDK_CONTROL_MASK);
  ASSERT_TRUE(uitest::waitFor([&] { return w.tiles() == 2; }));
  EXPECT_EQ(w.view->state().attachments()[0]->name, "one.txt");
  EXPECT_EQ(w.view->state().attachments()[1]->name, "two.png");
  EXPECT_EQ(w.view->state().input().text(), "");

  // A JPEG picture becomes PNG; Shift+Insert pastes too.
  offerClipboard({{"image/jpeg", picture("jpeg")}});
  w.key(GDK_KEY_Insert, GDK_SHIFT_MASK);
  ASSERT_TRUE(uitest::waitFor([&] { return w.tiles() == 3; }));
  // New attachments go to the end, so the converted picture follows the two files at index 2.
  const auto jpeg = w.view->state().attachments()[2];
  EXPECT_EQ(jpeg->mimeType, "image/png");
  // Looks at the bytes themselves, so a JPEG that merely carried the PNG type would be noticed.
  EXPECT_EQ(sniffMime(*jpeg->bytes), std::optional<std::string>("image/png"));
  EXPECT_TRUE(jpeg->name.ends_with(".png"));

  // Text only: it goes into the field.
  offerClipboard({{"UTF8_STRING", "plain words"}});
  w.key(GDK_KEY_v, GDK_CONTROL_MASK);
  ASSERT_TRUE(uitest::waitFor([&] { return w.view->state().input().text() == "plain words"; }));
  EXPECT_EQ(w.tiles(), 3u);

  // Paste as plain text with a picture on the clipboard: no picture, the text only.
  offerClipboard({{"image/png", picture("png")}, {"UTF8_STRING", " more"}});
  // Ctrl+Shift+V passes over the picture although Ctrl+V would prefer it. The leading space shows
  // that the text is added behind what is there and does not replace it.
  w.key(GDK_KEY_v, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  ASSERT_TRUE(uitest::waitFor([&] { return w.view->state().input().text() == "plain words more"; }));
  EXPECT_EQ(w.tiles(), 3u);

  // Backspace-free removal: the tile's remove button takes the item out.
  uitest::click(*uitest::findByName(*w.view->tray().tiles()[0], "attachment-remove"));
  ASSERT_TRUE(uitest::waitFor([&] { return w.tiles() == 2; }));
  EXPECT_EQ(w.view->state().attachments()[0]->name, "two.png");
}

TEST_F(ComposerFilesTest, ATooBigPicturePastesNothingAndIsToasted) {
  REQUIRE_DISPLAY();
  FilesWindow w(*f);
  // A single tier of 100 bytes, which the encoded picture exceeds.
  MediaPolicy::current = MediaPolicy{{MediaTier{"a", 100, std::nullopt}}};
  offerClipboard({{"image/png", picture("png")}, {"UTF8_STRING", "text too"}});
  w.key(GDK_KEY_v, GDK_CONTROL_MASK);
  // Searched from the colon on, because the name before it contains the time of the paste.
  ASSERT_TRUE(uitest::waitFor([&] { return uitest::labelsBelow(*w.win.layer).find(": larger than 100 B") != std::string::npos; }));
  uitest::settle();
  EXPECT_EQ(w.tiles(), 0u);
  // A refused picture does not fall back to the text that was offered with it.
  EXPECT_EQ(w.view->state().input().text(), "");
}

TEST_F(ComposerFilesTest, TheAttachMenuPicksFilesByKeyboardAndTooBigOnesStayOut) {
  REQUIRE_DISPLAY();
  auto picker = std::make_unique<Picker>();
  // The picker moves into the shared instance below. This pointer stays usable until that instance
  // is replaced at the end of the test.
  Picker* p = picker.get();
  TolvekFilePickerLinux::setInstance(std::make_unique<TolvekFilePickerLinux>(
      []() -> Task<GDBusConnection*> {
        // With the portal failing, the request goes to the fallback picker. The co_return behind
        // the throw is not reached, but makes the lambda a coroutine, so the exception appears
        // when the task is awaited.
        throw PortalUnavailable("no session bus");
        co_return nullptr;
      },
      std::move(picker)));
  MediaPolicy::current = MediaPolicy{{MediaTier{"a", 50, std::nullopt}}};
  // With a limit of 50 bytes, the file of 51 is just too big. It sits between two small ones to
  // show that the rest of the selection goes on and keeps its order.
  p->paths = {file("a.txt", "aaa").string(), file("big.bin", std::string(51, 'b')).string(),
              file("c.txt", "ccc").string()};
  {
    FilesWindow w(*f);
    uitest::click(w.view->attachButton());
    ASSERT_TRUE(uitest::waitFor([&] { return w.layerText().find("File") != std::string::npos; }));
    EXPECT_NE(w.layerText().find("Image"), std::string::npos);
    w.shot("composer-attach-menu-en");
    // The menu has the keyboard: Down highlights "File", Enter picks it.
    auto* panel = uitest::findByName(*w.win.layer, "menu-panel");
    ASSERT_NE(panel, nullptr);
    // Keys sent before the panel has the focus would not operate the menu, so the focus is awaited
    // first.
    ASSERT_TRUE(uitest::waitFor([&] { return panel->has_focus(); }));
    ASSERT_TRUE(w.win.key(*panel, GDK_KEY_Down));
    ASSERT_TRUE(w.win.key(*panel, GDK_KEY_Return));
    // Two of the three chosen files arrive; the one left out is reported in the overlay, as
    // checked below.
    ASSERT_TRUE(uitest::waitFor([&] { return w.tiles() == 2; }));
    EXPECT_EQ(p->asked, 1);
    EXPECT_EQ(w.view->state().attachments()[0]->name, "a.txt");
    EXPECT_EQ(w.view->state().attachments()[1]->name, "c.txt");
    ASSERT_TRUE(uitest::waitFor([&] { return w.layerText().find("big.bin: larger than 50 B") != std::string::npos; }));
    // Sent from the send button with the pointer, in tray order.
    uitest::click(w.view->sendButton());
    pumpUntil([&] { return f->sends().size() == 2; });
    EXPECT_EQ(std::string(parseJson(f->sends()[0].body).as_object().at("body").as_string()), "a.txt");
    EXPECT_EQ(std::string(parseJson(f->sends()[1].body).as_object().at("body").as_string()), "c.txt");
  }
  // Done after the inner scope has closed, so the window and its composer are gone before the
  // picker they used.
  TolvekFilePickerLinux::setInstance(nullptr);
}

TEST_F(ComposerFilesTest, DraggingShowsTheOverlayAndADropSkipsFoldersAndShiftSends) {
  REQUIRE_DISPLAY();
  for (AppLocale lang : {AppLocale::en, AppLocale::pt}) {
    L10n::choice = lang;
    FilesWindow w(*f);
    w.drop->setDragging(true);
    ASSERT_NE(w.drop->overlay(), nullptr);
    // It covers the whole chat area.
    EXPECT_TRUE(uitest::waitFor([&] {
      // Being mapped is not enough: the overlay gets its size in a later layout pass, so the wait
      // also compares it with the page.
      return w.drop->overlay()->get_mapped() && w.drop->overlay()->get_allocated_width() == w.page->get_allocated_width() &&
             w.drop->overlay()->get_allocated_height() == w.page->get_allocated_height();
    }, 3000));
    // The condition is never true, so this simply keeps the main loop turning for the given time.
    uitest::waitFor([] { return false; }, 200);  // the card's grow animation ends
    w.shot(std::string("drop-overlay-") + (lang == AppLocale::en ? "en" : "pt"));
    w.drop->setDragging(false);
    EXPECT_EQ(w.drop->overlay(), nullptr);
  }
  FilesWindow w(*f);
  const fs::path folder = f->h.data.path() / "folder";
  fs::create_directories(folder);
  const fs::path a = file("d1.txt", "one"), b = file("d2.txt", "two");
  // Only a folder: nothing happens and the overlay is gone.
  w.drop->setDragging(true);
  // Dropping must also end the drag, which is checked straight after the call and before the main
  // loop turns.
  w.drop->dropped({fileUri(folder)}, false);
  EXPECT_FALSE(w.drop->dragging());
  uitest::settle();
  EXPECT_EQ(w.tiles(), 0u);
  w.drop->dropped({fileUri(folder), fileUri(a), fileUri(b)}, false);
  // The folder in the same drop is passed over and does not hold back the two files beside it.
  ASSERT_TRUE(uitest::waitFor([&] { return w.tiles() == 2; }));
  EXPECT_TRUE(f->sends().empty());
  // With Shift the files go at once behind whatever is typed.
  w.view->state().input().setLiteral("caption");
  w.drop->dropped({fileUri(a)}, true);
  // Two sends are expected: the typed text first, then the file, which goes out without passing
  // through the tray.
  pumpUntil([&] { return f->sends().size() == 2; });
  EXPECT_EQ(std::string(parseJson(f->sends()[0].body).as_object().at("body").as_string()), "caption");
  EXPECT_EQ(std::string(parseJson(f->sends()[1].body).as_object().at("body").as_string()), "d1.txt");
  EXPECT_EQ(w.tiles(), 2u);  // the tray keeps what was dropped before
}

TEST_F(ComposerFilesTest, TheContextMenuOfAnEmptyFieldAndWithASelection) {
  REQUIRE_DISPLAY();
  FilesWindow w(*f);
  // Button 3 is the right button; the point lies inside the field.
  uitest::click(w.view->field(), 3, 20, 10);
  ASSERT_TRUE(uitest::waitFor([&] { return w.layerText().find("Paste as plain text") != std::string::npos; }));
  std::string text = w.layerText();
  EXPECT_NE(text.find("Undo"), std::string::npos);
  EXPECT_NE(text.find("Redo"), std::string::npos);
  // With nothing selected there is nothing to cut or copy, so these entries are left out entirely
  // and not just greyed out.
  EXPECT_EQ(text.find("Cut"), std::string::npos) << text;
  EXPECT_EQ(text.find("Copy"), std::string::npos) << text;
  EXPECT_NE(text.find("Suggestions"), std::string::npos);
  EXPECT_NE(text.find("Send with Enter"), std::string::npos);
  w.shot("composer-context-menu-en");
  w.key(GDK_KEY_Escape);
  // The menu must be gone before the second part, or its old labels would be read as those of the
  // next menu.
  ASSERT_TRUE(uitest::waitFor([&] { return w.layerText().find("Paste as plain text") == std::string::npos; }));

  w.view->state().input().setLiteral("some words");
  // The range from 0 to 4 selects "some". The right click that follows must keep this selection
  // for Cut and Copy to appear.
  w.view->state().input().setValue("some words", TextSelection{0, 4});
  uitest::settle();
  uitest::click(w.view->field(), 3, 20, 10);
  ASSERT_TRUE(uitest::waitFor([&] { return w.layerText().find("Cut") != std::string::npos; }));
  EXPECT_NE(w.layerText().find("Copy"), std::string::npos);
}

// Builds the menus as plain data without showing them, so it needs no display.
TEST_F(ComposerFilesTest, ContextMenuEntriesFollowTheFieldAndShowAtMostThreeSuggestions) {
  ComposerPrefs& prefs = ComposerPrefs::of(*f->client);
  // Flattens the entries into strings so that a whole menu can be compared at once: a disabled
  // Undo becomes "Undo (off)", a ticked switch ends in "[x]" and a submenu in ">".
  auto labels = [](const MenuEntries& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
      if (auto* a = std::get_if<MenuAction>(&e)) out.push_back(a->label + (a->enabled ? "" : " (off)"));
      if (auto* c = std::get_if<MenuCheck>(&e)) out.push_back(c->label + (c->checked ? " [x]" : " [ ]"));
      if (auto* s = std::get_if<MenuSubmenu>(&e)) out.push_back(s->label + " >");
      if (std::holds_alternative<MenuDivider>(e)) out.push_back("--");
    }
    return out;
  };
  std::string replaced;
  // Only the action used here is set; the others stay at their defaults.
  ContextMenuActions act{.replaceWord = [&](const std::string& w) { replaced = w; }};
  using V = std::vector<std::string>;
  // Empty field, no spell service.
  EXPECT_EQ(labels(composerContextMenu({}, act, prefs)),
            (V{"Undo (off)", "Redo (off)", "--", "Paste", "Paste as plain text", "--", "Suggestions >", "--",
               "Send with Enter [x]"}));
  // A selection, undo possible, a spell service and five suggestions of which three show.
  prefs.setEnterSends(false);
  const MenuEntries full = composerContextMenu(
      {.suggestions = {"one", "two", "three", "four", "five"}, .canUndo = true, .hasSelection = true,
       .spellCheckAvailable = true},
      act, prefs);
  EXPECT_EQ(labels(full), (V{"one", "two", "three", "--", "Undo", "Redo (off)", "--", "Cut", "Copy", "Paste",
                             "Paste as plain text", "--", "Spellcheck [x]", "Suggestions >", "--",
                             "Send with Enter [ ]"}));
  // Index 1 is the second suggestion. Tapping it must pass on its own word and not the first one.
  std::get<MenuAction>(full[1]).onTap();
  EXPECT_EQ(replaced, "two");
  // The switches change the stored preferences.
  std::get<MenuCheck>(full.back()).onChanged(true);
  EXPECT_TRUE(prefs.enterSends());
  // Index 13 is the submenu: three words and a divider, undo, redo and a divider, four clipboard
  // entries and a divider, then the spelling switch at 12. A new entry before it shifts this
  // number.
  const MenuEntries sub = effectiveEntries(std::get<MenuSubmenu>(full[13]));
  EXPECT_EQ(labels(sub), (V{"Emoji when typing : [x]", "Mentions and channels with @ and # [x]"}));
  std::get<MenuCheck>(sub[0]).onChanged(false);
  EXPECT_FALSE(prefs.emojiSuggestions());
  prefs.setEmojiSuggestions(true);
  // The attach menu leaves the voice entry out until a recorder is given.
  EXPECT_EQ(labels(composerAttachMenu({})), (V{"File", "Image"}));
  // An empty function is enough, since the entry depends on an action being there and not on what
  // it does.
  EXPECT_EQ(labels(composerAttachMenu({.record = [] {}})), (V{"File", "Image", "Record audio"}));
}

TEST_F(ComposerFilesTest, TheFirstComposerLoadsTheDictionaryOnAWorkerThenTurnsSpellCheckingOn) {
  REQUIRE_DISPLAY();
  ASSERT_TRUE(spellCheckAvailable());
  const SpellCheckConfiguration on = spellCheckConfigurationFor(true);
  // The loaded dictionary is shared by the whole process, so the state before loading cannot be
  // seen again once another test has made a composer.
  if (!spellCheckNeedsLoad(on)) GTEST_SKIP() << "an earlier test of this process loaded the dictionary";
  CallController call(*f->client);
  Ringer ringer(*f->client, call);
  UpdateController updater;
  Telemetry telemetry;
  Diagnostics diagnostics(f->h.data.path(), nullptr, &telemetry);
  Scope scope{*f->client, call, ringer, updater, diagnostics};
  // Made without a window, since only the field's state is examined. The scope and its services
  // are declared first and so outlive both composers.
  ComposerView first(f->client->room(f->lobby), *f->client, scope);
  // No turn of the main loop lies between making the composer and this check, so a dictionary
  // loaded during construction would show here.
  EXPECT_FALSE(spellCheckApplied(first.field())) << "the dictionary was loaded while the composer was made";
  EXPECT_TRUE(spellCheckNeedsLoad(on));
  // Once loaded (on a worker), checking is on in the field.
  EXPECT_TRUE(uitest::waitFor([&] { return spellCheckApplied(first.field()); }));
  EXPECT_FALSE(spellCheckNeedsLoad(on));
  // A composer made once it is loaded checks from the start.
  ComposerView second(f->client->room(f->lobby), *f->client, scope);
  EXPECT_TRUE(spellCheckApplied(second.field()));
}

TEST_F(ComposerFilesTest, TheKeepLineShowsWholeHoursAndTheKeptLimit) {
  MediaPolicy::current = MediaPolicy::defaults();
  // Only name, size and type are set, without any content, which lets the test use sizes of
  // gigabytes at no cost.
  auto sized = [](int64_t size) {
    auto a = std::make_shared<Attachment>();
    a->name = "x.bin";
    a->size = size;
    a->mimeType = "application/octet-stream";
    return a;
  };
  EXPECT_EQ(keepLineFor(*sized(1024)).text, "");
  // Shifting by 20 multiplies by 1024 * 1024, so this is 60 MB and lies above the 50 MB named in
  // the tooltip.
  const KeepLine big = keepLineFor(*sized(60LL << 20));
  EXPECT_EQ(big.text, "24 h");
  EXPECT_EQ(big.tooltip, "Over 50 MB, the file stays on the server for 24 h");
  const auto huge = sized(2LL << 30);
  EXPECT_TRUE(huge->tooBig());
  // A file that is too big will not be sent, so no keeping time is shown for it.
  EXPECT_EQ(keepLineFor(*huge).text, "");
  // The texts are made at the time of the call, so switching the language is enough to get the
  // Portuguese ones.
  L10n::choice = AppLocale::pt;
  EXPECT_EQ(keepLineFor(*sized(60LL << 20)).text, "fica 24 h");
  EXPECT_EQ(keepLineFor(*sized(60LL << 20)).tooltip, "Acima de 50 MB, o arquivo fica 24 h no servidor");
  // 500 bytes exceed the first tier of 10 and fall into the second, which keeps files for 90
  // minutes. The line shows whole hours, rounded down to 1.
  MediaPolicy::current = MediaPolicy{{MediaTier{"a", 10, std::nullopt}, MediaTier{"b", 1000, std::chrono::minutes(90)}}};
  EXPECT_EQ(keepLineFor(*sized(500)).text, "fica 1 h");
}

}  // namespace
}  // namespace tolvek
