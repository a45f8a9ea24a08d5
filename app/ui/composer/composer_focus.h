// Typing anywhere goes to the composer: the composers alive form a stack (the one created or
// focused last is on top); while no text field has the keyboard, a printable key or a paste goes
// into the top composer, which takes the focus. Shortcuts of the whole program pass untouched.
#pragma once

#include <gtkmm/window.h>

#include <sigc++/connection.h>

namespace tolvek {

class ComposerView;

class ComposerFocus {
 public:
  explicit ComposerFocus(ComposerView& view);
  ~ComposerFocus();
  ComposerFocus(const ComposerFocus&) = delete;
  ComposerFocus& operator=(const ComposerFocus&) = delete;

  // The composer on top, or none.
  static ComposerView* top();
  ComposerView& view() const { return view_; }

 private:
  void attach();
  void claimSoon();
  bool onKey(GdkEventKey* event);
  bool isTop() const;

  ComposerView& view_;
  Gtk::Window* window_ = nullptr;
  sigc::connection key_;
  sigc::connection hierarchy_;
  sigc::connection focusIn_;
  sigc::connection map_;
  sigc::connection claim_;
};

}  // namespace tolvek
