// The markdown dialect of message and post texts. It is narrower than CommonMark: no setext
// headings, indented code, HTML, images, reference links or tables; blank lines do not split
// paragraphs; every construct has a hard limit (text length, nesting depth, URI length).
// Parsing never fails: whatever does not form a construct stays literal text. Lengths and
// positions count UTF-16 code units.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/markdown/md_doc.h"

namespace tolvek {

inline constexpr size_t kMarkdownMaxChars = 4000;
// Link targets longer than this are not links.
inline constexpr size_t kMarkdownMaxUriUnits = 2048;

// The document of text. A text longer than maxChars is one paragraph holding the whole text
// unchanged, with no construct recognised.
MdDoc parseMarkdown(std::string_view text, size_t maxChars = kMarkdownMaxChars);

// The inline nodes of one run of text (emphasis, code spans, links), as in a paragraph.
MdInlines parseInlines(std::string_view text);

}  // namespace tolvek
