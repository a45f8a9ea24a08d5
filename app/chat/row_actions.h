// What a user may do with one message of a timeline, decided without a display: which actions a
// row offers (the chat view turns each into a callback), which buttons its hover bar shows and
// which entries its menu lists. An action that is absent here is not offered anywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvek {

class AppLocalizations;
class Room;
struct Message;

// Neither pending nor failed, and no local echo: only such a message gets the hover bar, the row
// menu and tappable reaction chips.
bool isActionable(const Message& message);

// Reply, react, add a reaction and the profile taps are always offered; these depend on the
// message, the room and who I am.
struct RowActionPlan {
  bool jumpToReply = false;  // the reply quote jumps to the answered message
  bool edit = false;
  bool remove = false;  // delete for everyone
  bool retry = false;
  std::optional<std::string> threadRoot{};  // the thread the thread action opens
  bool pinned = false;
  bool togglePin = false;

  bool operator==(const RowActionPlan&) const = default;
};

// inThread: the row is shown inside a thread panel.
RowActionPlan planRowActions(const Message& message, const Room& room, std::string_view me, bool inThread = false);

// The label of the thread action: "Reply in thread" for a message that neither has replies nor
// lies in a thread, else "Open thread".
std::string threadActionLabel(const AppLocalizations& texts, const Message& message, bool hasThreadInfo);

enum class RowItem { quickReaction, addReaction, reply, thread, pin, unpin, edit, copyText, copyLink, remove };

// The hover bar's buttons, left to right (quickReaction once per quick emoji); empty for a message
// that is not actionable.
std::vector<RowItem> hoverBarItems(const Message& message, const RowActionPlan& plan, size_t quickEmojis);
// The row menu's entries in order (quickReaction stands for the header row of quick reactions).
std::vector<RowItem> rowMenuItems(const Message& message, const RowActionPlan& plan, size_t quickEmojis);

}  // namespace tolvek
