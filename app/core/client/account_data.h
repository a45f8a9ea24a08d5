// What one global account-data event of the sync changes in the client, read as a pure function
// of the event (and of the presence shown now, since an unchanged choice changes nothing).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "core/model/onboarding_state.h"
#include "core/model/presence.h"

namespace tolvek {

struct AccountDataChanges {
  std::optional<std::set<std::string>> hiddenIds;       // "zentor.hidden_rooms"
  std::optional<Presence> presence;                     // "zentor.presence", when it differs
  std::optional<JsonObject> communities;                // "zentor.communities"
  std::optional<std::vector<std::string>> groupOrder;   // "zentor.group_order"
  std::optional<std::vector<std::string>> dmOrder;      // "zentor.dm_order"
  std::optional<OnboardingState> onboarding;            // "zentor.onboarding"
  std::optional<int64_t> communityInboxUnread;          // "zentor.community_inbox"
  // The setting the client stores for it: key and text.
  std::optional<std::pair<std::string, std::string>> stored;
};

// The changes of one event; none for an unknown type, a missing content or a field of the wrong
// kind.
AccountDataChanges accountDataChanges(const Json& event, Presence shownPresence);

}  // namespace tolvek
