/*
 * Answers two lookups, MIME type to extension and file name to MIME type, from one pair of maps.
 * The first lookup of either kind fills both maps, from /etc/mime.types and then from the built-in
 * list; later lookups only read them. Keys are stored in lower case, so both lookups lower-case
 * their argument before searching.
 */
#include "core/media/mime_table.h"

#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/text.h"

namespace tolvek {

namespace {

struct MimeTable {
  std::map<std::string, std::string> extensionOf;  // type -> first extension
  std::map<std::string, std::string> typeOf;       // extension -> first type
  void add(const std::string& type, const std::string& ext) {
    // emplace leaves an existing key alone, so the first listing wins: from the built-in list
    // alone, image/jpeg gives jpg, and wav gives audio/wav, not audio/x-wav.
    extensionOf.emplace(type, ext);
    typeOf.emplace(ext, type);
  }
};

// Used only when the system has no table.
constexpr std::pair<const char*, const char*> kFallback[] = {
    {"image/png", "png"},        {"image/jpeg", "jpg"},  {"image/jpeg", "jpeg"}, {"image/gif", "gif"},
    {"image/webp", "webp"},      {"video/mp4", "mp4"},   {"video/webm", "webm"}, {"audio/ogg", "ogg"},
    {"audio/mpeg", "mp3"},       {"audio/mp4", "m4a"},   {"audio/wav", "wav"},   {"audio/x-wav", "wav"},
    {"application/pdf", "pdf"},  {"text/plain", "txt"},  {"application/zip", "zip"},
};

MimeTable load() {
  MimeTable table;
  if (auto text = tryReadFileNow("/etc/mime.types")) {
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string type, ext;
      if (!(fields >> type)) continue;
      type = asciiLower(type);
      while (fields >> ext) table.add(type, asciiLower(ext));
    }
  }
  // Types the system table leaves out still get their usual extension.
  for (const auto& [type, ext] : kFallback) table.add(type, ext);
  return table;
}

const MimeTable& table() {
  // Built once, on the first call; later edits to the system file are not seen until the process
  // restarts.
  static const MimeTable t = load();
  return t;
}

}  // namespace

std::optional<std::string> extensionForMime(std::string_view mime) {
  auto it = table().extensionOf.find(asciiLower(trim(mime)));
  if (it == table().extensionOf.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> mimeForFileName(std::string_view name) {
  auto dot = name.rfind('.');
  // Just the text after the last dot counts: "a.tar.gz" looks up gz, while "notes" and "notes."
  // give none.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
  auto it = table().typeOf.find(asciiLower(name.substr(dot + 1)));
  if (it == table().typeOf.end()) return std::nullopt;
  return it->second;
}

}  // namespace tolvek
