// A participant of a room's call as published in its call-membership state, and a reaction
// whose target message is not loaded yet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"

namespace tolvek {

struct CallMember {
  std::string userId{};
  std::string deviceId{};
  std::optional<int64_t> startedTs{};  // when the call this member is in was started
  bool muted = false;
  bool deafened = false;
  bool sharing = false;
  std::optional<int64_t> joinedTs{};   // the membership's created_ts

  Json toJson() const;
  static CallMember fromJson(const Json& record);
  bool operator==(const CallMember&) const = default;
};

struct PendingReaction {
  std::string eventId{};
  std::string key{};
  std::string sender{};

  Json toJson() const;
  static PendingReaction fromJson(const Json& record);
  bool operator==(const PendingReaction&) const = default;
};

}  // namespace tolvek
