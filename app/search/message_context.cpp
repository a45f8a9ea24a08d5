/*
 * Turns the server's answer about one message and its surroundings into display lines in time
 * order. The two event lists are checked first, then each event passes through one filter that
 * keeps messages with text and marks the target. A list, sender or time of the wrong type raises
 * FormatError and gives up the whole answer, while events that are not text messages are left out.
 */
#include "search/message_context.h"

namespace tolvek {

namespace {

const JsonArray* listField(const JsonObject& answer, std::string_view key) {
  auto it = answer.find(key);
  if (it == answer.end() || it->value().is_null()) return nullptr;
  if (!it->value().is_array()) throw FormatError("context: \"" + std::string(key) + "\" is not a list");
  return &it->value().as_array();
}

void addLine(std::vector<ContextLine>& out, const Json& event, bool target) {
  if (!event.is_object()) return;
  const JsonObject& e = event.as_object();
  ContextLine line;
  if (auto it = e.find("sender"); it != e.end() && !it->value().is_null()) {
    if (!it->value().is_string()) throw FormatError("context: \"sender\" is not a text");
    line.sender = std::string(it->value().as_string());
  }
  // Checked before the type filter, so a bad time fails the answer even in an event that would
  // give no line.
  if (auto it = e.find("origin_server_ts"); it != e.end() && !it->value().is_null()) {
    auto ts = it->value().is_number() ? asTruncatedInt(it->value()) : std::nullopt;
    if (!ts) throw FormatError("context: \"origin_server_ts\" is not a number");
    line.originServerTs = *ts;
  }
  if (optString(event, "type") != "m.room.message") return;
  const JsonObject* content = optObject(event, "content");
  auto body = content ? optString(event.as_object().at("content"), "body") : std::nullopt;
  // A redacted message has no body, so even the target may give no line.
  if (!body || body->empty()) return;
  line.body = std::move(*body);
  line.target = target;
  out.push_back(std::move(line));
}

}  // namespace

// With [c, b, a] before and [e, f] after a target d, the lines come out as a, b, c, d, e, f.
std::vector<ContextLine> contextLinesFrom(const JsonObject& answer) {
  std::vector<ContextLine> out;
  const JsonArray* before = listField(answer, "events_before");
  const JsonArray* after = listField(answer, "events_after");
  // The server lists the events before the target nearest first.
  if (before) {
    for (auto it = before->rbegin(); it != before->rend(); ++it) addLine(out, *it, false);
  }
  if (auto it = answer.find("event"); it != answer.end()) addLine(out, it->value(), true);
  if (after) {
    for (const Json& e : *after) addLine(out, e, false);
  }
  return out;
}

}  // namespace tolvek
