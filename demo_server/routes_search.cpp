// FakeHomeserver: the product's message search over the rooms the account has joined. A text
// message matches when every word of the query is one of its body's words, without case; the
// words found are marked in the snippet with U+E000 before and U+E001 after. Pages hold "limit"
// results; the token of the next page is the offset of its first result.
#include <glib.h>

#include <algorithm>
#include <set>

#include "fake_homeserver_impl.h"

namespace tolvek::fake {

namespace {

// Callers lower a single cut word and not the whole text, because the lowercase form can have
// another byte length and would shift the offsets that Word holds. The GLib result is owned here,
// so it is copied into the string before it is freed. Letters outside ASCII are lowered too, so
// "É" finds "é".
std::string lower(std::string_view s) {
  gchar* l = g_utf8_strdown(s.data(), gssize(s.size()));
  std::string out(l);
  g_free(l);
  return out;
}

// A word runs over letters, digits and every byte of a multi-byte character.
bool wordByte(unsigned char c) { return c >= 0x80 || std::isalnum(c) || c == '_'; }

// Offsets and lengths are bytes, not characters, and they fit only the exact text they were taken
// from.
struct Word {
  size_t start, length;
};

// For "oi, ana" this gives {0, 2} and {4, 3}. No word is empty, since a run starts only on a word
// byte, and a text of pure punctuation gives an empty list.
std::vector<Word> wordsOf(std::string_view text) {
  std::vector<Word> out;
  for (size_t i = 0; i < text.size();) {
    if (!wordByte(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && wordByte(static_cast<unsigned char>(text[j]))) ++j;
    out.push_back({i, j - i});
    i = j;
  }
  return out;
}

// "link" is looked for in the body whatever the message type, while the other kinds go by msgtype
// alone. "media" takes in images but not "m.file". An unknown kind matches no message, so it leads
// to an empty page and not to an error.
bool hasKind(const Json& content, const std::string& has) {
  const std::string msgtype = optString(content, "msgtype").value_or("");
  const std::string body = optString(content, "body").value_or("");
  if (has == "link") return body.find("http://") != std::string::npos || body.find("https://") != std::string::npos;
  if (has == "image") return msgtype == "m.image";
  if (has == "file") return msgtype == "m.file";
  if (has == "media") return msgtype == "m.image" || msgtype == "m.video" || msgtype == "m.audio";
  return false;
}

// A missing, empty, non-numeric or out-of-range value comes back as nullopt, so the caller drops
// that filter or takes its default and does not refuse the request.
std::optional<int64_t> number(const RecordedRequest& req, std::string_view name) {
  auto v = req.queryValue(name);
  if (!v || v->empty()) return std::nullopt;
  try {
    return std::stoll(*v);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

void FakeHomeserver::Impl::installSearchRoutes() {
  addAuthed("GET", productPath("/search"), [this](RecordedRequest& req, Account& a) {
    const std::string scope = req.queryValue("scope").value_or("");
    const std::string id = req.queryValue("id").value_or("");
    std::vector<const Room*> rooms;
    // Null for a room that is unknown, or where the account's membership is anything but "join",
    // such as a pending invite.
    auto joined = [&](const std::string& roomId) -> const Room* {
      const Room* r = hs.room(roomId);
      return r && r->membership.count(a.userId) && r->membership.at(a.userId) == "join" ? r : nullptr;
    };
    if (scope == "room" || scope == "group") {
      std::optional<Reply> refusal;
      // joinedRoom has to fill in the refusal whenever it returns null, because the next line
      // dereferences it unchecked.
      Room* r = joinedRoom(id, a, refusal);
      if (!r) return *refusal;
      rooms.push_back(r);
      if (scope == "group") {
        // Adds only the direct children: rooms whose create event names this id as parent. The
        // group's own room is already in the list, and each child is checked for membership on its
        // own.
        for (const auto& [roomId, other] : hs.rooms_) {
          const Event* create = other.stateEvent("m.room.create");
          if (create && optString(create->content, "zentor.parent") == id && joined(roomId)) rooms.push_back(&other);
        }
      }
    } else if (scope == "dms") {
      // m.direct is read as a map from a user to a list of room ids. Parts of another shape are
      // passed over without an error. "seen" keeps a room listed under two users from being
      // searched twice and giving each hit twice.
      if (auto it = a.accountData.find("m.direct"); it != a.accountData.end() && it->second.is_object()) {
        std::set<std::string> seen;
        for (const auto& [user, list] : it->second.as_object()) {
          if (!list.is_array()) continue;
          for (const Json& roomId : list.as_array()) {
            if (!roomId.is_string()) continue;
            const std::string rid(roomId.as_string());
            if (seen.insert(rid).second && joined(rid)) rooms.push_back(joined(rid));
          }
        }
      }
    } else if (scope != "community") {
      // "community" is accepted but adds no room, so a valid query there gets an empty result. A
      // missing scope ends here as well.
      return Reply::error(400, "M_INVALID_PARAM", "scope inválido");
    }

    std::vector<std::string> wanted;
    // Word holds no pointer into the temporary string, so cutting from a second read of "q" is
    // fine. The dereference in the loop holds because a missing "q" yields no words.
    for (const Word& w : wordsOf(req.queryValue("q").value_or(""))) {
      wanted.push_back(lower(req.queryValue("q")->substr(w.start, w.length)));
    }
    // A query made only of spaces or punctuation counts as empty too.
    if (wanted.empty()) return Reply::error(400, "M_INVALID_PARAM", "q vazio");
    const auto sender = req.queryValue("sender");
    // "before" is exclusive and "after" inclusive: after=100 with before=200 keeps times 100 to
    // 199.
    const auto before = number(req, "before"), after = number(req, "after");
    const auto has = req.queryValue("has");

    // The event pointer leads into a room's timeline, so a Found must not outlive this request or
    // any change to that timeline.
    struct Found {
      const Event* event;
      std::string snippet;
      size_t score;
    };
    std::vector<Found> found;
    for (const Room* r : rooms) {
      for (const Event& e : r->timeline) {
        if (e.type != "m.room.message" || e.stateKey) continue;
        const auto body = optString(e.content, "body");
        if (!body) continue;
        if (sender && e.sender != *sender) continue;
        if (before && e.ts >= *before) continue;
        if (after && e.ts < *after) continue;
        if (has && !hasKind(e.content, *has)) continue;
        // Starts as the distinct query words and loses each one that the body contains. Anything
        // left at the end means a word was not found, and the message is dropped.
        std::set<std::string> missing(wanted.begin(), wanted.end());
        std::string snippet;
        size_t at = 0, score = 0;
        for (const Word& w : wordsOf(*body)) {
          const std::string word = lower(body->substr(w.start, w.length));
          // The score counts occurrences and not distinct words: "ana" scores 2 in "Ana viu ana".
          if (!std::count(wanted.begin(), wanted.end(), word)) continue;
          missing.erase(word);
          ++score;
          // Copies the text since the last hit, then the hit in its original spelling between the
          // marks. With "ana" in "Oi Ana!" this appends "Oi " and the marked "Ana" and sets at to
          // 6; the tail "!" is added after the loop, so the snippet holds the whole body.
          snippet += body->substr(at, w.start - at) + "\xEE\x80\x80" + body->substr(w.start, w.length) + "\xEE\x80\x81";
          at = w.start + w.length;
        }
        if (!missing.empty()) continue;
        snippet += body->substr(at);
        found.push_back({&e, std::move(snippet), score});
      }
    }
    const bool relevant = req.queryValue("order") == "relevant";
    // Newest first, or highest score first when asked for. The stream position settles equal
    // times, which keeps the order the same from one page request to the next; offset tokens
    // depend on that.
    std::stable_sort(found.begin(), found.end(), [&](const Found& x, const Found& y) {
      if (relevant && x.score != y.score) return x.score > y.score;
      if (x.event->ts != y.event->ts) return x.event->ts > y.event->ts;
      return x.event->pos > y.event->pos;
    });

    // Without a limit a page holds 25; 0 becomes 1 and 500 becomes 100.
    const int64_t limit = std::clamp<int64_t>(number(req, "limit").value_or(25), 1, 100);
    int64_t offset = 0;
    // Tokens look like "o25". One that does not begin with "o", or has nothing after it, starts
    // from the first result; "o" followed by text that is no number is refused.
    if (auto from = req.queryValue("from"); from && from->size() > 1 && (*from)[0] == 'o') {
      try {
        offset = std::max<int64_t>(0, std::stoll(from->substr(1)));
      } catch (...) {
        return Reply::error(400, "M_INVALID_PARAM", "from inválido");
      }
    }
    JsonArray results;
    for (int64_t i = offset; i < int64_t(found.size()) && i < offset + limit; ++i) {
      const Event& e = *found[size_t(i)].event;
      JsonObject hit{{"kind", "message"},  {"event_id", e.eventId}, {"room_id", e.roomId},
                     {"sender", e.sender}, {"ts", e.ts},           {"snippet", found[size_t(i)].snippet}};
      if (auto msgtype = optString(e.content, "msgtype")) hit["msgtype"] = *msgtype;
      results.push_back(std::move(hit));
    }
    JsonObject out{{"results", std::move(results)}};
    // With 60 hits and a limit of 25 the pages give "o25", then "o50", then no "next", since 75 is
    // past the end.
    if (offset + limit < int64_t(found.size())) out["next"] = "o" + std::to_string(offset + limit);
    return Reply::ok(out);
  });
}

}  // namespace tolvek::fake
