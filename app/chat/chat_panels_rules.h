// What the chat view's header and side panels decide without a display: the header's title kind
// and buttons, the conversation menu's entries, the members panel's sections, the pinned list's
// order and fetch bookkeeping, and the thread panel's replies and fetch generations.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/member.h"
#include "core/model/message.h"
#include "core/model/presence.h"

namespace tolvek {

class AppLocalizations;
class Room;

// ---- header ----

// The level a member needs in a group to rename or delete its channels.
inline constexpr int64_t kManageChannelsLevel = 50;

enum class HeaderTitle { partner, groupChannel, plain };
enum class HeaderButton { call, pinned, members, profile, search, more };

struct HeaderPlan {
  HeaderTitle title = HeaderTitle::plain;
  std::vector<HeaderButton> buttons;
  bool back = false;  // the compact layout's back button
};

HeaderPlan headerPlan(const Room& room, std::string_view me, bool compact);

// The group a room belongs to for its header line and the menu's power test: a channel's parent
// when the client holds it (else the channel itself), any other room itself.
const Room& groupOf(const Room& room, const Room* parent);

// "<n> members" (by the language's plural rules), then " · <topic>" when the group has a topic.
std::string groupLine(const AppLocalizations& texts, const Room& group);

// ---- conversation menu ----

enum class ConversationEntry { reportProblem, markRead, copyLink, directEntries, divider, renameChannel, deleteChannel };

// The entries of the conversation menu, in order. parent: the channel's parent group when the
// client holds it.
std::vector<ConversationEntry> conversationEntries(const Room& room, const Room* parent, std::string_view me);

// ---- members panel ----

struct MemberSections {
  std::vector<Member> online, offline;
};

// The joined members, my own entry first and the rest by name in lower case, split by presence:
// invisible (also the presence of users nobody has heard from) goes to offline.
MemberSections membersByPresence(const std::vector<Member>& members, std::string_view me,
                                 const std::function<Presence(std::string_view)>& presenceOf);

// "ONLINE · n" and "OFFLINE · n": the same in both languages.
std::string onlineHeading(size_t count);
std::string offlineHeading(size_t count);

// The members panel offers the remove button: not my own row, and Room::canKick.
bool offersRemove(const Room& room, std::string_view me, std::string_view userId);

// ---- pinned panel ----

// The bookkeeping of one opening of the pinned panel: which pins were fetched and with what
// result. A fetch is started at most once per event id for as long as the object lives.
class PinnedFetches {
 public:
  // The pinned ids, the most recently pinned first.
  static std::vector<std::string> newestFirst(const Room& room);

  // The pin's message: from the room's loaded timeline, else a fetched result.
  const Message* find(const Room& room, const std::string& eventId) const;
  // Marks the id as requested; true only the first time (the caller then fetches it).
  bool claim(const std::string& eventId);
  // Stores a finished fetch (none when it failed or found nothing).
  void store(const std::string& eventId, std::optional<Message> message);
  // No message yet and no result stored: the entry shows a spinner.
  bool loading(const Room& room, const std::string& eventId) const;
  bool requested(const std::string& eventId) const { return requested_.contains(eventId); }

 private:
  std::map<std::string, std::optional<Message>> fetched_;
  std::set<std::string> requested_;
};

// ---- thread panel ----

// The state of the thread panel for its current root: what was fetched from the server and
// whether a fetch runs or failed. Each fetch carries a generation; a result whose generation has
// moved on (another root was opened since) is dropped.
class ThreadPanelState {
 public:
  explicit ThreadPanelState(std::string rootId) : rootId_(std::move(rootId)) {}

  const std::string& rootId() const { return rootId_; }
  // Points the panel at another root: forgets the fetched root and replies and the failure.
  // Gives true when the root changed.
  bool retarget(const std::string& rootId);

  // The root as the loaded timeline holds it, else as fetched.
  const Message* root(const Room& room) const;
  // Local replies (deleted ones and echoes included), then fetched ones not among them, by time.
  std::vector<Message> replies(const Room& room) const;
  // The replies that are not deleted.
  static size_t replyCount(const std::vector<Message>& replies);
  // The loaded timeline lacks the root or some of its replies (by the root's summary).
  bool needsFetch(const Room& room) const;

  // Starts a fetch: gives its generation.
  uint64_t beginFetch();
  // A fetch of that generation finished; false (nothing stored) when it was overtaken.
  bool finishFetch(uint64_t generation, std::optional<Message> root, std::vector<Message> replies);
  bool failFetch(uint64_t generation);

  bool loading() const { return loading_; }
  bool failed() const { return failed_; }
  // The message is one the room's loaded timeline holds; the client edits and reacts only to those.
  static bool loaded(const Room& room, const Message& message);

 private:
  std::string rootId_;
  std::optional<Message> root_;
  std::vector<Message> fetched_;
  uint64_t generation_ = 0;
  bool loading_ = false;
  bool failed_ = false;
};

// "1 reply" / "<n> replies" when count > 0, else "No replies yet".
std::string threadRepliesLabel(const AppLocalizations& texts, size_t count);

}  // namespace tolvek
