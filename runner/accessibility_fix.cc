/*
 * Swaps three functions in the ATK component table of the FlViewAccessible class, which affects
 * the class as a whole and not one object. A repeating timer looks the class up by name until it
 * can be patched or the time limit passes. The replacements ignore the component they are called
 * on and answer for the single view kept in g_view.
 */
#include "accessibility_fix.h"

namespace {

constexpr guint kPollMs = 200;
constexpr guint kGiveUpMs = 60000;

GtkWidget* g_view = nullptr;
guint g_elapsed = 0;

void view_extents(gint* x, gint* y, gint* width, gint* height, AtkCoordType coord_type) {
  *x = *y = *width = *height = 0;
  // The outputs are already zeroed, so a query after the view is destroyed gets an empty
  // rectangle.
  if (!g_view) return;
  AtkObject* accessible = gtk_widget_get_accessible(g_view);
  if (!accessible || !ATK_IS_COMPONENT(accessible)) return;
  atk_component_get_extents(ATK_COMPONENT(accessible), x, y, width, height, coord_type);
}

void plug_get_extents(AtkComponent*, gint* x, gint* y, gint* width, gint* height,
                      AtkCoordType coord_type) {
  view_extents(x, y, width, height, coord_type);
}

void plug_get_position(AtkComponent*, gint* x, gint* y, AtkCoordType coord_type) {
  gint width, height;
  view_extents(x, y, &width, &height, coord_type);
}

void plug_get_size(AtkComponent*, gint* width, gint* height) {
  gint x, y;
  view_extents(&x, &y, width, height, ATK_XY_WINDOW);
}

}  // namespace

gboolean tolvek_accessibility_fix_tick(void) {
  g_elapsed += kPollMs;
  GType type = g_type_from_name("FlViewAccessible");
  // Peeking never creates the class, so this is null until something else has.
  gpointer klass = type ? g_type_class_peek(type) : nullptr;
  auto* iface =
      klass ? static_cast<AtkComponentIface*>(g_type_interface_peek(klass, ATK_TYPE_COMPONENT)) : nullptr;
  if (!iface || !iface->get_extents || iface->get_extents == plug_get_extents)
    return g_elapsed < kGiveUpMs ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  iface->get_extents = plug_get_extents;
  iface->get_position = plug_get_position;
  iface->get_size = plug_get_size;
  g_log(nullptr, G_LOG_LEVEL_INFO,
        "acessibilidade: posição do FlViewAccessible local (sem a chamada D-Bus ao próprio processo)");
  return G_SOURCE_REMOVE;
}

namespace {

gboolean check(gpointer) { return tolvek_accessibility_fix_tick(); }

}  // namespace

void tolvek_accessibility_fix(FlView* view) {
  // Without this, the old view's destruction would null the pointer to the new one.
  if (g_view) g_object_remove_weak_pointer(G_OBJECT(g_view), reinterpret_cast<gpointer*>(&g_view));
  g_view = GTK_WIDGET(view);
  g_object_add_weak_pointer(G_OBJECT(g_view), reinterpret_cast<gpointer*>(&g_view));
  g_elapsed = 0;
  g_timeout_add(kPollMs, check, nullptr);
}
