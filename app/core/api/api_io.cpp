/*
 * Sends HTTP requests through a libsoup session and reads the answers, with coroutines laid over
 * GLib's callbacks. Each asynchronous call gets a heap copy of a Completion; its finish callback
 * takes that copy over and fulfils it, which resumes the coroutine awaiting the original. send
 * returns at the response head with the body stream still open, and ioReadChunk or ioReadAll then
 * drains it. Expiry, the connect watch and close all act by cancelling a Deadline's GCancellable,
 * so the cause of a failure is worked out afterwards from flags.
 */
#include "core/api/api_io.h"

#include <libsoup/soup.h>

#include "base/text.h"

namespace tolvek {

namespace {

// Takes over err and frees it, so callers must read whatever else they need from it first.
std::string ioErrorText(GError* err) {
  std::string m = err && err->message ? err->message : "network error";
  if (err) g_error_free(err);
  return m;
}

void ioSendFinished(GObject* source, GAsyncResult* res, gpointer data) {
  std::unique_ptr<Completion<GInputStream*>> done(static_cast<Completion<GInputStream*>*>(data));
  GError* err = nullptr;
  GInputStream* in = soup_session_send_finish(SOUP_SESSION(source), res, &err);
  if (!in) {
    done->setError(std::make_exception_ptr(NetworkError(ioErrorText(err))));
    return;
  }
  done->setValue(in);
}

void ioReadFinished(GObject* source, GAsyncResult* res, gpointer data) {
  std::unique_ptr<Completion<GBytes*>> done(static_cast<Completion<GBytes*>*>(data));
  GError* err = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), res, &err);
  if (!bytes) {
    // Must be worked out before ioErrorText frees err.
    bool partial = err && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT);
    done->setError(std::make_exception_ptr(BodyReadError(ioErrorText(err), partial)));
    return;
  }
  // The end of the stream also arrives here, as a non-null GBytes of size zero.
  done->setValue(bytes);
}

int ioDefaultPort(const char* scheme) {
  return scheme && g_ascii_strcasecmp(scheme, "https") == 0 ? 443 : 80;
}

bool ioSameOrigin(GUri* a, GUri* b) {
  auto lower = [](const char* s) { return asciiLower(s ? s : ""); };
  // A URL without a port reports a negative number, so the scheme's default is filled in: an https
  // URL without a port and the same one with :443 both compare as 443.
  int pa = g_uri_get_port(a), pb = g_uri_get_port(b);
  if (pa < 0) pa = ioDefaultPort(g_uri_get_scheme(a));
  if (pb < 0) pb = ioDefaultPort(g_uri_get_scheme(b));
  return lower(g_uri_get_scheme(a)) == lower(g_uri_get_scheme(b)) &&
         lower(g_uri_get_host(a)) == lower(g_uri_get_host(b)) && pa == pb;
}

// A URL that libsoup can send: http or https with a host.
GUri* ioParseUrl(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
  if (!uri) return nullptr;
  std::string scheme = asciiLower(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
  const char* host = g_uri_get_host(uri);
  if ((scheme != "http" && scheme != "https") || !host || !*host) {
    g_uri_unref(uri);
    return nullptr;
  }
  // The caller owns the returned reference and must unref it.
  return uri;
}

// Stops the connect watch once the request is on the wire.
struct IoConnectWatch {
  Timer timer;
  bool fired = false;
};

// From here on only the caller's Deadline limits the wait, so a long poll may stay unanswered well
// beyond connectTimeoutMs.
void ioWroteHeaders(SoupMessage*, gpointer data) { static_cast<IoConnectWatch*>(data)->timer.cancel(); }

}  // namespace

std::optional<std::string> IoResponse::header(std::string_view name) const {
  std::string n = asciiLower(name);
  for (const auto& [k, v] : headers) {
    if (k == n) return v;
  }
  return std::nullopt;
}

bool isLoopbackHost(std::string_view host) {
  std::string h = asciiLower(host);
  // "[::1]" has five characters, so substr(1, 3) leaves "::1".
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (h == "localhost" || h == "::1") return true;
  if (!startsWith(h, "127.")) return false;
  // 127.a.b.c with three decimal bytes after the first.
  auto parts = split(h, ".");
  if (parts.size() != 4) return false;
  for (const auto& p : parts) {
    // At most three digits reach std::stoi, so it cannot throw; "256" passes this line and fails
    // the next one.
    if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string::npos) return false;
    if (std::stoi(p) > 255) return false;
  }
  return true;
}

Deadline::Deadline(IoClient* client, int64_t ms) : client_(client), cancel_(g_cancellable_new()) {
  // Registered as a raw pointer so that close can cancel it; the destructor must take it out
  // again, and the client has to outlive the Deadline. With a null client only the timer cancels
  // it.
  if (client_) client_->deadlines_.insert(this);
  restart(ms);
}

Deadline::~Deadline() {
  timer_.cancel();
  if (client_) client_->deadlines_.erase(this);
  g_object_unref(cancel_);
}

void Deadline::restart(int64_t ms) {
  timer_.start(ms, [this] {
    // Set before cancelling, because cancelling can run handlers at once and the error paths read
    // this flag to tell a time-out from other cancellations.
    expired_ = true;
    g_cancellable_cancel(cancel_);
  });
}

IoClient::IoClient() : IoClient(Options{}) {}

IoClient::IoClient(Options options) : options_(std::move(options)) {
  // No socket time-out of libsoup's own: every exchange carries its own deadline on the app
  // clock, and a socket time-out would cut the sync long poll.
  session_ = soup_session_new_with_options("idle-timeout", options_.idleTimeoutS, "timeout", 0, "user-agent",
                                           options_.userAgent.c_str(), nullptr);
}

IoClient::~IoClient() {
  close();
  g_object_unref(session_);
}

void IoClient::close() {
  if (closed_) return;
  // Set before the cancellations, so that a send failing because of them reports "client closed"
  // and a new one is refused.
  closed_ = true;
  std::set<Deadline*> live = deadlines_;
  for (Deadline* d : live) g_cancellable_cancel(d->cancellable());
  soup_session_abort(session_);
}

Task<IoResponse> IoClient::send(IoRequest request, Deadline& deadline) {
  // Keeps the client and its session alive while the coroutine is suspended; the client must
  // therefore be owned by a shared_ptr.
  auto keep = shared_from_this();
  if (closed_) throw NetworkError("client closed");
  GUri* origin = ioParseUrl(request.url);
  if (!origin) throw NetworkError("invalid URL: " + request.url);
  std::unique_ptr<GUri, decltype(&g_uri_unref)> originGuard(origin, g_uri_unref);

  std::string url = request.url;
  std::string method = request.method;
  bool sendBody = true;
  for (int hop = 0;; ++hop) {
    GUri* uri = ioParseUrl(url);
    if (!uri) throw NetworkError("invalid redirect target: " + url);
    GRef<SoupMessage> msg(soup_message_new_from_uri(method.c_str(), uri));
    const bool sameOrigin = ioSameOrigin(origin, uri);
    g_uri_unref(uri);
    // libsoup must not follow redirects itself, or the choice of headers for each hop below would
    // be bypassed.
    soup_message_add_flags(msg.get(), SOUP_MESSAGE_NO_REDIRECT);

    if (sendBody && request.bodyStream) {
      // The streamed body wins over the buffered one; -1 tells libsoup that the length is unknown.
      soup_message_set_request_body(msg.get(), nullptr, request.bodyStream.get(),
                                    request.streamLength ? *request.streamLength : -1);
    } else if (sendBody && !request.body.empty()) {
      GBytes* bytes = g_bytes_new(request.body.data(), request.body.size());
      soup_message_set_request_body_from_bytes(msg.get(), nullptr, bytes);
      g_bytes_unref(bytes);
    }
    SoupMessageHeaders* hdrs = soup_message_get_request_headers(msg.get());
    for (const auto& [name, value] : request.headers) {
      // The access token never leaves the origin the request was made for.
      if (name == "authorization" && !sameOrigin) continue;
      // Once a redirect has turned the request into a bodiless GET, its content type no longer
      // applies. Names are compared exactly, so they must be lower case.
      if (name == "content-type" && !sendBody) continue;
      soup_message_headers_replace(hdrs, name.c_str(), value.c_str());
    }

    // The timer and the signal handler both hold the address of this local, so both are undone
    // right after the await, on success and failure alike. The connect limit starts anew for each
    // hop, while the deadline spans them all.
    IoConnectWatch watch;
    watch.timer.start(options_.connectTimeoutMs, [&watch, &deadline] {
      watch.fired = true;
      g_cancellable_cancel(deadline.cancellable());
    });
    gulong wroteId = g_signal_connect(msg.get(), "wrote-headers", G_CALLBACK(ioWroteHeaders), &watch);

    Completion<GInputStream*> done;
    soup_session_send_async(session_, msg.get(), G_PRIORITY_DEFAULT, deadline.cancellable(), ioSendFinished,
                            new Completion<GInputStream*>(done));
    GInputStream* raw = nullptr;
    std::exception_ptr failure;
    try {
      raw = co_await done;
    } catch (...) {
      failure = std::current_exception();
    }
    watch.timer.cancel();
    g_signal_handler_disconnect(msg.get(), wroteId);
    if (failure) {
      // All three causes surface as the same cancelled operation, so the flags decide, with the
      // deadline first.
      if (deadline.expired()) throw TimeoutError();
      if (watch.fired) throw NetworkError("connection timed out");
      if (closed_) throw NetworkError("client closed");
      std::rethrow_exception(failure);
    }
    GRef<GInputStream> body(raw);

    const int status = static_cast<int>(soup_message_get_status(msg.get()));
    SoupMessageHeaders* rh = soup_message_get_response_headers(msg.get());
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    const char* location = soup_message_headers_get_one(rh, "Location");
    if (redirect && location) {
      // 303 turns any method into GET, 301 and 302 only a POST; a PUT answered with 302 is
      // repeated as PUT, and 307 and 308 keep method and body.
      const bool toGet = status == 303 || ((status == 301 || status == 302) && method == "POST");
      // A streamed body cannot be sent twice; hand the redirect answer back instead.
      if (!(request.bodyStream && !toGet && sendBody)) {
        // hop starts at 0, so five redirects are followed and the sixth, met at hop 5, fails.
        if (hop >= 5) throw NetworkError("too many redirects");
        // Location may be relative; it is resolved against the URL of this hop, not the first one.
        GUri* base = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
        GUri* next = base ? g_uri_parse_relative(base, location, static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr) : nullptr;
        if (base) g_uri_unref(base);
        if (!next) throw NetworkError("invalid redirect target");
        char* nextText = g_uri_to_string(next);
        g_uri_unref(next);
        url = nextText;
        g_free(nextText);
        g_input_stream_close(body.get(), nullptr, nullptr);
        if (toGet) {
          method = "GET";
          sendBody = false;
        }
        continue;
      }
    }

    IoResponse out;
    out.status = status;
    // Stays empty for a chunked answer, so callers must treat the length as optional.
    if (soup_message_headers_get_encoding(rh) == SOUP_ENCODING_CONTENT_LENGTH) {
      out.contentLength = soup_message_headers_get_content_length(rh);
    }
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, rh);
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&it, &name, &value)) {
      std::string n = asciiLower(name);
      bool merged = false;
      for (auto& [k, v] : out.headers) {
        if (k == n) {
          v += ",";
          v += value;
          merged = true;
          break;
        }
      }
      if (!merged) out.headers.emplace_back(n, value);
    }
    const char* reason = soup_message_get_reason_phrase(msg.get());
    out.reason = reason ? reason : "";
    out.body = std::move(body);
    out.message = std::move(msg);
    co_return out;
  }
}

Task<std::string> ioReadChunk(GInputStream* in, size_t max, const Deadline& deadline) {
  Completion<GBytes*> done;
  g_input_stream_read_bytes_async(in, max, G_PRIORITY_DEFAULT, deadline.cancellable(), ioReadFinished,
                                  new Completion<GBytes*>(done));
  GBytes* bytes = nullptr;
  std::exception_ptr failure;
  try {
    bytes = co_await done;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // An expired deadline replaces the plain cancellation error; a closed client still comes out
    // as BodyReadError.
    if (deadline.expired()) throw TimeoutError();
    std::rethrow_exception(failure);
  }
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string out(data ? data : "", size);
  g_bytes_unref(bytes);
  co_return out;
}

Task<std::optional<std::string>> ioReadAll(GInputStream* in, const Deadline& deadline,
                                           std::optional<int64_t> limit) {
  std::string out;
  while (true) {
    std::string chunk = co_await ioReadChunk(in, 65536, deadline);
    if (chunk.empty()) break;
    out += chunk;
    // Checked after appending: with a limit of 65536 a body of exactly that size is returned, and
    // one byte more gives none.
    if (limit && static_cast<int64_t>(out.size()) > *limit) co_return std::nullopt;
  }
  co_return out;
}

}  // namespace tolvek
