// AppTextField: the program's text field. A frame in the theme's field look holding an optional
// leading icon (or widget), a prefix, the text and an optional trailing widget; under it the error
// text (which also turns the frame red), the help text and, when asked, a "n/max" counter.
//
//   auto* email = Gtk::manage(new AppTextField({.hint = tr("E-mail", "E-mail"),
//                                               .leadingIcon = icon::kAccount,
//                                               .onSubmitted = [this](const std::string&) { next(); }}));
//   email->setError(tr("E-mail inválido", "Invalid e-mail"));
//
// One line is a Gtk::Entry; more lines (maxLines > 1, never for an obscured field) a wrapping
// Gtk::TextView. The hint is the field's own label over the text, shown whenever the text is
// empty, focused or not (GTK's placeholder would go away with the focus). The field owns its text: read it with text(), set it with setText() (which does
// not call onChanged).
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/textview.h>

#include <functional>
#include <optional>
#include <string>

namespace tolvek {

struct AppTextFieldOptions {
  std::string text{};                      // initial text
  std::string hint{};                      // shown while empty
  std::optional<char32_t> leadingIcon{};   // an icon of the icon font, muted grey
  double iconSize = 16;
  Gtk::Widget* leading = nullptr;        // managed; replaces the icon
  std::string prefix{};
  Gtk::Widget* trailing = nullptr;       // managed
  std::string error{};                     // non-empty: shown under the field in red
  std::string help{};                      // shown under the field
  std::optional<int> maxLength{};          // in characters; enforced with or without the counter
  bool showCounter = false;
  std::optional<int> minLines{};
  int maxLines = 1;
  bool autofocus = false;
  bool enabled = true;
  bool obscured = false;                 // password: "•", always one line
  Gtk::InputPurpose purpose = Gtk::INPUT_PURPOSE_FREE_FORM;
  Gtk::InputHints hints = Gtk::INPUT_HINT_NONE;
  // Characters typed or pasted that the filter refuses are dropped as they come.
  std::function<bool(gunichar)> accept{};
  std::function<void(const std::string&)> onChanged{};
  std::function<void(const std::string&)> onSubmitted{};  // Enter in a one-line field
};

class AppTextField : public Gtk::Box {
 public:
  explicit AppTextField(AppTextFieldOptions options = {});

  std::string text() const;
  void setText(const std::string& text);
  void setError(const std::string& error);  // empty clears it
  void setHelp(const std::string& help);
  void setEnabled(bool enabled);
  void focus();

  // The editing widget: an entry for one line, a text view otherwise.
  Gtk::Entry* entry() { return entry_; }
  Gtk::TextView* textView() { return view_; }
  Gtk::Widget& editable();
  const std::string& errorText() const { return error_; }
  // The counter's text ("" when hidden).
  std::string counterText() const { return counter_.get_text(); }
  // The label that shows the hint while the text is empty.
  const Gtk::Label& hintLabel() const { return hint_; }

 private:
  void changed();
  void refreshCounter();
  void refreshHint();
  bool filterInsert(const Glib::ustring& text, Glib::ustring& kept) const;

  AppTextFieldOptions options_;
  Gtk::Box frame_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Overlay textArea_;
  Gtk::Label hint_;
  Gtk::Entry* entry_ = nullptr;
  Gtk::TextView* view_ = nullptr;
  Gtk::Label errorLabel_, helpLabel_, counter_;
  std::string error_;
  bool settingText_ = false;
};

// A one-line field with the search icon.
class SearchField : public AppTextField {
 public:
  struct Options {
    std::string hint;
    std::function<void(const std::string&)> onChanged{};
    bool autofocus = false;
  };
  explicit SearchField(Options options);
};

}  // namespace tolvek
