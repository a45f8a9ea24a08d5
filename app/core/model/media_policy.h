// The server's upload tiers: how large an upload may be and how long the server keeps it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace tolvek {

struct MediaTier {
  std::string tier;
  int64_t maxBytes = 0;
  std::optional<std::chrono::minutes> keep;  // none: kept without a time limit
  bool operator==(const MediaTier&) const = default;
};

class MediaPolicy {
 public:
  std::vector<MediaTier> tiers;  // ascending maxBytes

  // The policy in force for the whole program: the built-in default until the server's
  // configuration gives one. Nothing resets it.
  static MediaPolicy current;
  // "a" 50 MiB kept without limit, "b" 100 MiB and "c" 1 GiB kept 24 hours.
  static MediaPolicy defaults();
  // The policy of a media configuration answer, or none when it gives none.
  static std::optional<MediaPolicy> parse(const Json& configuration);

  // The largest accepted upload; 0 without tiers.
  int64_t maxUpload() const;
  // The largest size kept without a time limit (the leading run of tiers without keep).
  int64_t keptLimit() const;
  std::optional<MediaTier> tierFor(int64_t size) const;
  std::optional<std::chrono::minutes> keepFor(int64_t size) const;

  bool operator==(const MediaPolicy&) const = default;
};

}  // namespace tolvek
