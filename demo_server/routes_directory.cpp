// FakeHomeserver: the public room directory and the user directory search.
#include <algorithm>

#include "base/text.h"
#include "fake_homeserver_impl.h"

namespace tolvek::fake {

void FakeHomeserver::Impl::installDirectoryRoutes() {
  // Directories. Public rooms come in room id order, a page of "limit" at a time; "since" is
  // the index of the page's first room.
  addAuthed("POST", v3("/publicRooms"), [this](RecordedRequest& req, Account&) {
    auto body = objectBody(req);
    std::string term;
    size_t first = 0;
    size_t limit = SIZE_MAX;
    // The body is optional here, unlike in the user search. Without it there is no filter, and the
    // single page holds every public room.
    if (body) {
      if (const JsonObject* f = optObject(*body, "filter")) term = asciiLower(optString(*f, "generic_search_term").value_or(""));
      // A limit of zero or less is ignored and leaves the page unlimited.
      if (auto l = optInt(*body, "limit"); l && *l > 0) limit = static_cast<size_t>(*l);
      if (auto since = optString(*body, "since")) {
        // A valid value is "pr" and at least one digit, so "pr20" starts the page at the match
        // with index 20, counting from 0.
        if (since->size() < 3 || since->compare(0, 2, "pr") != 0 ||
            since->find_first_not_of("0123456789", 2) != std::string::npos) {
          return Reply::error(400, "M_INVALID_PARAM", "since inválido");
        }
        first = static_cast<size_t>(std::stoll(since->substr(2)));
      }
    }
    JsonArray chunk;
    size_t matched = 0;
    bool more = false;
    for (auto& [id, r] : hs.rooms_) {
      if (!r.isPublic) continue;
      const Event* name = r.stateEvent("m.room.name");
      std::string n = name ? optString(name->content, "name").value_or("") : "";
      // The term is compared with the room name only. A room without a name appears in an
      // unfiltered listing but matches no term.
      if (!term.empty() && asciiLower(n).find(term) == std::string::npos) continue;
      // Counting comes after the public and term filters, so "since" is an index among matches,
      // not among all rooms. A client must repeat the same term from page to page for it to fit.
      if (matched++ < first) continue;
      // The full page is noticed only when one more match turns up, so a last page that is exactly
      // full gets no next_batch. From index 2 with limit 2, matches 2 and 3 are sent, and a
      // further match leads to "pr4".
      if (chunk.size() == limit) {
        more = true;
        break;
      }
      int64_t joined = 0;
      for (const auto& [u, m] : r.membership) joined += m == "join";
      JsonObject e;
      e["room_id"] = id;
      if (!n.empty()) e["name"] = n;
      if (const Event* topic = r.stateEvent("m.room.topic")) {
        if (auto t = optString(topic->content, "topic")) e["topic"] = *t;
      }
      if (const Event* avatar = r.stateEvent("m.room.avatar")) {
        if (auto u = optString(avatar->content, "url")) e["avatar_url"] = *u;
      }
      if (r.alias) e["canonical_alias"] = *r.alias;
      e["num_joined_members"] = joined;
      chunk.push_back(std::move(e));
    }
    JsonObject out;
    out["chunk"] = std::move(chunk);
    if (more) out["next_batch"] = "pr" + std::to_string(first + limit);
    return Reply::ok(out);
  });

  addAuthed("POST", v3("/user_directory/search"), [this](RecordedRequest& req, Account&) {
    auto body = objectBody(req);
    if (!body) return badJson();
    std::string term = asciiLower(optString(*body, "search_term").value_or(""));
    // The default is 10. Negative values become 0 before the cast, which would otherwise turn them
    // into a huge limit.
    const size_t limit = static_cast<size_t>(std::max<int64_t>(optInt(*body, "limit").value_or(10), 0));
    JsonArray results;
    bool limited = false;
    for (auto& [id, a] : hs.accounts_) {
      // An account matches if the term occurs in either its user name or its display name. An
      // empty term is found in every string, so it matches every account.
      if (asciiLower(a.username).find(term) == std::string::npos &&
          asciiLower(a.displayName.value_or("")).find(term) == std::string::npos) {
        continue;
      }
      // The flag is set only when a further match exists beyond the limit. Exactly ten matches
      // with a limit of 10 leave it false.
      if (results.size() == limit) {
        limited = true;
        break;
      }
      JsonObject e;
      e["user_id"] = id;
      if (a.displayName) e["display_name"] = *a.displayName;
      if (a.avatarUrl) e["avatar_url"] = *a.avatarUrl;
      e["zentor.username"] = a.username;
      // Badges and the bot flag are sent only when they apply, so clients must read a missing
      // field as none or false.
      if (!a.badges.empty()) {
        JsonArray badges;
        for (const auto& b : a.badges) badges.emplace_back(b);
        e["zentor.badges"] = std::move(badges);
      }
      if (a.bot) e["zentor.bot"] = true;
      results.push_back(std::move(e));
    }
    return Reply::ok(JsonObject{{"results", std::move(results)}, {"limited", limited}});
  });
}

}  // namespace tolvek::fake
