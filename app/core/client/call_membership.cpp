/*
 * Builds and recognizes the call membership of one device and picks the region for a call. A
 * region comes from a cached text with its time or from probing; chooseRegion keeps the durations
 * in the order of the regions, so the index from fastestRegion fits both lists.
 */
#include "core/client/call_membership.h"

#include "base/text.h"
#include "core/model/room.h"

namespace tolvek {

std::string callMemberStateKey(std::string_view userId, std::string_view deviceId) {
  return "_" + std::string(userId) + "_" + std::string(deviceId);
}

JsonObject callMemberContent(bool joined, std::string_view deviceId, const CallMemberState& state) {
  JsonObject content;
  if (!joined) return content;
  JsonObject m;
  m["application"] = "m.call";
  m["call_id"] = "";
  m["scope"] = "m.room";
  m["device_id"] = deviceId;
  m["focus_active"] = JsonObject{{"type", "livekit"}};
  m["foci_preferred"] = JsonArray();
  m["zentor.muted"] = state.muted;
  m["zentor.deafened"] = state.deafened;
  m["zentor.sharing"] = state.sharing;
  if (state.joinedTs) m["created_ts"] = *state.joinedTs;
  if (state.started) m["zentor.started"] = *state.started;
  JsonArray memberships;
  memberships.emplace_back(std::move(m));
  content["memberships"] = std::move(memberships);
  return content;
}

bool hasOwnCallMember(const Room& room, std::string_view userId, std::string_view deviceId) {
  for (const CallMember& c : room.call)
    if (c.userId == userId && c.deviceId == deviceId) return true;
  return false;
}

// The age must be strictly below the limit: "eu|1000" gives "eu" at 86400999 but none at 86401000.
std::optional<std::string> cachedRegion(std::string_view stored, int64_t nowMs) {
  std::vector<std::string> parts = split(stored, "|");
  if (parts.size() != 2) return std::nullopt;
  int64_t at = 0;
  try {
    size_t used = 0;
    at = std::stoll(parts[1], &used);
    // stoll stops at the first character that isn't a digit, so "12x" would pass as 12 without
    // this check of the characters used.
    if (used != parts[1].size()) at = 0;
  } catch (const std::exception&) {
    at = 0;  // not a number: counts as written at the epoch, so expired
  }
  if (nowMs - at < kRegionCacheMs) return parts[0];
  return std::nullopt;
}

std::string cachedRegionValue(std::string_view regionId, int64_t nowMs) {
  return std::string(regionId) + "|" + std::to_string(nowMs);
}

std::optional<size_t> fastestRegion(const std::vector<ProbeResult>& durations) {
  if (durations.empty()) return std::nullopt;
  std::optional<size_t> best;
  for (size_t i = 0; i < durations.size(); ++i) {
    if (!durations[i]) continue;
    // The strict comparison keeps the earlier region on a tie: none, 30, 20, 20 gives index 2.
    if (!best || *durations[i] < *durations[*best]) best = i;
  }
  return best.value_or(0);
}

Task<std::optional<RtcRegion>> chooseRegion(std::vector<RtcRegion> regions,
                                            std::function<Task<ProbeResult>(std::string url)> probe) {
  // Tasks start at once, so every probe is running before the first is awaited.
  std::vector<Task<ProbeResult>> running;
  running.reserve(regions.size());
  for (const RtcRegion& r : regions) running.push_back(probe(r.probeUrl));
  std::vector<ProbeResult> durations;
  for (Task<ProbeResult>& t : running) {
    ProbeResult d;
    // A failed probe becomes an empty duration instead of ending the choice, and still takes its
    // place in the list to keep the indexes aligned.
    try {
      d = co_await t;
    } catch (const std::exception&) {
      d.reset();
    }
    durations.push_back(d);
  }
  std::optional<size_t> best = fastestRegion(durations);
  // Happens just for an empty region list; if every probe failed, the first region is returned.
  if (!best) co_return std::nullopt;
  co_return regions[*best];
}

}  // namespace tolvek
