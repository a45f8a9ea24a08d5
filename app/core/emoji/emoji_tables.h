// The catalogue's data: eight texts, one per category, one emoji per line written as
// "<glyph> <english names>|<portuguese words>". The definition is generated at build time.
#pragma once

#include <array>
#include <string_view>

namespace tolvek {

struct EmojiTable {
  std::string_view id;
  std::string_view rows;
};

// The eight tables in catalogue order.
const std::array<EmojiTable, 8>& emojiTables();

}  // namespace tolvek
