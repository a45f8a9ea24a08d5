// What the emotes editor decides: the add button's state at the pack's limit, which picked files
// may become an emote (type and size), the name it suggests from the file name, and when the
// name prompt accepts what was typed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvek {

inline constexpr size_t kMaxEmotesPerPack = 50;
inline constexpr size_t kMaxEmoteBytes = 1048576;

struct EmoteAddButton {
  std::string label;
  bool enabled = false;
};
// "Limite de 50 emotes" (disabled) from 50 emotes on; else "Adicionar emote", enabled unless busy.
EmoteAddButton emoteAddButton(size_t emoteCount, bool busy);

// The MIME type of an emote picture, found from its leading bytes (the name only breaks no tie):
// "image/png", "image/jpeg", "image/gif" or "image/webp"; none for anything else.
std::optional<std::string> emoteImageType(std::string_view fileName, std::string_view bytes);

struct EmoteFileCheck {
  std::optional<std::string> refusal;  // the toast when the file cannot be an emote
  std::string mimeType;
};
// Type first, then size.
EmoteFileCheck checkEmoteFile(std::string_view fileName, std::string_view bytes);

// What comes before the name's first ".", lower-cased, other characters than a-z, 0-9 and "_"
// made "_", runs of "_" made one, "_" trimmed at both ends, cut to 32; empty below 2 characters.
std::string suggestEmoteName(std::string_view fileName);

// The prompt's state for what was typed: the action is enabled for a valid trimmed name; the
// hint shows while the trimmed text is neither empty nor valid.
bool emoteNameAccepted(std::string_view typed);
std::optional<std::string> emoteNameHint(std::string_view typed);

}  // namespace tolvek
