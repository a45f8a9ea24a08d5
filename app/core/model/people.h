// People: the process-wide cache of user names and display names by user id, and the user-id
// helpers every screen uses to show a user before anything is known about them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tolvek {

// The id without one leading "@" and without everything from its first ":" on.
std::string localpart(std::string_view userId);
// True when text is one or more ASCII digits and nothing else (internal ids).
bool isInternalId(std::string_view text);
// The local part lower-cased, or none when it is empty or all digits.
std::optional<std::string> usernameFromId(std::string_view userId);

// A table of names by user id, looked up by a view of the id without copying it.
struct PeopleIdHash {
  using is_transparent = void;
  size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
};
using PeopleNames = std::unordered_map<std::string, std::string, PeopleIdHash, std::equal_to<>>;

class People {
 public:
  static People& instance();

  // Called with a user id whose name is unknown and cannot be derived; the client installs its
  // background profile fetch here (it must return at once and de-duplicate).
  std::function<void(const std::string& userId)> fetchProfile;

  // Teaches the names of a user. A blank user name keeps the stored one; a missing display name
  // keeps the stored one, a blank one removes it.
  void learn(std::string_view userId, const std::optional<std::string>& displayName,
             const std::optional<std::string>& username);
  // The stored user name, else the one derived from the id; when neither exists asks
  // fetchProfile and gives none.
  std::optional<std::string> usernameOf(std::string_view userId);
  // The stored display name, else usernameOf, else "…".
  std::string nameOf(std::string_view userId);
  // The name for a user reference carried as text by a system line of sender.
  std::string nameInText(std::string_view text, std::string_view sender);
  // Forgets every name; the hook stays.
  void clear();

  const PeopleNames& usernames() const { return usernames_; }
  const PeopleNames& names() const { return names_; }

 private:
  People() = default;
  PeopleNames usernames_;
  PeopleNames names_;
};

// The handle shown for a user: the given user name when there is one (even empty), else
// People::usernameOf, else "…".
std::string handleFor(std::string_view userId, const std::optional<std::string>& username);

}  // namespace tolvek
