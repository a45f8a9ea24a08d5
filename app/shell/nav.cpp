/*
 * Keeps the selection fields and a history of places. Navigation methods edit the fields and then
 * call notifyListeners(), which compares a snapshot with current_, pushes the old place when it
 * differs, and only then tells the listeners. Going back or forward moves snapshots between the
 * two stacks through travel(), with recording switched off. Rooms are tied to groups through the
 * resolver, which also decides the key of the members panel.
 */
#include "shell/nav.h"

#include <tuple>
#include <utility>

namespace tolvek {

size_t hashOf(const WindowTitle& title) {
  const std::hash<std::string> h;
  auto mix = [&](size_t seed, const std::optional<std::string>& v) {
    // The + 1 keeps a present value whose hash is 0 apart from an absent one; the factor makes the
    // order of the fields count.
    return seed * 31 + (v ? h(*v) + 1 : 0);
  };
  size_t seed = h(title.text);
  seed = mix(seed, title.subtitle);
  seed = mix(seed, title.id);
  return mix(seed, title.userId);
}

// current_ is declared after the fields that snap() reads, so these are already initialised here.
Nav::Nav(MembersPanels& layout) : layout_(layout), current_(snap()) {}

std::optional<std::string> Nav::lastRoomOf(const std::string& groupId) const {
  auto it = lastRoomPerGroup_.find(groupId);
  if (it == lastRoomPerGroup_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Nav::hubOf(const std::string& roomId) const {
  if (!hub_) return std::nullopt;
  return hub_(roomId);
}

void Nav::openRoom(std::optional<std::string> roomId) {
  if (roomId) {
    if (auto hub = hubOf(*roomId)) {
      group_ = *hub;
      section_ = kGroups;
      lastRoomPerGroup_[*hub] = *roomId;
    } else {
      group_.reset();
      // A room without a group cannot stay in the groups section; the communities section is kept,
      // so the room opens over it.
      if (section_ == kGroups) section_ = kHome;
    }
  }
  room_ = std::move(roomId);
  // Closing the room later then lands on the communities home rather than on the page left behind.
  if (room_ && section_ == kCommunities) view_ = CommunityView::home;
  notifyListeners();
}

void Nav::openGroup(const std::string& groupId) {
  // A remembered channel that has since moved to another group is not reopened here.
  if (auto last = lastRoomOf(groupId); last && hubOf(*last) == groupId) {
    openRoom(*last);
  } else {
    openRoom(groupId);
  }
}

void Nav::openFriends(int tab) {
  room_.reset();
  section_ = kHome;
  friendsTab_ = tab;
  notifyListeners();
}

void Nav::closeGroup() {
  // openFriends() leaves group_ alone, so it is cleared here, before the one notification.
  group_.reset();
  openFriends();
}

void Nav::openExplore() {
  room_.reset();
  group_.reset();
  section_ = kGroups;
  notifyListeners();
}

void Nav::openCommunities(int tab) {
  room_.reset();
  section_ = kCommunities;
  communitiesTab_ = tab;
  view_ = CommunityView::home;
  notifyListeners();
}

void Nav::openCommunity(std::string slug) {
  room_.reset();
  section_ = kCommunities;
  slug_ = std::move(slug);
  postId_.reset();
  commentId_.reset();
  view_ = CommunityView::community;
  notifyListeners();
}

void Nav::openPost(int64_t postId, std::optional<std::string> slug, std::optional<std::string> commentId) {
  room_.reset();
  section_ = kCommunities;
  // Without a slug the previous one stays, and backFromCommunity() returns to that community.
  if (slug) slug_ = std::move(slug);
  postId_ = postId;
  commentId_ = std::move(commentId);
  view_ = CommunityView::post;
  notifyListeners();
}

void Nav::openInbox() {
  room_.reset();
  section_ = kCommunities;
  view_ = CommunityView::inbox;
  notifyListeners();
}

void Nav::openModeration(std::string slug) {
  room_.reset();
  section_ = kCommunities;
  slug_ = std::move(slug);
  view_ = CommunityView::moderation;
  notifyListeners();
}

void Nav::backFromCommunity() {
  if (view_ == CommunityView::post || view_ == CommunityView::moderation) {
    view_ = slug_ ? CommunityView::community : CommunityView::home;
    postId_.reset();
    commentId_.reset();
  } else {
    view_ = CommunityView::home;
  }
  notifyListeners();
}

void Nav::notifyListeners() {
  Snap next = snap();
  // current_ still holds the state of the last notification, so quiet corrections made since then
  // count as part of this change.
  if (!travelling_ && !next.sameMain(current_)) {
    back_.push_back(std::move(current_));
    forward_.clear();
    if (back_.size() > kHistoryLimit) back_.erase(back_.begin());
  }
  // Refreshed even when the place is the same: after switching from friends tab 0 to 2 and opening
  // a room, the back entry holds tab 2.
  current_ = std::move(next);
  ChangeNotifier::notifyListeners();
}

void Nav::goBack() { travel(back_, forward_); }
void Nav::goForward() { travel(forward_, back_); }

void Nav::travel(std::vector<Snap>& from, std::vector<Snap>& to) {
  if (from.empty()) return;
  // The present place goes to the opposite stack and the target is popped before the listeners
  // run, so canGoBack() and canGoForward() already give them the new answer.
  to.push_back(current_);
  travelling_ = true;
  Snap target = std::move(from.back());
  from.pop_back();
  apply(target);
  // The flag drops after the listeners ran, also when one of them throws.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{travelling_};
  // A navigation made by a listener during this call is not recorded either, since the flag is
  // still set.
  notifyListeners();
}

bool Nav::showsMainNarrow() const {
  if (room_) return true;
  if (section_ == kCommunities && view_ != CommunityView::home) return true;
  return section_ == kGroups && !group_;
}

std::string Nav::membersKey(const std::string& roomId) const {
  if (auto hub = hubOf(roomId)) return *hub;
  return roomId;
}

bool Nav::membersOpen(const std::string& roomId) const { return layout_.membersOpenFor(membersKey(roomId)); }

void Nav::setMembersOpen(const std::string& roomId, bool open) { layout_.setMembersOpen(membersKey(roomId), open); }

Nav::Snap Nav::snap() const {
  return Snap{room_, group_, section_, friendsTab_, communitiesTab_, view_, slug_, postId_, commentId_};
}

void Nav::apply(const Snap& s) {
  room_ = s.room;
  group_ = s.group;
  section_ = s.section;
  friendsTab_ = s.friendsTab;
  communitiesTab_ = s.communitiesTab;
  view_ = s.view;
  slug_ = s.slug;
  postId_ = s.postId;
  commentId_ = s.commentId;
}

bool Nav::Snap::sameMain(const Snap& o) const {
  // The place: the room; without one, the section, and in the communities section the page,
  // the community of a community page and the post of a post page.
  auto main = [](const Snap& s) {
    const bool noRoom = !s.room;
    const bool communities = noRoom && s.section == kCommunities;
    std::optional<CommunityView> view;
    if (communities) view = s.view;
    std::optional<std::string> slug;
    // The home and inbox pages keep whatever slug was set before, so it is left out there;
    // otherwise two visits to the same inbox could count as two places.
    if (communities && s.view != CommunityView::home && s.view != CommunityView::inbox) slug = s.slug;
    std::optional<int64_t> post;
    if (communities && s.view == CommunityView::post) post = s.postId;
    return std::make_tuple(s.room, noRoom ? s.section : -1, view, slug, post);
  };
  return main(*this) == main(o);
}

}  // namespace tolvek
