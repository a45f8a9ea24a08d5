// Toasts on a display: one at a time, rising and fading on the frame clock, gone after three
// seconds of (virtual) time, letting clicks through, wrapping long messages, and the copy toast.
#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "l10n/l10n_choice.h"
#include "ui/components/button.h"
#include "ui/components/dialog.h"
#include "ui/components/toast.h"
#include "ui/theme/icons.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

struct ToastScreen {
  ScopedVirtualClock clock;
  uitest::ThemedWindow w;
  Gtk::Box* base = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  AppButton* under = nullptr;
  int clicks = 0;
  explicit ToastScreen(double scale = 1.0) : w(scale) {
    // A wide button along the bottom, where toasts show.
    under = Gtk::manage(new AppButton("Embaixo", [this] { ++clicks; }));
    under->set_valign(Gtk::ALIGN_END);
    under->set_vexpand(true);
    under->set_size_request(-1, px(120));
    base->pack_start(*under, true, true);
    w.show(base, 800, 600);
  }
  // Lets the fade run on the frame clock until it has ended.
  bool faded(Gtk::Widget* toast, double opacity) {
    return uitest::waitFor([&] { return std::abs(toast->get_opacity() - opacity) < 1e-9; }, 10000);
  }
};

TEST(Toast, RisesStaysThreeSecondsAndFadesAway) {
  REQUIRE_DISPLAY();
  ToastScreen s;
  showToast(*s.base, "Salvo", icon::kCheck);
  Gtk::Widget* toast = currentToast();
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(uitest::roleOf(*toast), ATK_ROLE_NOTIFICATION);
  EXPECT_EQ(uitest::nameOf(*toast), "Salvo");
  ASSERT_TRUE(s.faded(toast, 1));
  uitest::settle();
  // Bottom centre, 24 above the bottom edge once risen.
  int x = 0, y = 0;
  toast->translate_coordinates(*s.w.layer, 0, 0, x, y);
  EXPECT_EQ(y + toast->get_allocated_height(), 600 - 24);
  EXPECT_NEAR(x + toast->get_allocated_width() / 2.0, 400, 1);
  uitest::screenshot(s.w.window, "toast-shown");

  s.clock->advance(2999);
  EXPECT_EQ(currentToast(), toast) << "still there just before three seconds";
  s.clock->advance(1);
  ASSERT_TRUE(uitest::waitFor([&] { return currentToast() == nullptr; }, 10000)) << "faded out and removed";
  EXPECT_EQ(uitest::findByName(s.w.window, "toast"), nullptr);
}

TEST(Toast, ASecondReplacesTheFirstAtOnceAndKeepsItsFullTime) {
  REQUIRE_DISPLAY();
  ToastScreen s;
  showToast(*s.base, "Primeiro");
  Gtk::Widget* first = currentToast();
  ASSERT_TRUE(s.faded(first, 1));
  s.clock->advance(2000);
  bool firstGone = false;
  g_signal_connect(first->gobj(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                   &firstGone);
  showToast(*s.base, "Segundo");
  EXPECT_TRUE(firstGone) << "the first goes at once, without fading";
  Gtk::Widget* second = currentToast();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(uitest::nameOf(*second), "Segundo");
  EXPECT_EQ(uitest::labelsBelow(*s.w.layer).find("Primeiro"), std::string::npos);
  s.clock->advance(1500);  // past the first's three seconds
  EXPECT_EQ(currentToast(), second);
  s.clock->advance(1500);
  ASSERT_TRUE(uitest::waitFor([&] { return currentToast() == nullptr; }, 10000));
}

TEST(Toast, AClickWhereItShowsReachesTheWidgetUnderIt) {
  REQUIRE_DISPLAY();
  ToastScreen s;
  showToast(*s.base, "Link copiado");
  Gtk::Widget* toast = currentToast();
  ASSERT_TRUE(s.faded(toast, 1));
  uitest::settle();
  // The point in the middle of the toast, as the window sees it, is the button's.
  int x = 0, y = 0;
  toast->translate_coordinates(*s.under, toast->get_allocated_width() / 2, toast->get_allocated_height() / 2, x, y);
  ASSERT_GT(y, 0);
  // Where the pointer is over the toast, the window that takes input is the button's: GDK picks
  // past the toast's window as it does for the display server's own presses.
  EXPECT_TRUE(gtk_overlay_get_overlay_pass_through(s.w.layer->gobj(), toast->gobj()));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  GdkWindow* top = gtk_widget_get_window(GTK_WIDGET(s.w.window.gobj()));
  int wx = 0, wy = 0, rx = 0, ry = 0;
  toast->translate_coordinates(s.w.window, toast->get_allocated_width() / 2, toast->get_allocated_height() / 2, wx, wy);
  GdkWindow* picked = nullptr;
  // Other tests' windows may cover ours on the shared display: raise it until it is on top.
  for (int attempt = 0; attempt < 20 && picked != s.under->get_event_window()->gobj(); ++attempt) {
    gdk_window_raise(top);
    gdk_window_get_root_coords(top, wx, wy, &rx, &ry);
    gdk_device_warp(pointer, gdk_screen_get_default(), rx, ry);
    gdk_display_sync(gdk_display_get_default());
    uitest::settle();
    picked = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
  }
  EXPECT_EQ(picked, s.under->get_event_window()->gobj()) << "the toast's area belongs to the button under it";
  EXPECT_NE(picked, gtk_widget_get_window(toast->gobj()));
  uitest::click(*s.under, 1, x, y);
  EXPECT_EQ(s.clicks, 1);
  EXPECT_EQ(currentToast(), toast) << "a click does not dismiss it";
}

TEST(Toast, ALongMessageWrapsInsideTheCardAndAGoneSourceShowsNothing) {
  REQUIRE_DISPLAY();
  for (double scale : {1.0, 1.5}) {
    ToastScreen s(scale);
    showToast(*s.base, std::string("Não deu para enviar o arquivo porque a conexão caiu no meio do caminho; ") +
                           "tente de novo quando a rede voltar, ou escolha um arquivo menor.",
              icon::kError);
    Gtk::Widget* toast = currentToast();
    ASSERT_TRUE(s.faded(toast, 1));
    uitest::settle();
    EXPECT_LE(toast->get_allocated_width(), px(420));
    EXPECT_GE(toast->get_allocated_width(), px(380)) << "a long message uses the card's width";
    auto* message = dynamic_cast<Gtk::Label*>(uitest::findByName(*toast, "toast-message"));
    ASSERT_NE(message, nullptr);
    EXPECT_GE(pango_layout_get_line_count(message->get_layout()->gobj()), 2);
    int mw = 0, mh = 0;
    message->get_layout()->get_pixel_size(mw, mh);
    EXPECT_LE(mh, message->get_allocated_height()) << "every line fits";
    uitest::screenshot(s.w.window, scale == 1.0 ? "toast-long-1.0" : "toast-long-1.5");
  }
  ToastScreen s;
  auto* orphan = new Gtk::Label("fora da janela");
  showToast(*orphan, "Nada");
  EXPECT_EQ(currentToast(), nullptr) << "no window, no toast";
  delete orphan;
}

TEST(Toast, CopyConfirmsOnlyWhileItsSourceIsShown) {
  REQUIRE_DISPLAY();
  ToastScreen s;
  AppLocale saved = L10n::choice;
  L10n::choice = AppLocale::en;
  auto copied = copyWithToast(*s.base, "https://tolvek.example/r/lobby", tr("Link copiado", "Link copied"));
  EXPECT_EQ(currentToast(), nullptr) << "the toast waits for the copy";
  ASSERT_TRUE(uitest::waitFor([&] { return copied.done(); }));
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), "https://tolvek.example/r/lobby");
  ASSERT_NE(currentToast(), nullptr);
  EXPECT_EQ(uitest::nameOf(*currentToast()), "Link copied");

  // From a dialog that closes before the copy has finished: copied, but no toast.
  auto* opener = Gtk::manage(new Gtk::Button("x"));
  s.base->pack_start(*opener, false, false);
  opener->show();
  Gtk::Widget* inDialog = nullptr;
  auto dialog = showDialog<int>(*opener, [&](DialogCloser<int>) -> Gtk::Widget* {
    inDialog = Gtk::manage(new Gtk::Label("Convite"));
    return Gtk::manage(new AppDialog("Convite", inDialog, {}));
  });
  uitest::settle();
  showToast(*s.base, "antes");
  auto late = copyWithToast(*inDialog, "https://tolvek.example/i/XY", "Link copied");
  uitest::sendKey(*s.w.window.get_focus(), GDK_KEY_Escape);
  ASSERT_TRUE(uitest::waitFor([&] { return late.done() && dialog.done(); }));
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), "https://tolvek.example/i/XY");
  ASSERT_NE(currentToast(), nullptr);
  EXPECT_EQ(uitest::nameOf(*currentToast()), "antes") << "no toast for the closed dialog";
  L10n::choice = saved;
}

}  // namespace
}  // namespace tolvek
