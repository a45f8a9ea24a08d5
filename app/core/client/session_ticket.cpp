/*
 * Gives callers a usable Api reference or an exception, never null.
 */
#include "core/client/session_ticket.h"

#include "core/api/error_text.h"

namespace tolvek {

Api& SessionTicket::api() const {
  if (!api_) throw signedOutError();
  return *api_;
}

}  // namespace tolvek
