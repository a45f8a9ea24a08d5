/*
 * Decides rights and message state once in planRowActions(), then lets hoverBarItems() and
 * rowMenuItems() turn that plan into ordered lists. Reply, reactions and the copy entries are not
 * in the plan; the lists add them from the message alone.
 */
#include "chat/row_actions.h"

#include <algorithm>

#include "chat/chat_view_rules.h"
#include "core/model/message.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"

namespace tolvek {

// Powers from which someone may delete other people's messages in a group.
static constexpr int64_t kModeratorLevel = 50;

bool isActionable(const Message& message) { return !message.pending && !message.failed && !message.isLocal(); }

RowActionPlan planRowActions(const Message& m, const Room& room, std::string_view me, bool inThread) {
  RowActionPlan plan;
  // Without the empty test, a message with an empty sender would count as mine while no user is
  // known.
  const bool mine = !me.empty() && m.sender == me;
  plan.jumpToReply = !inThread && bool(m.replyTo);
  plan.edit = mine && !m.media && !m.redacted;
  // My own message needs no power level. Another's needs a group and level 50 or more: 49 is
  // refused, and in a direct room no level is enough.
  plan.remove = !m.redacted && (mine || (!room.isDirect && room.level(me) >= kModeratorLevel));
  plan.retry = m.failed && m.txnId.has_value();
  // A message outside any thread offers itself as the root, unless it is redacted or a system
  // line. A thread reply offers its existing root even when redacted.
  if (!inThread && !m.threadRoot && !m.redacted && !isSystemLine(m))
    plan.threadRoot = m.eventId;
  else if (!inThread && m.threadRoot)
    plan.threadRoot = *m.threadRoot;
  plan.pinned = std::find(room.pinned.begin(), room.pinned.end(), m.eventId) != room.pinned.end();
  plan.togglePin = room.canEdit(me) && !m.redacted && !isSystemLine(m) && !m.isLocal();
  return plan;
}

std::string threadActionLabel(const AppLocalizations& texts, const Message& message, bool hasThreadInfo) {
  if (!hasThreadInfo && !message.threadRoot) return texts.tr("Responder em thread", "Reply in thread");
  return texts.tr("Abrir thread", "Open thread");
}

std::vector<RowItem> hoverBarItems(const Message& m, const RowActionPlan& plan, size_t quickEmojis) {
  std::vector<RowItem> items;
  if (!isActionable(m)) return items;
  if (!m.redacted) {
    // Inserts that many copies: 3 quick emojis give three quickReaction entries before
    // addReaction, and 0 gives none.
    items.insert(items.end(), quickEmojis, RowItem::quickReaction);
    items.push_back(RowItem::addReaction);
  }
  items.push_back(RowItem::reply);
  if (plan.threadRoot) items.push_back(RowItem::thread);
  if (plan.edit) items.push_back(RowItem::edit);
  if (plan.remove) items.push_back(RowItem::remove);
  return items;  // the "More" button always follows
}

std::vector<RowItem> rowMenuItems(const Message& m, const RowActionPlan& plan, size_t quickEmojis) {
  std::vector<RowItem> items;
  if (!m.redacted && quickEmojis > 0) items.push_back(RowItem::quickReaction);
  if (!m.redacted) items.push_back(RowItem::addReaction);
  items.push_back(RowItem::reply);
  if (plan.threadRoot) items.push_back(RowItem::thread);
  if (plan.togglePin) items.push_back(plan.pinned ? RowItem::unpin : RowItem::pin);
  if (plan.edit) items.push_back(RowItem::edit);
  if (!m.redacted && !m.body.empty()) items.push_back(RowItem::copyText);
  // Not tied to redaction, so a redacted message still lists reply and copyLink.
  items.push_back(RowItem::copyLink);
  if (plan.remove) items.push_back(RowItem::remove);
  return items;
}

}  // namespace tolvek
