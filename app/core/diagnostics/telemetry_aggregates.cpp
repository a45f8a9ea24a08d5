// Request timings per route, error lines per tag and process samples, turned into events at
// every flush.
#include <algorithm>
#include <cmath>

#include "base/regex.h"
#include "base/text.h"
#include "core/diagnostics/telemetry.h"

namespace tolvek {

namespace {
// Bounds the durations kept per route until the next flush; past it, percentiles and maximum
// describe the first 2000 calls of the interval.
constexpr size_t kAggMaxDurations = 2000;

// Replaces one occurrence, wherever in the text it stands; a text without it comes back unchanged.
std::string aggReplaceFirst(std::string s, std::string_view from, std::string_view to) {
  auto pos = s.find(from);
  if (pos != std::string::npos) s.replace(pos, from.size(), to);
  return s;
}

bool aggAllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Replaces the variable part of a path segment, so that calls differing in ids share one route.
// The order matters: the type prefixes come before the length test, and an empty segment is kept
// so that the leading slash survives the join.
std::string aggSegment(const std::string& seg) {
  static const Regex txnLike(R"(^t[0-9a-z]{8,}$)");
  static const Regex longToken(R"(^[A-Za-z0-9_-]{16,}$)");
  if (seg.empty()) return seg;
  // The percent forms are the encoded "!", "@" and "$", so an escaped path gives the same route as
  // a plain one.
  for (const char* p : {"!", "@", "$", "%21", "%40", "%24"})
    if (startsWith(seg, p)) return ":id";
  if (aggAllDigits(seg)) return ":id";
  for (const char* p : {"m.", "zentor.", "org.matrix."})
    if (startsWith(seg, p)) return ":type";
  if (utf16Length(seg) > 24 && seg.find('.') == std::string::npos) return ":id";
  // The first pattern takes "t" with eight or more further characters, such as "t17000001", which
  // is too short for the 16 characters of the second.
  if (txnLike.contains(seg) || longToken.contains(seg)) return ":id";
  return seg;
}
}  // namespace

// For example, "/_matrix/client/v3/rooms/!abc:host/messages?limit=50" becomes
// "/rooms/:id/messages". Media paths keep "/media" in front, which separates them from client
// routes.
std::string Telemetry::normalizeRoute(std::string_view path) {
  std::string p(path.substr(0, path.find('?')));
  p = aggReplaceFirst(p, "/_matrix/client/unstable/zentor", "");
  p = aggReplaceFirst(p, "/_matrix/client/v3", "");
  p = aggReplaceFirst(p, "/_matrix/media/v3", "/media");
  auto segments = split(p, "/");
  for (auto& s : segments) s = aggSegment(s);
  return std::string(utf16Prefix(join(segments, "/"), 80));
}

void Telemetry::apiCall(const std::string& method, const std::string& path, int64_t durationMs, int status) {
  if (!enabled_) return;
  const std::string key = method + " " + normalizeRoute(path);
  // A linear search over a list in order of first use, which is also the order of the events at
  // the flush.
  auto it = std::find_if(routes_.begin(), routes_.end(), [&](const auto& r) { return r.first == key; });
  if (it == routes_.end()) {
    routes_.emplace_back(key, RouteStats{});
    it = std::prev(routes_.end());
  }
  RouteStats& r = it->second;
  if (status == 0) {
    ++r.fnet;
  } else if (status >= 500) {
    ++r.f5xx;
  } else if (status >= 400) {
    ++r.f4xx;
  }
  if (r.durations.size() < kAggMaxDurations) r.durations.push_back(durationMs);
}

void Telemetry::flushRoutes() {
  if (routes_.empty()) return;
  // The list moves to a local and routes_ is emptied before any event is recorded, so the next
  // interval starts afresh.
  auto routes = std::move(routes_);
  routes_.clear();
  for (auto& [key, r] : routes) {
    std::vector<int64_t> d = r.durations;
    std::sort(d.begin(), d.end());
    const int64_t n = static_cast<int64_t>(d.size());
    JsonObject p;
    p["route"] = key;
    p["n"] = n + r.fnet;
    if (n > 0) {
      // Takes the sorted value at floor(n * q), clamped to the last index: with 20 durations p50
      // reads index 10 and p95 index 19. It needs n > 0, hence the surrounding test.
      auto at = [&](double q) {
        int64_t i = static_cast<int64_t>(std::floor(static_cast<double>(n) * q));
        return d[static_cast<size_t>(std::clamp<int64_t>(i, 0, n - 1))];
      };
      p["p50"] = at(0.5);
      p["p95"] = at(0.95);
      p["max"] = d.back();
    }
    if (r.f4xx > 0) p["f4xx"] = r.f4xx;
    if (r.f5xx > 0) p["f5xx"] = r.f5xx;
    if (r.fnet > 0) p["fnet"] = r.fnet;
    record("api", p);
  }
}

void Telemetry::onLogError(const std::string& tag) {
  if (!enabled_) return;
  auto it = std::find_if(errorsByTag_.begin(), errorsByTag_.end(), [&](const auto& e) { return e.first == tag; });
  if (it == errorsByTag_.end()) {
    errorsByTag_.emplace_back(tag, 1);
  } else {
    ++it->second;
  }
}

void Telemetry::flushErrors() {
  if (errorsByTag_.empty()) return;
  JsonObject byTag;
  int64_t total = 0;
  for (const auto& [tag, count] : errorsByTag_) {
    byTag[tag] = count;
    total += count;
  }
  // Cleared before recording, so an error logged from then on counts for the next event.
  errorsByTag_.clear();
  JsonObject p;
  p["by_tag"] = std::move(byTag);
  p["total"] = total;
  record("errors", p);
}

void Telemetry::sample() {
  if (!enabled_) return;
  if (residentBytes) {
    try {
      if (auto rss = residentBytes()) rssSamples_.push_back(*rss);
    } catch (...) {
    }
  }
  try {
    auto text = readProcStat ? readProcStat() : std::nullopt;
    if (!text) return;
    // The process name stands in parentheses and may itself hold blanks or ")", so fields are
    // counted from the last ")". Pieces 11 and 12 are then the user and system processor ticks.
    auto close = text->rfind(')');
    if (close == std::string::npos || close + 2 > text->size()) return;
    auto pieces = split(std::string_view(*text).substr(close + 2), " ");
    if (pieces.size() < 13) return;
    auto number = [](const std::string& s) -> int64_t {
      if (!aggAllDigits(s)) throw std::invalid_argument("stat");
      return std::stoll(s);
    };
    const int64_t total = number(pieces[11]) + number(pieces[12]);
    const int64_t now = nowMs();
    // The first reading only sets the base. Later ones take 100 ticks as one second: 150 more
    // ticks over 5000 ms are 1.5 s of 5 s, so 30 percent.
    if (prevCpuTicks_ && prevCpuMs_) {
      const double elapsed = static_cast<double>(now - *prevCpuMs_) / 1000.0;
      if (elapsed > 0) cpuSamples_.push_back(static_cast<double>(total - *prevCpuTicks_) / 100.0 / elapsed * 100.0);
    }
    prevCpuTicks_ = total;
    prevCpuMs_ = now;
  } catch (...) {
    // This sample has no processor value; the earlier total stays.
  }
}

void Telemetry::flushProcess() {
  if (rssSamples_.empty() && cpuSamples_.empty()) return;
  JsonObject p;
  if (!rssSamples_.empty()) {
    double sum = 0;
    int64_t max = 0;
    for (auto v : rssSamples_) {
      sum += static_cast<double>(v);
      max = std::max(max, v);
    }
    // Bytes become units of 1048576, rounded to whole numbers: an average of 150.5 is written as
    // 151.
    p["rss_avg_mb"] = static_cast<int64_t>(std::round(sum / static_cast<double>(rssSamples_.size()) / 1048576.0));
    p["rss_max_mb"] = static_cast<int64_t>(std::round(static_cast<double>(max) / 1048576.0));
  }
  if (!cpuSamples_.empty()) {
    double sum = 0, max = cpuSamples_.front();
    for (auto v : cpuSamples_) {
      sum += v;
      max = std::max(max, v);
    }
    p["cpu_avg"] = sum / static_cast<double>(cpuSamples_.size());
    p["cpu_max"] = max;
  }
  rssSamples_.clear();
  cpuSamples_.clear();
  record("process", p);
}

}  // namespace tolvek
