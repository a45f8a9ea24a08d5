// FakeHomeserver: the server plumbing, the recorder, scripted replies and what the routes share.
#include "fake_homeserver.h"

#include <stdexcept>

#include "base/text.h"
#include "fake_homeserver_impl.h"

namespace tolvek::fake {

// ---- RecordedRequest ----

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // onRequest stores header names in lower case, so lowering the wanted name is enough to ignore
  // case. If a header was sent more than once, the first value wins.
  std::string n = asciiLower(name);
  for (const auto& [k, v] : headers) {
    if (k == n) return v;
  }
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::queryValue(std::string_view name) const {
  // Names are compared exactly, after decoding. A key sent without "=" is found with an empty
  // value, so nullopt means that the key was absent.
  for (const auto& [k, v] : queryItems) {
    if (k == name) return v;
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::queryNames() const {
  std::vector<std::string> out;
  for (const auto& kv : queryItems) out.push_back(kv.first);
  return out;
}

Json RecordedRequest::json() const { return parseJson(body); }

std::vector<std::string> RecordedRequest::bodyKeys() const {
  std::vector<std::string> out;
  Json j = json();
  // A body that is valid JSON but not an object, such as an array, has no keys and gives an empty
  // list.
  if (!j.is_object()) return out;
  for (const auto& kv : j.as_object()) out.emplace_back(kv.key());
  return out;
}

// ---- Reply ----

Reply Reply::json(int status, const Json& body) {
  Reply r;
  r.status = status;
  r.body = toJson(body);
  return r;
}

Reply Reply::error(int status, std::string errcode, std::string error) {
  // Builds the standard Matrix error body, a machine-readable errcode beside a text for people.
  JsonObject o;
  o["errcode"] = errcode;
  o["error"] = error;
  return json(status, o);
}

Reply Reply::text(int status, std::string body, std::string contentType) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return r;
}

Reply Reply::empty(int status) {
  Reply r;
  r.status = status;
  return r;
}

Reply Reply::gatewayHtml() {
  // Answers as a proxy in front of the server would: an HTML page where a client expects a JSON
  // error.
  return text(502,
              "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad "
              "Gateway</h1></center>\r\n</body>\r\n</html>\r\n",
              "text/html");
}

Reply Reply::redirect(int status, std::string location) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

Reply Reply::delayed(int ms, Reply r) {
  // Only marks the reply; the waiting is done by deliver(), which holds the message and answers
  // from a timer.
  r.delayMs = ms;
  return r;
}

Reply Reply::hanging() {
  Reply r;
  r.hang = true;
  return r;
}

Reply Reply::shortBody(std::string sent, int64_t declared) {
  // With declared larger than sent, the client sees a body that breaks off: 3 bytes sent and 10
  // declared leave it waiting for 7 when writeRaw's connection closes.
  Reply r;
  r.body = std::move(sent);
  r.declaredLength = declared;
  r.contentType = "application/octet-stream";
  return r;
}

Reply Reply::stall(std::string sent, int64_t declared) {
  // Differs from shortBody() in what follows the last byte: the connection is kept open, so the
  // client gets neither the missing bytes nor an end.
  Reply r = shortBody(std::move(sent), declared);
  r.stallAfterBody = true;
  return r;
}

Reply Reply::closeDelimited(std::string body) {
  // Without a length the client can find the end of the body only by the closing of the
  // connection.
  Reply r;
  r.body = std::move(body);
  r.noLength = true;
  r.contentType = "application/octet-stream";
  return r;
}

// ---- routing ----

bool fakeMatch(std::string_view pattern, std::string_view rawPath, std::vector<std::string>& params) {
  // Both sides are split before anything is decoded, so an escaped slash stays inside its segment:
  // "/rooms/{}/send" against "/rooms/a%2Fb/send" captures "a/b".
  std::vector<std::string> pat = split(pattern, "/");
  std::vector<std::string> raw = split(rawPath, "/");
  // Captures are collected here and moved to params only on success, so a failed attempt leaves
  // nothing behind for the next pattern tried on the same request.
  std::vector<std::string> out;
  for (size_t i = 0; i < pat.size(); ++i) {
    // Takes the whole remainder, even an empty one, and ends the match, so anything after {*} in a
    // pattern is ignored. "/a/{*}" captures "b/c" from "/a/b/c".
    if (pat[i] == "{*}") {
      std::string rest;
      for (size_t j = i; j < raw.size(); ++j) rest += (j > i ? "/" : "") + percentDecode(raw[j]);
      out.push_back(rest);
      params = std::move(out);
      return true;
    }
    if (i >= raw.size()) return false;
    std::string seg = percentDecode(raw[i]);
    if (pat[i] == "{}") {
      out.push_back(seg);
    } else if (pat[i] != seg) {
      return false;
    }
  }
  // The loop covers only the pattern's segments; this refuses a longer path, such as "/a/b/c" for
  // "/a/{}".
  if (raw.size() != pat.size()) return false;
  params = std::move(out);
  return true;
}

namespace {

std::vector<std::pair<std::string, std::string>> fakeParseQuery(std::string_view q) {
  std::vector<std::pair<std::string, std::string>> out;
  if (q.empty()) return out;
  // Splitting comes before decoding so that escaped separators stay in the value: "a=1%262&b"
  // gives a = "1&2" and b with an empty value.
  for (const std::string& part : split(q, "&")) {
    size_t eq = part.find('=');
    std::string k = part.substr(0, eq);
    std::string v = eq == std::string::npos ? "" : part.substr(eq + 1);
    // Plus signs have to become spaces before percent-decoding: "a+b%2Bc" gives "a b+c", while the
    // other order would lose the real plus.
    k = percentDecode(replaceAll(k, "+", " "));
    v = percentDecode(replaceAll(v, "+", " "));
    out.emplace_back(k, v);
  }
  return out;
}

// State of one asynchronous write. It owns the bytes because GIO reads them from this buffer until
// the write has finished.
struct FakeRawWrite {
  FakeHomeserver::Impl* impl;
  GIOStream* stream;
  std::string data;
  bool stall;
};

void fakeRawWritten(GObject* source, GAsyncResult* res, gpointer data) {
  // Takes back the object that writeRaw allocated, so it is freed on both ways out.
  std::unique_ptr<FakeRawWrite> w(static_cast<FakeRawWrite*>(data));
  g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), res, nullptr, nullptr);
  if (w->stall) {
    // The reference to the stream passes to the stalled list, and the destructor closes and
    // releases it.
    w->impl->stalled.push_back(w->stream);
    return;
  }
  g_io_stream_close(w->stream, nullptr, nullptr);
  g_object_unref(w->stream);
}

// A route that throws answers 500 and says so on stderr; nothing escapes into libsoup.
Reply fakeHandlerFailed(const std::string& pattern, const std::exception& e) {
  g_printerr("fake homeserver: route %s failed: %s\n", pattern.c_str(), e.what());
  return Reply::error(500, "M_UNKNOWN", std::string("fake homeserver: ") + e.what());
}

// A reply waiting for its timer. msg is a plain pointer, so the timer has to find it in held
// before using it.
struct FakeDelayed {
  FakeHomeserver::Impl* impl;
  SoupServerMessage* msg;
  Reply reply;
  guint source = 0;
};

}  // namespace

// Entry point for requests from libsoup: copies the message into a RecordedRequest, lets
// dispatch() choose the answer, then reports a possible change of state. The copy lets matching
// and recording work without the libsoup message.
void FakeHomeserver::Impl::onRequest(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  RecordedRequest req;
  req.method = soup_server_message_get_method(msg);
  GUri* uri = soup_server_message_get_uri(msg);
  // The server is created with raw-paths, so this path still has its percent escapes and is the
  // one used for matching. The decoded path serves lookups such as requestsTo().
  req.rawPath = g_uri_get_path(uri);
  req.path = percentDecode(req.rawPath);
  req.query = g_uri_get_query(uri) ? g_uri_get_query(uri) : "";
  req.queryItems = fakeParseQuery(req.query);
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, soup_server_message_get_request_headers(msg));
  const char* name;
  const char* value;
  while (soup_message_headers_iter_next(&it, &name, &value)) req.headers.emplace_back(asciiLower(name), value);
  GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg));
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(body, &size));
  // The data pointer can be null for an empty body, and assign() must not be given a null pointer.
  req.body.assign(data ? data : "", size);
  g_bytes_unref(body);
  impl->dispatch(msg, req);
  // Reads change nothing; anything else may have (a sign-in's token, a send, an upload).
  if (req.method != "GET" && req.method != "HEAD" && impl->hs.onStateChanged) impl->hs.onStateChanged();
}

void FakeHomeserver::Impl::record(const RecordedRequest& req) {
  if (hs.recordRequests) hs.requests_.push_back(req);
}

// The first match wins, in this order: scripts, custom routes, built-in routes, then a 404. A
// request is recorded after its match, so the captures are included, and before its handler runs,
// so the handler finds it already in the list.
void FakeHomeserver::Impl::dispatch(SoupServerMessage* msg, RecordedRequest& req) {
  // Scripts first.
  for (size_t i = 0; i < scripts.size(); ++i) {
    if (scripts[i].method != req.method || !fakeMatch(scripts[i].pattern, req.rawPath, req.params)) continue;
    // Copied first because the next line may erase the script. With times = 2 the first request
    // leaves 1, the second leaves 0 and removes it; a script whose times starts at 0 stays for
    // good.
    Reply reply = scripts[i].reply;
    if (scripts[i].reply.times > 0 && --scripts[i].reply.times == 0) scripts.erase(scripts.begin() + i);
    record(req);
    deliver(msg, std::move(reply));
    return;
  }
  // Walked backwards so that the route added last overrides earlier ones with the same pattern.
  for (auto r = custom.rbegin(); r != custom.rend(); ++r) {
    if (r->method != req.method || !fakeMatch(r->pattern, req.rawPath, req.params)) continue;
    record(req);
    Handler handler = r->handler;  // the handler may add routes
    Reply reply;
    try {
      reply = handler(req);
    } catch (const std::exception& e) {
      reply = fakeHandlerFailed(r->pattern, e);
    }
    deliver(msg, std::move(reply));
    return;
  }
  for (auto& b : builtins) {
    if (b.method != req.method || !fakeMatch(b.pattern, req.rawPath, req.params)) continue;
    record(req);
    std::optional<Reply> reply;
    try {
      reply = b.handler(req, msg);
    } catch (const std::exception& e) {
      reply = fakeHandlerFailed(b.pattern, e);
    }
    // An empty result delivers nothing here; a built-in handler is given msg so that it can hold
    // it and answer later.
    if (reply) deliver(msg, std::move(*reply));
    return;
  }
  req.params.clear();
  record(req);
  deliver(msg, Reply::error(404, "M_UNRECOGNIZED", "Unrecognized request"));
}

// Parks a message so that libsoup does not send it when the handler returns. The set makes a
// second call harmless: pausing and connecting the signals happen once for each held message.
void FakeHomeserver::Impl::hold(SoupServerMessage* msg) {
  if (held.insert(msg).second) {
    soup_server_message_pause(msg);
    g_signal_connect(msg, "finished", G_CALLBACK(onFinished), this);
    g_signal_connect(msg, "disconnected", G_CALLBACK(onFinished), this);
  }
}

void FakeHomeserver::Impl::release(SoupServerMessage* msg) {
  if (held.erase(msg)) {
    // Disconnected before unpausing, so the normal end of an answered message does not run
    // onFinished.
    g_signal_handlers_disconnect_by_data(msg, this);
    soup_server_message_unpause(msg);
  }
}

// Runs when a held message ends without release(), for example because the client left. It drops
// the waiters and their timers as well, so nothing later touches the message.
void FakeHomeserver::Impl::onFinished(SoupServerMessage* msg, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  impl->held.erase(msg);
  g_signal_handlers_disconnect_by_data(msg, impl);
  for (auto it = impl->waiters.begin(); it != impl->waiters.end();) {
    if (it->msg == msg) {
      g_source_remove(it->timeoutSource);
      it = impl->waiters.erase(it);
    } else {
      ++it;
    }
  }
}

// Checks in order of strength: hanging comes before a delay, and a delay before the choice between
// raw bytes and a normal response.
void FakeHomeserver::Impl::deliver(SoupServerMessage* msg, Reply reply) {
  if (reply.hang) {
    hold(msg);
    return;
  }
  if (reply.delayMs > 0) {
    hold(msg);
    // Read before the next statement moves reply away.
    const guint delay = static_cast<guint>(reply.delayMs);
    auto* d = new FakeDelayed{this, msg, std::move(reply)};
    d->reply.delayMs = 0;
    // The last argument frees the object when the source goes away, both after the timer has fired
    // and when the destructor removes it early.
    d->source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, delay,
        [](gpointer p) -> gboolean {
          auto* dd = static_cast<FakeDelayed*>(p);
          // Forgets the id of a source that is about to end, so the destructor does not try to
          // remove it again.
          dd->impl->timeouts.erase(dd->source);
          if (dd->impl->held.count(dd->msg)) {
            // The response has to be complete before release() unpauses the message, since
            // unpausing lets libsoup send it.
            dd->impl->apply(dd->msg, dd->reply);
            dd->impl->release(dd->msg);
          }
          return G_SOURCE_REMOVE;
        },
        d, [](gpointer p) { delete static_cast<FakeDelayed*>(p); });
    timeouts.insert(d->source);
    return;
  }
  if (reply.raw()) {
    writeRaw(msg, reply);
    return;
  }
  apply(msg, reply);
}

void FakeHomeserver::Impl::apply(SoupServerMessage* msg, const Reply& reply) {
  soup_server_message_set_status(msg, static_cast<guint>(reply.status), nullptr);
  SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
  for (const auto& [k, v] : reply.headers) soup_message_headers_replace(h, k.c_str(), v.c_str());
  // The body is copied because reply may be gone before libsoup has written it out. An empty body
  // is sent without a content type.
  soup_server_message_set_response(msg, reply.body.empty() ? nullptr : reply.contentType.c_str(), SOUP_MEMORY_COPY,
                                   reply.body.data(), reply.body.size());
}

void FakeHomeserver::Impl::writeRaw(SoupServerMessage* msg, const Reply& reply) {
  // Taking the connection away from libsoup lets the code write its own header lines, including a
  // length that does not match the body.
  GIOStream* stream = soup_server_message_steal_connection(msg);
  if (!stream) return;
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     soup_status_get_phrase(static_cast<guint>(reply.status)) + "\r\n";
  head += "Content-Type: " + reply.contentType + "\r\n";
  if (reply.declaredLength) head += "Content-Length: " + std::to_string(*reply.declaredLength) + "\r\n";
  for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
  head += "Connection: close\r\n\r\n";
  // Head and body go into the heap object, not a local string, because the write continues after
  // this method returns.
  auto* w = new FakeRawWrite{this, stream, head + reply.body, reply.stallAfterBody};
  g_output_stream_write_all_async(g_io_stream_get_output_stream(stream), w->data.data(), w->data.size(),
                                  G_PRIORITY_DEFAULT, nullptr, fakeRawWritten, w);
}

// ---- shared by the routes ----

std::string v3(std::string_view tail) { return "/_matrix/client/v3" + std::string(tail); }
std::string productPath(std::string_view tail) { return "/_matrix/client/unstable/zentor" + std::string(tail); }

Reply forbidden(std::string message) { return Reply::error(403, "M_FORBIDDEN", std::move(message)); }
Reply roomNotFound() { return Reply::error(404, "M_NOT_FOUND", "Sala não encontrada"); }
Reply badJson() { return Reply::error(400, "M_NOT_JSON", "Corpo inválido"); }

std::optional<Json> objectBody(const RecordedRequest& req) {
  // Broken JSON and valid JSON that is not an object both come back as nullopt, so a route needs
  // one check for the two cases.
  auto j = tryParseJson(req.body);
  if (!j || !j->is_object()) return std::nullopt;
  return j;
}

std::string accessToken(const RecordedRequest& req) { return req.header("authorization").value_or("").substr(7); }

// GLib gives microseconds since 1970; dividing by 1000 leaves milliseconds.
int64_t wallClockMs() { return g_get_real_time() / 1000; }

void FakeHomeserver::Impl::addBuiltin(std::string method, std::string pattern, BuiltinHandler handler) {
  builtins.push_back({std::move(method), std::move(pattern), std::move(handler)});
}

// Wraps a route so that fn runs only with an account. If authed() finds none, the refusal it
// filled in becomes the answer.
void FakeHomeserver::Impl::addAuthed(std::string method, std::string pattern, AuthedFn fn) {
  addBuiltin(std::move(method), std::move(pattern),
             [this, fn = std::move(fn)](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
               std::optional<Reply> refusal;
               Account* a = authed(req, refusal);
               if (!a) return refusal;
               return fn(req, *a);
             });
}

// Tells an unknown room (404) from one the account has not joined (403); a membership other than
// "join" counts as not joined. A null result comes with refusal set, ready to be returned by the
// route.
Room* FakeHomeserver::Impl::joinedRoom(const std::string& id, const Account& a, std::optional<Reply>& refusal) {
  Room* r = hs.room(id);
  if (!r) {
    refusal = roomNotFound();
    return nullptr;
  }
  auto m = r->membership.find(a.userId);
  if (m == r->membership.end() || m->second != "join") {
    refusal = forbidden();
    return nullptr;
  }
  return r;
}

// Routes are tried in this order; within an area, in the order their installer adds them.
void FakeHomeserver::Impl::installRoutes() {
  // dispatch() takes the first match, so moving an installer can change which route answers where
  // two patterns overlap.
  installAuthRoutes();
  installSignUpRoutes();
  installSignupFlowRoutes();
  installSyncRoutes();
  installRoomRoutes();
  installProfileRoutes();
  installDirectoryRoutes();
  installMediaRoutes();
  installDiagnosticsRoutes();
  installCallRoutes();
  installInviteLinkRoutes();
  installGroupRoutes();
  installPreviewRoutes();
  installAdminRoutes();
  installSearchRoutes();
}

// ---- FakeHomeserver ----

FakeHomeserver::FakeHomeserver(uint16_t port, std::string serverName)
    : impl_(std::make_unique<Impl>(*this)), serverName_(std::move(serverName)) {
  // raw-paths stops libsoup from decoding the path, which would turn an escaped slash into a
  // separator before fakeMatch sees it.
  impl_->server = soup_server_new("server-header", "fake-homeserver", "raw-paths", TRUE, nullptr);
  soup_server_add_handler(impl_->server, nullptr, Impl::onRequest, impl_.get(), nullptr);
  impl_->installRoutes();
  GError* err = nullptr;
  // Listens on the IPv4 loopback address only, the one baseUrl() returns.
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* addr = g_inet_socket_address_new(loopback, port);
  g_object_unref(loopback);
  gboolean ok = soup_server_listen(impl_->server, addr, static_cast<SoupServerListenOptions>(0), &err);
  g_object_unref(addr);
  if (!ok) {
    std::string m = err ? err->message : "listen failed";
    g_clear_error(&err);
    // The destructor does not run when a constructor throws, so the server has to be released
    // here.
    g_object_unref(impl_->server);
    throw std::runtime_error("fake homeserver: " + m);
  }
  GSList* uris = soup_server_get_uris(impl_->server);
  // Reads back the port in use: with port 0 the system picks a free one.
  if (uris) port_ = static_cast<uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

FakeHomeserver::~FakeHomeserver() {
  // Timers go first because their callbacks use impl_, and the signal handlers go before the
  // server disconnects, so onFinished is not called during the shutdown. Stalled streams were
  // taken from libsoup and have to be closed here.
  for (auto& w : impl_->waiters) g_source_remove(w.timeoutSource);
  impl_->waiters.clear();
  for (guint s : impl_->timeouts) g_source_remove(s);
  for (SoupServerMessage* m : std::set<SoupServerMessage*>(impl_->held)) {
    g_signal_handlers_disconnect_by_data(m, impl_.get());
  }
  impl_->held.clear();
  for (GIOStream* s : impl_->stalled) {
    g_io_stream_close(s, nullptr, nullptr);
    g_object_unref(s);
  }
  soup_server_disconnect(impl_->server);
  g_object_unref(impl_->server);
}

std::string FakeHomeserver::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Scripts are tried from the oldest on, so several for one route answer in the order added as each
// uses up its times; a later route() instead overrides an earlier one.
void FakeHomeserver::script(std::string method, std::string pattern, Reply reply) {
  impl_->scripts.push_back({std::move(method), std::move(pattern), std::move(reply)});
}

void FakeHomeserver::route(std::string method, std::string pattern, Handler handler) {
  impl_->custom.push_back({std::move(method), std::move(pattern), std::move(handler)});
}

// The reference points into the list of requests and can dangle once another request is recorded;
// copy it to keep it longer.
const RecordedRequest& FakeHomeserver::last() const {
  if (requests_.empty()) throw std::runtime_error("fake homeserver: no request recorded");
  return requests_.back();
}

// Compares the decoded path without the query. An empty method accepts any method, and the results
// are copies.
std::vector<RecordedRequest> FakeHomeserver::requestsTo(std::string_view path, std::string_view method) const {
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_) {
    if (r.path == path && (method.empty() || r.method == method)) out.push_back(r);
  }
  return out;
}

// Counts messages parked by hold(), so hanging and delayed replies are included, while stalled raw
// connections are kept elsewhere.
size_t FakeHomeserver::heldRequests() const { return impl_->held.size(); }

}  // namespace tolvek::fake
