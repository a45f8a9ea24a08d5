// SessionTicket: what work started in one signed-in session holds across its waits. It carries
// that session's Api and a watch that ends when the session does: a sign-out begins, another
// account signs in, or the client goes away. Work that acts on the account checks it after each
// wait, so that nothing of one account is done on behalf of the next.
//
//   SessionTicket ticket = requireSession();     // throws the signed-out ApiException
//   JsonObject me = co_await ticket.api().whoami();
//   if (!ticket.current()) co_return;            // client alive and still the same session
#pragma once

#include <memory>

#include "base/life_guard.h"

namespace tolvek {

class Api;

class SessionTicket {
 public:
  // A ticket of no session: never current, and its api() throws the signed-out error.
  SessionTicket() = default;
  SessionTicket(LifeGuard::Watch session, std::shared_ptr<Api> api)
      : session_(std::move(session)), api_(std::move(api)) {}

  // The session's Api; throws the signed-out ApiException for a ticket of no session.
  Api& api() const;
  const std::shared_ptr<Api>& sharedApi() const { return api_; }
  // The client is alive and its session is the one this ticket was taken in.
  bool current() const { return api_ && session_.alive(); }

 private:
  LifeGuard::Watch session_;
  std::shared_ptr<Api> api_;
};

}  // namespace tolvek
