#include "core/model/people.h"

#include "base/text.h"

namespace tolvek {

namespace {
constexpr std::string_view kPeopleEllipsis = "\u2026";
}

std::string localpart(std::string_view userId) {
  std::string_view s = userId;
  if (!s.empty() && s.front() == '@') s.remove_prefix(1);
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
  if (local.empty() || isInternalId(local)) return std::nullopt;
  return unicodeLower(local);
}

People& People::instance() {
  static People people;
  return people;
}

void People::learn(std::string_view userId, const std::optional<std::string>& displayName,
                   const std::optional<std::string>& username) {
  // Every member a sync reads teaches its names: nothing is copied when there is nothing to learn.
  const std::string_view u = username ? trim(*username) : std::string_view();
  if (userId.empty() || (u.empty() && !displayName)) return;
  std::string key(userId);
  if (!u.empty()) usernames_[key] = u;
  if (displayName) {
    const std::string_view d = trim(*displayName);
    if (d.empty()) {
      names_.erase(key);
    } else {
      names_[key] = d;
    }
  }
}

std::optional<std::string> People::usernameOf(std::string_view userId) {
  if (auto it = usernames_.find(std::string(userId)); it != usernames_.end()) return it->second;
  if (auto derived = usernameFromId(userId)) return derived;
  if (!userId.empty() && fetchProfile) fetchProfile(std::string(userId));
  return std::nullopt;
}

std::string People::nameOf(std::string_view userId) {
  if (auto it = names_.find(std::string(userId)); it != names_.end()) return it->second;
  if (auto u = usernameOf(userId)) return *u;
  return std::string(kPeopleEllipsis);
}

std::string People::nameInText(std::string_view text, std::string_view sender) {
  if (startsWith(text, "@") && text.find(':') != std::string_view::npos) return nameOf(text);
  if (!isInternalId(text)) return std::string(text);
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
