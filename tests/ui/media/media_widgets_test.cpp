// The downloads section and the crop dialog on a display, driven like a user, with screenshots
// of both in Portuguese and English.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/files.h"
#include "base/task.h"
#include "core/media/media_library.h"
#include "core/store/secret_store.h"
#include "core/store/store.h"
#include "l10n/l10n_choice.h"
#include "support/temp_dir.h"
#include "ui/components/button.h"
#include "ui/components/chip.h"
#include "ui/media/avatar_crop.h"
#include "ui/media/avatar_edit_row.h"
#include "ui/components/hover_tile.h"
#include "ui/media/expiry_badge.h"
#include "ui/settings/downloads_settings.h"
#include "ui/theme/palette.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

namespace fs = std::filesystem;

// Stands at the top of each test, before a window is created, so a machine without a display skips
// the test instead of failing in GTK.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// Switches the language for a scope. The old value is stored by the member's initialiser, which
// runs before the constructor's body overwrites it, and it comes back even when a failed ASSERT
// leaves the test early.
struct LocaleGuard {
  AppLocale saved = L10n::choice;
  explicit LocaleGuard(AppLocale l) { L10n::choice = l; }
  ~LocaleGuard() { L10n::choice = saved; }
};

// A store and a media library on a temporary disk, with HOME pointing inside it, so that the
// library's default folder never falls in the home of whoever runs the tests.
struct LibraryWorld {
  TempDir tmp;
  MemorySecretStore secrets;
  std::unique_ptr<Store> store;
  std::unique_ptr<MediaLibrary> library;
  // Read while the members are initialised, hence before the constructor changes HOME. A missing
  // variable is caught because a string must not be built from a null pointer.
  std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  fs::path home = tmp.path() / "ana";
  LibraryWorld() {
    // HOME has to change before the library opens, since the default folder is found through it:
    // with home at ana, the library settles in ana/Tolvek.
    setenv("HOME", home.c_str(), 1);
    store = std::make_unique<Store>(tmp.path() / "data", secrets);
    runUntilComplete(store->open(), 10000);
    // The first argument is a function that yields nothing, so this library works from its store
    // and folder without a client.
    library = std::make_unique<MediaLibrary>([] { return nullptr; }, tmp.path() / "data", *store);
    runUntilComplete(library->open(), 10000);
  }
  ~LibraryWorld() {
    // The library uses the store and so is destroyed before it, and while HOME still points to the
    // temporary folder.
    library.reset();
    setenv("HOME", savedHome.c_str(), 1);
  }
};

// The settings window's page: the raised panel colour behind its sections.
class RaisedPage : public Gtk::Box {
 public:
  // Marking the widget as paintable by the application tells GTK that the background is drawn
  // here.
  RaisedPage() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) { set_app_paintable(true); }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const auto c = palette::rgba(palette::kRaised);
    cr->set_source_rgba(c.r, c.g, c.b, c.a);
    // The fill comes before the base class draws the children; the other way round it would cover
    // them.
    cr->paint();
    return Gtk::Box::on_draw(cr);
  }
};

// The section as the settings page will host it: a padded column on the page's colour.
struct SettingsScreen {
  // The widgets are managed, so their containers delete them, and the window comes first because
  // it holds them all. The library is only referred to and must outlive this object.
  uitest::ThemedWindow w;
  Gtk::Box* page = Gtk::manage(new RaisedPage());
  DownloadsSettings* section;
  explicit SettingsScreen(MediaLibrary& library) {
    page->set_border_width(24);
    // The width is fixed at 560 while -1 leaves the height to the content, so the explanation
    // wraps the same way in each screenshot.
    page->set_size_request(560, -1);
    section = Gtk::manage(new DownloadsSettings(library));
    page->pack_start(*section, Gtk::PACK_SHRINK);
    w.show(page, 620, 300);
  }
  // Searches from the window again on each call and gives null when nothing has that name, which
  // the tests use to check that a button is absent.
  Gtk::Widget* find(const std::string& name) { return uitest::findByName(w.window, name); }
  std::string text(const std::string& name) {
    // A missing widget, or one that is no label, gives an empty text, so a comparison fails with a
    // readable message instead of a crash.
    auto* l = dynamic_cast<Gtk::Label*>(find(name));
    return l ? std::string(l->get_text()) : "";
  }
};

TEST(DownloadsSettingsScreen, ModeChipsFolderRowAndDefaultButtonInBothLanguages) {
  REQUIRE_DISPLAY();
  for (AppLocale locale : {AppLocale::pt, AppLocale::en}) {
    // The order of these objects matters: the language is set before the texts are made, and the
    // screen goes away before the library it shows.
    LocaleGuard lang(locale);
    const bool pt = locale == AppLocale::pt;
    LibraryWorld world;
    SettingsScreen s(*world.library);
    EXPECT_EQ(s.text("library-path"), "~/Tolvek");
    // The label shortens the home folder to ~, and the tooltip keeps the full path.
    EXPECT_EQ(s.find("library-path")->get_tooltip_text(), (world.home / "Tolvek").string());
    EXPECT_EQ(s.find("library-default"), nullptr);  // the default folder is in use
    // Only the figure is looked for here, as the sentence around it differs between the languages.
    EXPECT_NE(s.text("downloads-explanation").find("25 MB"), std::string::npos);
    EXPECT_EQ(s.text("downloads-footnote"),
              pt ? "Subpastas Imagens, Vídeos, Áudio e Arquivos. O servidor apaga a cópia dele depois que todos baixam."
                 : "Subfolders: Images, Videos, Audio and Files. The server deletes its copy once everyone has "
                   "downloaded it.");
    uitest::settle();
    uitest::screenshot(s.w.window, std::string("downloads-settings-auto-") + (pt ? "pt" : "en"));

    // Tapping the manual chip stores the mode and the explanation follows at once.
    auto* manual = dynamic_cast<Chip2*>(s.find("mode-manual"));
    ASSERT_NE(manual, nullptr);
    EXPECT_FALSE(manual->selected());
    uitest::click(*manual);
    // The click starts a change that ends in the store, so both the mode and the text are waited
    // for rather than read at once.
    ASSERT_TRUE(uitest::waitFor([&] { return world.library->mode() == DownloadsMode::manual; }));
    ASSERT_TRUE(uitest::waitFor([&] {
      return s.text("downloads-explanation") ==
             (pt ? "Nada é baixado sozinho: cada arquivo mostra um botão Baixar."
                 : "Nothing downloads on its own: each file shows a Download button.");
    }));
    // Read from the store directly, to show that the choice was saved and does not live in the
    // library's memory alone.
    EXPECT_EQ(world.store->getString("downloads_mode"), "manual");
    // Found anew instead of reusing the earlier pointer, which is not sure to be the chip on
    // screen after the section has changed.
    auto* chosen = dynamic_cast<Chip2*>(s.find("mode-manual"));
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(chosen->selected());

    // Another folder brings the Default button; pressing it returns and removes it again.
    runUntilComplete(world.library->setDirectory(world.tmp.path() / "media"), 10000);
    ASSERT_TRUE(uitest::waitFor([&] { return s.find("library-default") != nullptr; }));
    EXPECT_EQ(s.text("library-path"), (world.tmp.path() / "media").string());
    uitest::settle();
    uitest::screenshot(s.w.window, std::string("downloads-settings-manual-other-folder-") + (pt ? "pt" : "en"));
    auto* reset = dynamic_cast<AppButton*>(s.find("library-default"));
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->label(), pt ? "Padrão" : "Default");
    uitest::click(*reset);
    // The button's disappearance marks the end of the change, so the library's folder can be read
    // safely afterwards.
    ASSERT_TRUE(uitest::waitFor([&] { return s.find("library-default") == nullptr; }));
    EXPECT_EQ(world.library->directory(), world.home / "Tolvek");
    EXPECT_EQ(world.store->getString("library_dir"), "");
  }
}

// A 1000 by 500 picture: red left quarter, green middle half, blue right quarter, and a light
// disc of radius 150 in the middle.
std::string stripedPng() {
  // The middle half is 500 wide and the picture 500 high, so a centred square crop holds the green
  // part exactly, and a crop that is off to one side brings in red or blue.
  auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 1000, 500);
  guint8* px = pixbuf->get_pixels();
  for (int y = 0; y < 500; ++y)
    for (int x = 0; x < 1000; ++x) {
      guint8* p = px + y * pixbuf->get_rowstride() + x * 3;
      p[0] = x < 250 ? 220 : 30;
      p[1] = x >= 250 && x < 750 ? 200 : 40;
      p[2] = x >= 750 ? 230 : 60;
      // Painted last, over the stripes. The comparison of squares needs no root: the disc lies
      // between x 350 and 650 and between y 100 and 400.
      if ((x - 500) * (x - 500) + (y - 250) * (y - 250) < 150 * 150) p[0] = p[1] = p[2] = 235;
    }
  gchar* buf = nullptr;
  gsize size = 0;
  pixbuf->save_to_buffer(buf, size, "png");
  std::string out(buf, size);
  g_free(buf);
  return out;
}

// Sends one notch of the wheel to a widget by handing GTK a finished event. The position counts
// from the corner of the widget's window and matters because zooming may depend on where the
// pointer is.
void scroll(Gtk::Widget& widget, GdkScrollDirection direction, double x, double y) {
  GdkEvent* e = gdk_event_new(GDK_SCROLL);
  // The event owns a reference to its window, which gdk_event_free gives back.
  e->scroll.window = GDK_WINDOW(g_object_ref(widget.get_window()->gobj()));
  e->scroll.direction = direction;
  e->scroll.x = x;
  e->scroll.y = y;
  e->scroll.time = uitest::eventTime(widget.get_window()->gobj());
  // GTK needs to know which device an event came from, and an event made by hand has none until it
  // is set.
  gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(e);
  gdk_event_free(e);
}

TEST(CropDialogScreen, StartsCoveringZoomsByWheelAndSavesA512Png) {
  REQUIRE_DISPLAY();
  for (AppLocale locale : {AppLocale::pt, AppLocale::en}) {
    LocaleGuard lang(locale);
    const bool pt = locale == AppLocale::pt;
    uitest::ThemedWindow w;
    auto* base = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    w.show(base, 700, 620);
    // The dialog runs as a task: it starts here and makes progress whenever the waits below run
    // the main loop, and its result exists only after it has been closed.
    Task<std::optional<std::string>> dialog = showAvatarCrop(*base, stripedPng());
    CropFrame* frame = nullptr;
    ASSERT_TRUE(uitest::waitFor([&] {
      frame = dynamic_cast<CropFrame*>(uitest::findByName(w.window, "crop-frame"));
      // The frame must be mapped as well as found, since events sent to a widget that is not on
      // screen would not arrive properly.
      return frame && frame->get_mapped();
    }));
    // The picture is 500 high and must cover a frame of 320, so the scale is 320 / 500 = 0.64. It
    // is then 640 wide, and centring hides (640 - 320) / 2 = 160 on the left, hence the offset of
    // -160.
    EXPECT_DOUBLE_EQ(frame->state().scale, 0.64);
    EXPECT_DOUBLE_EQ(frame->state().offset.x, -160);
    const std::string labels = uitest::labelsBelow(w.window);
    EXPECT_NE(labels.find(pt ? "Recortar foto" : "Crop photo"), std::string::npos);
    EXPECT_NE(labels.find(pt ? "Arraste para posicionar. Rolagem ou pinça para aproximar."
                             : "Drag to position. Scroll or pinch to zoom."),
              std::string::npos);
    uitest::settle();
    uitest::screenshot(w.window, std::string("crop-dialog-") + (pt ? "pt" : "en"));

    // Scrolling down cannot go below the covering scale; a notch up zooms in by 1 + 100 / 400.
    scroll(*frame, GDK_SCROLL_DOWN, 160, 160);
    EXPECT_DOUBLE_EQ(frame->state().scale, 0.64);
    scroll(*frame, GDK_SCROLL_UP, 160, 160);
    // 0.64 * 1.25 = 0.8. The pointer is at 160, 160, the middle of the frame, so zooming in and
    // out again there leaves the offset where it began.
    EXPECT_DOUBLE_EQ(frame->state().scale, 0.8);
    scroll(*frame, GDK_SCROLL_DOWN, 160, 160);
    EXPECT_DOUBLE_EQ(frame->state().scale, 0.64);
    EXPECT_DOUBLE_EQ(frame->state().offset.x, -160);

    auto* save = dynamic_cast<AppButton*>(uitest::findByName(w.window, "crop-save"));
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->label(), pt ? "Salvar" : "Save");
    uitest::click(*save);
    // Saving finishes through the main loop, and the result may be taken only when the task is
    // done.
    ASSERT_TRUE(uitest::waitFor([&] { return dialog.done(); }));
    std::optional<std::string> png = dialog.result();
    ASSERT_TRUE(png);
    auto out = decodeImage(*png);
    EXPECT_EQ(out->get_width(), 512);
    EXPECT_EQ(out->get_height(), 512);
    // The centre square of the stripes: green to both edges, the disc in the middle.
    for (int x : {2, 256, 509}) {
      // The channel count is taken from the decoded picture, because the saved PNG may carry
      // alpha. The limits leave room for rounding and blending around the source's 30, 200 and 60.
      const guint8* p = out->get_pixels() + 20 * out->get_rowstride() + x * out->get_n_channels();
      EXPECT_LT(p[0], 80) << x;
      EXPECT_GT(p[1], 160) << x;
      EXPECT_LT(p[2], 100) << x;
    }
    const guint8* middle = out->get_pixels() + 256 * out->get_rowstride() + 256 * out->get_n_channels();
    // Red and blue are enough to tell the disc, 235 in each channel, from the green stripe, which
    // has 30 and 60.
    EXPECT_GT(middle[0], 200);
    EXPECT_GT(middle[2], 200);
  }
}

TEST(CropDialogScreen, CancelGivesNothingAndTheBrandFrameKeepsTheOutputsProportions) {
  REQUIRE_DISPLAY();
  uitest::ThemedWindow w;
  auto* base = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  w.show(base, 800, 600);
  // The output is 1200 by 400, three to one, so a frame 400 wide is 400 / 3 = 133 high, rounded
  // down.
  Task<std::optional<std::string>> dialog = showImageCrop(*base, stripedPng(), {1200, 400}, std::nullopt, "Banner");
  CropFrame* frame = nullptr;
  ASSERT_TRUE(uitest::waitFor([&] {
    frame = dynamic_cast<CropFrame*>(uitest::findByName(w.window, "crop-frame"));
    return frame && frame->get_mapped();
  }));
  EXPECT_EQ(frame->frameSize(), (CropSize{400, 133}));
  // GTK reports a width of 1 for a widget that has not been laid out yet.
  ASSERT_TRUE(uitest::waitFor([&] { return frame->get_allocated_width() > 1; }));
  uitest::settle();
  EXPECT_EQ(frame->get_allocated_width(), 400);
  EXPECT_EQ(frame->get_allocated_height(), 133);
  auto* cancel = dynamic_cast<AppButton*>(uitest::findByName(w.window, "crop-cancel"));
  ASSERT_NE(cancel, nullptr);
  uitest::click(*cancel);
  ASSERT_TRUE(uitest::waitFor([&] { return dialog.done(); }));
  // Cancelling is an ordinary outcome: the caller gets no value, and no exception either.
  EXPECT_EQ(dialog.result(), std::nullopt);

  // Bytes that are no image never open the dialog.
  Task<std::optional<std::string>> bad = showAvatarCrop(*base, "plain text pretending to be a png");
  // No main loop runs between the call and this check, so the bytes must be rejected at once. The
  // error stays in the task and is thrown when the result is taken.
  ASSERT_TRUE(bad.done());
  EXPECT_THROW(bad.result(), ImageFormatError);
}

TEST(ExpiryBadgeView, ShowsTheRemainingTimeAndTicksWithTheSharedClock) {
  REQUIRE_DISPLAY();
  LocaleGuard lang(AppLocale::pt);
  // Installed before the badges are made, because their end times are counted from nowMs() and
  // their ticks must come from the same clock.
  ScopedVirtualClock clock;
  uitest::ThemedWindow w;
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  // 61 minutes show as 1 h and 90 seconds as 1 min: the rest is dropped. A badge without an end
  // time reads as expired from the start.
  auto* one = Gtk::manage(new ExpiryBadge(nowMs() + 61 * 60000, false));
  auto* two = Gtk::manage(new ExpiryBadge(nowMs() + 90000, false, true));
  auto* gone = Gtk::manage(new ExpiryBadge(std::nullopt, false));
  box->pack_start(*one, false, false);
  box->pack_start(*two, false, false);
  box->pack_start(*gone, false, false);
  w.show(box, 300, 120);
  EXPECT_EQ(one->get_text(), "expira em 1 h");
  EXPECT_EQ(two->get_text(), "expira em 1 min");
  EXPECT_EQ(gone->get_text(), "expirado");
  EXPECT_TRUE(ExpiryClock::shared().running());
  clock->advance(60000);
  EXPECT_EQ(one->get_text(), "expira em 1 h");  // 60 minutes left
  // Less than a minute still shows 1 min, so the text never says that 0 minutes remain.
  EXPECT_EQ(two->get_text(), "expira em 1 min");  // 30 seconds left
  clock->advance(60000);
  EXPECT_EQ(one->get_text(), "expira em 59 min");  // both changed in the same tick
  // 120 seconds have now passed, 30 more than this badge had.
  EXPECT_EQ(two->get_text(), "expirado");
  delete one;
  // The clock goes on although what is left has already expired: it stops for want of badges, not
  // for want of time to count.
  EXPECT_TRUE(ExpiryClock::shared().running());
  delete two;
  delete gone;
  EXPECT_FALSE(ExpiryClock::shared().running());  // no badge shown, no timer
  // The virtual clock confirms that the timer itself was removed and not just marked as stopped.
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST(AvatarEditRowView, LinksActUnlessBusyAndThePreviewKeepsItsPicture) {
  REQUIRE_DISPLAY();
  uitest::ThemedWindow w;
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  // Both rows count into the same two numbers, so a click that got through on the busy row would
  // show up in the totals at the end.
  int changes = 0, removals = 0;
  auto* preview = Gtk::manage(new AvatarPreview(stripedPng()));
  EXPECT_TRUE(preview->hasImage());
  // Bytes that cannot be decoded are ignored by the preview, with no exception for the caller to
  // handle.
  preview->setBytes("not a picture");
  EXPECT_TRUE(preview->hasImage());  // the old picture stays
  auto* row = Gtk::manage(new AvatarEditRow(preview, "Trocar foto", [&] { ++changes; },
                                            {.removeLabel = std::string("Remover"), .onRemove = [&] { ++removals; }}));
  auto* busyRow = Gtk::manage(new AvatarEditRow(Gtk::manage(new AvatarPreview("")), "Trocar", [&] { ++changes; },
                                                {.removeLabel = std::string("Remover"),
                                                 .onRemove = [&] { ++removals; },
                                                 .busy = true}));
  // The two rows use the same names for their parts, so the lookups below start from a row and
  // never from the window.
  busyRow->set_name("busy-row");
  box->pack_start(*row, false, false);
  box->pack_start(*busyRow, false, false);
  w.show(box, 400, 200);
  auto* change = dynamic_cast<HoverTile*>(uitest::findByName(*row, "avatar-edit-change"));
  auto* remove = dynamic_cast<HoverTile*>(uitest::findByName(*row, "avatar-edit-remove"));
  auto* tile = dynamic_cast<HoverTile*>(uitest::findByName(*row, "avatar-edit-preview"));
  ASSERT_TRUE(change && remove && tile);
  EXPECT_EQ(tile->get_tooltip_text(), "Trocar foto");
  uitest::click(*change);
  uitest::click(*tile);
  uitest::click(*remove);
  // Two changes, one from the link and one from the picture beside it, which acts as the same link
  // and carries its text as a tooltip.
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(removals, 1);
  auto* busyChange = dynamic_cast<HoverTile*>(uitest::findByName(*busyRow, "avatar-edit-change"));
  ASSERT_NE(busyChange, nullptr);
  EXPECT_TRUE(busyChange->inert());
  // The click is really sent to the inert link, so the unchanged count shows that it does nothing
  // and not merely that it looks disabled.
  uitest::click(*busyChange);
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace tolvek
