/*
 * Turns client data into the dialog's choices and texts, then carries out the result. The two free
 * functions at the top copy what the dialog needs out of the client. Whether an invite target is
 * present selects the mode for texts and validation. press starts no work: it returns which action
 * applies, and an invalid press sets the flag that lets the error texts show.
 */
#include "groups/group_dialog_state.h"

#include <algorithm>

#include "base/text.h"
#include "core/api/api.h"
#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"

namespace tolvek {

std::vector<GroupFriend> groupFriendsOf(const TolvekClient& client) {
  std::vector<GroupFriend> out;
  for (const Friend& f : client.friends()) {
    if (f.state != FriendState::friend_) continue;
    out.push_back({f.member.userId, f.member.name(), f.member.handle()});
  }
  return out;
}

GroupInviteTarget inviteTargetOf(const TolvekClient& client, const Room& group) {
  GroupInviteTarget target{group.id, group.displayName(client.myUserId()), {}};
  // People with another membership are left out, so they stay selectable and can be invited again.
  for (const auto& [id, member] : group.members)
    if (member.membership == Membership::join || member.membership == Membership::invite) target.alreadyIn.insert(id);
  return target;
}

GroupDialogState::GroupDialogState(std::vector<GroupFriend> friends, std::optional<GroupInviteTarget> inviteTo)
    : friends_(std::move(friends)), inviteTo_(std::move(inviteTo)) {}

// Normalized once here to match the lowercased names and handles in shown: " Ana " becomes "ana"
// and finds "Mariana".
void GroupDialogState::setFilter(const std::string& text) { filter_ = unicodeLower(trim(text)); }
void GroupDialogState::setName(const std::string& text) { name_ = text; }

// The pointers lead into friends_ and must not outlive this object.
std::vector<const GroupFriend*> GroupDialogState::shown() const {
  std::vector<const GroupFriend*> out;
  for (const auto& f : friends_) {
    if (filter_.empty() || unicodeLower(f.name).find(filter_) != std::string::npos ||
        unicodeLower(f.handle).find(filter_) != std::string::npos)
      out.push_back(&f);
  }
  return out;
}

bool GroupDialogState::alreadyIn(const std::string& userId) const {
  return inviteTo_ && inviteTo_->alreadyIn.count(userId) > 0;
}

bool GroupDialogState::selected(const std::string& userId) const {
  return std::find(selection_.begin(), selection_.end(), userId) != selection_.end();
}

// The filter plays no part, so hidden friends stay selected. Deselecting and reselecting moves a
// friend to the end: A, B becomes B, A.
void GroupDialogState::toggle(const std::string& userId) {
  if (alreadyIn(userId)) return;
  auto it = std::find(selection_.begin(), selection_.end(), userId);
  if (it == selection_.end())
    selection_.push_back(userId);
  else
    selection_.erase(it);
}

std::string GroupDialogState::trimmedName() const { return std::string(trim(name_)); }
bool GroupDialogState::nameMissing() const { return !inviting() && trimmedName().empty(); }

std::string GroupDialogState::title(const AppLocalizations& texts) const {
  if (!inviteTo_) return texts.tr("Novo grupo", "New group");
  return texts.tr("Convidar para ", "Invite to ") + inviteTo_->name;
}

std::string GroupDialogState::mainLabel(const AppLocalizations& texts) const {
  return inviting() ? texts.tr("Convidar", "Invite") : texts.tr("Criar grupo", "Create group");
}

std::string GroupDialogState::selectionLine(const AppLocalizations& texts) const {
  if (selection_.empty()) return texts.tr("Clique nas pessoas para selecionar.", "Click people to select them.");
  return texts.groupSelectedCount(int64_t(selection_.size()));
}

std::string GroupDialogState::nameError(const AppLocalizations& texts) const {
  // submitted_ is never reset, so after one invalid press the error follows the name as it
  // changes.
  return submitted_ && nameMissing() ? texts.tr("Dê um nome ao grupo.", "Give the group a name.") : std::string();
}

GroupDialogState::Press GroupDialogState::press() {
  // A new group needs at least one friend as well as a name that is not blank.
  const bool valid = inviting() ? !selection_.empty() : !selection_.empty() && !nameMissing();
  if (!valid) {
    submitted_ = true;
    return Press::invalid;
  }
  return inviting() ? Press::invite : Press::create;
}

Task<bool> createGroupAndOpen(TolvekClient& client, std::string name, std::vector<std::string> invite,
                              std::function<void(const std::string&)> openRoom) {
  const std::string roomId = co_await client.createGroup(std::move(name), std::move(invite));
  const bool arrived = co_await client.waitForRoom(roomId);
  // The group exists by now even if it has not arrived here; in that case openRoom is not called.
  if (arrived && openRoom) openRoom(roomId);
  co_return arrived;
}

// With three people and a failure on the second, the first stays invited. The ids are held by
// value across the waits, but api must outlive the task.
Task<void> sendInvites(Api& api, std::string roomId, std::vector<std::string> userIds) {
  for (const auto& userId : userIds) co_await api.invite(roomId, userId);
}

}  // namespace tolvek
