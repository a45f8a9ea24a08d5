// The one way screens pick files and folders: the installed portal picker, with every failure
// turned into an empty result, one log line ("system picker: seletor recusado: ...") and, while
// the asking widget is still shown, a toast naming the error's code (or its type). Callers only
// handle "nothing was chosen".
#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/task.h"
#include "platform/file_picker.h"

namespace tolvek {

// How a refusal reaches the user: the kit's toast unless a test sets its own (an empty one restores it).
using PickerToast = std::function<void(Gtk::Widget& from, const std::string& message)>;
void setPickerToast(PickerToast toast);

struct SystemFilesOptions {
  bool multiple = false;
  std::vector<std::string> extensions{};  // for FileKind::custom
  bool withBytes = false;
};

// The picked files; empty when cancelled or refused.
Task<std::vector<PickedFile>> pickSystemFiles(Gtk::Widget& context, FileKind kind, SystemFilesOptions options = {});
// The chosen folder; none when cancelled, refused, or answered with an empty path.
Task<std::optional<std::string>> pickSystemDirectory(Gtk::Widget& context, std::optional<std::string> initial,
                                                     std::string title);

// "Não foi possível abrir o seletor de arquivos: {detail}" / "Could not open the file picker: {detail}",
// detail being a platform error's code, else the error's type name.
std::string pickerRefusalText(const std::exception& error);

}  // namespace tolvek
