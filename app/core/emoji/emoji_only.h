// Whether a message text is nothing but a few emoji, which the message body then draws large.
#pragma once

#include <string_view>

namespace tolvek {

// 1 to 3 when the trimmed text is that many emoji (a flag, a keycap or a joined sequence counts
// as one), separated at most by white space that follows a blank; 0 otherwise.
int emojiOnlyCount(std::string_view text);

}  // namespace tolvek
