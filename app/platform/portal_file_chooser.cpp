/*
 * Opens the desktop portal's file dialog over D-Bus and gives back local paths. openFile() pings
 * the bus, subscribes through ResponseWait, sends the request, and then waits for a Response
 * signal that may arrive before or after the call's own reply. The helper coroutines turn GLib
 * callbacks into awaits and sort failures into two kinds: PortalUnavailable when the request
 * cannot be served, a plain runtime error for the rest. GVariant references are passed on by hand,
 * so each step has to release or hand over what it holds.
 */
#include "platform/portal_file_chooser.h"

#include <algorithm>
#include <memory>

#include "base/clock.h"

namespace tolvek {

namespace {

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// Tells a missing or silent portal from one that refused. Timeouts and a closed connection count,
// as do D-Bus errors raised locally; an error sent by the other side counts only when its name is
// listed. ServiceUnknown gives true, AccessDenied false.
bool unavailableError(const GError* e) {
  if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) || g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CLOSED))
    return true;
  if (!g_dbus_error_is_remote_error(e)) return e->domain == G_DBUS_ERROR;
  g_autofree char* name = g_dbus_error_get_remote_error(e);
  static const char* const kNames[] = {
      "org.freedesktop.DBus.Error.ServiceUnknown",  "org.freedesktop.DBus.Error.UnknownObject",
      "org.freedesktop.DBus.Error.UnknownInterface", "org.freedesktop.DBus.Error.UnknownMethod",
      "org.freedesktop.DBus.Error.Timeout",         "org.freedesktop.DBus.Error.TimedOut",
  };
  return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return name && g_str_equal(n, name); });
}

std::string messageOf(const GError* e) { return e ? e->message : "unknown error"; }

// One request's wait for its Response: signals are kept until the portal's name is known, then
// only a signal from that name on the request path answers.
struct ResponseWait {
  struct Signal {
    std::string sender, path;
    uint32_t code;
    GVariant* results;  // owned
  };
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  std::string path;
  std::string portal;  // the unique name that took the call; empty until then
  // Each entry owns its results; offer() takes them over, and the destructor releases those never
  // offered.
  std::vector<Signal> early;
  Completion<std::pair<uint32_t, GVariant*>> answer;
  bool answered = false;

  ~ResponseWait() {
    unsubscribe();
    for (auto& s : early) g_variant_unref(s.results);
  }
  void unsubscribe() {
    if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
    subscription = 0;
  }
  void subscribe(const std::string& expectedPath) {
    unsubscribe();
    path = expectedPath;
    // Every Response that reaches us, whatever its path or sender: a portal that ignores the token
    // answers on a path known only from its reply, and may answer before a new subscription would
    // be in place. offer() takes only the portal's own answer on the request's path.
    subscription = g_dbus_connection_signal_subscribe(
        bus, nullptr, kRequestInterface, "Response", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const char* sender, const char* objectPath, const char*, const char*, GVariant* params,
            gpointer self) { static_cast<ResponseWait*>(self)->received(sender, objectPath, params); },
        this, nullptr);
  }
  void received(const char* sender, const char* objectPath, GVariant* params) {
    // g_variant_get needs a value of the expected type, so any other shape is dropped first.
    if (answered || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
    uint32_t code = 0;
    GVariant* results = nullptr;
    g_variant_get(params, "(u@a{sv})", &code, &results);
    Signal s{sender ? sender : "", objectPath ? objectPath : "", code, results};
    if (portal.empty()) {
      early.push_back(std::move(s));
      return;
    }
    offer(s);
  }
  // Consumes the signal's reference either way: released on a mismatch, or passed with the answer
  // to openFile(), which releases it.
  void offer(Signal& s) {
    if (answered || s.sender != portal || s.path != path) {
      g_variant_unref(s.results);
      s.results = nullptr;
      return;
    }
    answered = true;
    GVariant* results = std::exchange(s.results, nullptr);
    answer.setValue({s.code, results});
  }
  // From here on the sender and path are known. The kept signals are tried in arrival order, so an
  // answer that overtook the reply is found now.
  void answeredBy(const std::string& name, const std::string& handle) {
    portal = name;
    path = handle;
    auto pending = std::move(early);
    early.clear();
    for (auto& s : pending) offer(s);
  }
};

// Makes one D-Bus call awaitable. The heap context travels through GLib until the callback takes
// it into a unique_ptr. done and the copy inside the context must stand for the same result, as
// one is awaited and the other set. params may be floating, since the call takes it over.
Task<GVariant*> callAsync(GDBusConnection* bus, const char* dest, const char* path, const char* iface,
                          const char* method, GVariant* params, const GVariantType* reply) {
  Completion<GVariant*> done;
  struct Ctx {
    Completion<GVariant*> done;
  };
  g_dbus_connection_call(
      bus, dest, path, iface, method, params, reply, G_DBUS_CALL_FLAGS_NONE, PortalFileChooser::kTimeoutMs, nullptr,
      +[](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(data));
        GError* error = nullptr;
        GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
        if (v) return ctx->done.setValue(v);
        if (unavailableError(error)) {
          const std::string cause = messageOf(error);
          g_error_free(error);
          return ctx->done.setError(std::make_exception_ptr(PortalUnavailable(cause)));
        }
        const std::string message = messageOf(error);
        g_error_free(error);
        ctx->done.setError(std::make_exception_ptr(std::runtime_error(message)));
      },
      new Ctx{done});
  co_return co_await done;
}

// OpenFile with the reply's sender: the portal's unique name.
struct OpenReply {
  std::string handle, sender;
};

// Sends a whole message instead of using callAsync(), because g_dbus_connection_call gives back
// only the body, and the reply's sender is needed to recognise the Response.
Task<OpenReply> sendOpenFile(GDBusConnection* bus, GVariant* params) {
  GDBusMessage* message = g_dbus_message_new_method_call(PortalFileChooser::kBusName, PortalFileChooser::kObjectPath,
                                                         "org.freedesktop.portal.FileChooser", "OpenFile");
  g_dbus_message_set_body(message, params);
  Completion<OpenReply> done;
  struct Ctx {
    Completion<OpenReply> done;
  };
  g_dbus_connection_send_message_with_reply(
      bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, PortalFileChooser::kTimeoutMs, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(data));
        GError* error = nullptr;
        GDBusMessage* reply = g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), res, &error);
        // An error reply arrives as an ordinary message; turning it into a GError here sends it
        // down the same path as a failed send.
        if (reply && g_dbus_message_to_gerror(reply, &error)) g_clear_object(&reply);
        if (!reply) {
          const bool unavailable = unavailableError(error);
          const std::string cause = messageOf(error);
          g_error_free(error);
          if (unavailable) return ctx->done.setError(std::make_exception_ptr(PortalUnavailable(cause)));
          return ctx->done.setError(std::make_exception_ptr(std::runtime_error(cause)));
        }
        GVariant* body = g_dbus_message_get_body(reply);
        OpenReply out;
        out.sender = g_dbus_message_get_sender(reply) ? g_dbus_message_get_sender(reply) : "";
        if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(o)"))) {
          // This points into the body, so the text is copied before reply is released.
          const char* handle = nullptr;
          g_variant_get(body, "(&o)", &handle);
          out.handle = handle;
        }
        g_object_unref(reply);
        if (out.handle.empty())
          return ctx->done.setError(std::make_exception_ptr(std::runtime_error("OpenFile: resposta sem handle")));
        ctx->done.setValue(std::move(out));
      },
      new Ctx{done});
  g_object_unref(message);
  co_return co_await done;
}

}  // namespace

// Globs are tagged 0 and MIME types 1. The label Audio with *.ogg and audio/ogg gives ('Audio',
// [(0, '*.ogg'), (1, 'audio/ogg')]). The result is floating, so the container it is added to takes
// ownership.
GVariant* PortalFilter::toDBus() const {
  GVariantBuilder patterns;
  g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
  for (const auto& g : globs) g_variant_builder_add(&patterns, "(us)", 0u, g.c_str());
  for (const auto& m : mimeTypes) g_variant_builder_add(&patterns, "(us)", 1u, m.c_str());
  return g_variant_new("(sa(us))", label.c_str(), &patterns);
}

GVariant* PortalFilter::listToDBus(const std::vector<PortalFilter>& filters) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa(us))"));
  for (const auto& f : filters) g_variant_builder_add_value(&list, f.toDBus());
  return g_variant_builder_end(&list);
}

// The counter keeps tokens made in the same millisecond apart: with nowMs() at 5000 the first is
// tolvek_5000_1. Letters, digits and underscores are all that an object path element allows.
std::string PortalFileChooser::handleToken() {
  static uint64_t counter = 0;
  return "tolvek_" + std::to_string(nowMs()) + "_" + std::to_string(++counter);
}

// Follows the portal's naming rule: the unique name :1.42 becomes 1_42, so the path ends in
// /request/1_42/ and the token.
std::string PortalFileChooser::requestPath(const std::string& uniqueName, const std::string& token) {
  std::string name = uniqueName;
  if (!name.empty() && name.front() == ':') name.erase(0, 1);
  std::replace(name.begin(), name.end(), '.', '_');
  return std::string(kObjectPath) + "/request/" + name + "/" + token;
}

// The token must be the one requestPath() was given. multiple is always sent, while directory,
// filters and current_folder appear only when set. A start folder of /tmp is sent as 5 bytes.
GVariant* PortalFileChooser::optionsFor(const std::string& token, const std::optional<std::string>& startFolder,
                                        const OpenFileOptions& options) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&b, "{sv}", "multiple", g_variant_new_boolean(options.multiple));
  if (options.directory) g_variant_builder_add(&b, "{sv}", "directory", g_variant_new_boolean(TRUE));
  if (!options.filters.empty()) g_variant_builder_add(&b, "{sv}", "filters", PortalFilter::listToDBus(options.filters));
  if (startFolder && !startFolder->empty()) {
    // The path's bytes and one zero byte.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, startFolder->c_str(), startFolder->size() + 1, 1);
    g_variant_builder_add(&b, "{sv}", "current_folder", bytes);
  }
  return g_variant_builder_end(&b);
}

Task<std::vector<std::string>> PortalFileChooser::openFile(std::optional<std::string> startFolder, std::string title,
                                                           OpenFileOptions options) {
  const std::string token = handleToken();
  // 1. The bus answers, and the path our request will have.
  if (!bus_ || g_dbus_connection_is_closed(bus_)) throw PortalUnavailable("sem barramento de sessão");
  // A ping to the bus itself shows a dead connection before anything is subscribed.
  GVariant* pong = co_await callAsync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer",
                                      "Ping", nullptr, nullptr);
  g_variant_unref(pong);
  const char* unique = g_dbus_connection_get_unique_name(bus_);
  if (!unique) throw PortalUnavailable("conexão sem nome único");
  // 2. Listen before calling, so that no answer is missed.
  auto wait = std::make_shared<ResponseWait>();
  wait->bus = bus_;
  wait->subscribe(requestPath(unique, token));
  // 3. The call.
  GVariant* params = g_variant_new("(ss@a{sv})", "", title.c_str(), optionsFor(token, startFolder, options));
  // Signals that arrive during this await are kept in early, as the portal's name is not known
  // yet. If it throws, wait is destroyed and unsubscribes.
  const OpenReply reply = co_await sendOpenFile(bus_, params);
  // 4. The answer comes from the portal that took the call, on the handle it returned (a portal
  // that ignores the token returns another one than the expected path).
  wait->answeredBy(reply.sender, reply.handle);
  // 5. The user's answer, however long it takes.
  auto [code, results] = co_await wait->answer;
  wait->unsubscribe();
  std::vector<std::string> paths;
  // The lookup returns a reference of its own, so results can go at once while uris lives on until
  // it is released below.
  GVariant* uris = results ? g_variant_lookup_value(results, "uris", G_VARIANT_TYPE_STRING_ARRAY) : nullptr;
  if (results) g_variant_unref(results);
  // The user cancelled the dialog, which gives an empty list and not an error. Other non-zero
  // codes throw.
  if (code == 1) {
    if (uris) g_variant_unref(uris);
    co_return paths;
  }
  if (code != 0) {
    if (uris) g_variant_unref(uris);
    throw PortalFailed(code);
  }
  if (!uris) co_return paths;
  gsize n = 0;
  // Only the array is ours to free; the strings belong to uris, which must therefore outlive the
  // loop.
  const char** list = g_variant_get_strv(uris, &n);
  // One URI that is not a local file fails the whole choice, but the throw waits until list and
  // uris are released. Escapes are decoded: a URI ending in a%20b.txt gives a path ending in "a
  // b.txt".
  std::string bad;
  for (gsize i = 0; i < n; ++i) {
    GError* error = nullptr;
    char* path = g_filename_from_uri(list[i], nullptr, &error);
    if (!path) {
      bad = list[i];
      g_clear_error(&error);
      break;
    }
    paths.emplace_back(path);
    g_free(path);
  }
  g_free(list);
  g_variant_unref(uris);
  if (!bad.empty()) throw std::runtime_error("não é um arquivo local: " + bad);
  co_return paths;
}

}  // namespace tolvek
