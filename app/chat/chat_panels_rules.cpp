/*
 * Works out what the chat header, the conversation menu and the side panels show for a room and a
 * user id. The free functions keep nothing between calls. PinnedFetches and ThreadPanelState hold
 * what came from the server and combine it with the room's timeline, whose copy of a message wins.
 * They start no fetch themselves: the caller uses claim and then store for a pin, and beginFetch
 * and then finishFetch or failFetch with the same generation for a thread.
 */
#include "chat/chat_panels_rules.h"

#include <algorithm>

#include "base/text.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"

namespace tolvek {

namespace {
bool invited(const Room& room) { return room.membership == Membership::invite; }
// Channels count here too, since only direct rooms and invitations are left out.
bool joinedGroup(const Room& room) { return !room.isDirect && !invited(room); }
}  // namespace

HeaderPlan headerPlan(const Room& room, std::string_view me, bool compact) {
  HeaderPlan plan;
  plan.back = compact;
  // A direct room whose other member is not known keeps the plain title and gets no profile
  // button.
  const bool partner = room.isDirect && room.other(me) != nullptr;
  if (partner)
    plan.title = HeaderTitle::partner;
  else if (joinedGroup(room))
    plan.title = HeaderTitle::groupChannel;

  // Buttons are pushed in the order of the plan. The first and last are there for every room, and
  // an invitation gets no others.
  plan.buttons.push_back(HeaderButton::call);
  if (!invited(room) && !room.pinned.empty()) plan.buttons.push_back(HeaderButton::pinned);
  if (!invited(room) && !room.isDirect) plan.buttons.push_back(HeaderButton::members);
  if (!invited(room) && room.isDirect && !compact && partner) plan.buttons.push_back(HeaderButton::profile);
  if (!invited(room)) plan.buttons.push_back(HeaderButton::search);
  plan.buttons.push_back(HeaderButton::more);
  return plan;
}

// The result refers to one of the arguments, so it is valid only as long as that room is.
const Room& groupOf(const Room& room, const Room* parent) {
  if (room.isChannel() && parent) return *parent;
  return room;
}

std::string groupLine(const AppLocalizations& texts, const Room& group) {
  std::string line = texts.chatParticipantCount(group.joinedCount());
  if (group.topic && !trim(*group.topic).empty()) line += " · " + *group.topic;
  return line;
}

std::vector<ConversationEntry> conversationEntries(const Room& room, const Room* parent, std::string_view me) {
  std::vector<ConversationEntry> entries{ConversationEntry::reportProblem};
  const bool joined = joinedGroup(room);
  const Room& group = groupOf(room, parent);
  // The level is taken from the parent group when there is one: a member with level 50 there may
  // manage the channel, whatever level the channel itself gives.
  const bool canManage = joined && group.level(me) >= kManageChannelsLevel;
  if (joined && room.unread > 0) entries.push_back(ConversationEntry::markRead);
  if (joined) entries.push_back(ConversationEntry::copyLink);
  if (room.isDirect) entries.push_back(ConversationEntry::directEntries);
  if (canManage) {
    entries.push_back(ConversationEntry::divider);
    entries.push_back(ConversationEntry::renameChannel);
    // A group that is not a channel can be renamed from here but not deleted.
    if (room.isChannel()) entries.push_back(ConversationEntry::deleteChannel);
  }
  return entries;
}

MemberSections membersByPresence(const std::vector<Member>& members, std::string_view me,
                                 const std::function<Presence(std::string_view)>& presenceOf) {
  std::vector<Member> joined;
  for (const auto& m : members)
    if (m.membership == Membership::join) joined.push_back(m);
  std::vector<std::pair<std::string, size_t>> keys;
  // Each lower-case name is made once and paired with its index in joined, so the sort neither
  // repeats the conversion nor moves whole members.
  for (size_t i = 0; i < joined.size(); ++i) keys.emplace_back(unicodeLower(joined[i].name()), i);
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    const bool aMe = joined[a.second].userId == me, bMe = joined[b.second].userId == me;
    // My own entry is settled before names are compared. Equal names keep the order of the member
    // list, thanks to the stable sort.
    if (aMe != bMe) return aMe;
    return a.first < b.first;
  });
  MemberSections sections;
  // Walking the sorted keys keeps their order within both sections, so my entry heads whichever
  // one my presence puts it in.
  for (const auto& [key, i] : keys) {
    const Member& m = joined[i];
    (presenceOf(m.userId) == Presence::invisible ? sections.offline : sections.online).push_back(m);
  }
  return sections;
}

std::string onlineHeading(size_t count) { return "ONLINE · " + std::to_string(count); }
std::string offlineHeading(size_t count) { return "OFFLINE · " + std::to_string(count); }

bool offersRemove(const Room& room, std::string_view me, std::string_view userId) {
  return !me.empty() && userId != me && room.canKick(me, userId);
}

std::vector<std::string> PinnedFetches::newestFirst(const Room& room) {
  return {room.pinned.rbegin(), room.pinned.rend()};
}

// The pointer leads into the room's timeline or into fetched_, so it must not be kept once either
// may change. A fetch stored without a message gives null, just like an unknown id.
const Message* PinnedFetches::find(const Room& room, const std::string& eventId) const {
  for (const auto& m : room.timeline)
    if (m.eventId == eventId) return &m;
  auto it = fetched_.find(eventId);
  return it != fetched_.end() && it->second ? &*it->second : nullptr;
}

// Nothing takes an id out again, so a pin whose fetch failed is not claimed a second time.
bool PinnedFetches::claim(const std::string& eventId) { return requested_.insert(eventId).second; }

void PinnedFetches::store(const std::string& eventId, std::optional<Message> message) {
  fetched_[eventId] = std::move(message);
}

bool PinnedFetches::loading(const Room& room, const std::string& eventId) const {
  // An empty stored result ends the loading state even though find still gives null, which tells
  // "not found" from "still running".
  return !find(room, eventId) && !fetched_.contains(eventId);
}

bool ThreadPanelState::retarget(const std::string& rootId) {
  // Naming the current root again keeps what was fetched and lets a running fetch finish.
  if (rootId == rootId_) return false;
  rootId_ = rootId;
  root_.reset();
  fetched_.clear();
  failed_ = false;
  // A fetch for the old root may still run: it no longer counts, and neither does its loading.
  ++generation_;
  loading_ = false;
  return true;
}

const Message* ThreadPanelState::root(const Room& room) const {
  for (const auto& m : room.timeline)
    if (m.eventId == rootId_) return &m;
  return root_ ? &*root_ : nullptr;
}

// Timeline replies go in first, and their ids keep out fetched copies of the same events. At equal
// times the stable sort leaves local replies ahead of fetched ones.
std::vector<Message> ThreadPanelState::replies(const Room& room) const {
  std::vector<Message> out;
  std::set<std::string> ids;
  for (const auto& m : room.timeline)
    if (m.threadRoot == rootId_) {
      out.push_back(m);
      ids.insert(m.eventId);
    }
  for (const auto& m : fetched_)
    if (!ids.contains(m.eventId)) out.push_back(m);
  std::stable_sort(out.begin(), out.end(), [](const Message& a, const Message& b) { return a.ts < b.ts; });
  return out;
}

size_t ThreadPanelState::replyCount(const std::vector<Message>& replies) {
  return size_t(std::count_if(replies.begin(), replies.end(), [](const Message& m) { return !m.redacted; }));
}

bool ThreadPanelState::needsFetch(const Room& room) const {
  const Message* local = nullptr;
  int64_t count = 0;
  for (const auto& m : room.timeline) {
    if (m.eventId == rootId_) local = &m;
    if (m.threadRoot == rootId_ && !m.redacted) ++count;
  }
  if (!local) return true;
  // Three undeleted replies in the timeline against a summary of 5 ask for a fetch; five or more
  // do not. A root without a summary expects none.
  return count < (local->thread ? local->thread->count : 0);
}

uint64_t ThreadPanelState::beginFetch() {
  loading_ = true;
  // Raising the number also overtakes an earlier fetch for the same root, so only the latest one
  // can store its result.
  return ++generation_;
}

bool ThreadPanelState::finishFetch(uint64_t generation, std::optional<Message> root, std::vector<Message> replies) {
  // If beginFetch gave 1 and retarget then moved the number to 2, the result for 1 stops here and
  // leaves the state of the new root untouched.
  if (generation != generation_) return false;
  root_ = std::move(root);
  fetched_ = std::move(replies);
  loading_ = false;
  return true;
}

// An overtaken fetch cannot mark the current root as failed. What an earlier fetch stored stays
// available.
bool ThreadPanelState::failFetch(uint64_t generation) {
  if (generation != generation_) return false;
  failed_ = true;
  loading_ = false;
  return true;
}

bool ThreadPanelState::loaded(const Room& room, const Message& message) {
  return std::any_of(room.timeline.begin(), room.timeline.end(),
                     [&](const Message& m) { return m.eventId == message.eventId; });
}

std::string threadRepliesLabel(const AppLocalizations& texts, size_t count) {
  if (count == 0) return texts.tr("Nenhuma resposta ainda", "No replies yet");
  if (count == 1) return texts.tr("1 resposta", "1 reply");
  return std::to_string(count) + texts.tr(" respostas", " replies");
}

}  // namespace tolvek
