/*
 * Turns a session into a flat JSON record and back under the same short keys, so toJson and
 * fromJson must change together.
 */
#include "core/model/session.h"

namespace tolvek {

Session Session::copyWith(std::optional<std::optional<std::string>> newEmail, std::optional<bool> newVerified,
                          std::optional<std::optional<std::string>> newUsername) const {
  Session s = *this;
  // The outer optional says whether to replace, the inner one holds the new value: an engaged
  // outer holding nullopt clears the email.
  if (newEmail) s.email = *newEmail;
  if (newVerified) s.emailVerified = *newVerified;
  if (newUsername) s.username = *newUsername;
  return s;
}

Json Session::toJson() const {
  JsonObject o;
  o["hs"] = homeserver;
  o["u"] = userId;
  o["d"] = deviceId;
  o["un"] = username ? Json(*username) : Json(nullptr);
  o["ev"] = emailVerified;
  o["em"] = email ? Json(*email) : Json(nullptr);
  return o;
}

Session Session::fromJson(const Json& r) {
  Session s;
  auto hs = optString(r, "hs"), u = optString(r, "u"), d = optString(r, "d");
  if (!hs || !u || !d) throw FormatError("sessão sem servidor, usuário ou aparelho");
  s.homeserver = *hs;
  s.userId = *u;
  s.deviceId = *d;
  s.username = optString(r, "un");
  auto ev = field(r, "ev");
  // Only an explicit JSON false gives false; a missing or non-boolean value reads as verified.
  s.emailVerified = !(ev && ev->is_bool() && !ev->get_bool());
  s.email = optString(r, "em");
  return s;
}

}  // namespace tolvek
