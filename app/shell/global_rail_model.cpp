/*
 * Builds the rail's content from the client, the communities object and the navigation state. The
 * room list is walked twice, once for direct conversations and once for invites, and the
 * navigation state decides what is selected. The result holds its own copies of ids and labels, so
 * it can be compared with an earlier one.
 */
#include "shell/global_rail_model.h"

#include "communities/communities.h"
#include "core/client/tolvek_client.h"
#include "core/model/friends.h"
#include "core/model/room.h"
#include "l10n/l10n_choice.h"
#include "shell/nav.h"

namespace tolvek {

namespace {

constexpr size_t kShownConversations = 5;

bool hasOtherJoined(const Room& room, const std::string& me) {
  for (const auto& [id, member] : room.members)
    if (id != me && member.membership == Membership::join) return true;
  return false;
}

int callPeopleIn(const Room& room) { return int(room.call.size()); }

}  // namespace

std::string railOverflowText(int count) {
  const std::string n = "+" + std::to_string(count);
  if (count == 1) return n + tr(" conversa", " conversation");
  return n + tr(" conversas", " conversations");
}

GlobalRailModel globalRailOf(const TolvekClient& client, const Communities* communities, const Nav& nav) {
  GlobalRailModel m;
  const std::string me = client.myUserId();
  const RoomRefs list = client.roomList();

  // Conversations: joined, direct, not hidden, someone else still in it; those with unread.
  RoomRefs unread;
  for (const auto& room : list) {
    if (!room->isDirect || room->membership != Membership::join || client.hiddenIds().count(room->id)) continue;
    if (!hasOtherJoined(*room, me)) continue;
    if (room->unread > 0) unread.push_back(room);
  }
  const bool overflows = unread.size() > kShownConversations;
  const size_t shown = overflows ? kShownConversations : unread.size();
  // The sizes are unsigned, so they are subtracted only on overflow: 7 unread conversations show 5
  // and leave 2, while 3 would wrap around.
  m.overflow = overflows ? int(unread.size() - kShownConversations) : 0;
  for (size_t i = 0; i < shown; ++i) {
    const Room& room = *unread[i];
    RailEntry e;
    e.roomId = room.id;
    e.label = room.displayName(me);
    if (const Member* other = room.other(me)) e.userId = other->userId;
    e.avatarUrl = room.displayAvatar(me);
    e.badge = int(room.unread);
    e.callPeople = callPeopleIn(room);
    m.conversations.push_back(std::move(e));
  }

  // Home: invites to rooms that are not direct, and incoming friend requests.
  for (const auto& room : list)
    if (room->membership == Membership::invite && !room->isDirect) ++m.homeBadge;
  for (const auto& f : client.friends())
    if (f.state == FriendState::incoming) ++m.homeBadge;
  m.homeSelected = nav.section() == Nav::kHome;
  // Invites and friend requests raise the badge but not this flag, which follows unread direct
  // conversations only.
  m.homeUnread = !unread.empty();

  // Without a communities object the badge stays 0 and the unread flag false.
  if (communities) {
    m.communitiesBadge = int(communities->invited().size());
    m.communitiesUnread = communities->inboxUnread() > 0;
  }
  m.communitiesSelected = nav.section() == Nav::kCommunities;

  for (const auto& group : client.orderedGroups()) {
    RailEntry e;
    e.roomId = group->id;
    e.label = group->displayName(me);
    e.avatarUrl = group->displayAvatar(me);
    e.selected = nav.section() == Nav::kGroups && nav.group() == group->id;
    e.unread = client.groupUnread(group->id) > 0;
    e.callPeople = callPeopleIn(*group);
    // A group with 2 people in its own call and 3 in a channel's shows 5.
    for (const auto& channel : client.channelsOf(group->id)) e.callPeople += callPeopleIn(*channel);
    m.groups.push_back(std::move(e));
  }
  // Exploring is the groups section with neither a group nor a room, the state openExplore()
  // leaves.
  m.exploreSelected = nav.section() == Nav::kGroups && !nav.group() && !nav.room();
  return m;
}

}  // namespace tolvek
