/*
 * Checks the accessibility fix for an FlView by comparing the positions and sizes it reports with
 * those of GTK's own accessible for the same widget, and by counting the polls it makes while the
 * class to patch is missing. A log writer collects info messages in one list, which is how the
 * tests learn that the patch was applied. That list is never cleared and the first test leaves a
 * line in it, so the polling test needs a process in which the first has not run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accessibility_fix.h"
#include "base/task.h"
#include "support/log_tap.h"

namespace {

std::vector<std::string>& infoLines() {
  static std::vector<std::string> lines;
  return lines;
}

GLogWriterOutput recordInfo(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  // The level is a bit mask that may carry other flags, so it is tested with & and not compared.
  if (level & G_LOG_LEVEL_INFO)
    for (gsize k = 0; k < n; ++k)
      if (g_str_equal(fields[k].key, "MESSAGE"))
        infoLines().emplace_back(static_cast<const char*>(fields[k].value));
  return G_LOG_WRITER_HANDLED;
}

// Keeps the main loop turning for a fixed time, on the monotonic clock so that a change of the
// system time cannot stretch or cut it.
void spin(int ms) {
  const gint64 until = g_get_monotonic_time() + gint64(ms) * 1000;
  while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace

TEST(AccessibilityFix, PatchesTheClassOnceItExistsAndAnswersFromTheView) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  tolvek::test::setLogTap(recordInfo);
  g_autoptr(FlProject) project = fl_project_new();
  fl_project_set_app_library_path(project, "/nonexistent/libapp.so");
  FlView* view = fl_view_new(project);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Moved off the origin so that screen and window coordinates can differ.
  gtk_window_move(GTK_WINDOW(window), 30, 40);
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  tolvek_accessibility_fix(view);
  spin(500);  // the class does not exist yet: nothing to patch
  EXPECT_TRUE(infoLines().empty());

  // Asking for the root accessible brings the class into existence, which the polling then
  // notices.
  AtkObject* root = fl_view_get_root_accessible(view);
  ASSERT_NE(root, nullptr);
  // Patched at the next tick.
  tolvek::runMainLoopUntil([] { return !infoLines().empty(); }, 10000);
  ASSERT_EQ(infoLines().size(), 1u);
  EXPECT_EQ(infoLines()[0],
            "acessibilidade: posição do FlViewAccessible local (sem a chamada D-Bus ao próprio processo)");

  AtkObject* own = gtk_widget_get_accessible(GTK_WIDGET(view));
  for (AtkCoordType type : {ATK_XY_SCREEN, ATK_XY_WINDOW}) {
    gint x, y, w, h, ox, oy, ow, oh;
    atk_component_get_extents(ATK_COMPONENT(root), &x, &y, &w, &h, type);
    atk_component_get_extents(ATK_COMPONENT(own), &ox, &oy, &ow, &oh, type);
    EXPECT_EQ(std::vector<gint>({x, y, w, h}), std::vector<gint>({ox, oy, ow, oh}));
    gint px, py;
    // The two old queries are the ones the fix replaces, so they are called on purpose.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    atk_component_get_position(ATK_COMPONENT(root), &px, &py, type);
    G_GNUC_END_IGNORE_DEPRECATIONS
    EXPECT_EQ(px, ox);
    EXPECT_EQ(py, oy);
  }
  gint w = 0, h = 0;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  atk_component_get_size(ATK_COMPONENT(root), &w, &h);
  G_GNUC_END_IGNORE_DEPRECATIONS
  EXPECT_EQ(w, gtk_widget_get_allocated_width(GTK_WIDGET(view)));
  EXPECT_EQ(h, gtk_widget_get_allocated_height(GTK_WIDGET(view)));
  // Rules out that the sizes above matched only because both were zero.
  EXPECT_GT(w, 0);

  // The extra reference keeps the accessible alive after its view is gone; it must then answer
  // zeros. The -1 values and the old size show that all four are really written.
  g_object_ref(root);
  gtk_widget_destroy(window);
  spin(100);
  gint x = -1, y = -1;
  atk_component_get_extents(ATK_COMPONENT(root), &x, &y, &w, &h, ATK_XY_SCREEN);
  EXPECT_EQ(std::vector<gint>({x, y, w, h}), std::vector<gint>({0, 0, 0, 0}));
  g_object_unref(root);
  // Longer than one 200 ms tick, so a repeated patch would have logged a second line.
  spin(300);
  EXPECT_EQ(infoLines().size(), 1u);
}

TEST(AccessibilityFix, WithoutTheClassPollingEndsAfterSixtySecondsWithoutALogLine) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  tolvek::test::setLogTap(recordInfo);
  g_autoptr(FlProject) project = fl_project_new();
  // The view never enters a container, so the test takes over the floating reference itself.
  FlView* view = FL_VIEW(g_object_ref_sink(fl_view_new(project)));
  tolvek_accessibility_fix(view);
  // Ticks of 200 ms: the 300th reaches 60 seconds and ends the polling.
  int ticks = 0;
  while (tolvek_accessibility_fix_tick()) ASSERT_LT(++ticks, 1000);
  // The loop counts only ticks that ask to go on: 299 of them, then the 300th returns false.
  // Calling the tick directly avoids waiting a minute.
  EXPECT_EQ(ticks + 1, 300);
  EXPECT_TRUE(infoLines().empty());
  g_object_unref(view);
}
