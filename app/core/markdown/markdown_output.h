// The two text forms of a message that leave the program: the HTML body sent with it and the
// plain text of previews and notifications.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/markdown/md_doc.h"

namespace tolvek {

// A formatted body longer than this (in UTF-16 code units) is not sent.
inline constexpr size_t kMaxFormattedBodyUnits = 12000;

// The extra event-content members of a message text: {"format": "org.matrix.custom.html",
// "formatted_body": <HTML>} when the text has formatting and its HTML is short enough, an
// empty object otherwise. Never fails.
JsonObject markdownFormatted(std::string_view text);

// The HTML body of a text, or none when it has no formatting or the HTML would be too long.
std::optional<std::string> markdownFormattedBody(std::string_view text);

// The HTML of a document. A document of one paragraph gives its inline HTML alone.
std::string markdownToHtml(const MdDoc& doc);

// The plain text of a markdown text: no marks, spoilers hidden, links by what they show.
std::string markdownToPlain(std::string_view text);

// The plain text of a markdown body on one line: each line feed of markdownToPlain becomes a
// blank. Row and quote previews show it.
std::string plainPreview(std::string_view body);

}  // namespace tolvek
