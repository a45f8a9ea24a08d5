// One fenced code block of a message or post: a header with the language's label and a copy
// button, then the code in the code font, coloured by the highlighter, never wrapped and
// scrolling sideways when wider than the message, with line numbers from ten lines on. What it
// shows is decided by CodeBlockModel; this is the thin widget over it.
#pragma once

#include "chat/code_block_model.h"
#include "ui/components/icon.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <optional>
#include <string>

namespace tolvek {

class CodeBlock : public Gtk::Box {
 public:
  CodeBlock(const std::string& code, std::optional<std::string> language);
  // Shows another code or tag (nothing is redone when both are unchanged).
  void set(const std::string& code, std::optional<std::string> language);
  const CodeBlockModel& model() const { return model_; }

 private:
  void rebuild();
  void restyle();
  CodeBlockModel model_;
  Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label label_;
  Gtk::Button copy_;
  Icon copyIcon_;
  Gtk::Box body_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label numbers_;
  Gtk::ScrolledWindow scroll_;
  Gtk::Label text_;
};

// Puts the code on the clipboard, exactly as written, and confirms with a short toast.
void copyCode(Gtk::Widget& context, const std::string& code);

}  // namespace tolvek
