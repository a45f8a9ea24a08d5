// What the global rail shows, as a plain value: home and communities with their badges, the
// direct conversations with unread messages (five at most, then an overflow entry), the groups
// in the user's order, and the explore entry. The rail widget redraws only when the value
// changes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tolvek {

class CallController;
class Communities;
class Nav;
class TolvekClient;

struct RailEntry {
  std::string roomId;
  std::string label;                  // the room's display name for me
  std::optional<std::string> userId;  // the other person of a conversation (its avatar)
  std::optional<std::string> avatarUrl;
  int badge = 0;
  bool selected = false;
  bool unread = false;
  int callPeople = 0;  // people in a call in the room (and a group's channels)
  bool operator==(const RailEntry&) const = default;
};

struct GlobalRailModel {
  int homeBadge = 0;
  bool homeSelected = false, homeUnread = false;
  int communitiesBadge = 0;
  bool communitiesSelected = false, communitiesUnread = false;
  std::vector<RailEntry> conversations;
  int overflow = 0;
  std::vector<RailEntry> groups;
  bool exploreSelected = false;
  bool operator==(const GlobalRailModel&) const = default;
};

GlobalRailModel globalRailOf(const TolvekClient& client, const Communities* communities, const Nav& nav);

// "+N conversa" / "+N conversas" ("conversation" / "conversations"): only 1 is singular.
std::string railOverflowText(int count);

}  // namespace tolvek
