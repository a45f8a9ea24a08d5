// The call membership this device publishes into a room, and the choice of the call region:
// the user's choice, else one chosen automatically within the last 24 hours, else the fastest
// region by a fresh probe of every region at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/api_records.h"
#include "base/json.h"
#include "base/task.h"

namespace tolvek {

class Room;

inline constexpr std::string_view kCallMemberEventType = "org.matrix.msc3401.call.member";
// How long an automatically chosen region is used before probing again.
inline constexpr int64_t kRegionCacheMs = 86400000;

struct CallMemberState {
  bool muted = false;
  bool deafened = false;
  bool sharing = false;
  std::optional<int64_t> joinedTs;  // when this client joined the call
  std::optional<int64_t> started;   // when the call in the room started
};

// "_" + user id + "_" + device id.
std::string callMemberStateKey(std::string_view userId, std::string_view deviceId);
// {"memberships": [ ... ]} while joined, {} after leaving.
JsonObject callMemberContent(bool joined, std::string_view deviceId, const CallMemberState& state = {});
// Whether the room's call members hold this very device.
bool hasOwnCallMember(const Room& room, std::string_view userId, std::string_view deviceId);

// The region of a stored "rtc_region" value ("<id>|<ms>") while it is younger than 24 hours.
std::optional<std::string> cachedRegion(std::string_view stored, int64_t nowMs);
std::string cachedRegionValue(std::string_view regionId, int64_t nowMs);

using ProbeResult = std::optional<std::chrono::microseconds>;
// The index of the fastest region: the shortest duration, ties to the earlier one; the first
// region when none answered; none for an empty list.
std::optional<size_t> fastestRegion(const std::vector<ProbeResult>& durations);
// Probes every region's probe URL at the same time, waits for all, and picks the fastest.
Task<std::optional<RtcRegion>> chooseRegion(std::vector<RtcRegion> regions,
                                            std::function<Task<ProbeResult>(std::string url)> probe);

}  // namespace tolvek
