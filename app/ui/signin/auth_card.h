// The pieces every sign-in page is built from: the centred, scrolling card (AuthCard), the
// success line (OkLine), the inline error, titles and body texts, the page buttons, and a short
// toast. Their look comes from the sign-in stylesheet, which follows the UI scale.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <string>

namespace tolvek {

// Installs the sign-in screens' stylesheet on the default screen (once; rebuilt on scale changes).
void ensureSigninStyles();

// A page whose body centres a vertically scrolling card at most 380 px wide.
class AuthCard : public Gtk::ScrolledWindow {
 public:
  AuthCard();
  // The card's column: children stretch to its width and are only as tall as their content.
  Gtk::Box& column() { return column_; }
  // Removes every child of the column.
  void clear();

 private:
  class Column;
  Gtk::Box centre_;
  Gtk::Box& column_;
};

// A check mark and a text in the success green; the text wraps.
Gtk::Widget* makeOkLine(const std::string& text);
// The error icon and a text in the danger red; the text wraps.
Gtk::Widget* makeInlineError(const std::string& text);
// A wrapping label with CSS classes (space-separated).
Gtk::Label* makeText(const std::string& text, const std::string& classes);
// A button of a kind (buttonkind::kFilled, kText, kDanger) that fills the card's width.
Gtk::Button* makePageButton(const std::string& label, const char* kind, const std::string& name);

}  // namespace tolvek
