#include "shell/shell_plan.h"

#include "core/model/room.h"
#include "shell/nav.h"

namespace tolvek {

ShellPlan planShell(Nav& nav, const RoomLookup& rooms, const ShellCall& call, double logicalWidth) {
  ShellPlan plan;
  plan.narrow = isNarrowWidth(logicalWidth);

  // 1. A room that left the client (left elsewhere) falls back to the section's page.
  if (nav.room()) {
    plan.room = rooms(*nav.room());
    if (!plan.room) nav.setRoomQuietly(std::nullopt);
  }
  // 2. The group must still be a joined group room.
  if (nav.group()) {
    plan.group = rooms(*nav.group());
    if (!plan.group || plan.group->membership != Membership::join || plan.group->isChannel()) {
      plan.group.reset();
      nav.setGroupQuietly(std::nullopt);
    }
  }
  // 3. A group open in the wide layout always shows a room: its own, when none is chosen.
  if (!plan.narrow && !plan.room && plan.group && nav.section() == Nav::kGroups) {
    nav.setRoomQuietly(plan.group->id);
    plan.room = plan.group;
  }

  if (plan.room) {
    if (plan.room->isVoiceChannel()) {
      plan.pane = MainPane::voiceChannel;
      if (plan.room->parent) plan.voiceParent = rooms(*plan.room->parent);
    } else {
      plan.pane = MainPane::chat;
    }
  } else if (nav.section() == Nav::kCommunities) {
    plan.pane = MainPane::communities;
  } else if (nav.section() == Nav::kGroups) {
    plan.pane = MainPane::groups;
  } else {
    plan.pane = MainPane::friends;
  }

  if (call.active && call.roomId) plan.callRoom = rooms(*call.roomId);
  const bool stage = plan.callRoom && call.stageFullscreen;
  plan.callOnScreen = stage || (call.roomId && nav.room() == call.roomId);
  if (stage) {
    plan.arrangement = ShellArrangement::stage;
  } else if (!plan.narrow) {
    plan.arrangement = ShellArrangement::wide;
  } else {
    plan.arrangement = nav.showsMainNarrow() ? ShellArrangement::narrowMain : ShellArrangement::narrowSide;
  }
  return plan;
}

std::optional<std::string> CallErrorToasts::next(const std::optional<std::string>& error, int count) {
  if (!error || count == lastShown_) return std::nullopt;
  lastShown_ = count;
  return error;
}

std::optional<bool> FullscreenFollower::next(bool flag) {
  if (flag == applied_) return std::nullopt;
  applied_ = flag;
  return flag;
}

}  // namespace tolvek
