// The first-run guide's progress: whether it was shown or declined and which steps are done.
// The same value lives in the account data "zentor.onboarding" and in the Store key "onboarding".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "base/json.h"

namespace tolvek {

struct OnboardingState {
  int64_t version = 1;
  bool seen = false;
  bool declined = false;
  std::set<std::string> done;

  // Equal when version and both flags match and the done sets hold the same ids.
  bool operator==(const OnboardingState&) const = default;

  // {"version", "seen", "declined", "done": ids in ascending order}
  JsonObject toContent() const;
  // Reads an account-data content; anything but an object gives the fresh state (version 1).
  static OnboardingState fromContent(const Json& value);
  // The JSON text of toContent(): the Store value.
  std::string toJson() const;
  // None for none, an empty text or a text that is not JSON.
  static std::optional<OnboardingState> fromJson(const std::optional<std::string>& text);

  // A version-1 copy with the given fields replaced.
  OnboardingState copyWith(std::optional<bool> seen = std::nullopt, std::optional<bool> declined = std::nullopt,
                           std::optional<std::set<std::string>> done = std::nullopt) const;
  OnboardingState withDone(const std::string& id) const;

  // "OnboardingState(v1, seen: true, declined: false, done: {a, b})"
  std::string toString() const;
};

}  // namespace tolvek

template <>
struct std::hash<tolvek::OnboardingState> {
  size_t operator()(const tolvek::OnboardingState& s) const noexcept;
};
