#include "tolvek_embedder/fl_view.h"

struct _FlView {
  GtkBin parent_instance;
  FlProject* project;
  FlEngine* engine;
  GdkRGBA background;
  guint start_source;
  guint frame_source;
  gboolean started;
  // The entry point ran and returned success.
  gboolean engine_started;
  gboolean has_first_frame;
  // The view was asked for the focus before anything inside it could take it.
  gboolean focus_pending;
  AtkObject* root_accessible;
};

static void fl_view_plugin_registry_iface_init(FlPluginRegistryInterface* iface);

G_DEFINE_TYPE_WITH_CODE(FlView, fl_view, GTK_TYPE_BIN,
                        G_IMPLEMENT_INTERFACE(fl_plugin_registry_get_type(),
                                              fl_view_plugin_registry_iface_init))

enum { kFirstFrame, kStartFailed, kLastSignal };
static guint viewSignals[kLastSignal];

static FlPluginRegistrar* fl_view_get_registrar_for_plugin(FlPluginRegistry* registry,
                                                           const gchar*) {
  FlView* self = FL_VIEW(registry);
  return fl_plugin_registrar_new(GTK_WIDGET(self), fl_engine_get_binary_messenger(self->engine),
                                 fl_engine_get_texture_registrar(self->engine));
}

static void fl_view_plugin_registry_iface_init(FlPluginRegistryInterface* iface) {
  iface->get_registrar_for_plugin = fl_view_get_registrar_for_plugin;
}

// Forgets which child last held the focus, at every level below widget, so that the next move
// starts from the top of the tab order instead of from a widget that no longer has the focus.
static void forgetFocusChain(GtkWidget* widget) {
  if (!GTK_IS_CONTAINER(widget)) return;
  gtk_container_set_focus_child(GTK_CONTAINER(widget), nullptr);
  gtk_container_forall(GTK_CONTAINER(widget),
                       [](GtkWidget* child, gpointer) { forgetFocusChain(child); }, nullptr);
}

// Moves the keyboard focus to the application's first focusable widget, unless it is inside the
// view already. GTK moves the focus only among widgets on screen, so until the application has
// built its tree and the view is mapped, the request waits.
static void focusFirstChild(FlView* self) {
  GtkWidget* widget = GTK_WIDGET(self);
  if (!gtk_bin_get_child(GTK_BIN(self)) || !gtk_widget_is_drawable(widget)) {
    self->focus_pending = TRUE;
    return;
  }
  self->focus_pending = FALSE;
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  if (GTK_IS_WINDOW(toplevel)) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(toplevel));
    if (focus && gtk_widget_is_ancestor(focus, widget)) return;
  }
  forgetFocusChain(widget);
  gtk_widget_child_focus(widget, GTK_DIR_TAB_FORWARD);
}

static gboolean emitFirstFrame(gpointer data) {
  FlView* self = FL_VIEW(data);
  self->frame_source = 0;
  self->has_first_frame = TRUE;
  g_signal_emit(self, viewSignals[kFirstFrame], 0);
  return G_SOURCE_REMOVE;
}

// The frame is ready on the next turn of the main loop once the entry point has returned and the
// application's root widget is shown: an application that builds its first screen later keeps
// its root hidden until then, and the window does not show empty meanwhile.
static void scheduleFirstFrame(FlView* self) {
  if (!self->engine_started || self->has_first_frame || self->frame_source) return;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(self));
  if (!child || !gtk_widget_get_visible(child)) return;
  self->frame_source = g_idle_add(emitFirstFrame, self);
}

static void childVisibilityChanged(FlView* self) { scheduleFirstFrame(self); }

static void childAdded(FlView* self, GtkWidget* child) {
  g_signal_connect_object(child, "notify::visible", G_CALLBACK(childVisibilityChanged), self,
                          G_CONNECT_SWAPPED);
  scheduleFirstFrame(self);
}

// Runs the application's entry point. Its widget tree is laid out at once; the frame is ready
// on the next turn of the main loop, after anything the entry point queued for its start.
static gboolean startEngine(gpointer data) {
  FlView* self = FL_VIEW(data);
  self->start_source = 0;
  g_autoptr(GError) error = nullptr;
  if (!fl_engine_start(self->engine, GTK_CONTAINER(self), &error)) {
    // Whoever owns the view decides what a failed start means; unheard, it is at least logged.
    if (g_signal_has_handler_pending(self, viewSignals[kStartFailed], 0, FALSE))
      g_signal_emit(self, viewSignals[kStartFailed], 0, error);
    else
      g_warning("the application did not start: %s", error->message);
    return G_SOURCE_REMOVE;
  }
  GtkRequisition minimum, natural;
  gtk_widget_get_preferred_size(GTK_WIDGET(self), &minimum, &natural);
  if (self->focus_pending) focusFirstChild(self);
  self->engine_started = TRUE;
  scheduleFirstFrame(self);
  return G_SOURCE_REMOVE;
}

static void fl_view_realize(GtkWidget* widget) {
  GTK_WIDGET_CLASS(fl_view_parent_class)->realize(widget);
  FlView* self = FL_VIEW(widget);
  if (!self->started) {
    self->started = TRUE;
    // Plug-ins register right after realizing; the application starts once they are in place.
    self->start_source = g_idle_add(startEngine, self);
  }
}

// The view is a host, not a control: it never holds the focus itself. Focusing it focuses the
// application's first focusable widget, at once or as soon as there is one on screen.
static void fl_view_grab_focus(GtkWidget* widget) { focusFirstChild(FL_VIEW(widget)); }

static void fl_view_map(GtkWidget* widget) {
  GTK_WIDGET_CLASS(fl_view_parent_class)->map(widget);
  FlView* self = FL_VIEW(widget);
  if (self->focus_pending) focusFirstChild(self);
}

static gboolean fl_view_draw(GtkWidget* widget, cairo_t* cr) {
  FlView* self = FL_VIEW(widget);
  gdk_cairo_set_source_rgba(cr, &self->background);
  cairo_paint(cr);
  return GTK_WIDGET_CLASS(fl_view_parent_class)->draw(widget, cr);
}

static void fl_view_get_preferred_width(GtkWidget* widget, gint* minimum, gint* natural) {
  *minimum = *natural = 0;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (child && gtk_widget_get_visible(child)) gtk_widget_get_preferred_width(child, minimum, natural);
}

static void fl_view_get_preferred_height(GtkWidget* widget, gint* minimum, gint* natural) {
  *minimum = *natural = 0;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (child && gtk_widget_get_visible(child))
    gtk_widget_get_preferred_height(child, minimum, natural);
}

static void fl_view_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (child && gtk_widget_get_visible(child)) gtk_widget_size_allocate(child, allocation);
}

static AtkObject* fl_view_get_accessible(GtkWidget* widget) {
  AtkObject* accessible = GTK_WIDGET_CLASS(fl_view_parent_class)->get_accessible(widget);
  FlView* self = FL_VIEW(widget);
  if (!self->root_accessible) {
    self->root_accessible = ATK_OBJECT(g_object_new(FL_TYPE_VIEW_ACCESSIBLE, nullptr));
    atk_object_initialize(self->root_accessible, widget);
    atk_object_set_parent(self->root_accessible, accessible);
  }
  return accessible;
}

static void fl_view_dispose(GObject* object) {
  FlView* self = FL_VIEW(object);
  if (self->start_source) g_source_remove(self->start_source);
  if (self->frame_source) g_source_remove(self->frame_source);
  self->start_source = self->frame_source = 0;
  g_clear_object(&self->root_accessible);
  g_clear_object(&self->engine);
  g_clear_object(&self->project);
  G_OBJECT_CLASS(fl_view_parent_class)->dispose(object);
}

static void fl_view_class_init(FlViewClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fl_view_dispose;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->realize = fl_view_realize;
  widget_class->draw = fl_view_draw;
  widget_class->grab_focus = fl_view_grab_focus;
  widget_class->map = fl_view_map;
  widget_class->get_preferred_width = fl_view_get_preferred_width;
  widget_class->get_preferred_height = fl_view_get_preferred_height;
  widget_class->size_allocate = fl_view_size_allocate;
  widget_class->get_accessible = fl_view_get_accessible;
  viewSignals[kFirstFrame] = g_signal_new("first-frame", G_TYPE_FROM_CLASS(klass),
                                          G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr,
                                          G_TYPE_NONE, 0);
  viewSignals[kStartFailed] = g_signal_new("start-failed", G_TYPE_FROM_CLASS(klass),
                                           G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr,
                                           G_TYPE_NONE, 1, G_TYPE_ERROR);
}

static void fl_view_init(FlView* self) {
  gtk_widget_set_has_window(GTK_WIDGET(self), FALSE);
  gtk_widget_set_can_focus(GTK_WIDGET(self), FALSE);
  self->background = GdkRGBA{0.0, 0.0, 0.0, 1.0};
  g_signal_connect_after(self, "add", G_CALLBACK(childAdded), nullptr);
}

FlView* fl_view_new(FlProject* project) {
  g_return_val_if_fail(FL_IS_PROJECT(project), nullptr);
  auto* self = FL_VIEW(g_object_new(FL_TYPE_VIEW, nullptr));
  self->project = FL_PROJECT(g_object_ref(project));
  self->engine = fl_engine_new(project);
  return self;
}

FlEngine* fl_view_get_engine(FlView* view) { return view->engine; }

void fl_view_set_background_color(FlView* view, const GdkRGBA* color) {
  g_return_if_fail(FL_IS_VIEW(view) && color);
  view->background = *color;
  gtk_widget_queue_draw(GTK_WIDGET(view));
}

gboolean fl_view_has_first_frame(FlView* view) { return view->has_first_frame; }

AtkObject* fl_view_get_root_accessible(FlView* view) {
  gtk_widget_get_accessible(GTK_WIDGET(view));
  return view->root_accessible;
}

// ---- FlViewAccessible ----

struct _FlViewAccessible {
  AtkObject parent_instance;
};

static void fl_view_accessible_component_init(AtkComponentIface* iface);

G_DEFINE_TYPE_WITH_CODE(FlViewAccessible, fl_view_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT,
                                              fl_view_accessible_component_init))

// The application's content fills the view, so its extents are the view's.
static void fl_view_accessible_get_extents(AtkComponent* component, gint* x, gint* y, gint* width,
                                           gint* height, AtkCoordType coord_type) {
  *x = *y = *width = *height = 0;
  AtkObject* parent = atk_object_get_parent(ATK_OBJECT(component));
  if (parent && ATK_IS_COMPONENT(parent))
    atk_component_get_extents(ATK_COMPONENT(parent), x, y, width, height, coord_type);
}

static void fl_view_accessible_component_init(AtkComponentIface* iface) {
  iface->get_extents = fl_view_accessible_get_extents;
}

static void fl_view_accessible_initialize(AtkObject* object, gpointer data) {
  ATK_OBJECT_CLASS(fl_view_accessible_parent_class)->initialize(object, data);
  atk_object_set_role(object, ATK_ROLE_FILLER);
}

static void fl_view_accessible_class_init(FlViewAccessibleClass* klass) {
  ATK_OBJECT_CLASS(klass)->initialize = fl_view_accessible_initialize;
}

static void fl_view_accessible_init(FlViewAccessible*) {}
