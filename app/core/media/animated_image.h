// Whether an image file is animated, from its first 256 KiB: GIF (a loop extension, or two
// graphic control extensions) and WebP (an ANIM chunk).
#pragma once

#include <filesystem>
#include <string_view>

namespace tolvek {

inline constexpr size_t kAnimationProbeBytes = 262144;

bool isAnimatedImage(std::string_view bytes);
// The same for a file, cached by path (at most 2000 answers before the cache is emptied); false
// when the file cannot be read.
bool isAnimatedImageFile(const std::filesystem::path& file);

}  // namespace tolvek
