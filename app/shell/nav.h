// Nav: the shell's navigation state. Which section shows (0 home: friends and direct
// conversations, 1 groups, 2 communities), which room, group or community page is selected, the
// tabs of the friends and communities pages, whether a room's members panel is open, and a back
// and forward history of up to 100 places.
//
// Every operation changes the fields and notifies once; the notification records history. A
// place is the room, or, without a room, the section (and in the communities section the page,
// its community and its post): a tab switch or a change of group alone is no new place, so it
// records nothing and leaves the forward history alone, yet going back restores the tab that
// showed at that place.
//
// Display-free; UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/notifier.h"
#include "shell/chrome_nav.h"

namespace tolvek {

enum class CommunityView { home, community, post, inbox, moderation };

// What the navigation state keeps of the shell's persisted panel layout: the set of
// members-panel keys that are open. The shell hands its layout in through this.
class MembersPanels {
 public:
  virtual ~MembersPanels() = default;
  virtual bool membersOpenFor(const std::string& key) const = 0;
  // Saves and notifies only on a change.
  virtual void setMembersOpen(const std::string& key, bool open) = 0;
};

class Nav final : public ChangeNotifier, public ChromeNav {
 public:
  static constexpr size_t kHistoryLimit = 100;
  static constexpr int kHome = 0, kGroups = 1, kCommunities = 2;

  // Maps a room id to the id of its group room, or none.
  using HubResolver = std::function<std::optional<std::string>(std::string_view roomId)>;

  // Room none, home section, both tabs 0, communities home, empty history. layout outlives Nav.
  explicit Nav(MembersPanels& layout);
  Nav(const Nav&) = delete;
  Nav& operator=(const Nav&) = delete;

  // ---- what is selected ----
  const std::optional<std::string>& room() const { return room_; }
  int section() const { return section_; }
  int friendsTab() const { return friendsTab_; }
  int communitiesTab() const { return communitiesTab_; }
  CommunityView view() const { return view_; }
  const std::optional<std::string>& slug() const { return slug_; }
  std::optional<int64_t> postId() const { return postId_; }
  const std::optional<std::string>& commentId() const { return commentId_; }
  const std::optional<std::string>& group() const { return group_; }
  // The room last opened inside the group, or none.
  std::optional<std::string> lastRoomOf(const std::string& groupId) const;

  // Installed by the shell right after construction; until then no room has a group.
  void setHubResolver(HubResolver resolver) { hub_ = std::move(resolver); }

  // ---- navigation: each notifies once ----
  void openRoom(std::optional<std::string> roomId);
  void openGroup(const std::string& groupId);
  void openFriends(int tab = 0);
  void closeGroup();
  // Section 1 without a group: exploring public groups.
  void openExplore();
  void openCommunities(int tab = 0);
  void openCommunity(std::string slug);
  void openPost(int64_t postId, std::optional<std::string> slug = std::nullopt,
                std::optional<std::string> commentId = std::nullopt);
  void openInbox();
  void openModeration(std::string slug);
  // From a post or the moderation page back to its community (home without a slug); from any
  // other page to the communities home.
  void backFromCommunity();

  // Records the place when it changed, then tells the listeners. Also the way to ask for a
  // rebuild without a change of place.
  void notifyListeners();

  // ---- corrections the shell makes while building, without notifying ----
  // The next notification compares against these values.
  void setRoomQuietly(std::optional<std::string> roomId) { room_ = std::move(roomId); }
  void setGroupQuietly(std::optional<std::string> groupId) { group_ = std::move(groupId); }

  // ---- history ----
  bool canGoBack() const override { return !back_.empty(); }
  bool canGoForward() const override { return !forward_.empty(); }
  void goBack() override;
  void goForward() override;
  size_t backDepth() const { return back_.size(); }
  size_t forwardDepth() const { return forward_.size(); }

  // ---- the rest ----
  // In the narrow shell: whether the main pane shows rather than the side column.
  bool showsMainNarrow() const;
  // One switch serves a group and all of its channels; a direct room has its own.
  bool membersOpen(const std::string& roomId) const;
  void setMembersOpen(const std::string& roomId, bool open);

  const ValueNotifier<WindowTitle>& title() const override { return title_; }
  // The shell sets it on every build; equal titles say nothing.
  void setTitle(WindowTitle title) { title_.set(std::move(title)); }

  [[nodiscard]] Subscription listen(std::function<void()> fn) const override {
    return ChangeNotifier::listen(std::move(fn));
  }

 private:
  // The navigable fields, copied.
  struct Snap {
    std::optional<std::string> room, group;
    int section = 0, friendsTab = 0, communitiesTab = 0;
    CommunityView view = CommunityView::home;
    std::optional<std::string> slug;
    std::optional<int64_t> postId;
    std::optional<std::string> commentId;

    bool sameMain(const Snap& o) const;
  };

  Snap snap() const;
  void apply(const Snap& s);
  void travel(std::vector<Snap>& from, std::vector<Snap>& to);
  std::string membersKey(const std::string& roomId) const;
  std::optional<std::string> hubOf(const std::string& roomId) const;

  MembersPanels& layout_;
  std::optional<std::string> room_;
  int section_ = kHome;
  int friendsTab_ = 0, communitiesTab_ = 0;
  CommunityView view_ = CommunityView::home;
  std::optional<std::string> slug_;
  std::optional<int64_t> postId_;
  std::optional<std::string> commentId_;
  std::optional<std::string> group_;
  std::map<std::string, std::string> lastRoomPerGroup_;
  HubResolver hub_;
  ValueNotifier<WindowTitle> title_;
  std::vector<Snap> back_, forward_;
  Snap current_;
  bool travelling_ = false;
};

}  // namespace tolvek
