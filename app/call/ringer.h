// Ringer: the incoming call that rings now, if any. The call engine rings and stops it; the
// incoming-call banner and the notifications listen.
#pragma once

#include <optional>
#include <string>

#include "base/notifier.h"

namespace tolvek {

class TolvekClient;
class CallController;

class Ringer : public ChangeNotifier {
 public:
  Ringer(TolvekClient& client, CallController& call) : client_(client), call_(call) {}

  // The id of the ringing call (its room); none when nothing rings.
  const std::optional<std::string>& incoming() const { return incoming_; }
  void ring(std::string callId);
  void stop();

  TolvekClient& client() const { return client_; }
  CallController& call() const { return call_; }

 private:
  TolvekClient& client_;
  CallController& call_;
  std::optional<std::string> incoming_;
};

}  // namespace tolvek
