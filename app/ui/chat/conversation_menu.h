// The conversation menu of a room: the header's "More" button and a right click in the timeline
// open it. Its entries follow chat/chat_panels_rules.h (conversationEntries); here they get their
// texts, icons and actions. The channel rename and delete flows live here too.
#pragma once

#include <functional>
#include <string>

#include "base/task.h"
#include "ui/components/menu_entries.h"

namespace Gtk {
class Widget;
}

namespace tolvek {

class GroupsApi;
class Nav;
class Room;
struct Scope;

struct ConversationMenuHooks {
  // The entries of a direct conversation (mute, profile, close, unfriend); none when unset.
  std::function<MenuEntries(Gtk::Widget& context, const Room& room)> directEntries{};
};

// The menu entries for room, opened from context (the button or the timeline). nav may be null
// (no shell around): deleting a channel then does not move to its group first.
MenuEntries chatMenuEntries(Gtk::Widget& context, Scope& scope, Nav* nav, const Room& room,
                            ConversationMenuHooks hooks = {});

// Asks for the channel's new name and sends it; true when the server took it. A failure shows a
// toast with the error while context is still shown.
Task<bool> renameChannelFlow(Gtk::Widget& context, GroupsApi& api, std::string channelId, std::string currentName,
                             std::string groupId);
// Asks to confirm, runs beforeDelete, then deletes the channel; true when it was deleted.
Task<bool> deleteChannelFlow(Gtk::Widget& context, GroupsApi& api, std::function<void()> beforeDelete,
                             std::string channelId, std::string groupId, std::string channelName);

}  // namespace tolvek
