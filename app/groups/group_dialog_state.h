// What the group dialog decides, without a display: which friends it lists under the filter,
// who is already in the group, the selection in the order it was made, the texts of the title,
// the selection line and the name error, and what the main button does. The work after a valid
// press (creating the group and waiting for it, or sending the invites one by one) is here too.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/task.h"

namespace tolvek {

class AppLocalizations;
class Api;
class Room;
class TolvekClient;

struct GroupFriend {
  std::string userId;
  std::string name;
  std::string handle;
};

// The group being invited into (none: a new group).
struct GroupInviteTarget {
  std::string roomId;
  std::string name;                 // as I see it
  std::set<std::string> alreadyIn;  // members joined or invited
};

// My friends (both sides joined), in the client's order.
std::vector<GroupFriend> groupFriendsOf(const TolvekClient& client);
GroupInviteTarget inviteTargetOf(const TolvekClient& client, const Room& group);

class GroupDialogState {
 public:
  GroupDialogState(std::vector<GroupFriend> friends, std::optional<GroupInviteTarget> inviteTo);

  bool inviting() const { return inviteTo_.has_value(); }
  void setFilter(const std::string& text);
  void setName(const std::string& text);
  // The friends the list shows, in order.
  std::vector<const GroupFriend*> shown() const;
  bool alreadyIn(const std::string& userId) const;
  bool selected(const std::string& userId) const;
  // Adds or removes a friend; people already in never change.
  void toggle(const std::string& userId);
  const std::vector<std::string>& selection() const { return selection_; }
  bool submitted() const { return submitted_; }
  bool nameMissing() const;

  std::string title(const AppLocalizations& texts) const;
  std::string mainLabel(const AppLocalizations& texts) const;
  std::string selectionLine(const AppLocalizations& texts) const;
  bool selectionLineRed() const { return submitted_ && selection_.empty(); }
  // The name field's error ("" while none shows).
  std::string nameError(const AppLocalizations& texts) const;
  bool mainEnabled() const { return !inviting() || !selection_.empty(); }

  enum class Press { invalid, create, invite };
  // The main button: marks the dialog submitted when the input is not valid.
  Press press();
  std::string trimmedName() const;
  const std::optional<GroupInviteTarget>& inviteTo() const { return inviteTo_; }

 private:
  std::vector<GroupFriend> friends_;
  std::optional<GroupInviteTarget> inviteTo_;
  std::string filter_, name_;
  std::vector<std::string> selection_;
  bool submitted_ = false;
};

// Creates the group with the invites and opens it once it arrived here (within 15 s); false when
// it did not arrive, which is no error. Failures of the creation are thrown.
Task<bool> createGroupAndOpen(TolvekClient& client, std::string name, std::vector<std::string> invite,
                              std::function<void(const std::string&)> openRoom);
// Invites the people one after another; the first failure is thrown and the rest are not sent.
Task<void> sendInvites(Api& api, std::string roomId, std::vector<std::string> userIds);

}  // namespace tolvek
