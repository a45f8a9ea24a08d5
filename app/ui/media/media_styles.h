// The stylesheet rules of the media widgets (downloads section, crop dialog, badges), installed
// once and rebuilt when the UI scale changes.
#pragma once

namespace tolvek {

void ensureMediaStyles();

}  // namespace tolvek
