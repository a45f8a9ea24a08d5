/*
 * Resolves user ids to names through a chain of fallbacks. learn() fills two tables, one of user
 * names and one of display names; nameOf() tries the display name, then usernameOf(), which tries
 * the stored user name and then the id itself. Only when all of these fail is the profile hook
 * called, and the caller gets an ellipsis for now.
 */
#include "core/model/people.h"

#include "base/text.h"

namespace tolvek {

namespace {
constexpr std::string_view kPeopleEllipsis = "\u2026";

// Sets the name of id, copying the id only when it is new.
void peopleSet(PeopleNames& names, std::string_view id, std::string_view name) {
  if (auto it = names.find(id); it != names.end()) {
    if (it->second != name) it->second.assign(name);
  } else {
    names.emplace(std::string(id), std::string(name));
  }
}
}  // namespace

std::string localpart(std::string_view userId) {
  std::string_view s = userId;
  if (!s.empty() && s.front() == '@') s.remove_prefix(1);
  // "@Ana:host" gives "Ana"; an id without a colon keeps everything after the "@".
  if (auto colon = s.find(':'); colon != std::string_view::npos) s = s.substr(0, colon);
  return std::string(s);
}

bool isInternalId(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<std::string> usernameFromId(std::string_view userId) {
  std::string local = localpart(userId);
  // An all-digit local part is an internal id, not a name to show: "@123:host" gives none,
  // "@Ana:host" gives "ana".
  if (local.empty() || isInternalId(local)) return std::nullopt;
  return unicodeLower(local);
}

People& People::instance() {
  static People people;
  return people;
}

void People::learn(std::string_view userId, const std::optional<std::string>& displayName,
                   const std::optional<std::string>& username) {
  // Every member a sync reads teaches its names: nothing is copied when nothing is new.
  const std::string_view u = username ? trim(*username) : std::string_view();
  // A blank user name alone teaches nothing, but a blank display name must pass, since it removes
  // the stored one below.
  if (userId.empty() || (u.empty() && !displayName)) return;
  if (!u.empty()) peopleSet(usernames_, userId, u);
  if (displayName) {
    const std::string_view d = trim(*displayName);
    if (d.empty()) {
      if (auto it = names_.find(userId); it != names_.end()) names_.erase(it);
    } else {
      peopleSet(names_, userId, d);
    }
  }
}

std::optional<std::string> People::usernameOf(std::string_view userId) {
  if (auto it = usernames_.find(userId); it != usernames_.end()) return it->second;
  if (auto derived = usernameFromId(userId)) return derived;
  // Runs on each lookup that misses, so an unresolved id reaches the hook again and again until
  // learn() stores a name.
  if (!userId.empty() && fetchProfile) fetchProfile(std::string(userId));
  return std::nullopt;
}

std::string People::nameOf(std::string_view userId) {
  if (auto it = names_.find(userId); it != names_.end()) return it->second;
  if (auto u = usernameOf(userId)) return *u;
  return std::string(kPeopleEllipsis);
}

std::string People::nameInText(std::string_view text, std::string_view sender) {
  // A full user id is looked up as it stands; other text that is not all digits is taken as a name
  // already.
  if (startsWith(text, "@") && text.find(':') != std::string_view::npos) return nameOf(text);
  if (!isInternalId(text)) return std::string(text);
  // A bare internal id lacks its server, so the sender's is borrowed: "123" from "@7:host" is
  // looked up as "@123:host". Without a colon in sender the digits are returned unchanged.
  if (auto colon = sender.find(':'); colon != std::string_view::npos) {
    std::string id = "@";
    id += text;
    id += sender.substr(colon);
    return nameOf(id);
  }
  return std::string(text);
}

void People::clear() {
  usernames_.clear();
  names_.clear();
}

std::string handleFor(std::string_view userId, const std::optional<std::string>& username) {
  if (username) return *username;
  if (auto u = People::instance().usernameOf(userId)) return *u;
  return std::string(kPeopleEllipsis);
}

}  // namespace tolvek
