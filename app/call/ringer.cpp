/*
 * Keeps the ringing call's id and notifies listeners only when it changes.
 */
#include "call/ringer.h"

namespace tolvek {

void Ringer::ring(std::string callId) {
  if (incoming_ == callId) return;
  incoming_ = std::move(callId);
  notifyListeners();
}

void Ringer::stop() {
  if (!incoming_) return;
  incoming_.reset();
  notifyListeners();
}

}  // namespace tolvek
