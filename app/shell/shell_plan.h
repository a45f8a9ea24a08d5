// What the shell shows for the navigation state, the width it has and the call: the main pane,
// the arrangement (the call's full-window stage, wide, or one of the two narrow forms), and the
// corrections it makes to the navigation state on the way (rooms and groups that are gone).
// Also the two followers the shell keeps across builds: call-error toasts and full screen.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolvek {

class Nav;
class Room;

inline constexpr double kNarrowBelow = 852;  // logical pixels
inline constexpr double kRailWidth = 72;
// The key of the full-window call panel.
inline constexpr const char* kStageKey = "palco-tela-cheia";

// Narrow when the width (after the UI scale) is below 852.
inline bool isNarrowWidth(double logicalWidth) { return logicalWidth < kNarrowBelow; }

enum class MainPane { friends, groups, communities, chat, voiceChannel };
enum class ShellArrangement {
  stage,       // the call panel fills the window; no rail, no sidebar
  wide,        // side column, resize handle, main pane
  narrowMain,  // rail and main pane
  narrowSide,  // side column as wide as the window
};

struct ShellPlan {
  bool narrow = false;
  ShellArrangement arrangement = ShellArrangement::wide;
  MainPane pane = MainPane::friends;
  std::shared_ptr<Room> room;         // the selected room
  std::shared_ptr<Room> group;        // the current group room
  std::shared_ptr<Room> voiceParent;  // the group of a voice channel, when known
  std::shared_ptr<Room> callRoom;     // the call's room while a call is not idle
  bool callOnScreen = false;          // the floating call window hides
};

struct ShellCall {
  bool active = false;                 // status not idle
  std::optional<std::string> roomId;
  bool stageFullscreen = false;        // the call layout's full-screen flag
};

using RoomLookup = std::function<std::shared_ptr<Room>(const std::string& roomId)>;

// Clears, without notifying, a selected room the client no longer holds and a group that is
// gone, not joined or a channel; in the wide layout a group shown without a room selects the
// group's own room.
ShellPlan planShell(Nav& nav, const RoomLookup& rooms, const ShellCall& call, double logicalWidth);

// Call errors: each new error count is shown once.
class CallErrorToasts {
 public:
  // The text to show now, or none.
  std::optional<std::string> next(const std::optional<std::string>& error, int count);

 private:
  int lastShown_ = 0;
};

// The window's full screen follows the call stage's flag; only changes are applied.
class FullscreenFollower {
 public:
  // The state to apply now, or none.
  std::optional<bool> next(bool flag);

 private:
  bool applied_ = false;
};

}  // namespace tolvek
