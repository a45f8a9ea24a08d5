// The transport under Api: one libsoup session adapted to a request/response model, request
// deadlines on the app clock, and the small GObject helpers the HTTP code shares.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>

#include "base/clock.h"
#include "base/task.h"

typedef struct _SoupSession SoupSession;
typedef struct _SoupMessage SoupMessage;

namespace tolvek {

// Header names are lower case; order is kept.
using Headers = std::vector<std::pair<std::string, std::string>>;

// A failure without an HTTP answer: refused connection, time-out, closed client, broken body.
class NetworkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The request's deadline passed before the answer was complete.
class TimeoutError : public NetworkError {
 public:
  TimeoutError() : NetworkError("timed out") {}
};

// Owns one reference of a GObject.
template <typename T>
class GRef {
 public:
  GRef() = default;
  explicit GRef(T* adopt) : p_(adopt) {}
  GRef(const GRef& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
  GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GRef& operator=(GRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GRef() {
    if (p_) g_object_unref(p_);
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

class IoClient;

// Bounds an exchange in time. The timer runs on the app clock, so tests can expire it in virtual
// time; when it fires, the cancellable is cancelled and every operation using it fails. A closed
// client cancels the deadlines registered with it.
class Deadline {
 public:
  Deadline(IoClient* client, int64_t ms);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  // Starts the wait again with ms (the stall watch of a download).
  void restart(int64_t ms);
  void stop() { timer_.cancel(); }
  GCancellable* cancellable() const { return cancel_; }
  bool expired() const { return expired_; }

 private:
  IoClient* client_;
  GCancellable* cancel_;
  Timer timer_;
  bool expired_ = false;
};

struct IoRequest {
  std::string method;
  std::string url;
  Headers headers;
  std::string body;                       // buffered body; empty writes nothing
  GRef<GInputStream> bodyStream;          // streamed body (file uploads) instead
  std::optional<int64_t> streamLength;    // declared length of the streamed body
};

struct IoResponse {
  int status = 0;
  std::optional<int64_t> contentLength;
  Headers headers;  // several values of one name joined with ","
  std::string reason;
  GRef<GInputStream> body;
  GRef<SoupMessage> message;
  std::optional<std::string> header(std::string_view name) const;
};

// `_IoClient`: one platform HTTP client. Redirects are followed here (at most 5) so that the
// authorization header goes only to the origin of the first request.
class IoClient : public std::enable_shared_from_this<IoClient> {
 public:
  struct Options {
    int idleTimeoutS = 90;
    std::string userAgent = "Tolvek/0.1";
    int64_t connectTimeoutMs = 10000;
  };
  IoClient();
  explicit IoClient(Options options);
  ~IoClient();
  IoClient(const IoClient&) = delete;
  IoClient& operator=(const IoClient&) = delete;

  // Sends the request and completes at the response head. Throws NetworkError.
  Task<IoResponse> send(IoRequest request, Deadline& deadline);
  // Closes by force: requests in flight fail at once, later ones when they start.
  void close();
  bool closed() const { return closed_; }

 private:
  friend class Deadline;
  SoupSession* session_;
  Options options_;
  bool closed_ = false;
  std::set<Deadline*> deadlines_;
};

// Reads up to max bytes of the stream; an empty string means the end of the body. Throws
// NetworkError (with partialInput set when the body ended before its declared length).
struct BodyReadError : NetworkError {
  BodyReadError(const std::string& what, bool partial) : NetworkError(what), partialInput(partial) {}
  bool partialInput;
};
Task<std::string> ioReadChunk(GInputStream* in, size_t max, const Deadline& deadline);
// Reads the whole body. When limit is given and the body grows beyond it, stops and returns none.
Task<std::optional<std::string>> ioReadAll(GInputStream* in, const Deadline& deadline,
                                           std::optional<int64_t> limit = std::nullopt);

// True for localhost, 127.0.0.0/8 and ::1 (with or without brackets).
bool isLoopbackHost(std::string_view host);

}  // namespace tolvek
