/*
 * Turns a group's channel tree into the flat rows of the column, and a drop on those rows back
 * into a new tree. The tree is read afresh from the client for each query, so the object itself
 * holds little more than the pending return from a voice call. A drop goes from row keys to a
 * destination and an index, and then to apply, which shows the new tree first and uploads it
 * afterwards. The collapsed sets live outside the object, so another state of the same group sees
 * the same folds.
 */
#include "groups/group_sidebar_state.h"

#include <algorithm>
#include <climits>

#include "call/call_controller.h"
#include "core/api/error_text.h"
#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "groups/groups_api.h"
#include "shell/nav.h"

namespace tolvek {

namespace {

// Collapsed categories by group id: shared by every column for the life of the program, never
// stored.
std::map<std::string, std::set<std::string>>& collapsedByGroup() {
  static std::map<std::string, std::set<std::string>> sets;
  return sets;
}

// "The end" of a destination list: moveChannel clamps it to the list's length.
constexpr int kEnd = INT_MAX;

}  // namespace

GroupSidebarRow GroupSidebarRow::channel(std::string id, std::optional<std::string> categoryId) {
  GroupSidebarRow row;
  row.kind = Kind::channel;
  row.channelId = std::move(id);
  row.categoryId = std::move(categoryId);
  return row;
}

GroupSidebarRow GroupSidebarRow::categoryRow(GroupCategory category) {
  GroupSidebarRow row;
  row.kind = Kind::category;
  row.category = std::move(category);
  return row;
}

std::string GroupSidebarRow::key() const { return isCategory() ? categoryKey(category.id) : channelKey(channelId); }

// Both prefixes are two characters long, so idOfKey can cut them without knowing the kind, and a
// channel and a category with equal ids still get different keys.
std::string channelKey(std::string_view channelId) { return "h:" + std::string(channelId); }
std::string categoryKey(std::string_view categoryId) { return "c:" + std::string(categoryId); }
bool isCategoryKey(std::string_view key) { return key.starts_with("c:"); }
// A key shorter than two characters gives an empty id; substr(2) on it would throw.
std::string idOfKey(std::string_view key) { return std::string(key.size() >= 2 ? key.substr(2) : std::string_view()); }

std::vector<std::string> voiceMembersOf(const Room& room, const CallController& call, const std::string& me) {
  std::vector<std::string> out;
  // Repeated user ids are dropped while the order is kept: a, b, a becomes a, b.
  for (const CallMember& m : room.call)
    if (std::find(out.begin(), out.end(), m.userId) == out.end()) out.push_back(m.userId);
  if (call.status() != CallStatus::idle && call.room() == room.id &&
      std::find(out.begin(), out.end(), me) == out.end())
    out.push_back(me);
  return out;
}

// ---- GroupSidebarState ----

GroupSidebarState::GroupSidebarState(std::string groupId, TolvekClient& client, Nav& nav, GroupsApi& api,
                                     CallController& call)
    : groupId_(std::move(groupId)), client_(client), nav_(nav), api_(api), call_(call) {
  subs_ += client_.listen([this] { notifyListeners(); });
  subs_ += client_.roomChanged().listen([this](const std::string&) { notifyListeners(); });
  subs_ += nav_.listen([this] { notifyListeners(); });
  // callChanged runs before the listeners, so they already see the updated voiceId, returnId and
  // callSeen.
  subs_ += call_.listen([this] {
    callChanged();
    notifyListeners();
  });
}

// Ends the guard before the members go, so that an apply still waiting for its upload can tell
// that the state is gone.
GroupSidebarState::~GroupSidebarState() { life_.end(); }

std::string GroupSidebarState::me() const { return client_.myUserId(); }

bool GroupSidebarState::canManage() const {
  auto group = client_.room(groupId_);
  return group && group->level(me()) >= 50;
}

GroupStructure GroupSidebarState::structure() const {
  auto group = client_.room(groupId_);
  GroupStructure tree = group ? group->effectiveStructure() : GroupStructure::implicit(groupId_);
  std::vector<std::string> ids;
  for (const auto& channel : client_.channelsOf(groupId_)) ids.push_back(channel->id);
  return tree.reconciled(ids);
}

std::shared_ptr<Room> GroupSidebarState::room(const std::string& id) const { return client_.room(id); }

std::string GroupSidebarState::name(const Room& room) { return TolvekClient::channelName(room); }

const std::optional<std::string>& GroupSidebarState::selectedRoom() const { return nav_.room(); }

// Top-level channels come first, then each category header with its channels. With a at the top
// level and a folded category C holding b and c, of which c is open, the rows are a, C, c. When no
// room is open, an empty selected differs from each id and a folded category shows its header
// alone.
std::vector<GroupSidebarRow> GroupSidebarState::rows() const {
  const GroupStructure tree = structure();
  const std::optional<std::string>& selected = nav_.room();
  std::vector<GroupSidebarRow> out;
  for (const auto& id : tree.root) out.push_back(GroupSidebarRow::channel(id));
  for (const auto& category : tree.categories) {
    out.push_back(GroupSidebarRow::categoryRow(category));
    const bool folded = collapsed(category.id);
    for (const auto& id : category.channels) {
      // A collapsed category still shows the channel that is open.
      if (folded && selected != id) continue;
      out.push_back(GroupSidebarRow::channel(id, category.id));
    }
  }
  return out;
}

int GroupSidebarState::firstVoiceIndex(const std::vector<GroupSidebarRow>& rows) const {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].isCategory()) continue;
    // A channel whose room the client does not hold is passed over, as its kind is unknown.
    auto r = room(rows[i].channelId);
    if (r && r->isVoiceChannel()) return int(i);
  }
  return -1;
}

std::string GroupSidebarState::label(const std::string& key) const {
  const std::string id = idOfKey(key);
  if (isCategoryKey(key)) {
    // The tree stays in a local because category points into it.
    const GroupStructure tree = structure();
    const GroupCategory* category = tree.category(id);
    return category ? category->name : std::string();
  }
  auto r = room(id);
  return r ? name(*r) : std::string();
}

// Headers share one section of their own. The empty string stands for the top level, and is also
// the answer for a channel found in no category.
std::string GroupSidebarState::section(const std::string& key) const {
  if (isCategoryKey(key)) return "categorias";
  const std::string id = idOfKey(key);
  for (const auto& category : structure().categories)
    if (std::find(category.channels.begin(), category.channels.end(), id) != category.channels.end())
      return category.id;
  return {};
}

bool GroupSidebarState::collapsed(const std::string& categoryId) const {
  // find instead of operator[], so that asking does not create an entry for the group.
  auto it = collapsedByGroup().find(groupId_);
  return it != collapsedByGroup().end() && it->second.count(categoryId) > 0;
}

void GroupSidebarState::toggleCollapsed(const std::string& categoryId) {
  auto& set = collapsedByGroup()[groupId_];
  // erase gives 0 when the category was not in the set, which means it was open and now has to be
  // folded.
  if (!set.erase(categoryId)) set.insert(categoryId);
  notifyListeners();
}

void GroupSidebarState::forgetCollapsed() { collapsedByGroup().clear(); }

// A category may land on another header or on the end area, but not on a channel row; a channel
// may land on anything but itself.
bool GroupSidebarState::canDrop(const GroupSidebarMove& move) const {
  if (move.target && *move.target == move.dragged) return false;
  if (isCategoryKey(move.dragged) && move.target) return isCategoryKey(*move.target);
  return true;
}

// The rows are those the user saw, while the tree is read anew here. A target or dragged category
// that has since disappeared makes the drop do nothing.
void GroupSidebarState::drop(const GroupSidebarMove& move, const std::vector<GroupSidebarRow>& rows) {
  const GroupSidebarRow* target = nullptr;
  if (move.target) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const GroupSidebarRow& r) { return r.key() == *move.target; });
    if (it == rows.end()) return;
    target = &*it;
  }
  const std::string d = idOfKey(move.dragged);
  const GroupStructure tree = structure();

  if (isCategoryKey(move.dragged)) {
    if (target && !target->isCategory()) return;
    if (!tree.category(d)) return;
    // Positions are counted without the dragged category. With A, B, C and A dropped on the lower
    // half of B, others is B, C and the index is 1, the place between them; counting in the full
    // list would give 2.
    std::vector<std::string> others;
    for (const auto& c : tree.categories)
      if (c.id != d) others.push_back(c.id);
    int index = int(others.size());
    if (target) {
      auto at = std::find(others.begin(), others.end(), target->category.id);
      if (at == others.end()) return;
      index = int(at - others.begin()) + (move.after ? 1 : 0);
    }
    spawn("group-sidebar", apply(tree.moveCategory(d, index)));
    return;
  }

  // An unset destination means the top level. On the end area the channel goes to the end of the
  // last category, or of the top level when there are no categories.
  std::optional<std::string> destination;
  int index = kEnd;
  if (target && !target->isCategory()) {
    if (target->channelId == d) return;
    const std::vector<std::string>* list = &tree.root;
    if (target->categoryId) {
      const GroupCategory* category = tree.category(*target->categoryId);
      if (!category) return;
      list = &category->channels;
    }
    // As with categories, the dragged channel is left out before counting: in a, b, c, moving a
    // below b leaves b, c and gives index 1. When the channel comes from another list, nothing is
    // left out and the index is simply the target's place.
    std::vector<std::string> without;
    for (const auto& id : *list)
      if (id != d) without.push_back(id);
    auto at = std::find(without.begin(), without.end(), target->channelId);
    if (at == without.end()) return;
    index = int(at - without.begin()) + (move.after ? 1 : 0);
    destination = target->categoryId;
  } else if (target) {
    auto at = std::find_if(tree.categories.begin(), tree.categories.end(),
                           [&](const GroupCategory& c) { return c.id == target->category.id; });
    if (at == tree.categories.end()) return;
    if (move.after) {
      // The lower half of a header: first in that category.
      index = 0;
      destination = at->id;
    } else if (at != tree.categories.begin()) {
      // The upper half: last in the category above, or at the top level under the first one.
      destination = std::prev(at)->id;
    }
  } else if (!tree.categories.empty()) {
    destination = tree.categories.back().id;
  }
  spawn("group-sidebar", apply(tree.moveChannel(d, index, destination)));
}

// next is taken by value because the coroutine goes on after drop has returned.
Task<void> GroupSidebarState::apply(GroupStructure next) {
  auto group = client_.room(groupId_);
  if (!group) co_return;
  // Kept as an optional so that a refusal can also restore the state of having no tree of its own.
  const std::optional<GroupStructure> previous = group->structure;
  const GroupStructure base = previous ? *previous : GroupStructure::implicit(groupId_);
  if (next.sameOrder(base)) co_return;
  client_.setGroupStructureLocally(groupId_, next);
  auto alive = life_.watch();
  auto failure = co_await attempt(api_.putStructure(groupId_, next));
  // alive has to be tested before any member is used, since the state may have been destroyed
  // during the upload.
  if (!failure || !alive) co_return;
  client_.setGroupStructureLocally(groupId_, previous);
  if (onError) onError(errorText(failure));
}

bool GroupSidebarState::inCallOf(const std::string& roomId) const {
  return call_.status() != CallStatus::idle && call_.room() == roomId;
}

// The open text channel of this group becomes the one to return to. Moving on from one voice
// channel to another leaves returnId_ alone, so text t, then voice v1, then voice v2 still leads
// back to t.
void GroupSidebarState::openChannel(const Room& room) {
  if (room.isVoiceChannel()) {
    const std::optional<std::string>& selected = nav_.room();
    if (selected && *selected != room.id) {
      auto current = client_.room(*selected);
      if (current && !current->isVoiceChannel() && client_.hubOf(*selected) == groupId_) returnId_ = *selected;
    }
    voiceId_ = room.id;
    callSeen_ = inCallOf(room.id);
  }
  // Navigation comes last, because the code above needs the room that was open before.
  nav_.openRoom(room.id);
}

// Waits for two things in turn: the call running in voiceId_, then an idle status. A call in
// another room changes nothing here.
void GroupSidebarState::callChanged() {
  if (!voiceId_) return;
  if (call_.status() != CallStatus::idle) {
    if (call_.room() == *voiceId_) callSeen_ = true;
    return;
  }
  // Idle before the call was seen running means it has not started yet, not that it has ended.
  if (!callSeen_) return;
  const std::string voice = *voiceId_;
  const std::optional<std::string> back = returnId_;
  callSeen_ = false;
  voiceId_.reset();
  returnId_.reset();
  // A user who has already gone elsewhere is left there, with the return disarmed.
  if (nav_.room() != voice) return;
  // Right after the call's own change has reached every listener; the timer dies with the state.
  returnTimer_.start(0, [this, voice, back] {
    // Checked again, since the user may have navigated before the timer fired.
    if (nav_.room() != voice) return;
    auto held = back ? client_.room(*back) : nullptr;
    // The text channel must still be known and joined; otherwise the group room opens instead.
    if (held && held->membership == Membership::join) {
      nav_.openRoom(*back);
    } else {
      nav_.openRoom(groupId_);
    }
  });
}

}  // namespace tolvek
