// The GTK binding of the toolkit hooks on a real window under the test display.
#include <gtk/gtk.h>

#include "core/diagnostics/diagnostics.h"
#include "ui/gtk_toolkit_hooks.h"
#include "core/diagnostics/telemetry.h"
#include "support/diag_fixture.h"

using namespace tolvek;

namespace {

// Runs GtkToolkitHooks against a live GTK window and checks the frames, sizes, log lines and
// lifecycle names that come out of it. A test starts with a window that exists but isn't shown;
// showAndWaitForFrame() shows it and runs the main loop until a first frame is done, which has to
// come before checks on a view or a capture. AppLog is shared by the process, so it is reset
// before and after each test.
class GtkHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // If this fails, the test body is skipped but TearDown() still runs, with window still null.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    AppLog::instance().resetForTests();
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 240);
    hooks = std::make_unique<GtkToolkitHooks>(GTK_WINDOW(window));
  }
  void TearDown() override {
    // The hooks go before the window they were bound to. The window is null if SetUp() stopped
    // early or a test destroyed it itself.
    hooks.reset();
    if (window) gtk_widget_destroy(window);
    drainMainContext();
    AppLog::instance().resetForTests();
  }
  void showAndWaitForFrame() {
    bool drawn = false;
    // Registered before the window is shown, so the first frame can't be missed.
    hooks->addPostFrameCallback([&] { drawn = true; });
    gtk_widget_show_all(window);
    runMainLoopUntil([&] { return drawn; }, 10000);
  }

  GtkWidget* window = nullptr;
  std::unique_ptr<GtkToolkitHooks> hooks;
};

TEST_F(GtkHooksTest, FramesViewDisplaysAndCaptureComeFromTheShownWindow) {
  EXPECT_FALSE(hooks->view());  // not shown yet: no view
  std::vector<FrameTiming> timings;
  hooks->setFrameTimingsCallback([&](const std::vector<FrameTiming>& t) {
    timings.insert(timings.end(), t.begin(), t.end());
  });
  showAndWaitForFrame();
  ASSERT_FALSE(timings.empty());
  EXPECT_GE(timings[0].rasterFinishUs, timings[0].vsyncStartUs);
  EXPECT_GT(timings[0].vsyncStartUs, 0);

  auto view = hooks->view();
  ASSERT_TRUE(view);
  // The default width is 320 and the ratio at least 1, so the physical width can't be smaller than
  // 320.
  EXPECT_GE(view->physicalWidth, 320);
  EXPECT_GE(view->pixelRatio, 1);

  auto displays = hooks->displays();
  ASSERT_FALSE(displays.empty());
  EXPECT_GT(displays[0].width, 0);
  auto service = hooks->screenService();
  ASSERT_EQ(service.displays.size(), displays.size());
  // Logical width times scale gives the physical width: 960 at scale 2 is 1920. A missing scale
  // counts as 1.
  EXPECT_EQ(service.displays[0].logicalWidth * service.displays[0].scale.value_or(1), displays[0].width);

  std::optional<std::string> png = runUntilComplete(hooks->captureWindowPng(), 10000);
  ASSERT_TRUE(png);
  // These eight bytes are the signature that starts a PNG stream.
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

  // A post-frame callback runs once, after the next frame.
  int calls = 0;
  hooks->addPostFrameCallback([&] { ++calls; });
  runMainLoopUntil([&] { return calls == 1; }, 10000);
  gtk_widget_queue_draw(window);
  // Taken before the loop runs again, so a larger count proves that another frame passed while
  // calls stayed at 1.
  size_t before = timings.size();
  runMainLoopUntil([&] { return timings.size() > before; }, 10000);
  EXPECT_EQ(calls, 1);
}

TEST_F(GtkHooksTest, SizeChangesReachTheMetricsObserver) {
  showAndWaitForFrame();
  int changes = 0;
  // Set after the first frame, so the initial sizing of the window isn't what gets counted.
  hooks->setMetricsObserver([&] { ++changes; });
  gtk_window_resize(GTK_WINDOW(window), 500, 400);
  runMainLoopUntil([&] { return changes > 0; }, 10000);
  EXPECT_GT(changes, 0);
}

TEST_F(GtkHooksTest, PrintsGtkWarningsAndFailedTasksReachDiagnostics) {
  // Stands in for real time, so the sleepFor(1) below ends when the test advances it. Declared
  // first, it outlives the diagnostics object.
  ScopedVirtualClock vc;
  TempDir dir;
  Telemetry tel;
  Diagnostics diag(dir.path(), hooks.get(), &tel);
  runUntilComplete(diag.start());
  diag.installErrorHandlers();

  g_print("hello from g_print\n");
  EXPECT_NE(AppLog::instance().recent().find("I [print] hello from g_print"), std::string::npos);

  // A GTK warning is logged at level E, with its domain in lower case as the tag.
  g_log("Gtk", G_LOG_LEVEL_WARNING, "Negative content width -3 (allocation 1)");
  EXPECT_NE(AppLog::instance().recent().find("E [gtk] Negative content width -3 (allocation 1)"), std::string::npos);

  // The lambda is gone once this statement ends while its coroutine is still suspended; that works
  // because it captures nothing.
  Task<void> failing = []() -> Task<void> {
    co_await sleepFor(1);
    throw std::runtime_error("Bad state: lost");
  }();
  // Nobody awaits a detached task, so its exception goes to the error handlers, and the name given
  // here appears as "task sync".
  std::move(failing).detach("sync");
  // Advancing makes the sleep due; draining the main context then lets the task resume and throw.
  vc->advance(1);
  drainMainContext();
  EXPECT_NE(AppLog::instance().recent().find("E [runtime] Bad state: lost\n    task sync"), std::string::npos);
  // The report is counted only after pending file writes are done.
  runMainLoopUntil([] { return pendingFileWrites() == 0; }, 10000);
  // The first of these errors asked for a crash report; the others fall within 300 s.
  EXPECT_EQ(diag.queued().size(), 1u);
  // Disposed while the hooks and telemetry it was given still exist.
  diag.dispose();
}

TEST_F(GtkHooksTest, WindowDestroyedBeforeTheHooksSaysDetachedAndLetsThemGoCleanly) {
  showAndWaitForFrame();
  std::vector<std::string> states;
  hooks->setLifecycleListener([&](const std::string& s) { states.push_back(s); });
  int complaints = 0;
  // Counts GObject warnings and criticals, such as those for disconnecting a signal from an object
  // already destroyed. It stays in place until the hooks are gone and the loop is drained.
  guint handler = g_log_set_handler(
      "GLib-GObject", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer n) { ++*static_cast<int*>(n); }, &complaints);
  gtk_widget_destroy(window);
  // Keeps TearDown() from destroying the window a second time.
  window = nullptr;
  hooks.reset();
  drainMainContext();
  g_log_remove_handler("GLib-GObject", handler);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), "detached");
  EXPECT_EQ(complaints, 0);
}

// lifecycleOf() is static, so this needs neither window nor fixture. No flags at all means shown
// without focus; iconified wins over focused.
TEST(GtkHooksLifecycle, WindowStatesGiveLifecycleNames) {
  EXPECT_EQ(GtkToolkitHooks::lifecycleOf(GDK_WINDOW_STATE_FOCUSED), "resumed");
  EXPECT_EQ(GtkToolkitHooks::lifecycleOf(static_cast<GdkWindowState>(0)), "inactive");
  EXPECT_EQ(GtkToolkitHooks::lifecycleOf(
                static_cast<GdkWindowState>(GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_FOCUSED)),
            "hidden");
  EXPECT_EQ(GtkToolkitHooks::lifecycleOf(GDK_WINDOW_STATE_WITHDRAWN), "hidden");
}

}  // namespace
