// Media inside the chat on a display against the fake homeserver: a picture pasted by Alice shows
// inline in Bob's client; a GIF animates from the library's file; file cards through their
// download states; a grid of pictures; screenshots of each in both languages.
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
#include "core/media/media_library.h"
#include "core/model/room.h"
#include "core/store/secret_store.h"
#include "l10n/l10n_choice.h"
#include "support/signed_in_fixture.h"
#include "support/temp_dir.h"
#include "ui/components/icon_button.h"
#include "ui/components/scope.h"
#include "ui/composer/composer_view.h"
#include "ui/media/media_image.h"
#include "ui/media/media_viewer.h"
#include "ui/media/message_media.h"
#include "update/update_controller.h"
#include "ui_test_util.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

using testing::pumpUntil;
using testing::SignedInFixture;
namespace fs = std::filesystem;

// GTEST_SKIP returns from the function it stands in, so this must be used directly in a test body.
// In a helper it would leave the helper alone and the test would run on.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// The explicit length is needed because the data holds zero bytes: built from the pointer alone,
// the string would end at the first one.
const std::string kGif(
    "\x47\x49\x46\x38\x39\x61\x30\x00\x20\x00\xf0\x00\x00\xc0\x40\x40\x00\x00\x00\x21\xf9\x04\x00\x0a\x00\x00\x00\x21"
    "\xff\x0b\x4e\x45\x54\x53\x43\x41\x50\x45\x32\x2e\x30\x03\x01\x00\x00\x00\x2c\x00\x00\x00\x00\x30\x00\x20\x00\x00"
    "\x02\x26\x84\x8f\xa9\xcb\xed\x0f\xa3\x9c\xb4\xda\x8b\xb3\xde\xbc\xfb\x0f\x86\xe2\x48\x96\xe6\x89\xa6\xea\xca\xb6"
    "\xee\x0b\xc7\xf2\x4c\xd7\xf6\x8d\xe7\xfa\x5d\x00\x00\x21\xf9\x04\x00\x0a\x00\x00\x00\x2c\x00\x00\x00\x00\x30\x00"
    "\x20\x00\x80\x40\x60\xc0\x00\x00\x00\x02\x26\x84\x8f\xa9\xcb\xed\x0f\xa3\x9c\xb4\xda\x8b\xb3\xde\xbc\xfb\x0f\x86"
    "\xe2\x48\x96\xe6\x89\xa6\xea\xca\xb6\xee\x0b\xc7\xf2\x4c\xd7\xf6\x8d\xe7\xfa\x5d\x00\x00\x3b",
    163);

// Draws a PNG that is easy to recognise and returns its encoded bytes. Red rises from left to
// right, green from top to bottom, and blue alternates over a board of 8 by 8 fields, which are
// 100 by 75 pixels in an 800 by 600 picture. A different hue shifts red, so pictures of the same
// size get different bytes.
std::string picture(int w, int h, int hue = 0) {
  auto pb = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, w, h);
  guint8* px = pb->get_pixels();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows are reached through the rowstride because a pixbuf may pad them; y * w * 3 would
      // slant the picture whenever it does.
      guint8* p = px + y * pb->get_rowstride() + x * 3;
      // At hue 0 red runs from 60 to 209. Larger hues wrap round: with hue 160 the left edge is
      // 220 and the right part passes 255 and starts again near 0.
      p[0] = guint8((60 + x * 150 / w + hue) % 256);
      p[1] = guint8(90 + y * 120 / h);
      p[2] = ((x * 8 / w + y * 8 / h) % 2) ? 210 : 110;
    }
  gchar* buffer = nullptr;
  gsize size = 0;
  pb->save_to_buffer(buffer, size, "png");
  // The PNG contains zero bytes, so the size is passed along. The buffer belongs to the caller and
  // is released with g_free once it has been copied.
  std::string out(buffer, size);
  g_free(buffer);
  return out;
}

// Puts a picture on the clipboard as another program would, under the single target image/png. GTK
// asks for the bytes when somebody pastes, long after this function has returned, so the callbacks
// share ownership of a copy instead of referring to the argument.
void offerPicture(const std::string& png) {
  auto held = std::make_shared<std::string>(png);
  Gtk::Clipboard::get()->set({Gtk::TargetEntry("image/png")}, [held](Gtk::SelectionData& data, guint) {
    // The 8 is the number of bits per unit, which marks the data as plain bytes.
    data.set("image/png", 8, reinterpret_cast<const guint8*>(held->data()), int(held->size()));
  }, [held] {});
  uitest::settle();
}

// Bob signed in on the same server with a client of his own.
struct SecondClient {
  // The folders and the secret store are declared before the client, so they are built first and
  // still exist while the client shuts down.
  TempDir data, cache;
  MemorySecretStore secrets;
  std::unique_ptr<TolvekClient> client;
  SecondClient(fake::FakeHomeserver& hs, const std::string& user, const std::string& password) {
    client = std::make_unique<TolvekClient>(data.path(), cache.path(), secrets);
    runUntilComplete(client->open());
    runUntilComplete(client->login(hs.baseUrl(), user, password));
    // Being online is not enough: the store must also hold a batch token, so a test does not begin
    // before Bob's client has taken in a first sync.
    pumpUntil([&] { return client->connection() == Connection::online && client->store.nextBatch(); });
    // The folder is stored before the library opens, so that Bob's files go into his own temporary
    // directory and stay apart from Alice's.
    runUntilComplete(client->store.setString("library_dir", (data.path() / "library").string()));
    runUntilComplete(client->library().open());
  }
  ~SecondClient() {
    // The client goes first and the loop is then run a little, so that work it left behind can
    // finish while the folders are still there. The members themselves are destroyed after this
    // body.
    client.reset();
    testing::settle(3);
  }
};

// Signs Alice in afresh for each test and fixes the language. L10n::choice is shared by the whole
// process, so TearDown puts the system's choice back for the tests that follow, also when an
// assertion ended the test early.
struct InlineMediaTest : ::testing::Test {
  std::unique_ptr<SignedInFixture> f;
  void SetUp() override {
    // Set before the fixture too, so that whatever is built during sign-in already sees English.
    L10n::choice = AppLocale::en;
    f = std::make_unique<SignedInFixture>();
    f->caughtUp();
    L10n::choice = AppLocale::en;  // the client's start-up set it from its store
  }
  void TearDown() override { L10n::choice = AppLocale::system; }
  // A media message of Alice's whose file the server holds.
  // A copy: later messages may move the timeline's storage.
  Message mediaMessage(const std::string& bytes, const std::string& type, const std::string& name,
                        std::optional<std::pair<int, int>> size = std::nullopt) {
    // The bytes go to the server first, because the event must carry the address that the upload
    // returns. The event is then sent in Alice's name on the server side, and the message is
    // handed back once it has come through her client's sync.
    const std::string uri = f->h.hs.putMedia(bytes, type, name);
    JsonObject info{{"mimetype", type}, {"size", int64_t(bytes.size())}};
    // Without a size the event has no w and h, as for the file cards below. The pictures give
    // theirs, so that their boxes can be computed before anything is downloaded.
    if (size) {
      info["w"] = size->first;
      info["h"] = size->second;
    }
    // The type decides the kind of message: image/gif becomes m.image like a still picture, while
    // application/pdf becomes m.file.
    const std::string msgtype = type.starts_with("image/") ? "m.image" : "m.file";
    const std::string id = f->h.hs.sendEvent(
        f->lobby, f->alice, "m.room.message",
        JsonObject{{"msgtype", msgtype}, {"body", name}, {"filename", name}, {"url", uri}, {"info", info}});
    return f->waitFor(id);
  }
};

TEST_F(InlineMediaTest, APicturePastedByAliceShowsInlineInBobsClient) {
  REQUIRE_DISPLAY();
  // Bob is signed in once and serves both rounds, so in the second round his timeline still holds
  // the English picture. The search below must therefore tell the two apart.
  SecondClient bob(f->h.hs, "bob", "hunter2");
  for (AppLocale lang : {AppLocale::en, AppLocale::pt}) {
    // The language is chosen before the widgets are built, and everything on Alice's side is built
    // anew in each round.
    L10n::choice = lang;
    const std::string suffix = lang == AppLocale::en ? "en" : "pt";
    CallController call(*f->client);
    Ringer ringer(*f->client, call);
    UpdateController updater;
    Telemetry telemetry;
    Diagnostics diagnostics(f->h.data.path(), nullptr, &telemetry);
    Scope scope{*f->client, call, ringer, updater, diagnostics};
    uitest::ThemedWindow alice;
    auto* page = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    // The empty label takes the spare height, which keeps the composer at the bottom as in a chat.
    page->pack_start(*Gtk::manage(new Gtk::Label), Gtk::PACK_EXPAND_WIDGET);
    auto* composer = Gtk::manage(new ComposerView(f->client->room(f->lobby), *f->client, scope));
    page->pack_end(*composer, Gtk::PACK_SHRINK);
    alice.show(page, 700, 300);
    alice.activate();
    composer->field().grab_focus();
    // Another hue in each round makes the second upload a different picture from the first.
    const std::string png = picture(800, 600, lang == AppLocale::en ? 0 : 90);
    offerPicture(png);
    ASSERT_TRUE(alice.key(composer->field(), GDK_KEY_v, GDK_CONTROL_MASK));
    // The paste completes through the main loop, so Return must wait for the attachment; pressed
    // sooner, it would find nothing to send.
    ASSERT_TRUE(uitest::waitFor([&] { return composer->state().attachments().size() == 1; }));
    ASSERT_TRUE(alice.key(composer->field(), GDK_KEY_Return));

    // Bob's client receives it and shows it as the row would.
    const Message* got = nullptr;
    // The pasted picture's file name is in the sender's language, and its beginning identifies the
    // round. The pointer leads into the room's timeline, so it is good only as long as the
    // timeline does not move its storage.
    pumpUntil([&] {
      auto room = bob.client->room(f->lobby);
      if (!room) return false;
      for (const auto& m : room->timeline)
        if (m.media && m.media->fileName && m.media->fileName->find(lang == AppLocale::en ? "Pasted image" : "Imagem colada") == 0)
          got = &m;
      return got != nullptr;
    });
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->media->mimeType, std::optional<std::string>("image/png"));
    // The width comes from the event that Alice's composer sent, so this also checks that pasting
    // measured the picture.
    EXPECT_EQ(got->media->width, std::optional<int64_t>(800));
    uitest::ThemedWindow bobWindow;
    auto* shown = makeMessageMedia(*got, f->lobby, *bob.client, 1000.0);
    // The factory returns a general widget; the cast proves that a picture was chosen for this
    // message and not a file card.
    auto* image = dynamic_cast<MediaImage*>(shown);
    ASSERT_NE(image, nullptr);
    auto* holder = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    holder->set_border_width(16);
    holder->pack_start(*shown, Gtk::PACK_SHRINK);
    bobWindow.show(holder, 560, 420);
    // 800 by 600 is scaled by 0.6 to 480 by 360, although 1000 was offered as the available width.
    // The box is known before the picture is loaded, so the row does not jump later.
    EXPECT_EQ(image->box(), (BoxSize{480, 360}));
    // Either state will do: the thumbnail may still be showing, or the full file may already have
    // replaced it.
    ASSERT_TRUE(uitest::waitFor([&] { return image->shows() == MediaImage::Shows::thumbnail || image->shows() == MediaImage::Shows::file; }));
    // The condition is never true, so this simply runs the main loop for the whole time given; the
    // result is ignored on purpose.
    uitest::waitFor([] { return false; }, 300);  // the decode lands
    uitest::settle();
    // The window leaves 560 - 2 * 16 = 528 inside the border, so the box of 480 fits without being
    // squeezed.
    EXPECT_EQ(image->get_allocated_width(), 480);
    uitest::screenshot(bobWindow.window, "inline-image-" + suffix);
  }
}

TEST_F(InlineMediaTest, AGifAnimatesFromTheLibraryFile) {
  REQUIRE_DISPLAY();
  // The size given matches the GIF's own, and its type makes this an m.image message.
  const Message m = mediaMessage(kGif, "image/gif", "wave.gif", std::make_pair(48, 32));
  uitest::ThemedWindow win;
  auto* image = Gtk::manage(new MediaImage(*m.media, *f->client, {}));
  win.show(image, 300, 200);
  // Nothing is clicked here: the widget has to bring the file into the library by itself. Waiting
  // for the two steps separately shows which of them failed.
  ASSERT_TRUE(uitest::waitFor([&] { return f->client->library().fileFor(*m.media).has_value(); }));
  ASSERT_TRUE(uitest::waitFor([&] { return image->shows() == MediaImage::Shows::animation; }));
  // Two frames of different colours: the middle pixel changes while it plays.
  uitest::waitFor([] { return false; }, 300);
  int x = 0, y = 0;
  // The pixel is read in window coordinates, so the widget's middle is translated first.
  image->translate_coordinates(win.window, int(image->get_allocated_width() / 2), int(image->get_allocated_height() / 2), x, y);
  const uint32_t first = uitest::pixelAt(win.window, x, y);
  // The first colour depends on the moment of the reading, so the test asks only for a change and
  // names no colour.
  EXPECT_TRUE(uitest::waitFor([&] { return uitest::pixelAt(win.window, x, y) != first; }, 3000));
}

TEST_F(InlineMediaTest, FileCardsFollowTheirDownloadStates) {
  REQUIRE_DISPLAY();
  // In manual mode a card waits for its click, which keeps the first state on screen long enough
  // to be checked.
  runUntilComplete(f->client->store.setString("downloads_mode", "manual"));
  for (AppLocale lang : {AppLocale::en, AppLocale::pt}) {
    L10n::choice = lang;
    const std::string suffix = lang == AppLocale::en ? "en" : "pt";
    // 2048 bytes give the round figure of 2 KB that the status text is compared with. The language
    // in the file name keeps the two rounds' files apart.
    const Message report = mediaMessage(std::string(2048, 'r'), "application/pdf", "report-" + suffix + ".pdf");
    uitest::ThemedWindow win;
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    column->set_border_width(16);
    auto* card = Gtk::manage(new MediaFileCard(*report.media, f->client->library(), report.body));
    column->pack_start(*card, Gtk::PACK_SHRINK);
    // A file whose server copy is gone: its download fails with the library's error.
    const Message missing = mediaMessage("x", "text/plain", "notes-" + suffix + ".txt");
    // The path has placeholders for both of its parts, so the reply is not tied to one file. That
    // works because the test clicks the failing card before the one that should succeed.
    f->h.hs.script("GET", "/_matrix/client/v1/media/download/{}/{}", fake::Reply::error(404, "M_NOT_FOUND", "nope"));
    auto* failed = Gtk::manage(new MediaFileCard(*missing.media, f->client->library(), missing.body));
    column->pack_start(*failed, Gtk::PACK_SHRINK);
    const Message old = mediaMessage("o", "application/zip", "old-" + suffix + ".zip");
    // Expiry is recorded in the library under the file's address, not in the message, and the card
    // learns of it from there.
    f->client->library().markExpired(old.media->url);
    auto* expired = Gtk::manage(new MediaFileCard(*old.media, f->client->library(), old.body));
    column->pack_start(*expired, Gtk::PACK_SHRINK);
    win.show(column, 380, 260);

    const bool en = lang == AppLocale::en;
    EXPECT_EQ(card->statusText(), en ? "2 KB · Download" : "2 KB · Baixar");
    ASSERT_TRUE(uitest::waitFor([&] { return expired->statusText() == (en ? "File expired" : "Arquivo expirado"); }));
    // The failed one: a click on its download button records the error and offers a retry.
    uitest::click(*uitest::findByName(*failed, "media-file-action"));
    ASSERT_TRUE(uitest::waitFor([&] { return f->client->library().errorOf(missing.media->url).has_value(); }));
    uitest::settle();
    // The expected text is taken from the library, so the test holds the card to showing that very
    // error whatever its wording.
    EXPECT_EQ(failed->statusText(), *f->client->library().errorOf(missing.media->url));
    // The button is looked up again after the click instead of being kept from before, since the
    // card's state has changed.
    auto* retry = dynamic_cast<IconBtn*>(uitest::findByName(*failed, "media-file-action"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->get_tooltip_text(), en ? "Try again" : "Tentar de novo");
    uitest::screenshot(win.window, "file-cards-" + suffix);
    // The first one downloads with a click on the card and lands in the library.
    f->h.hs.script("GET", "/_matrix/client/v1/media/download/{}/{}", fake::Reply::delayed(400, fake::Reply::text(200, std::string(2048, 'r'), "application/pdf")));
    // A new reply takes the place of the 404 and is held back by 400, which leaves time to see the
    // downloading state and take its picture.
    uitest::click(*uitest::findByName(*card, "media-file-tile"));
    ASSERT_TRUE(uitest::waitFor([&] { return card->statusText() == (en ? "Downloading…" : "Baixando…"); }));
    uitest::settle();
    uitest::screenshot(win.window, "file-cards-downloading-" + suffix);
    // In the library the text is the size alone, the same in both languages, and the action gives
    // way to a button that shows the file in its folder.
    ASSERT_TRUE(uitest::waitFor([&] { return card->statusText() == "2 KB"; }));
    EXPECT_NE(uitest::findByName(*card, "show-in-folder"), nullptr);
    uitest::screenshot(win.window, "file-cards-in-library-" + suffix);
  }
}

TEST_F(InlineMediaTest, AGridOfFivePicturesInRowsOfThree) {
  REQUIRE_DISPLAY();
  for (AppLocale lang : {AppLocale::en, AppLocale::pt}) {
    L10n::choice = lang;
    std::vector<MediaRef> items;
    // Hues of 0, 40, 80, 120 and 160 make five different pictures. The media part is copied into
    // the list before the temporary message goes away.
    for (int i = 0; i < 5; ++i) items.push_back(*mediaMessage(picture(400, 300, i * 40), "image/png",
                                                              "p" + std::to_string(i) + ".png", std::make_pair(400, 300)).media);
    uitest::ThemedWindow win;
    std::vector<std::string> opened;
    // The callback records what was opened, so a click can be checked without a viewer.
    auto* grid = Gtk::manage(new MediaGrid(items, *f->client, 1000.0, [&](const MediaRef& m) { opened.push_back(m.url); }));
    auto* holder = Gtk::manage(new Gtk::Box);
    holder->set_border_width(16);
    holder->pack_start(*grid, Gtk::PACK_SHRINK);
    win.show(holder, 540, 380);
    // Three cells of 157 with two gaps of 4 take 479, which fits the 480 that a single wide
    // picture is given: (480 - 8) / 3 = 157.3, rounded down.
    EXPECT_EQ(grid->layout().columns, 3);
    EXPECT_EQ(grid->layout().cell, 157);
    ASSERT_EQ(grid->cells().size(), 5u);
    ASSERT_TRUE(uitest::waitFor([&] {
      // One cell that shows neither a thumbnail nor its file keeps the wait going.
      for (auto* c : grid->cells())
        if (c->shows() != MediaImage::Shows::thumbnail && c->shows() != MediaImage::Shows::file) return false;
      return true;
    }));
    uitest::waitFor([] { return false; }, 300);
    EXPECT_EQ(grid->cells()[3]->get_allocated_width(), 157);
    // Cell 3 is the first of the second row, so it must share its left edge with cell 0 and stand
    // one cell and one gap lower, 157 + 4 = 161. Both positions are taken relative to the grid,
    // which leaves the holder's border out.
    int x0 = 0, y0 = 0, x3 = 0, y3 = 0;
    grid->cells()[0]->translate_coordinates(*grid, 0, 0, x0, y0);
    grid->cells()[3]->translate_coordinates(*grid, 0, 0, x3, y3);
    EXPECT_EQ(x3, x0);
    EXPECT_EQ(y3, y0 + 157 + 4);
    uitest::click(*uitest::findByName(*grid->cells()[4], "media-image-picture"));
    // Comparing the whole list also proves that one click opens one picture, and not a neighbour
    // as well.
    EXPECT_EQ(opened, std::vector<std::string>{items[4].url});
    uitest::screenshot(win.window, std::string("media-grid-") + (lang == AppLocale::en ? "en" : "pt"));
  }
}

TEST_F(InlineMediaTest, TheViewerOpensAtTheClickedPictureAndPagesZoomsAndClosesByKeys) {
  REQUIRE_DISPLAY();
  for (AppLocale lang : {AppLocale::en, AppLocale::pt}) {
    L10n::choice = lang;
    const bool en = lang == AppLocale::en;
    std::vector<MediaRef> items;
    for (int i = 0; i < 3; ++i)
      items.push_back(*mediaMessage(picture(1200, 900, 60 * i), "image/png", "view" + std::to_string(i) + ".png",
                                    std::make_pair(1200, 900)).media);
    uitest::ThemedWindow win;
    // With an empty callback but a room given, a click opens the viewer itself, which can then
    // page through the room's pictures.
    auto* grid = Gtk::manage(new MediaGrid(items, *f->client, 1000.0, {}, f->lobby));
    win.show(grid, 1000, 700);
    // Kept for the end, where the same count shows that the closed viewer left no layer behind.
    const size_t layersBefore = win.layer->layerCount();
    uitest::click(*uitest::findByName(*grid->cells()[1], "media-image-picture"));
    auto* viewer = dynamic_cast<MediaViewer*>(uitest::findByName(*win.layer, "media-viewer"));
    ASSERT_NE(viewer, nullptr);
    // The viewer exists right after the click, but keys reach it only once it is on screen and has
    // the focus.
    ASSERT_TRUE(uitest::waitFor([&] { return viewer->get_mapped() && viewer->has_focus(); }));
    // The gallery is the room's pictures in timeline order: the clicked one is among them.
    const size_t count = viewer->state().count();
    // A lower bound, because both rounds send to the same room: in the second one the pictures of
    // the first are in the gallery as well.
    ASSERT_GE(count, 3u);
    EXPECT_EQ(viewer->state().media()->url, items[1].url);
    const size_t at = viewer->state().index();
    auto detail = [&] { return static_cast<Gtk::Label*>(uitest::findByName(*viewer, "media-viewer-detail"))->get_text(); };
    // The index counts from 0 and the text from 1. If the gallery held just these three, the
    // clicked one would read "2 of 3".
    EXPECT_EQ(detail(), "1200 × 900 · " + MediaLibrary::humanSize(items[1].size, L10n::current()) + " · " +
                            std::to_string(at + 1) + (en ? " of " : " de ") + std::to_string(count));
    // Never enlarged past its size, fitted in the window below the header.
    ASSERT_TRUE(uitest::waitFor([&] {
      // The layout has to be finished before the picture's box is read, since the box depends on
      // the height of the stage.
      return uitest::findByName(*viewer, "media-viewer-stage")->get_allocated_height() == 700;
    }));
    const BoxSize box = viewer->pictureBox();
    // The height left is 700 - 52 - 32 = 616, and 616 * 1200 / 900 gives a width of about 821.3,
    // which is below the picture's own 1200.
    EXPECT_NEAR(box.width, std::min(1200.0, (700 - 52 - 32) * 1200.0 / 900), 0.5);
    ASSERT_TRUE(uitest::waitFor([&] { return f->client->library().fileFor(items[1]).has_value(); }));
    // The full picture is decoded off the UI thread and drawn once it is ready.
    ASSERT_TRUE(uitest::waitFor([&] { return viewer->fullPictureShown(); }));
    uitest::waitFor([] { return false; }, 200);
    uitest::screenshot(win.window, std::string("media-viewer-") + (en ? "en" : "pt"));

    ASSERT_TRUE(win.key(*viewer, GDK_KEY_Right));
    uitest::settle();
    EXPECT_EQ(viewer->state().media()->url, items[2].url);
    ASSERT_TRUE(win.key(*viewer, GDK_KEY_Left));
    // Two steps back from the last of the three lead to the first. The three were sent one after
    // another, so they are neighbours in the gallery whatever came before them.
    ASSERT_TRUE(win.key(*viewer, GDK_KEY_Left));
    uitest::settle();
    EXPECT_EQ(viewer->state().media()->url, items[0].url);
    // A double click on the picture zooms by 2; another returns to the fitted view.
    auto* stage = uitest::findByName(*viewer, "media-viewer-stage");
    const double cx = stage->get_allocated_width() / 2.0, cy = stage->get_allocated_height() / 2.0;
    // Plays the order of events GTK gives for a double click: a full click, then a second press,
    // the double press itself and the last release. Leaving out the single presses would hide from
    // the test a handler that reacts to them.
    auto doubleClick = [&] {
      GdkWindow* w = stage->get_window()->gobj();
      for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE, GDK_BUTTON_PRESS, GDK_2BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* e = gdk_event_new(type);
        // gdk_event_free drops a reference to the window, so the event must own one.
        e->button.window = GDK_WINDOW(g_object_ref(w));
        e->button.send_event = TRUE;
        e->button.time = GDK_CURRENT_TIME;
        int ox = 0, oy = 0;
        stage->translate_coordinates(*stage->get_toplevel(), 0, 0, ox, oy);
        // A widget without a window of its own receives events in the coordinates of the window it
        // is drawn in, so its position there is added to the middle.
        e->button.x = cx + (stage->get_has_window() ? 0 : ox);
        e->button.y = cy + (stage->get_has_window() ? 0 : oy);
        e->button.button = 1;
        // An event made by hand has no device, and GTK looks for one when it handles grabs and
        // gestures.
        gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(w))));
        gtk_main_do_event(e);
        gdk_event_free(e);
      }
      uitest::settle();
    };
    doubleClick();
    EXPECT_EQ(viewer->state().zoom().scale, 2);
    doubleClick();
    // Scale 1 stands for the fitted view and not for the picture's own size, which is larger here.
    EXPECT_EQ(viewer->state().zoom().scale, 1);
    EXPECT_NE(uitest::findByName(*win.layer, "media-viewer"), nullptr);  // a click on the picture keeps it open
    // Space does nothing to pictures; Escape closes.
    EXPECT_FALSE(uitest::sendKey(*viewer, GDK_KEY_space) && uitest::findByName(*win.layer, "media-viewer") == nullptr);
    ASSERT_TRUE(win.key(*viewer, GDK_KEY_Escape));
    ASSERT_TRUE(uitest::waitFor([&] { return uitest::findByName(*win.layer, "media-viewer") == nullptr; }));
    EXPECT_EQ(win.layer->layerCount(), layersBefore);
  }
}

}  // namespace
}  // namespace tolvek
