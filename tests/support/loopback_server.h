// A small HTTP server on 127.0.0.1 for the operations tests: each path answers with a fixed
// status and body after an optional delay, and every request is recorded.
#pragma once

#include <libsoup/soup.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvek {

// Answers HTTP requests from a table the test fills by path, and records what came in. One static
// handler takes every request; libsoup calls it from the GLib main loop, so that loop must turn
// while a test waits for a reply. The handler records the request before it looks up the route, so
// unrouted paths, answered with a 404 and a JSON error, are counted as well.
class LoopbackServer {
 public:
  struct Route {
    int status = 200;
    std::string body = "{}";
    std::string contentType = "application/json";
    int delayMs = 0;
  };
  struct Seen {
    std::string method;
    std::string path;
  };

  LoopbackServer() {
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server_, nullptr, &LoopbackServer::handle, this, nullptr);
    GError* err = nullptr;
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &err)) {
      std::string m = err ? err->message : "listen";
      g_clear_error(&err);
      throw std::runtime_error(m);
    }
    // Listening on port 0 lets the system pick a free port, so the real number is read back here
    // for base().
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~LoopbackServer() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Replaces an earlier route of the same path; a reply already waiting out its delay keeps the
  // old content.
  void route(const std::string& path, Route r) { routes_[path] = std::move(r); }
  const std::vector<Seen>& seen() const { return seen_; }
  // Matches the whole path whatever the method: after a GET and a POST of /a, count("/a") is 2.
  int count(const std::string& path) const {
    int n = 0;
    for (const auto& s : seen_) n += s.path == path;
    return n;
  }

 private:
  struct Delayed {
    SoupServerMessage* msg;
    LoopbackServer* self;
  };
  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<LoopbackServer*>(data);
    self->seen_.push_back({soup_server_message_get_method(msg), path});
    auto it = self->routes_.find(path);
    Route r = it == self->routes_.end() ? Route{404, R"({"errcode":"M_NOT_FOUND","error":"no"})"} : it->second;
    soup_server_message_set_status(msg, r.status, nullptr);
    // Copied, because r ends with this call and libsoup sends the body later.
    soup_server_message_set_response(msg, r.contentType.c_str(), SOUP_MEMORY_COPY, r.body.data(), r.body.size());
    if (r.delayMs > 0) {
      soup_server_message_pause(msg);
      // Keeps the paused message alive until the timer resumes it and drops this reference.
      g_object_ref(msg);
      g_timeout_add(r.delayMs, [](gpointer p) -> gboolean {
        auto* m = static_cast<SoupServerMessage*>(p);
        soup_server_message_unpause(m);
        g_object_unref(m);
        return G_SOURCE_REMOVE;
      }, msg);
    }
  }

  SoupServer* server_;
  int port_ = 0;
  std::map<std::string, Route> routes_;
  std::vector<Seen> seen_;
};

}  // namespace tolvek
