// MethodChannel: the application side of a named channel. Calls are awaited as tasks; calls
// from the other side (events) reach the handler set with onCall.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/task.h"
#include "tolvek_embedder/client/value.h"
#include "tolvek_embedder/fl_method_channel.h"

namespace tolvek::embed {

// The other side answered with an error envelope.
class MethodError : public std::runtime_error {
 public:
  MethodError(std::string code, std::string message, Value details)
      : std::runtime_error(code + ": " + message),
        code(std::move(code)),
        message(std::move(message)),
        details(std::move(details)) {}
  std::string code;
  std::string message;
  Value details;
};

// Nobody on the other side implements the method (or listens on the channel).
class MethodNotImplemented : public std::runtime_error {
 public:
  explicit MethodNotImplemented(const std::string& method)
      : std::runtime_error(method + ": not implemented") {}
};

class MethodChannel {
 public:
  // What an incoming call is answered with: a result, or an error when code is set.
  struct Reply {
    Value result;
    std::string errorCode;
    std::string errorMessage;
    bool notImplemented = false;
  };
  using Handler = std::function<Reply(const std::string& method, const Value& args)>;

  MethodChannel(FlBinaryMessenger* messenger, const std::string& name);
  ~MethodChannel();
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  // Throws MethodError, MethodNotImplemented, or std::runtime_error when the bytes are broken.
  Task<Value> invoke(const std::string& method, Value args = Value());
  // Sends a call and forgets it.
  void send(const std::string& method, Value args = Value());
  // Installs the handler for calls from the other side (an empty one removes it).
  void onCall(Handler handler);

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  FlMethodChannel* channel_;
  std::shared_ptr<Handler> handler_;
};

}  // namespace tolvek::embed
