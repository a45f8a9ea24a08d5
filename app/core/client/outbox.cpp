/*
 * Delivers one event by looping over send, classify and wait, and flags the local echo when the
 * caller reports a failure. The session ticket is checked both before and after each wait, because
 * a sign-out can happen during either suspension.
 */
#include "core/client/outbox.h"

#include <algorithm>

#include "base/app_log.h"
#include "base/clock.h"
#include "core/api/api.h"
#include "core/api/error_text.h"
#include "core/model/room.h"

namespace tolvek {

namespace {

constexpr std::string_view kTag = "send";

}  // namespace

int64_t DeliverySchedule::retryDelayMs(int n) { return int64_t{400} << std::min(n + 1, 5); }

DeliverySchedule::Outcome DeliverySchedule::classify(const ApiException& e) {
  // Rate limiting is told by its error code because its HTTP status lies below 500. For example,
  // 503 is retried, while 403 with another code fails at once.
  if (e.status == 0 || e.status >= 500 || e.errcode == "M_LIMIT_EXCEEDED") return Outcome::retry;
  return Outcome::fail;
}

Task<Outbox::Sent> Outbox::sendWithRetries(SessionTicket ticket, std::string roomId, std::string type,
                                           std::string txnId, JsonObject content) const {
  for (int n = 0;; ++n) {
    const int64_t started = appClock().monotonicMs();
    // A catch block cannot co_await, so the failure is kept here and the wait happens after the
    // handlers.
    std::exception_ptr failure;
    bool giveUp = false;
    try {
      std::string eventId = co_await ticket.api().send(roomId, type, txnId, content);
      co_return Sent{std::move(eventId), appClock().monotonicMs() - started};
    } catch (const ApiException& e) {
      giveUp = DeliverySchedule::classify(e) == DeliverySchedule::Outcome::fail;
      logD(kTag, "envio " + txnId + " falhou: " + e.what());
      failure = std::current_exception();
    } catch (const std::exception& e) {
      logD(kTag, "envio " + txnId + " falhou: " + e.what());
      failure = std::current_exception();
    }
    // n runs from 0 to 6, so an event is sent at most seven times.
    if (!ticket.current() || giveUp || n >= DeliverySchedule::kMaxRetries) std::rethrow_exception(failure);
    co_await sleepFor(DeliverySchedule::retryDelayMs(n));
    // Whoever signed in meanwhile must not send this account's event.
    if (!ticket.current()) throw signedOutError();
  }
}

void Outbox::markFailed(Room& room, std::string_view txnId) {
  if (Message* echo = room.findEcho(txnId)) {
    echo->failed = true;
    echo->pending = false;
  }
}

}  // namespace tolvek
