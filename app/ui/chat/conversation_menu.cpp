/*
 * Builds the menu of a room and carries out the channel actions behind it. chatMenuEntries gets
 * the list and order of entries from conversationEntries and gives each one a text, an icon and an
 * action. The actions run later than the build, so they hold copies of the ids and a weak
 * reference to the widget, which they test before showing anything. Renaming and deleting go
 * through withGroupsApi, which owns the API object while the flow asks the user, sends the request
 * and reports a failure as a toast.
 */
#include "ui/chat/conversation_menu.h"

#include <gtkmm/widget.h>

#include <memory>

#include "base/text.h"
#include "chat/chat_panels_rules.h"
#include "core/api/error_text.h"
#include "core/client/deep_links.h"
#include "core/client/tolvek_client.h"
#include "core/diagnostics/diagnostics.h"
#include "core/model/room.h"
#include "groups/groups_api.h"
#include "l10n/l10n_choice.h"
#include "shell/nav.h"
#include "ui/components/confirm_dialog.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/scope.h"
#include "ui/components/text_prompt.h"
#include "ui/components/toast.h"
#include "ui/components/weak_widget.h"
#include "ui/report/report_problem_dialog.h"
#include "ui/theme/icons.h"

namespace tolvek {

namespace {

// Runs a flow that needs the groups API of the current session, keeping the API alive meanwhile.
Task<void> withGroupsApi(TolvekClient& client, std::function<Task<bool>(GroupsApi&)> flow) {
  auto api = std::make_shared<HttpGroupsApi>(groupsApiFor(client));
  // The flow's bool is dropped, because the flows show their own failures. Both flow and api live
  // in this coroutine's frame, so the lambda's captures last until it ends.
  co_await flow(*api);
}

}  // namespace

MenuEntries chatMenuEntries(Gtk::Widget& context, Scope& scope, Nav* nav, const Room& room, ConversationMenuHooks hooks) {
  TolvekClient& client = scope.client;
  const std::string me = client.myUserId();
  std::shared_ptr<Room> parent = room.parent ? client.room(*room.parent) : nullptr;
  // May refer to the object held by parent, so parent has to stay in scope as long as group is
  // used.
  const Room& group = groupOf(room, parent.get());
  // Copies, because the actions below run after this function has returned, when room and group
  // may no longer be valid.
  const std::string roomId = room.id, groupId = group.id;
  const std::string channel = TolvekClient::channelName(room);
  // One weak reference shared by the closures. mounted() has to be asked before widget(), whose
  // result is dereferenced without a null check.
  auto weak = std::make_shared<WeakWidget>(context.gobj());
  auto mounted = [weak] { return weak->mounted(); };
  auto widget = [weak] { return Glib::wrap(weak->get()); };

  MenuEntries entries;
  for (const ConversationEntry entry : conversationEntries(room, parent.get(), me)) {
    switch (entry) {
      case ConversationEntry::reportProblem:
        entries.push_back(MenuAction{.icon = icon::kReport,
                                     .label = tr("Reportar um problema", "Report a problem"),
                                     .onTap = [&scope, mounted, widget] {
                                       if (mounted()) showReportProblemDialog(*widget(), scope.diagnostics, ReportCategory::messages);
                                     }});
        break;
      case ConversationEntry::markRead:
        entries.push_back(MenuAction{.icon = icon::kCheck,
                                     .label = tr("Marcar como lido", "Mark as read"),
                                     .onTap = [&client, roomId] { client.markRead(roomId); }});
        break;
      case ConversationEntry::copyLink:
        entries.push_back(MenuAction{.icon = icon::kLink,
                                     .label = tr("Copiar link do canal", "Copy channel link"),
                                     .onTap = [mounted, widget, roomId] {
                                       if (mounted())
                                         spawn("copy channel link",
                                               copyWithToast(*widget(), roomLink(roomId), tr("Link copiado", "Link copied")));
                                     }});
        break;
      case ConversationEntry::directEntries:
        // The hook runs now, while the menu is built, and its entries land at this place in the
        // order.
        if (hooks.directEntries)
          for (auto& e : hooks.directEntries(context, room)) entries.push_back(std::move(e));
        break;
      case ConversationEntry::divider: entries.push_back(kMenuDivider); break;
      case ConversationEntry::renameChannel:
        entries.push_back(MenuAction{.icon = icon::kEdit,
                                     .label = tr("Renomear canal", "Rename channel"),
                                     .onTap = [&client, mounted, widget, roomId, groupId, channel] {
                                       // The menu can outlast the widget it was opened from;
                                       // without it there is nowhere to show the prompt.
                                       if (!mounted()) return;
                                       Gtk::Widget* from = widget();
                                       spawn("rename channel", withGroupsApi(client, [from, roomId, groupId, channel](GroupsApi& api) {
                                               // The strings share one type, so the compiler does
                                               // not catch a swap: here the name comes before the
                                               // group, while deleteChannelFlow takes the group
                                               // first.
                                               return renameChannelFlow(*from, api, roomId, channel, groupId);
                                             }));
                                     }});
        break;
      case ConversationEntry::deleteChannel:
        entries.push_back(MenuAction{.icon = icon::kDelete,
                                     .label = tr("Apagar canal", "Delete channel"),
                                     .onTap = [&client, nav, mounted, widget, roomId, groupId, channel] {
                                       if (!mounted()) return;
                                       Gtk::Widget* from = widget();
                                       // Moves to the group's room, so the view is off the channel
                                       // before it is deleted. Without a nav it does nothing.
                                       auto before = [nav, groupId] {
                                         if (nav) nav->openRoom(groupId);
                                       };
                                       spawn("delete channel",
                                             withGroupsApi(client, [from, before, roomId, groupId, channel](GroupsApi& api) {
                                               return deleteChannelFlow(*from, api, before, roomId, groupId, channel);
                                             }));
                                     },
                                     .danger = true});
        break;
    }
  }
  return entries;
}

// The strings are taken by value because a coroutine goes on after the caller's arguments are
// gone. context and api are references and must be valid at the start; after each await, context
// is reached only through weak.
Task<bool> renameChannelFlow(Gtk::Widget& context, GroupsApi& api, std::string channelId, std::string currentName,
                             std::string groupId) {
  WeakWidget weak(context.gobj());
  auto name = co_await showTextPrompt(
      context, tr("Renomear canal", "Rename channel"),
      {.initial = currentName,
       .hint = tr("Nome do canal", "Channel name"),
       .action = tr("Salvar", "Save"),
       .canSubmit = [currentName](std::string_view text) {
         // Spaces at either end are refused, not cut off: " news" can't be submitted, "news" can,
         // unless it is the current name.
         return !trim(text).empty() && trim(text) == text && text != currentName;
       }});
  // No name means the prompt was left without submitting. That counts as false, like a failure,
  // but without a toast.
  if (!name || !weak.mounted()) co_return false;
  if (auto failure = co_await attempt(api.renameChannel(groupId, channelId, *name))) {
    if (weak.mounted()) showToast(*Glib::wrap(weak.get()), errorText(failure));
    co_return false;
  }
  co_return true;
}

Task<bool> deleteChannelFlow(Gtk::Widget& context, GroupsApi& api, std::function<void()> beforeDelete,
                             std::string channelId, std::string groupId, std::string channelName) {
  WeakWidget weak(context.gobj());
  const bool sure = co_await confirm(
      context, tr("Apagar canal", "Delete channel"),
      tr("Apagar #" + channelName + "? As mensagens dele somem para todo mundo.",
         "Delete #" + channelName + "? Its messages are gone for everyone."),
      tr("Apagar", "Delete"));
  if (!sure || !weak.mounted()) co_return false;
  // The channel's view goes before the answer comes: the toast hangs on the root overlay.
  OverlayLayer* layer = OverlayLayer::of(context);
  // Looked up while context is still mounted, since beforeDelete may take it away. Without an
  // overlay the reference is empty and a failure goes unshown.
  WeakWidget window(layer ? GTK_WIDGET(layer->gobj()) : nullptr);
  // Runs after the confirmation, so a cancelled dialog leaves the user where they were, and before
  // the request, so the channel is not on view when it disappears.
  if (beforeDelete) beforeDelete();
  if (auto failure = co_await attempt(api.deleteChannel(groupId, channelId))) {
    // Tests the overlay and not context: context may be gone by now, and the error would be lost
    // with it.
    if (window.get()) showToast(*Glib::wrap(window.get()), errorText(failure));
    co_return false;
  }
  co_return true;
}

}  // namespace tolvek
