// libFuzzer target: any bytes as a room file. The reader either refuses them (FormatError, the
// file is skipped) or gives a room whose record reads back, and the record of what it read back is
// the same text again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/model/room.h"

using namespace tolvek;

namespace {
void require(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) {
    fprintf(stderr, "room file fuzz: %s %s\n", what, detail.c_str());
    abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<Room> room;
  try {
    room.emplace(Room::fromCacheText(std::string_view(reinterpret_cast<const char*>(data), size)));
  } catch (const FormatError&) {
    return 0;
  }
  const std::string text = room->toCacheText();
  std::optional<Room> back;
  try {
    back.emplace(Room::fromCacheText(text));
  } catch (const FormatError& e) {
    require(false, "written record does not read back:", std::string(e.what()) + "\n" + text);
  }
  require(back->toCacheText() == text, "record changes when read back:", text);
  return 0;
}
