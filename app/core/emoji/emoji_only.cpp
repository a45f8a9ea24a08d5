#include "core/emoji/emoji_only.h"

#include "base/regex.h"
#include "base/text.h"

namespace tolvek {

namespace {
// One emoji at the start: a pictograph, regional indicator or keycap, then any modifiers,
// variation selectors, keycap marks, tag characters and zero-width-joined further pictographs.
const Regex& emojiRun() {
  static const Regex re(
      R"(^(?:(?:\p{Extended_Pictographic}|\p{Regional_Indicator}|[0-9#*]\x{FE0F}?\x{20E3}))"
      R"((?:\p{Emoji_Modifier}|\x{FE0F}|\x{20E3}|[\x{E0020}-\x{E007F}]|)"
      R"(\x{200D}(?:\p{Extended_Pictographic}|\p{Regional_Indicator})\p{Emoji_Modifier}?\x{FE0F}?)*))");
  return re;
}

bool isRegionalIndicator(char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

// Plain characters that are pictographs or keycap bases but no emoji on their own.
bool isPlainSymbol(std::string_view match) {
  if (match.size() == 1) return true;  // a digit, "#" or "*"
  return match == "\u00A9" || match == "\u00AE" || match == "\u2122";
}
}  // namespace

int emojiOnlyCount(std::string_view text) {
  std::string_view rest = trim(text);
  int count = 0;
  while (!rest.empty()) {
    if (rest.front() == ' ') {
      rest = trim(rest);
      continue;
    }
    auto m = emojiRun().matchAt(rest, 0);
    if (!m || m->end() == 0) return 0;
    std::string_view match = rest.substr(0, m->end());
    if (isPlainSymbol(match)) return 0;
    size_t used = match.size();
    auto cps = codePoints(match);
    if (cps.size() == 1 && isRegionalIndicator(cps[0])) {
      auto next = codePoints(rest.substr(used, 4));
      if (next.empty() || !isRegionalIndicator(next[0])) return 0;
      used += 4;  // a regional indicator is four bytes
    }
    rest.remove_prefix(used);
    if (++count > 3) return 0;
  }
  return count;
}

}  // namespace tolvek
