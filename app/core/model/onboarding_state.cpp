/*
 * Converts the guide's progress between its fields, a JSON object and stored text, and makes
 * changed copies of it. The text form wraps the object form in both directions, so one set of
 * reading rules serves both. Reading tolerates wrong types field by field instead of throwing.
 */
#include "core/model/onboarding_state.h"

#include <cmath>
#include <functional>

namespace tolvek {

JsonObject OnboardingState::toContent() const {
  JsonObject o;
  o["version"] = version;
  o["seen"] = seen;
  o["declined"] = declined;
  o["done"] = jsonStrings(done);  // a std::set is already in text order
  return o;
}

OnboardingState OnboardingState::fromContent(const Json& value) {
  if (!value.is_object()) return OnboardingState{};
  OnboardingState s;
  // An object without a usable version reads as 0, while a value that is no object keeps the
  // default of 1.
  s.version = optTruncatedInt(value, "version").value_or(0);
  s.seen = optBool(value, "seen") == true;
  s.declined = optBool(value, "declined") == true;
  if (const JsonArray* ids = optArray(value, "done")) {
    for (const Json& id : *ids) {
      // Entries that are not strings are skipped, and the set merges duplicates.
      if (id.is_string()) s.done.insert(std::string(sv(id.get_string())));
    }
  }
  return s;
}

// The namespace is needed: inside the class a plain toJson would find this member, which takes no
// argument.
std::string OnboardingState::toJson() const { return tolvek::toJson(Json(toContent())); }

std::optional<OnboardingState> OnboardingState::fromJson(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  auto parsed = tryParseJson(*text);
  if (!parsed) return std::nullopt;
  // Valid JSON that is not an object, such as [], gives the fresh state here, not none.
  return fromContent(*parsed);
}

OnboardingState OnboardingState::copyWith(std::optional<bool> newSeen, std::optional<bool> newDeclined,
                                          std::optional<std::set<std::string>> newDone) const {
  OnboardingState s;
  // The version is not carried over: a copy of a state read as version 0 has version 1.
  s.version = 1;
  s.seen = newSeen.value_or(seen);
  s.declined = newDeclined.value_or(declined);
  // A given empty set clears the steps; only a left-out one keeps them.
  s.done = newDone ? std::move(*newDone) : done;
  return s;
}

OnboardingState OnboardingState::withDone(const std::string& id) const {
  std::set<std::string> ids = done;
  ids.insert(id);
  return copyWith(std::nullopt, std::nullopt, std::move(ids));
}

std::string OnboardingState::toString() const {
  std::string ids;
  for (const std::string& id : done) ids += (ids.empty() ? "" : ", ") + id;
  return "OnboardingState(v" + std::to_string(version) + ", seen: " + (seen ? "true" : "false") +
         ", declined: " + (declined ? "true" : "false") + ", done: {" + ids + "})";
}

}  // namespace tolvek

// Must use no field that operator== ignores, or equal states could hash differently.
size_t std::hash<tolvek::OnboardingState>::operator()(const tolvek::OnboardingState& s) const noexcept {
  // The set is ordered, so equal sets hash alike.
  size_t h = std::hash<int64_t>()(s.version);
  h = h * 31 + (s.seen ? 1 : 0);
  h = h * 31 + (s.declined ? 1 : 0);
  for (const std::string& id : s.done) h = h * 31 + std::hash<std::string>()(id);
  return h;
}
