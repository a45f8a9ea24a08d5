// The single error type of the HTTP layer and of the operations built on it.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "base/json.h"

namespace tolvek {

class ApiException : public std::runtime_error {
 public:
  ApiException(int status, std::string errcode, std::string message, std::optional<Json> body = std::nullopt)
      : std::runtime_error(errcode + ": " + message),
        status(status),
        errcode(std::move(errcode)),
        message(std::move(message)),
        body(std::move(body)) {}

  int status;            // HTTP status; 0 when no HTTP answer is involved
  std::string errcode;   // "M_FORBIDDEN", "ZENTOR_..."
  std::string message;   // the server's "error" text or a localised text of our own
  std::optional<Json> body;  // the decoded error body of a server answer; none for our own errors
  bool timedOut = false;     // no answer came within the request's time-out (status 0, "M_NETWORK")

  bool isAuth() const { return errcode == "M_UNKNOWN_TOKEN" || errcode == "M_MISSING_TOKEN"; }
  bool isEmailUnverified() const { return errcode == "ZENTOR_EMAIL_UNVERIFIED"; }
  bool isAccountReserved() const { return errcode == "ZENTOR_ACCOUNT_RESERVED"; }
  // The server does not know the request: a plain Matrix homeserver asked for one of the
  // product's own endpoints (Api gives such answers this code whatever the server wrote).
  bool isUnsupportedByServer() const { return errcode == "M_UNRECOGNIZED"; }
  std::optional<std::string> reservedStatus() const {
    return body ? optString(*body, "status") : std::nullopt;
  }
  // The localised user text (apiErrorText); defined with the error texts.
  std::string toString() const;
};

}  // namespace tolvek
