// A widget pointer that turns null when the widget is destroyed: how work that waits (a timer,
// an idle, a clipboard answer) learns that the widget it serves has gone.
#pragma once

#include <gtk/gtk.h>

namespace tolvek {

class WeakWidget {
 public:
  WeakWidget() = default;
  explicit WeakWidget(GtkWidget* w) { reset(w); }
  ~WeakWidget() { reset(nullptr); }
  WeakWidget(const WeakWidget&) = delete;
  WeakWidget& operator=(const WeakWidget&) = delete;

  void reset(GtkWidget* w) {
    if (w_) g_object_remove_weak_pointer(G_OBJECT(w_), reinterpret_cast<gpointer*>(&w_));
    w_ = w;
    if (w_) g_object_add_weak_pointer(G_OBJECT(w_), reinterpret_cast<gpointer*>(&w_));
  }
  GtkWidget* get() const { return w_; }
  // Still there and inside a window.
  bool mounted() const { return w_ && !gtk_widget_in_destruction(w_) && gtk_widget_is_toplevel(gtk_widget_get_toplevel(w_)); }

 private:
  GtkWidget* w_ = nullptr;
};

}  // namespace tolvek
