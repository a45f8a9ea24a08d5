// Outbox: how the client's room events leave it. It hands out transaction ids, delivers an event
// with retries on the delivery schedule (the same for texts and media), and marks the echoes that
// could not be sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/task.h"
#include "core/client/session_ticket.h"

namespace tolvek {

class ApiException;
class Room;

// When a delivery sends again and when it gives up.
struct DeliverySchedule {
  static constexpr int kMaxRetries = 6;
  // The wait before retry n + 1 (n counts the retries already made): 400 ms times 2 to the
  // power of min(n + 1, 5), so 800, 1600, 3200, 6400, 12800, 12800 ms.
  static int64_t retryDelayMs(int n);
  enum class Outcome { retry, fail, abandon };
  // What a failed send leads to: a token rejection abandons (the sync loop signs out), a network
  // failure, a server error or rate limiting is retried, any other refusal fails at once.
  static Outcome classify(const ApiException& e);
};

class Outbox {
 public:
  // Transaction ids are "tvk" and a number counting up from firstNumber; the clock at start makes
  // one run never reuse the ids of an earlier one.
  explicit Outbox(int64_t firstNumber) : next_(firstNumber) {}

  std::string nextTxn() { return "tvk" + std::to_string(next_++); }

  struct Sent {
    std::string eventId;
    int64_t rttMs = 0;  // how long the request that got through took
  };
  // Sends a room event under txnId until the server takes it; every try carries the same
  // transaction id, so the server keeps one copy. Throws the last failure when the schedule gives
  // up; once the ticket's session has ended, throws the failure at hand or, after a wait, the
  // signed-out error, and sends nothing more.
  Task<Sent> sendWithRetries(SessionTicket ticket, std::string roomId, std::string type, std::string txnId,
                             JsonObject content) const;

  // Marks my echo of txnId in room as failed: no longer sending, ready to be sent again.
  static void markFailed(Room& room, std::string_view txnId);

 private:
  int64_t next_;
};

}  // namespace tolvek
