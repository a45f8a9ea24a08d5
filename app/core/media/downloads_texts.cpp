/*
 * Builds display strings for the downloads settings: a shortened folder path, the explanation of
 * the download mode and a footnote naming the subfolders. The functions share no state; each takes
 * what it needs as arguments, apart from the home folder, which is read from the environment on
 * every call.
 */
#include "core/media/downloads_texts.h"

#include <cstdlib>
#include <vector>

#include "core/model/labels.h"
#include "l10n/app_localizations.h"

namespace tolvek {

std::string prettyLibraryPath(const std::filesystem::path& path) {
  const std::string text = path.string();
  const char* home = std::getenv("HOME");
  // An empty variable counts as unset, so the second one is tried.
  if (!home || !*home) home = std::getenv("USERPROFILE");
  if (!home || !*home) return text;
  // Trailing slashes go so that "/home/u/" matches "/home/u"; a lone "/" stays, and then only "/"
  // itself turns into "~".
  std::string h = home;
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  if (text == h) return "~";
  // The character after the prefix must be a slash: with home "/home/u", "/home/u/x" becomes "~/x"
  // but "/home/u2" stays whole.
  if (text.size() > h.size() && text.compare(0, h.size(), h) == 0 && text[h.size()] == '/')
    return "~" + text.substr(h.size());
  return text;
}

std::string downloadsModeExplanation(const AppLocalizations& texts, DownloadsMode mode) {
  if (mode == DownloadsMode::manual)
    return texts.tr("Nada é baixado sozinho: cada arquivo mostra um botão Baixar.",
                    "Nothing downloads on its own: each file shows a Download button.");
  // The limits come from the constants, so the sentence follows them when they change.
  const std::string small = MediaLibrary::humanSize(kAutoImageAudioLimit, texts);
  const std::string large = MediaLibrary::humanSize(kAutoVideoFileLimit, texts);
  return texts.tr("Imagens e áudio até ", "Images and audio up to ") + small +
         texts.tr(", vídeos e arquivos até ", ", and videos and files up to ") + large +
         texts.tr(" são baixados assim que a mensagem aparece. Acima disso, só ao clicar.",
                  ", download as soon as the message shows up. Anything larger downloads when you click it.");
}

std::string libraryFootnote(const AppLocalizations& texts) {
  std::vector<std::string> names;
  for (MediaCategory c : {MediaCategory::image, MediaCategory::video, MediaCategory::audio, MediaCategory::file})
    names.push_back(mediaFolderName(texts, c));
  return texts.tr("Subpastas ", "Subfolders: ") + joinNames(texts, names) +
         texts.tr(". O servidor apaga a cópia dele depois que todos baixam.",
                  ". The server deletes its copy once everyone has downloaded it.");
}

}  // namespace tolvek
