/*
 * Sends keys typed outside any text field to the composer used last. Each instance enters a shared
 * stack when created, moves to its top when its field gets the focus and leaves it when destroyed.
 * Two paths give the top field the keyboard: claimSoon() takes a free focus once the main loop is
 * idle, and onKey() takes it together with the key that was pressed.
 */
#include "ui/composer/composer_focus.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "chat/composer_focus_rules.h"
#include "shell/app_keys.h"
#include "ui/components/key_events.h"
#include "ui/composer/composer_view.h"

namespace tolvek {

namespace {

// Holds plain pointers without owning them; the constructor and destructor keep the list right.
std::vector<ComposerFocus*>& stack() {
  static std::vector<ComposerFocus*> s;
  return s;
}

// A widget that takes typed text itself.
bool isTextField(GtkWidget* w) {
  if (!w) return false;
  if (GTK_IS_EDITABLE(w)) return true;
  // A read-only text view does not count, so typing still reaches the composer after a click in
  // one.
  return GTK_IS_TEXT_VIEW(w) && gtk_text_view_get_editable(GTK_TEXT_VIEW(w));
}

bool isComposerField(Gtk::Widget* w) {
  for (ComposerFocus* f : stack())
    if (w == &f->view().field()) return true;
  return false;
}

}  // namespace

ComposerFocus::ComposerFocus(ComposerView& view) : view_(view) {
  stack().push_back(this);
  // The view may not be in a window yet, or may move to another, so the key handler is attached
  // again at each change.
  hierarchy_ = view_.signal_hierarchy_changed().connect([this](Gtk::Widget*) { attach(); });
  focusIn_ = view_.field().signal_focus_in_event().connect([this](GdkEventFocus*) {
    auto& s = stack();
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
    s.push_back(this);
    return false;
  });
  map_ = view_.signal_map().connect([this] { claimSoon(); });
  attach();
}

ComposerFocus::~ComposerFocus() {
  key_.disconnect();
  hierarchy_.disconnect();
  focusIn_.disconnect();
  map_.disconnect();
  claim_.disconnect();
  auto& s = stack();
  const bool wasTop = !s.empty() && s.back() == this;
  s.erase(std::remove(s.begin(), s.end(), this), s.end());
  // The composer below takes over the keyboard if it is free.
  if (wasTop && !s.empty()) s.back()->claimSoon();
}

ComposerView* ComposerFocus::top() { return stack().empty() ? nullptr : &stack().back()->view_; }

bool ComposerFocus::isTop() const { return !stack().empty() && stack().back() == this; }

void ComposerFocus::attach() {
  auto* window = dynamic_cast<Gtk::Window*>(view_.get_toplevel());
  if (window == window_) return;
  key_.disconnect();
  window_ = window;
  if (!window_) return;
  // Connected to run before the window's own handler, which would otherwise give the key to the
  // focused widget first.
  key_ = window_->signal_key_press_event().connect([this](GdkEventKey* e) { return onKey(e); }, false);
  claimSoon();
}

void ComposerFocus::claimSoon() {
  // Requests made while one is waiting merge into it.
  if (claim_) return;
  claim_ = Glib::signal_idle().connect([this] {
    claim_.disconnect();
    // Checked when the idle call runs, as the stack, window or visibility may have changed since
    // the request.
    if (!isTop() || !window_ || !view_.get_mapped()) return false;
    Gtk::Widget* focus = window_->get_focus();
    // Free: nothing focused, or another composer's field (the top one takes over from it).
    if (!isTextField(focus ? focus->gobj() : nullptr) || isComposerField(focus)) view_.field().grab_focus();
    return false;
  });
}

bool ComposerFocus::onKey(GdkEventKey* event) {
  // A field off screen (the voice bar in its place) takes no keys.
  if (!isTop() || !window_ || !view_.field().get_mapped() || !view_.field().get_sensitive()) return false;
  Gtk::Widget* focus = window_->get_focus();
  if (isTextField(focus ? focus->gobj() : nullptr)) return false;
  const KeyPress press = keyPressOf(event);
  // Tested before paste and typing so that program-wide shortcuts go on to their own handlers.
  if (AppKeys::matches(press, AppKeys::global())) return false;
  if (AppKeys::matches(press, AppKeys::paste())) {
    view_.field().grab_focus();
    view_.pasteText();
    return true;
  }
  const bool altGr = event->state & GDK_MOD5_MASK;
  const std::optional<std::string> text = typedText(press, gdk_keyval_to_unicode(event->keyval), altGr);
  if (!text) return false;
  view_.field().grab_focus();
  view_.typeText(*text);
  return true;
}

}  // namespace tolvek
