// A Matrix room as the application sees it. Rooms are plain mutable objects owned by the
// client and read directly by the screens; they announce nothing themselves, so whoever changes
// one announces it through the client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/model/call_member.h"
#include "core/model/chat_enums.h"
#include "core/model/emote_pack.h"
#include "core/model/group_brand.h"
#include "core/model/group_structure.h"
#include "base/insertion_map.h"
#include "core/model/member.h"
#include "core/model/message.h"

namespace tolvek {

// A typing list is shown for this long after it was reported.
inline constexpr int64_t kTypingWindowMs = 10000;
// The room cache keeps this many of the newest messages.
inline constexpr size_t kCachedMessages = 60;
// Default power level that "@all" and "@here" need (power levels "notifications.room").
inline constexpr int64_t kDefaultRoomMentionLevel = 50;

class Room {
 public:
  explicit Room(std::string id) : id(std::move(id)) {}

  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> topic;
  std::optional<std::string> avatar;
  bool isDirect = false;
  bool isPublic = false;
  Membership membership = Membership::leave;
  std::optional<std::string> inviter;
  InsertionMap<Member> members;
  std::vector<Message> timeline;  // oldest first
  std::optional<std::string> prevBatch;
  bool hasMore = false;
  int64_t unread = 0;
  std::vector<std::string> typing;  // not stored
  int64_t typingAt = 0;             // not stored
  int64_t lastActivity = 0;
  std::optional<std::string> readMarker;
  std::vector<CallMember> call;
  std::optional<int64_t> voiceLimit;
  InsertionMap<std::vector<PendingReaction>> pendingReactions;  // by target event id
  InsertionMap<std::vector<PendingEdit>> pendingEdits;          // by target event id; not stored
  InsertionMap<int64_t> powerUsers;
  int64_t powerDefault = 0;
  int64_t kickLevel = 50;
  int64_t inviteLevel = 0;
  int64_t stateLevel = 50;
  // Power levels "notifications.room": what a sender needs for "@all"/"@here" to notify.
  int64_t roomMentionLevel = kDefaultRoomMentionLevel;
  std::optional<std::string> creator;
  std::optional<std::string> roomType;
  std::optional<std::string> channelKind;
  std::optional<std::string> parent;
  std::optional<GroupStructure> structure;
  std::optional<EmotePack> emotes;
  std::optional<GroupBrand> brand;
  std::vector<std::string> pinned;
  InsertionMap<int64_t> threadReads;  // thread root -> newest reply seen, this device only

  // Typing: the list is kept as given; at defaults to nowMs().
  void setTyping(std::vector<std::string> ids, std::optional<int64_t> at = std::nullopt);
  // The typing list while it is fresh (strictly under 10 s old), else a shared empty list.
  const std::vector<std::string>& typingNow() const;
  // Milliseconds until the typing list goes stale; never negative, 0 without a list.
  int64_t typingLeft() const;

  // The first member other than me that has not left or been banned.
  const Member* other(std::string_view me) const;
  Member* member(std::string_view userId) { return members.find(userId); }
  const Member* member(std::string_view userId) const { return members.find(userId); }
  std::string memberName(std::string_view userId) const;
  std::string memberHandle(std::string_view userId) const;
  // The room's title in the current language.
  std::string displayName(std::string_view me) const;
  std::optional<std::string> displayAvatar(std::string_view me) const;
  GroupStructure effectiveStructure() const;
  bool isChannel() const { return roomType && *roomType == "zentor.channel"; }
  bool isVoiceChannel() const { return isChannel() && channelKind && *channelKind == "voice"; }

  int64_t level(std::string_view userId) const;
  bool canEdit(std::string_view userId) const { return level(userId) >= stateLevel; }
  bool canInvite(std::string_view userId) const { return level(userId) >= inviteLevel; }
  bool canKick(std::string_view userId, std::string_view target) const;
  // Whether "@all" and "@here" from this user notify the room.
  bool canMentionRoom(std::string_view userId) const { return level(userId) >= roomMentionLevel; }

  int joinedCount() const;
  std::optional<int64_t> callStartedTs() const;
  // The last message whose kind is not other.
  const Message* preview() const;
  // The message with this event id (a local echo's is "~" + its transaction id), or none.
  Message* findMessage(std::string_view eventId);
  const Message* findMessage(std::string_view eventId) const;
  // My echo with this transaction id while it is being sent or after it failed, or none. An echo
  // keeps its transaction id and stays an echo until the server's copy replaces it, even once
  // the send has answered with the event id.
  Message* findEcho(std::string_view txnId);

  // The room cache record (newest 60 messages). fromJson throws FormatError when unreadable.
  Json toJson() const;
  static Room fromJson(const Json& record);
  // The same record as compact JSON text, written and read directly (what the store uses).
  std::string toCacheText() const;
  static Room fromCacheText(std::string_view text);

  bool operator==(const Room&) const = default;
};

// The invite code of a pasted text or an opened link, or none.
std::optional<std::string> inviteCodeFrom(std::string_view text);

}  // namespace tolvek
