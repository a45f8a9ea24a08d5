/*
 * Finds a file on disk, downloads it if the library lacks it, and asks the platform to reveal it.
 * The button runs the same coroutine with itself as the context.
 */
#include "ui/media/show_in_folder.h"

#include <string>

#include "core/media/media_library.h"
#include "l10n/l10n_choice.h"
#include "platform/reveal.h"
#include "ui/components/icon_button.h"
#include "ui/components/toast.h"
#include "ui/components/weak_widget.h"
#include "ui/theme/icons.h"

namespace tolvek {

Task<void> showInFolder(Gtk::Widget& context, std::optional<std::filesystem::path> file, MediaLibrary* library,
                        std::optional<MediaRef> ref) {
  // The context can go away during either wait below, so the weak handle is checked before the
  // widget is used again.
  WeakWidget view(context.gobj());
  if (!file && ref && library) file = library->fileFor(*ref);
  if (!file && ref && library) {
    showToast(context, tr("Baixando para abrir a pasta", "Downloading to show it in its folder"));
    Attempt<std::filesystem::path> got = co_await attempt(library->download(*ref));
    if (got.failure) {
      if (view.mounted()) showToast(context, tr("Não deu para baixar o arquivo", "Couldn't download the file"));
      co_return;
    }
    file = *got.value;
  }
  // With neither a file nor a reference and library to fetch one, this ends without a toast. It
  // also stops here when the view left during the download, so no folder opens unasked.
  if (!file || !view.mounted()) co_return;
  bool shown = co_await revealFile(file->string());
  if (!shown && view.mounted()) showToast(context, tr("Não deu para abrir a pasta", "Couldn't open the folder"));
}

ShowInFolderButton::ShowInFolderButton(std::optional<std::filesystem::path> file, std::optional<MediaRef> ref,
                                       MediaLibrary* library, double size, std::optional<uint32_t> colour) {
  set_name("show-in-folder");
  button_ = Gtk::manage(new IconBtn(
      icon::kFolder,
      [this, file, ref, library] { spawn("reveal", showInFolder(*this, file, library, ref)); },
      {.tooltip = tr("Abrir pasta", "Show in folder"), .size = size, .iconColour = colour}));
  pack_start(*button_, Gtk::PACK_SHRINK);
}

}  // namespace tolvek
