// TolvekClient: my reactions with their instant local effect, and the recent emoji.
#include <algorithm>

#include "core/api/api.h"
#include "base/app_log.h"
#include "base/text.h"
#include "core/api/error_text.h"
#include "core/model/room.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

namespace {

constexpr std::string_view kTag = "react";
constexpr size_t kStoredRecent = 4;
constexpr size_t kRecentLimit = 8;

// My event id under key on a message, or none.
std::optional<std::string> myEntry(const Message& m, std::string_view key, const std::string& me) {
  const Reaction* r = m.reaction(key);
  if (!r) return std::nullopt;
  const std::string* id = r->events.find(me);
  if (!id) return std::nullopt;
  return *id;
}

const std::vector<std::string>& defaultEmojis() {
  static const std::vector<std::string> defaults{"\u2764\uFE0F", "\U0001F44D", "\U0001F602"};
  return defaults;
}

}  // namespace

// ---- reactions ----

Task<void> TolvekClient::react(std::string roomId, std::string eventId, std::string key) {
  auto r = room(roomId);
  if (!r || startsWith(eventId, "~")) co_return;
  Message* m = r->findMessage(eventId);
  if (!m || m->redacted) co_return;
  const std::string me = myUserId();
  if (myEntry(*m, key, me)) {
    co_await unreact(std::move(roomId), std::move(eventId), std::move(key));
    co_return;
  }
  const SessionTicket ticket = currentSession();
  if (!ticket.current()) co_return;
  const std::string txnId = outbox_.nextTxn();
  const std::string local = "~" + txnId;
  m->addReaction(key, me, local);
  roomChanged_.emit(roomId);
  spawn(std::string(kTag), touchRecent(key));

  JsonObject relation;
  relation["rel_type"] = "m.annotation";
  relation["event_id"] = eventId;
  relation["key"] = key;
  JsonObject content;
  content["m.relates_to"] = std::move(relation);

  Attempt<std::string> sent = co_await attempt(ticket.api().send(roomId, "m.reaction", txnId, std::move(content)));
  if (!ticket.current()) co_return;
  // The message may have moved in the timeline (or be gone) while the request ran.
  Message* target = r->findMessage(eventId);
  const bool stillMine = target && myEntry(*target, key, me) == local;
  if (sent.value) {
    if (stillMine) target->addReaction(key, me, *sent.value);
    co_return;
  }
  if (stillMine) target->removeReaction(key, me);
  roomChanged_.emit(roomId);
  notices_.emit(tr("Não deu para reagir: ", "Couldn't add the reaction: ") + errorText(sent.failure));
}

Task<void> TolvekClient::unreact(std::string roomId, std::string eventId, std::string key) {
  auto r = room(roomId);
  if (!r) co_return;
  Message* m = r->findMessage(eventId);
  if (!m) co_return;
  const std::string me = myUserId();
  std::optional<std::string> mine = myEntry(*m, key, me);
  if (!mine || startsWith(*mine, "~")) co_return;
  const SessionTicket ticket = currentSession();
  if (!ticket.current()) co_return;
  m->removeReaction(key, me);
  roomChanged_.emit(roomId);

  reactionsBeingRemoved_.insert(*mine);
  std::exception_ptr failure = co_await attempt(ticket.api().redact(roomId, *mine, outbox_.nextTxn()));
  if (!ticket.current()) co_return;
  reactionsBeingRemoved_.erase(*mine);
  if (!failure) co_return;
  if (Message* target = r->findMessage(eventId)) target->addReaction(key, me, *mine);
  roomChanged_.emit(roomId);
  notices_.emit(tr("Não deu para tirar a reação: ", "Couldn't remove the reaction: ") + errorText(failure));
}

std::vector<std::string> TolvekClient::recentEmojis() const {
  std::vector<std::string> out;
  if (auto stored = store.getString("recent_emojis"); stored && !stored->empty()) out = split(*stored, "\n");
  for (const auto& d : defaultEmojis()) {
    if (out.size() >= kRecentLimit) break;
    if (std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
  }
  return out;
}

Task<void> TolvekClient::touchRecent(std::string key) {
  std::vector<std::string> list = recentEmojis();
  if (auto it = std::find(list.begin(), list.end(), key); it != list.end()) list.erase(it);
  list.insert(list.begin(), key);
  if (list.size() > kStoredRecent) list.resize(kStoredRecent);
  co_await storeSetting("recent_emojis", join(list, "\n"));
}

}  // namespace tolvek
