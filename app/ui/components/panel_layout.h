// PanelLayout: the user's arrangement of the shell's panels (sidebar width, members panel width
// and collapse, the rooms whose members panel is open, the profile panel choice of direct chats),
// kept as one JSON text under the store key "layout". Display-free; the shell hands it read and
// save functions. Widths moved by dragging are saved when the drag ends; resets, open-set and
// profile changes save at once.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "base/notifier.h"

namespace tolvek {

class PanelLayout : public ChangeNotifier {
 public:
  static constexpr double kSidebarDefault = 320, kSidebarMin = 240, kSidebarMax = 480;
  static constexpr double kMembersDefault = 232, kMembersMin = 200, kMembersMax = 360;
  static constexpr double kMembersCollapsedWidth = 56, kCollapseBelow = 150;
  static constexpr const char* kStoreKey = "layout";

  using ReadFn = std::function<std::optional<std::string>(const std::string& key)>;
  using SaveFn = std::function<void(const std::string& key, const std::string& text)>;

  // Restores from the stored text when there is one; writes nothing.
  PanelLayout(ReadFn read, SaveFn save);

  double sidebarWidth() const { return sidebar_; }
  double membersWidth() const { return members_; }
  bool membersCollapsed() const { return collapsed_; }
  const std::set<std::string>& membersOpen() const { return open_; }
  bool membersOpenFor(const std::string& roomKey) const { return open_.count(roomKey) > 0; }
  std::optional<bool> profileChoice() const { return profile_; }

  void setSidebarWidth(double width);
  // Movement in logical pixels, positive to the right; the running position is not clamped, so
  // an overshoot must come back past the limit before the width moves again.
  void dragSidebar(double movement);
  void resetSidebarWidth();
  // Movement positive = wider; below 150 the panel collapses and keeps its width for later.
  void dragMembers(double movement);
  void endDrag();
  void resetMembersWidth();
  void setMembersOpen(const std::string& roomKey, bool open);
  void setProfileOpen(std::optional<bool> choice);
  // The profile panel of a direct chat shows: the user's choice, else when the chat is at least
  // 721 wide (720 false, 721 true).
  bool profileShownIn(double width) const;

  void commit();
  std::string toJson() const;

 private:
  void restore(const std::string& text);
  SaveFn save_;
  double sidebar_ = kSidebarDefault, members_ = kMembersDefault;
  bool collapsed_ = false;
  std::set<std::string> open_;
  std::optional<bool> profile_;
  std::optional<double> sidebarDrag_, membersDrag_;
};

// The resize cursor of a panel border: both ways while the width can grow and shrink (or
// neither), else the way it can still move.
enum class ResizeCursor { both, right, left };
ResizeCursor resizeCursorFor(bool atMinimum, bool atMaximum, bool growsLeftwards);

}  // namespace tolvek
