/*
 * Answers questions about a room from its stored fields: who is typing, what title and avatar to
 * show, what a power level permits, which message carries an id. Answers are computed on every
 * call, so nothing needs refreshing after members, timeline or call change. Only setTyping writes
 * state; it stamps the list with a time that typingNow and typingLeft compare with the clock.
 * Pointers handed out for members and messages point into the room's own containers, so changing
 * those can invalidate them. inviteCodeFrom stands apart and only parses text.
 */
#include "core/model/room.h"

#include <algorithm>

#include "base/clock.h"
#include "base/regex.h"
#include "base/text.h"
#include "l10n/l10n_choice.h"
#include "core/model/people.h"

namespace tolvek {

void Room::setTyping(std::vector<std::string> ids, std::optional<int64_t> at) {
  typing = std::move(ids);
  typingAt = at ? *at : nowMs();
}

const std::vector<std::string>& Room::typingNow() const {
  // Static because the result is a reference: a local empty list would be gone before the caller
  // read it.
  static const std::vector<std::string> nobody;
  if (!typing.empty() && nowMs() - typingAt < kTypingWindowMs) return typing;
  return nobody;
}

int64_t Room::typingLeft() const {
  if (typing.empty()) return 0;
  // A list reported 3,000 ms ago gives 7,000; one from 12,000 ms ago gives -2,000, raised to 0.
  return std::max<int64_t>(0, kTypingWindowMs - (nowMs() - typingAt));
}

const Member* Room::other(std::string_view me) const {
  for (const auto& [id, m] : members) {
    if (id != me && m.membership != Membership::leave && m.membership != Membership::ban) return &m;
  }
  return nullptr;
}

std::string Room::memberName(std::string_view userId) const {
  if (const Member* m = member(userId)) return m->name();
  return People::instance().nameOf(userId);
}

std::string Room::memberHandle(std::string_view userId) const {
  if (const Member* m = member(userId)) return handleFor(m->userId, m->username);
  return handleFor(userId, std::nullopt);
}

std::string Room::displayName(std::string_view me) const {
  if (name) {
    // A name of nothing but whitespace counts as no name, and the title is built from the members.
    std::string t = trimmed(*name);
    if (!t.empty()) return t;
  }
  std::vector<const Member*> others;
  for (const auto& [id, m] : members) {
    if (id != me && (m.membership == Membership::join || m.membership == Membership::invite)) others.push_back(&m);
  }
  // Sorting by user id keeps the title independent of the order in which members were added.
  std::sort(others.begin(), others.end(), [](const Member* a, const Member* b) { return a->userId < b->userId; });
  const bool pt = l10nIsPt();
  switch (others.size()) {
    case 0:
      if (membership == Membership::invite) {
        if (inviter) return memberName(*inviter);
        return pt ? "Convite" : "Invite";
      }
      return pt ? "Sala vazia" : "Empty conversation";
    case 1:
      return others[0]->name();
    case 2:
      return others[0]->name() + (pt ? " e " : " and ") + others[1]->name();
    default: {
      // With five others, two are named and the rest counted: "A, B and 3 more".
      std::string rest = std::to_string(others.size() - 2);
      return others[0]->name() + ", " + others[1]->name() + (pt ? " e mais " + rest : " and " + rest + " more");
    }
  }
}

std::optional<std::string> Room::displayAvatar(std::string_view me) const {
  if (avatar) return avatar;
  if (!isDirect) return std::nullopt;
  for (const auto& [id, m] : members) {
    if (id != me && m.membership != Membership::leave && m.avatar) return m.avatar;
  }
  return std::nullopt;
}

GroupStructure Room::effectiveStructure() const { return structure ? *structure : GroupStructure::implicit(id); }

int64_t Room::level(std::string_view userId) const {
  if (const int64_t* l = powerUsers.find(userId)) return *l;
  return powerDefault;
}

bool Room::canKick(std::string_view userId, std::string_view target) const {
  const int64_t mine = level(userId);
  // Equal levels are not enough: a user at 50 cannot kick another at 50.
  return mine >= kickLevel && level(target) < mine;
}

int Room::joinedCount() const {
  int n = 0;
  for (const auto& [_, m] : members)
    if (m.membership == Membership::join) ++n;
  return n;
}

std::optional<int64_t> Room::callStartedTs() const {
  std::optional<int64_t> first;
  for (const auto& c : call)
    if (c.startedTs && (!first || *c.startedTs < *first)) first = c.startedTs;
  return first;
}

const Message* Room::preview() const {
  for (auto it = timeline.rbegin(); it != timeline.rend(); ++it)
    if (it->kind != MsgKind::other) return &*it;
  return nullptr;
}

Message* Room::findMessage(std::string_view eventId) {
  for (auto& m : timeline)
    if (m.eventId == eventId) return &m;
  return nullptr;
}

const Message* Room::findMessage(std::string_view eventId) const {
  return const_cast<Room*>(this)->findMessage(eventId);
}

Message* Room::findEcho(std::string_view txnId) {
  for (auto& m : timeline)
    if ((m.pending || m.failed) && m.txnId && *m.txnId == txnId) return &m;
  return nullptr;
}

std::optional<std::string> inviteCodeFrom(std::string_view text) {
  // "/i/Ab12_x/?a=1" yields "Ab12_x"; a three-character code matches neither pattern.
  static const Regex inLink(R"((?:^|/)i/([A-Za-z0-9_-]{4,64})/?(?:[?#].*)?$)");
  static const Regex bare(R"(^[A-Za-z0-9_-]{4,64}$)");
  std::string_view t = trim(text);
  if (t.empty()) return std::nullopt;
  if (auto m = inLink.search(t)) return m->str(1);
  if (bare.fullMatch(t)) return std::string(t);
  return std::nullopt;
}

}  // namespace tolvek
