/*
 * Holds the emotes editor's rules as functions without state. A picked file goes through
 * checkEmoteFile, which asks emoteImageType for the type and then weighs the size;
 * suggestEmoteName derives a name from the file name, and emoteNameAccepted and emoteNameHint
 * judge the typed text by the same isValidEmoteName.
 */
#include "chat/emotes_editor_logic.h"

#include <algorithm>

#include "base/text.h"
#include "core/model/emote_pack.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

namespace {

bool startsWithBytes(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }


}  // namespace

EmoteAddButton emoteAddButton(size_t emoteCount, bool busy) {
  // The limit is tested before busy, so a full pack shows its label even during work.
  if (emoteCount >= kMaxEmotesPerPack) return {tr("Limite de 50 emotes", "Limit of 50 emotes"), false};
  return {tr("Adicionar emote", "Add emote"), !busy};
}

std::optional<std::string> emoteImageType(std::string_view, std::string_view bytes) {
  const std::string_view head = bytes.substr(0, 32);
  if (startsWithBytes(head, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (startsWithBytes(head, "\xff\xd8\xff")) return "image/jpeg";
  if (startsWithBytes(head, "GIF87a") || startsWithBytes(head, "GIF89a")) return "image/gif";
  // Bytes 4 to 7 hold the RIFF size and are skipped; "WEBP" at byte 8 tells the picture from other
  // RIFF files such as WAV. The size test keeps substr from throwing on a short file.
  if (head.size() >= 12 && startsWithBytes(head, "RIFF") && head.substr(8, 4) == "WEBP") return "image/webp";
  return std::nullopt;
}

EmoteFileCheck checkEmoteFile(std::string_view fileName, std::string_view bytes) {
  auto type = emoteImageType(fileName, bytes);
  if (!type) return {tr("O emote precisa ser PNG, JPEG, GIF ou WebP.", "The emote must be PNG, JPEG, GIF or WebP."), ""};
  // Exactly 1048576 bytes still pass.
  if (bytes.size() > kMaxEmoteBytes) return {tr("Emote grande demais (até 1 MB).", "Emote too big (up to 1 MB)."), *type};
  return {std::nullopt, *type};
}

std::string suggestEmoteName(std::string_view fileName) {
  // Without a dot, find gives npos and the whole name is the stem. "Gato Feliz!!.v2.png" leaves
  // "Gato Feliz!!", which ends as "gato_feliz".
  std::string_view stem = fileName.substr(0, fileName.find('.'));
  std::string out;
  for (unsigned char c : stem) {
    char l = char(std::tolower(c));
    const bool ok = (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || l == '_';
    // A multi-byte character is one character: only its first byte leaves a mark.
    if ((c & 0xC0) == 0x80) continue;
    const char put = ok ? l : '_';
    if (put == '_' && !out.empty() && out.back() == '_') continue;
    out.push_back(put);
  }
  while (!out.empty() && out.front() == '_') out.erase(out.begin());
  while (!out.empty() && out.back() == '_') out.pop_back();
  if (out.size() < 2) return "";
  return out.substr(0, 32);
}

bool emoteNameAccepted(std::string_view typed) { return isValidEmoteName(trimmed(typed)); }

std::optional<std::string> emoteNameHint(std::string_view typed) {
  const std::string t = trimmed(typed);
  // An empty field gets no hint, so the prompt does not complain before something is typed.
  if (t.empty() || isValidEmoteName(t)) return std::nullopt;
  return tr("2 a 32 letras, números ou _", "2 to 32 letters, digits or _");
}

}  // namespace tolvek
