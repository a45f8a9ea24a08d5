/*
 * Reads one account-data event into a set of optional changes, without touching the client. The
 * event's type picks the branch, and a branch that can't read its field returns the empty result,
 * so the caller can apply whatever is set. Where the choice is also kept as a setting, the same
 * branch fills in its key and text.
 */
#include "core/client/account_data.h"

#include "base/text.h"

namespace tolvek {

AccountDataChanges accountDataChanges(const Json& event, Presence shownPresence) {
  AccountDataChanges out;
  const std::string type = optString(event, "type").value_or("");
  const Json* content = field(event, "content");
  if (!content) return out;
  if (type == "zentor.hidden_rooms") {
    const JsonArray* list = optArray(*content, "rooms");
    if (!list) return out;
    const std::vector<std::string> ids = stringsOf(*list);
    out.hiddenIds = std::set<std::string>(ids.begin(), ids.end());
    // The text keeps the list's order and repeats, while the set drops them: "b", "a", "b" gives
    // the set {a, b}.
    out.stored = {"hidden_rooms", join(ids, "\n")};
  } else if (type == "zentor.presence") {
    auto status = optString(*content, "status");
    if (!status) return out;
    const Presence chosen = parsePresence(*status);
    // Returns before stored is set, so an unchanged choice causes no write either.
    if (chosen == shownPresence) return out;
    out.presence = chosen;
    out.stored = {"presence", std::string(presenceName(chosen))};
  } else if (type == "zentor.communities") {
    // Kept after the sync's document is gone: copied into storage of its own.
    if (content->is_object()) out.communities = JsonObject(content->as_object(), {});
  } else if (type == "zentor.group_order" || type == "zentor.dm_order") {
    const bool groups = type == "zentor.group_order";
    const JsonArray* list = optArray(*content, groups ? "groups" : "rooms");
    if (!list) return out;
    std::vector<std::string> ids = stringsOf(*list);
    // Joined before the list is moved away on the next line.
    out.stored = {groups ? "group_order" : "dm_order", join(ids, "\n")};
    (groups ? out.groupOrder : out.dmOrder) = std::move(ids);
  } else if (type == "zentor.onboarding") {
    OnboardingState state = OnboardingState::fromContent(*content);
    out.stored = {"onboarding", state.toJson()};
    out.onboarding = std::move(state);
  } else if (type == "zentor.community_inbox") {
    out.communityInboxUnread = optTruncatedInt(*content, "unread");
  }
  return out;
}

}  // namespace tolvek
