// What the channel column of an open group decides, without a display: the rows derived from the
// group's channel tree, which drops are allowed and what they do to the tree, the optimistic
// upload of a new order, and the return to a text channel once a voice call opened from here has
// ended. The widget in ui/groups draws these rows and forwards the user's actions.
//
// The state tells its listeners whenever what it shows may have changed: the client's rooms, the
// navigation, the call, a collapse or a local tree change.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "core/model/group_structure.h"

namespace tolvek {

class CallController;
class GroupsApi;
class Nav;
class Room;
class TolvekClient;

// One row of the column: a channel line (with its category, none at the top level) or a
// category header.
struct GroupSidebarRow {
  enum class Kind { channel, category };
  Kind kind = Kind::channel;
  std::string channelId{};                 // channel rows
  std::optional<std::string> categoryId{};  // channel rows: the category holding it
  GroupCategory category{};                // category rows

  static GroupSidebarRow channel(std::string id, std::optional<std::string> categoryId = std::nullopt);
  static GroupSidebarRow categoryRow(GroupCategory category);
  bool isCategory() const { return kind == Kind::category; }
  // "h:" + channel id, or "c:" + category id.
  std::string key() const;
  bool operator==(const GroupSidebarRow&) const = default;
};

std::string channelKey(std::string_view channelId);
std::string categoryKey(std::string_view categoryId);
bool isCategoryKey(std::string_view key);
// The id behind a row key (the key without its two-character prefix).
std::string idOfKey(std::string_view key);

// A proposed move of the reorderable list: the dragged row's key dropped on the upper or lower
// half of the target row, or on the end area below the rows (no target).
struct GroupSidebarMove {
  bool after = false;
  std::string dragged{};
  std::optional<std::string> target{};
  bool operator==(const GroupSidebarMove&) const = default;
};

// The people to list under a voice channel: the room's call members once each, in their order,
// and me when my call is in this room, even before the server has published my membership.
std::vector<std::string> voiceMembersOf(const Room& room, const CallController& call, const std::string& me);

class GroupSidebarState : public ChangeNotifier {
 public:
  // Everything given outlives the state.
  GroupSidebarState(std::string groupId, TolvekClient& client, Nav& nav, GroupsApi& api, CallController& call);
  ~GroupSidebarState() override;
  GroupSidebarState(const GroupSidebarState&) = delete;
  GroupSidebarState& operator=(const GroupSidebarState&) = delete;

  // Where failures go for the user (a toast); nothing is shown when unset.
  std::function<void(const std::string&)> onError;

  const std::string& groupId() const { return groupId_; }
  std::string me() const;
  // Power 50 in the group room: may reorder (and manage) channels.
  bool canManage() const;
  // The group's tree (the implicit one when it has none) limited to and completed with the
  // channels the client holds.
  GroupStructure structure() const;
  // The group room for the group id, else the client's room with the id; null when neither.
  std::shared_ptr<Room> room(const std::string& id) const;
  // The channel's name; for the group room, its general channel's name.
  static std::string name(const Room& room);

  // The room open in the main pane.
  const std::optional<std::string>& selectedRoom() const;
  std::vector<GroupSidebarRow> rows() const;
  // The index of the first voice channel row, -1 when none.
  int firstVoiceIndex(const std::vector<GroupSidebarRow>& rows) const;
  // The name a move announcement speaks for a key, and the section of the list it counts its positions in.
  std::string label(const std::string& key) const;
  std::string section(const std::string& key) const;

  // Collapsed categories, kept per group for the life of the program.
  bool collapsed(const std::string& categoryId) const;
  void toggleCollapsed(const std::string& categoryId);
  // Forgets every group's collapsed categories (tests).
  static void forgetCollapsed();

  bool canDrop(const GroupSidebarMove& move) const;
  // Performs an allowed move over the rows shown when it was made.
  void drop(const GroupSidebarMove& move, const std::vector<GroupSidebarRow>& rows);
  // Shows the tree at once and uploads it; on a refusal the tree it replaced comes back and
  // onError hears the reason. The same order as now sends nothing.
  Task<void> apply(GroupStructure next);

  // A row tap: opens the channel; a voice channel also arms the return to the text channel.
  void openChannel(const Room& room);
  // The voice channel whose call end is awaited, the text channel to return to, and whether the
  // call has been seen running.
  const std::optional<std::string>& voiceId() const { return voiceId_; }
  const std::optional<std::string>& returnId() const { return returnId_; }
  bool callSeen() const { return callSeen_; }

 private:
  void callChanged();
  bool inCallOf(const std::string& roomId) const;

  std::string groupId_;
  TolvekClient& client_;
  Nav& nav_;
  GroupsApi& api_;
  CallController& call_;
  std::optional<std::string> voiceId_;
  std::optional<std::string> returnId_;
  bool callSeen_ = false;
  Timer returnTimer_;
  Subscriptions subs_;
  LifeGuard life_;
};

}  // namespace tolvek
