// One timeline item and the small records it carries: media, reply, reactions, thread summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/model/boxed.h"
#include "core/model/chat_enums.h"
#include "base/insertion_map.h"
#include "core/model/mentions.h"

namespace tolvek {

struct MediaRef {
  std::string url{};  // mxc:// content URI
  std::optional<std::string> mimeType{};
  std::optional<int64_t> size{};
  std::optional<int64_t> width{};
  std::optional<int64_t> height{};
  std::optional<std::string> fileName{};
  std::optional<int64_t> duration{};  // ms
  bool voice = false;
  std::optional<int64_t> expiresAt{};  // ms; when the server drops the file

  Json toJson() const;
  static MediaRef fromJson(const Json& record);
  bool operator==(const MediaRef&) const = default;
};

struct ReplyRef {
  std::string eventId{};
  std::string sender{};  // empty when the replied message was not loaded
  std::string body{};

  Json toJson() const;
  static ReplyRef fromJson(const Json& record);
  bool operator==(const ReplyRef&) const = default;
};

struct Reaction {
  std::string key;                    // an emoji or an emote shortcode
  InsertionMap<std::string> events;   // sender -> that sender's reaction event id

  explicit Reaction(std::string key, InsertionMap<std::string> events = {})
      : key(std::move(key)), events(std::move(events)) {}

  size_t count() const { return events.size(); }
  std::vector<std::string> senders() const;
  std::optional<std::string> myEventId(std::string_view userId) const;

  Json toJson() const;
  static Reaction fromJson(const Json& record);
  bool operator==(const Reaction&) const = default;
};

struct ThreadSummary {
  int64_t count = 0;
  std::optional<std::string> latestSender{};
  int64_t latestTs = 0;
  std::optional<std::string> latestEventId{};
  bool participated = false;

  // The m.thread summary of an event's "unsigned" object, or none.
  static std::optional<ThreadSummary> fromUnsigned(const Json& unsignedObject);
  // The same over a JSON view (base/json_view.h; JsonView and FastJsonView).
  template <typename View>
  static std::optional<ThreadSummary> fromUnsignedView(View unsignedObject);

  Json toJson() const;
  static ThreadSummary fromJson(const Json& record);
  bool operator==(const ThreadSummary&) const = default;
};

// The named parameters of Message, in field order.
struct MessageInit {
  std::optional<MediaRef> media{};
  bool pending = false;
  bool failed = false;
  bool redacted = false;
  std::optional<std::string> redactedBy{};
  bool edited = false;
  std::optional<ReplyRef> replyTo{};
  std::optional<SystemEvent> system{};
  std::vector<std::string> systemArgs{};
  std::vector<Reaction> reactions{};
  Mentions mentions{};
  std::optional<std::string> threadRoot{};
  bool threadFallback = false;
  std::optional<ThreadSummary> thread{};
};

// An edit that came before the message it replaces (a page of older history comes newest first,
// a sync after a gap brings edits of messages it does not carry). Applied when the target comes.
struct PendingEdit {
  std::string eventId{};
  std::string sender{};
  int64_t ts = 0;
  std::string body{};  // the new text
  Mentions mentions{};

  bool operator==(const PendingEdit&) const = default;
};

struct Message {
  std::string eventId;  // "~" + txnId for a local echo until the server answers
  std::string sender;
  int64_t ts = 0;
  std::string body;
  Boxed<MediaRef> media;  // boxed: most messages have none (as the fields below that are boxed)
  Boxed<std::string> txnId;
  Boxed<std::string> redactedBy;
  Boxed<ReplyRef> replyTo;
  std::vector<std::string> systemArgs;
  std::vector<Reaction> reactions;  // in order of first appearance
  Mentions mentions;
  Boxed<std::string> threadRoot;
  Boxed<ThreadSummary> thread;
  // The small fields together, so that they share their padding.
  std::optional<SystemEvent> system;
  MsgKind kind = MsgKind::text;
  bool pending = false;
  bool failed = false;
  bool redacted = false;
  bool edited = false;
  bool threadFallback = false;

  // init's values are moved into the message (taken by reference: a sync makes tens of thousands).
  Message(std::string body, std::string eventId, MsgKind kind, std::string sender, int64_t ts,
          std::optional<std::string> txnId, MessageInit&& init = MessageInit{});
  Message(std::string body, std::string eventId, MsgKind kind, std::string sender, int64_t ts,
          std::optional<std::string> txnId, const MessageInit& init)
      : Message(std::move(body), std::move(eventId), kind, std::move(sender), ts, std::move(txnId), MessageInit(init)) {}

  // True for my local echo that has never reached the server.
  bool isLocal() const { return !eventId.empty() && eventId.front() == '~'; }

  Reaction* reaction(std::string_view key);
  const Reaction* reaction(std::string_view key) const;
  // Sets sender's entry of the key's reaction (appending the reaction when new); true when the
  // entry changed.
  bool addReaction(const std::string& key, const std::string& sender, const std::string& eventId);
  // Removes sender's entry (and the reaction when it was the last); false when there was none.
  bool removeReaction(std::string_view key, std::string_view sender);

  Json toJson() const;
  static Message fromJson(const Json& record);
  bool operator==(const Message&) const = default;
};

}  // namespace tolvek
