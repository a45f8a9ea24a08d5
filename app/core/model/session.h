// The signed-in account. The access token is kept only in memory and in the desktop's secret
// store; toJson() never writes it.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"

namespace tolvek {

struct Session {
  std::string homeserver;  // base URL without trailing "/"
  std::string userId;
  std::string deviceId;
  std::string accessToken;
  std::optional<std::string> username;
  bool emailVerified = true;
  std::optional<std::string> email;

  // Copy with the given fields replaced (an absent argument keeps the old value).
  Session copyWith(std::optional<std::optional<std::string>> email = std::nullopt,
                   std::optional<bool> emailVerified = std::nullopt,
                   std::optional<std::optional<std::string>> username = std::nullopt) const;
  // The stored record: "hs", "u", "d", "un", "ev", "em" (never the token).
  Json toJson() const;
  // Reads the stored record (the token stays empty). Throws FormatError when a required text
  // is missing.
  static Session fromJson(const Json& record);

  bool operator==(const Session&) const = default;
};

}  // namespace tolvek
