/*
 * Builds messages, reads the thread summary found in an event's unsigned data, and keeps the
 * reactions of a message. Both thread readers end in one template, so plain JSON and the faster
 * view follow the same rules. A reaction groups senders under one key, and adding or removing goes
 * through the key first and the sender second. Both report whether anything changed.
 */
#include "core/model/message.h"

#include <algorithm>
#include <cmath>

#include "base/fast_json.h"

namespace tolvek {

std::vector<std::string> Reaction::senders() const {
  std::vector<std::string> out;
  out.reserve(events.size());
  for (const auto& [sender, _] : events) out.push_back(sender);
  return out;
}

std::optional<std::string> Reaction::myEventId(std::string_view userId) const {
  if (const auto* e = events.find(userId)) return *e;
  return std::nullopt;
}

namespace {
// A number of the event's unsigned data, truncated; 0 when absent or not a number.
template <typename View>
int64_t threadTruncated(View v, std::string_view key) {
  return v.optTruncatedInt(key).value_or(0);
}
}  // namespace

std::optional<ThreadSummary> ThreadSummary::fromUnsigned(const Json& unsignedObject) {
  return fromUnsignedView(JsonView(unsignedObject));
}

template <typename View>
std::optional<ThreadSummary> ThreadSummary::fromUnsignedView(View unsignedObject) {
  const View thread = unsignedObject.optObject("m.relations").optObject("m.thread");
  // Only a missing "m.thread" gives none; a thread object without a count or time still gives a
  // summary, with 0 in their place.
  if (!thread) return std::nullopt;
  // A summary without its latest event reads that event as empty.
  const View latest = thread.optObject("latest_event");
  ThreadSummary s;
  s.count = threadTruncated(thread, "count");
  s.latestSender = latest.optString("sender");
  s.latestTs = threadTruncated(latest, "origin_server_ts");
  s.latestEventId = latest.optString("event_id");
  auto participated = thread.optBool("current_user_participated");
  // The optional must be tested and then read: its presence alone would turn an explicit false
  // into true.
  s.participated = participated && *participated;
  return s;
}
// The template body lives in this file, so other files can link only against the views
// instantiated here; another view type needs its own line.
template std::optional<ThreadSummary> ThreadSummary::fromUnsignedView(JsonView);
template std::optional<ThreadSummary> ThreadSummary::fromUnsignedView(FastJsonView);

// Members are initialised in the order the struct declares them, whatever the order here, so keep
// the two lists alike. The values moved out of init must not be read afterwards.
Message::Message(std::string b, std::string id, MsgKind k, std::string s, int64_t t, std::optional<std::string> txn,
                 MessageInit&& init)
    : eventId(std::move(id)),
      sender(std::move(s)),
      ts(t),
      body(std::move(b)),
      media(std::move(init.media)),
      txnId(std::move(txn)),
      redactedBy(std::move(init.redactedBy)),
      replyTo(std::move(init.replyTo)),
      systemArgs(std::move(init.systemArgs)),
      reactions(std::move(init.reactions)),
      mentions(std::move(init.mentions)),
      threadRoot(std::move(init.threadRoot)),
      thread(std::move(init.thread)),
      system(init.system),
      kind(k),
      pending(init.pending),
      failed(init.failed),
      redacted(init.redacted),
      edited(init.edited),
      threadFallback(init.threadFallback) {}

Reaction* Message::reaction(std::string_view key) {
  for (auto& r : reactions)
    if (r.key == key) return &r;
  return nullptr;
}

const Reaction* Message::reaction(std::string_view key) const {
  for (const auto& r : reactions)
    if (r.key == key) return &r;
  return nullptr;
}

bool Message::addReaction(const std::string& key, const std::string& sender, const std::string& eventId) {
  Reaction* r = reaction(key);
  // Appending can reallocate the vector, so a pointer taken earlier from reaction() may dangle
  // after this call.
  if (!r) r = &reactions.emplace_back(key);
  // The same event id again is no change; a different id from the same sender replaces the old
  // one.
  if (const auto* old = r->events.find(sender); old && *old == eventId) return false;
  r->events.put(sender, eventId);
  return true;
}

bool Message::removeReaction(std::string_view key, std::string_view sender) {
  auto it = std::find_if(reactions.begin(), reactions.end(), [&](const Reaction& r) { return r.key == key; });
  if (it == reactions.end() || !it->events.erase(sender)) return false;
  // With two senders on a key, the first removal keeps the reaction and the second erases it.
  if (it->events.empty()) reactions.erase(it);
  return true;
}

}  // namespace tolvek
