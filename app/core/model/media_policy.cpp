/*
 * Turns a server's media configuration into upload tiers and answers questions about sizes from
 * them. parse reads the tiers, clamps their numbers and sorts them. The lookups then walk the list
 * from the front and stop at the first tier that settles the answer, so code that fills tiers
 * itself has to keep maxBytes ascending.
 */
#include "core/model/media_policy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tolvek {

MediaPolicy MediaPolicy::current = MediaPolicy::defaults();

namespace {
// A keep time stays within what converts to milliseconds.
constexpr int64_t kMaxKeepMinutes = INT64_MAX / 60000;

// A whole-valued d as an integer within [-limit, limit]: a server's number may lie beyond what an
// integer holds (1e300, or infinity for 1e400), and converting such a double is undefined.
int64_t policyClamped(double d, int64_t limit) {
  // Negated so that NaN, which fails every comparison, also ends here. For INT64_MAX the bound
  // rounds to 2^63, and a double below that fits an int64_t.
  if (!(d < static_cast<double>(limit))) return limit;
  if (!(d > -static_cast<double>(limit))) return -limit;
  return static_cast<int64_t>(d);
}
}  // namespace

MediaPolicy MediaPolicy::defaults() {
  using std::chrono::hours;
  MediaPolicy p;
  p.tiers = {{"a", 52428800, std::nullopt}, {"b", 104857600, hours(24)}, {"c", 1073741824, hours(24)}};
  return p;
}

std::optional<MediaPolicy> MediaPolicy::parse(const Json& configuration) {
  if (!configuration.is_object()) return std::nullopt;
  MediaPolicy p;
  if (const JsonArray* list = optArray(configuration, "zentor.media_policy")) {
    for (const Json& e : *list) {
      if (!e.is_object()) continue;
      auto name = optString(e, "tier");
      auto max = optNumber(e, "max_bytes");
      if (!name || !max || !(*max > 0)) continue;
      MediaTier t;
      t.tier = *name;
      t.maxBytes = policyClamped(std::trunc(*max), INT64_MAX);
      if (auto hoursKept = optNumber(e, "keep_hours")) {
        // 1.5 hours become 90 minutes.
        t.keep = std::chrono::minutes(policyClamped(std::round(*hoursKept * 60), kMaxKeepMinutes));
      }
      p.tiers.push_back(std::move(t));
    }
    if (!p.tiers.empty()) {
      std::stable_sort(p.tiers.begin(), p.tiers.end(),
                       [](const MediaTier& a, const MediaTier& b) { return a.maxBytes < b.maxBytes; });
      return p;
    }
  }
  // Reached when the list is absent or held no usable tier: the plain size limit then becomes a
  // single tier without a time limit.
  if (auto size = optNumber(configuration, "m.upload.size"); size && *size > 0) {
    p.tiers = {{"a", policyClamped(std::trunc(*size), INT64_MAX), std::nullopt}};
    return p;
  }
  return std::nullopt;
}

int64_t MediaPolicy::maxUpload() const { return tiers.empty() ? 0 : tiers.back().maxBytes; }

int64_t MediaPolicy::keptLimit() const {
  int64_t limit = 0;
  for (const MediaTier& t : tiers) {
    // The defaults stop at "b" and give 52428800; a first tier with a keep time gives 0.
    if (t.keep) break;
    limit = t.maxBytes;
  }
  return limit;
}

std::optional<MediaTier> MediaPolicy::tierFor(int64_t size) const {
  for (const MediaTier& t : tiers) {
    if (t.maxBytes >= size) return t;
  }
  return std::nullopt;
}

// None has two meanings: the size is kept without limit, or it exceeds every tier. Only tierFor
// tells them apart.
std::optional<std::chrono::minutes> MediaPolicy::keepFor(int64_t size) const {
  auto t = tierFor(size);
  return t ? t->keep : std::nullopt;
}

}  // namespace tolvek
