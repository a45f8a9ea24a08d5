// Showing a message's file in the file manager: downloaded into the library first when needed,
// with toasts for the user; and the folder icon button that does it.
#pragma once

#include <filesystem>
#include <optional>

#include <gtkmm/box.h>

#include "base/task.h"
#include "core/model/message.h"

namespace tolvek {

class IconBtn;
class MediaLibrary;

Task<void> showInFolder(Gtk::Widget& context, std::optional<std::filesystem::path> file, MediaLibrary* library,
                        std::optional<MediaRef> ref);

class ShowInFolderButton : public Gtk::Box {
 public:
  ShowInFolderButton(std::optional<std::filesystem::path> file, std::optional<MediaRef> ref, MediaLibrary* library,
                     double size = 28, std::optional<uint32_t> colour = std::nullopt);
  IconBtn& button() { return *button_; }

 private:
  IconBtn* button_;
};

}  // namespace tolvek
