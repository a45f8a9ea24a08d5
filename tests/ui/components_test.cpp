// The interface kit's foundations on a display: the overlay layer and its placements, providers
// through openers, tweens on the frame clock, the image cache, the pointer history and real key
// events through the shortcut bindings.
#include <gtest/gtest.h>

#include <vector>

#include "shell/app_keys.h"
#include "ui/components/after_frame.h"
#include "ui/components/image_cache.h"
#include "ui/components/key_events.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/pointer_history.h"
#include "ui/components/providers.h"
#include "ui/components/tween.h"
#include "ui/components/ui_scale.h"
#include "ui/components/ui_scale_shortcut.h"
#include "ui_test_util.h"

namespace tolvek {
namespace {

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body,
// before any widget is made. Inside a helper it would leave only the helper.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

TEST(Placement, FillCentreAndClampInsideTheArea) {
  // The area's size comes first, then the size the layer asks for. Centring gives (800 - 300) / 2
  // = 250 across and (600 - 200) / 2 = 200 down.
  const PlacementInput in{800, 600, 300, 200};
  EXPECT_EQ(placement::fill(in), (Placed{0, 0, 800, 600}));
  EXPECT_EQ(placement::centered(in), (Placed{250, 200, 300, 200}));
  // The width of 1000 is cut to 800 before centring, so x becomes 0 and not -100; the height fits
  // and is centred as usual.
  EXPECT_EQ(placement::centered({800, 600, 1000, 200}), (Placed{0, 200, 800, 200})) << "never wider than the area";
  struct Case {
    int x, y;
    Placed expected;
  } cases[] = {
      {100, 100, {100, 100, 300, 200}},
      {700, 100, {500, 100, 300, 200}},  // would leave on the right
      {100, 550, {100, 400, 300, 200}},  // would leave at the bottom
      {-20, -5, {0, 0, 300, 200}},
  };
  // at() returns a placement function, which is then applied to the input. The corner may go no
  // further than 800 - 300 = 500 and 600 - 200 = 400, nor below 0, so (700, 100) becomes (500,
  // 100).
  for (const auto& c : cases) EXPECT_EQ(placement::at(c.x, c.y)(in), c.expected) << c.x << "," << c.y;
}

TEST(OverlayLayer, PlacesLayersByTheirPlacementAndDestroysThemWhenRemoved) {
  REQUIRE_DISPLAY();
  Gtk::Window window;
  auto* layer = Gtk::manage(new OverlayLayer);
  window.add(*layer);
  layer->setBase(Gtk::manage(new Gtk::Label("base")));
  // The window size matters: the positions and sizes expected below are worked out for an area of
  // 800 by 600.
  uitest::showAndWait(window, 800, 600);

  auto* card = Gtk::manage(new Gtk::Label("card"));
  card->set_size_request(300, 200);
  layer->addLayer(card, placement::at(700, 100));
  auto* scrim = Gtk::manage(new Gtk::EventBox);
  layer->addLayer(scrim, placement::fill);
  // Adding a layer does not size it at once; GTK allocates it in a later layout pass, so the main
  // loop has to turn before the position can be read.
  EXPECT_TRUE(uitest::waitFor([&] { return card->get_allocated_width() == 300; }));
  int x = -1, y = -1;
  ASSERT_TRUE(card->translate_coordinates(*layer, 0, 0, x, y));
  EXPECT_EQ(x, 500);
  EXPECT_EQ(y, 100);
  EXPECT_TRUE(uitest::waitFor([&] { return scrim->get_allocated_width() == 800; }));
  EXPECT_EQ(scrim->get_allocated_height(), 600);
  EXPECT_EQ(OverlayLayer::of(*card), layer);

  bool destroyed = false;
  // The flag's address serves both as the key of the registration and as the data handed to the
  // callback, which runs when the C++ object goes away.
  card->add_destroy_notify_callback(&destroyed, [](void* flag) -> void* {
    *static_cast<bool*>(flag) = true;
    return nullptr;
  });
  layer->removeLayer(card);
  // Checked with no turn of the main loop in between, so removal has to destroy the widget before
  // it returns.
  EXPECT_TRUE(destroyed);
  // The scrim is the one layer left; the base widget is not counted.
  EXPECT_EQ(layer->layerCount(), 1u);
  // A layer that destroys itself leaves no placement behind.
  gtk_widget_destroy(GTK_WIDGET(scrim->gobj()));
  EXPECT_EQ(layer->layerCount(), 0u);

  auto* next = Gtk::manage(new Gtk::Label("next screen"));
  layer->setBase(next);
  EXPECT_EQ(layer->base(), next);
}

// A type of the test's own to provide and look up. Only the object's address is compared, so the
// id has no influence on the result.
struct Community {
  int id;
};

// Deferred work waits for the next frame's paint even while the frame clock holds that frame back
// to its pace (the main loop idle meanwhile, where even a low-priority idle callback would run
// first); with nothing on screen it runs on the next idle turn; a cancelled wait runs nothing.
TEST(AfterFrame, RunsAfterTheNextPaintOrAtOnceWhenNothingIsOnScreen) {
  REQUIRE_DISPLAY();
  Gtk::Window window;
  auto* area = Gtk::manage(new Gtk::DrawingArea);
  window.add(*area);
  uitest::showAndWait(window, 200, 100);
  // The widget has a frame clock only once it is realized, so this must come after the window is
  // shown. The clock belongs to GTK and is not released here.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(area->gobj()));
  ASSERT_NE(clock, nullptr);
  int paints = 0;
  // The unary plus turns the lambda, which captures nothing, into the plain function pointer that
  // G_CALLBACK needs. The counter travels as user data.
  const gulong counter = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer n) {
                                            ++*static_cast<int*>(n);
                                          }), &paints);
  AfterFrame wait;
  // Whether the idle callback gets in before the next paint depends on timing, so up to five
  // rounds try for it. A run in which it does not happen still checks the order of paint and
  // callback.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Straight after a paint, so that the next frame waits for its turn.
    area->queue_draw();
    const int before = paints;
    ASSERT_TRUE(uitest::waitFor([&] { return paints > before; }));
    const int started = paints;
    int ranAt = -1;
    bool idleRanFirst = false;
    // The same priority as the wait below, so priority alone cannot explain which one runs first.
    // The flag becomes true only if no paint has ended since this round's start.
    Glib::signal_idle().connect_once([&] { idleRanFirst = paints == started; }, Glib::PRIORITY_LOW);
    wait.start(*area, Glib::PRIORITY_LOW, [&] { ranAt = paints; });
    area->queue_draw();
    ASSERT_TRUE(uitest::waitFor([&] { return ranAt >= 0; }));
    // If three paints had ended when the wait began, the callback must see at least four.
    EXPECT_GT(ranAt, started);
    EXPECT_FALSE(wait.pending());
    if (idleRanFirst) break;  // a plain idle callback went first: the case this guards is shown
  }
  // The handler holds the address of a local variable, so it is taken off before that variable
  // goes out of scope.
  g_signal_handler_disconnect(clock, counter);

  bool cancelled = false;
  wait.start(*area, Glib::PRIORITY_LOW, [&] { cancelled = true; });
  // Cancelled before the main loop turns again; the redraw and the settling then give a leftover
  // callback its chance to show itself.
  wait.cancel();
  area->queue_draw();
  uitest::settle();
  EXPECT_FALSE(cancelled);

  area->hide();
  bool ran = false;
  wait.start(*area, Glib::PRIORITY_LOW, [&] { ran = true; });
  EXPECT_TRUE(uitest::waitFor([&] { return ran; }));
}

TEST(Providers, LookupsWalkUpAndContinueAtThePopupsOpener) {
  REQUIRE_DISPLAY();
  Gtk::Window window;
  auto* layer = Gtk::manage(new OverlayLayer);
  window.add(*layer);
  auto* page = Gtk::manage(new Gtk::Box);
  auto* button = Gtk::manage(new Gtk::Button("open"));
  page->add(*button);
  layer->setBase(page);
  Community community{7};
  provide(*page, community);
  // The lookup must return this very object and not a copy, hence the comparison of addresses.
  EXPECT_EQ(maybeLookup<Community>(*button), &community);
  EXPECT_EQ(maybeLookup<Community>(*layer), nullptr) << "nothing is found above where it was provided";

  // A menu shown in the overlay sees what its opener sees, though its parent is the layer.
  auto* menu = Gtk::manage(new Gtk::Box);
  auto* item = Gtk::manage(new Gtk::Label("item"));
  menu->add(*item);
  // The third argument names the opener. Through its parents alone the menu would reach the layer
  // and the window, and miss what the page provides.
  layer->addLayer(menu, placement::centered, button);
  EXPECT_EQ(maybeLookup<Community>(*item), &community);
  EXPECT_EQ(openerOf(*menu), button);
  auto* plain = Gtk::manage(new Gtk::Label("toast"));
  layer->addLayer(plain, placement::centered);
  EXPECT_EQ(maybeLookup<Community>(*plain), nullptr);

  // An opener that goes away leaves the pop-up with its own parents.
  gtk_widget_destroy(GTK_WIDGET(button->gobj()));
  // The link to the opener has to be cleared when the button is destroyed; otherwise the next
  // lookup would follow a pointer to a dead widget.
  EXPECT_EQ(openerOf(*menu), nullptr);
  EXPECT_EQ(maybeLookup<Community>(*item), nullptr);
  EXPECT_EQ(maybeLookup<OverlayLayer>(*item), layer);
}

TEST(Curves, EndsAreExactAndTheShapesDiffer) {
  for (Curve c : {Curve::linear, Curve::easeIn, Curve::easeOut, Curve::easeInOut, Curve::decelerate}) {
    EXPECT_EQ(curveAt(c, 0), 0);
    EXPECT_EQ(curveAt(c, 1), 1);
    // Progress beyond the end stays at 1, so a frame that comes late cannot overshoot the target.
    EXPECT_EQ(curveAt(c, 2), 1);
    double last = 0;
    // Steps of 0.05 check that no curve turns back on its way. Dividing by 20.0 keeps the
    // fraction, where integer division would give 0 up to the last step.
    for (int i = 1; i <= 20; ++i) {
      const double v = curveAt(c, i / 20.0);
      EXPECT_GE(v, last);
      last = v;
    }
  }
  EXPECT_DOUBLE_EQ(curveAt(Curve::linear, 0.25), 0.25);
  // Linear progress would give 0.25 here. The loose bounds on both sides prove the shape without
  // fixing the curve's exact numbers.
  EXPECT_GT(curveAt(Curve::easeOut, 0.25), 0.3);
  EXPECT_LT(curveAt(Curve::easeIn, 0.25), 0.15);
  EXPECT_NEAR(curveAt(Curve::easeInOut, 0.5), 0.5, 1e-6);
  EXPECT_DOUBLE_EQ(curveAt(Curve::decelerate, 0.5), 0.75);
  // The arguments after the motion are start, target and elapsed time: the fade from 10 to 20
  // stands at 10 at time 0 and has reached 20 at 120.
  EXPECT_DOUBLE_EQ(tweenValue(motion::kToastFade, 10, 20, 0), 10);
  EXPECT_DOUBLE_EQ(tweenValue(motion::kToastFade, 10, 20, 120), 20);
  EXPECT_DOUBLE_EQ(tweenValue(motion::kThemeChange, 0, 1, 50), 0.25);
}

TEST(Tween, RunsOnTheFrameClockAndEndsOnTheTarget) {
  REQUIRE_DISPLAY();
  Gtk::Window window;
  Gtk::Label label("fade");
  window.add(label);
  uitest::showAndWait(window, 200, 100);
  std::vector<double> values;
  bool done = false;
  Tween tween;
  tween.start(label, motion::kToastFade, 0, 1, [&](double v) { values.push_back(v); }, [&] { done = true; });
  // The tween counts as running from the call to start, before any frame has come.
  EXPECT_TRUE(tween.running());
  ASSERT_TRUE(uitest::waitFor([&] { return done; }, 10000));
  EXPECT_FALSE(tween.running());
  // At least one value besides the final one, so the tween did not simply jump to its target.
  ASSERT_GE(values.size(), 2u);
  EXPECT_EQ(values.back(), 1);
  for (size_t i = 1; i < values.size(); ++i) EXPECT_GE(values[i], values[i - 1]);

  // Stopping, or destroying the tween, ends it without the last value.
  values.clear();
  done = false;
  {
    // The inner scope destroys the tween while it is still under way, before the main loop gets
    // another turn.
    Tween t2;
    t2.start(label, motion::kThemeChange, 0, 1, [&](double v) { values.push_back(v); }, [&] { done = true; });
  }
  uitest::settle();
  EXPECT_FALSE(done);
  // Start may or may not deliver a first value at once, so both are accepted; only the target
  // value would show that the tween ran on.
  EXPECT_TRUE(values.empty() || values.back() < 1);
}

TEST(ImageCache, EvictsTheLeastRecentlyUsedBeyondEitherLimit) {
  REQUIRE_DISPLAY();
  ImageCache cache;
  auto image = [](int side) { return Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, side, side); };
  // The cache's own measure is used, so the limits below hold whatever row padding the pixbuf has.
  const int64_t one = ImageCache::bytesOf(image(10));
  // Room for exactly three images by bytes; the limit of 400 entries is far away, so the byte
  // limit decides the first evictions.
  cache.setLimits(3 * one, 400);
  cache.put("a", image(10));
  cache.put("b", image(10));
  cache.put("c", image(10));
  EXPECT_TRUE(cache.get("a"));  // a is now the most recent
  // The order from oldest use is now b, c, a. A fourth image exceeds three times the size of one,
  // so b has to go.
  cache.put("d", image(10));
  EXPECT_FALSE(cache.get("b")) << "b was the least recently used";
  EXPECT_TRUE(cache.get("a"));
  EXPECT_EQ(cache.bytes(), 3 * one);
  cache.put("huge", image(100));
  EXPECT_FALSE(cache.get("huge")) << "larger than the whole cache";
  // The oversized image is turned away without pushing out the three that were there.
  EXPECT_EQ(cache.size(), 3u);
  // Now the bytes are ample and the count decides. The order is c, d, a, so c goes while d and a
  // stay.
  cache.setLimits(100 * one, 2);
  EXPECT_EQ(cache.size(), 2u);
  cache.put("a", image(10));  // replacing an entry does not count it twice
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.bytes(), 2 * one);
}

TEST(PointerHistory, RecordsTheLastPressWhateverWidgetTakesItAndInstallsOnce) {
  REQUIRE_DISPLAY();
  // The history is static and shared by the whole process, so this holds only while no earlier
  // test has recorded a press.
  EXPECT_FALSE(PointerHistory::lastDown());
  Gtk::Window window;
  Gtk::Button button("press");
  int clicks = 0;
  button.signal_clicked().connect([&] { ++clicks; });
  window.add(button);
  PointerHistory::install(window);
  // The second install on the same window must not disturb the press or the click checked below.
  PointerHistory::install(window);
  EXPECT_TRUE(PointerHistory::installed());
  uitest::showAndWait(window, 300, 200);
  // The press lands on the button's own input window, which takes it.
  ASSERT_TRUE(uitest::pressButton(button.get_event_window()->gobj(), 20, 30));
  ASSERT_TRUE(uitest::waitFor([&] { return PointerHistory::lastDown().has_value(); }));
  int bx = 0, by = 0;
  button.translate_coordinates(window, 0, 0, bx, by);
  // The press is given in the button's coordinates and recorded in the window's, so the button's
  // offset is added: at offset (0, 0) it would be (20, 30).
  EXPECT_EQ(*PointerHistory::lastDown(), (WindowPoint{bx + 20.0, by + 30.0}));
  EXPECT_TRUE(uitest::waitFor([&] { return clicks == 1; })) << "the button still gets its click";
}

TEST(KeyEvents, AConditionalBindingLetsTheKeyThroughToTheTextField) {
  REQUIRE_DISPLAY();
  Gtk::Window window;
  Gtk::Entry entry;
  window.add(entry);
  trackHeldKeys(window);
  bool enabled = false;
  int ran = 0;
  KeyCombo x;
  x.key = GDK_KEY_x;
  WhenShortcuts shortcuts;
  // The action comes first, then the condition. The condition reads the variable when a key
  // arrives, so changing it later takes effect without binding again.
  shortcuts.add(x, [&] { ++ran; }, [&] { return enabled; });
  bindWhenShortcuts(entry, std::move(shortcuts));
  uitest::showAndWait(window, 300, 80);
  entry.grab_focus();

  ASSERT_TRUE(uitest::sendKey(entry, GDK_KEY_x));
  EXPECT_TRUE(uitest::waitFor([&] { return entry.get_text() == "x"; })) << "the field typed it";
  EXPECT_EQ(ran, 0);
  enabled = true;
  uitest::sendKey(entry, GDK_KEY_x);
  EXPECT_TRUE(uitest::waitFor([&] { return ran == 1; }));
  // Had the key also reached the field, the text would now be "xx".
  EXPECT_EQ(entry.get_text(), "x") << "the binding took the key";
}

TEST(KeyEvents, ZoomKeysStepTheScaleBeforeTheFocusedFieldAndOtherKeysReachIt) {
  REQUIRE_DISPLAY();
  Gtk::Window window;
  Gtk::Entry entry;
  window.add(entry);
  // A factor between two steps: zooming in must go to the next step up, 1.5, and not add a fixed
  // amount.
  double factor = 1.3;
  std::vector<double> set;
  // The subscription has to be kept, since the handler lives as long as it does. The setter writes
  // the factor that the getter reads for the next key.
  Subscription zoom = installUiScaleShortcut(window, [&] { return factor; }, [&](double f) {
    set.push_back(f);
    factor = f;
  });
  uitest::showAndWait(window, 300, 80);
  entry.grab_focus();

  uitest::sendKey(entry, GDK_KEY_equal, GDK_CONTROL_MASK);
  ASSERT_TRUE(uitest::waitFor([&] { return set.size() == 1; }));
  EXPECT_EQ(set.back(), 1.5);
  uitest::sendKey(entry, GDK_KEY_equal, GDK_CONTROL_MASK);  // at the top: handled, nothing set
  // The second recorded value comes from this key: 1.25 is the step below 1.5. Had the key before
  // it set anything, that value would have been recorded first.
  uitest::sendKey(entry, GDK_KEY_minus, GDK_CONTROL_MASK);
  ASSERT_TRUE(uitest::waitFor([&] { return set.size() == 2; }));
  EXPECT_EQ(set.back(), 1.25);
  uitest::sendKey(entry, GDK_KEY_0, GDK_CONTROL_MASK);
  ASSERT_TRUE(uitest::waitFor([&] { return set.size() == 3; }));
  EXPECT_EQ(set.back(), 1.0);
  EXPECT_EQ(entry.get_text(), "") << "no zoom key was typed into the field";
  uitest::sendKey(entry, GDK_KEY_a);
  EXPECT_TRUE(uitest::waitFor([&] { return entry.get_text() == "a"; }));

  zoom.reset();
  uitest::sendKey(entry, GDK_KEY_minus, GDK_CONTROL_MASK);
  // Nothing is expected to happen, so there is no condition to wait for; the events are run
  // through and the count is checked afterwards.
  uitest::settle();
  EXPECT_EQ(set.size(), 3u) << "the handler left with its subscription";
}

}  // namespace
}  // namespace tolvek
