/*
 * Shows a file in the desktop's file manager, trying one D-Bus service first and xdg-open on the
 * parent folder if that fails. attemptStep() turns a step's exception into a logged false, which
 * lets revealFile() go on to the next step. The D-Bus steps each open a connection, await GLib's
 * callbacks through a Completion, and release what they hold before rethrowing. Those callbacks
 * arrive on the caller's main context, so its loop must be running.
 */
#include "platform/reveal.h"

#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include "base/app_log.h"
#include "base/process.h"

namespace tolvek {

namespace {

constexpr std::string_view kTag = "reveal";
constexpr int kCallTimeoutMs = 10000;

// Takes ownership of the error: the message is copied into the exception before the GError is
// freed. A null error gives the text "D-Bus".
std::runtime_error gerrorToException(GError* err) {
  std::runtime_error e(err ? err->message : "D-Bus");
  if (err) g_error_free(err);
  return e;
}

// Our own connection to the session bus, closed after the call in every case.
Task<GDBusConnection*> connectSessionBus() {
  GError* err = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!address) throw gerrorToException(err);
  Completion<GDBusConnection*> done;
  // Both flags are needed to talk to a bus: one authenticates as a client, the other sends the
  // Hello that gives the connection its unique name.
  g_dbus_connection_new_for_address(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr,
      [](GObject*, GAsyncResult* res, gpointer data) {
        // Owns the heap copy passed as user data below, so it is freed whether the connection
        // succeeds or fails.
        std::unique_ptr<Completion<GDBusConnection*>> d(static_cast<Completion<GDBusConnection*>*>(data));
        GError* e = nullptr;
        GDBusConnection* c = g_dbus_connection_new_for_address_finish(res, &e);
        if (!c)
          d->setError(std::make_exception_ptr(gerrorToException(e)));
        else
          d->setValue(c);
      },
      new Completion<GDBusConnection*>(done));
  g_free(address);
  co_return co_await done;
}

// Nobody waits for the close. GLib keeps its own reference while the close is pending, so ours can
// be dropped at once.
void closeBus(GDBusConnection* bus) {
  g_dbus_connection_close(bus, nullptr, nullptr, nullptr);
  g_object_unref(bus);
}


// A floating args is consumed by the call. A reply whose type is not replyType arrives as an
// error, so callers can rely on its shape; they own the reply and must unref it.
Task<GVariant*> callOnBus(GDBusConnection* bus, const char* service, const char* object, const char* iface,
                          const char* method, GVariant* args, const char* replyType, GUnixFDList* fds) {
  Completion<GVariant*> done;
  auto finish = [](GObject* source, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Completion<GVariant*>> d(static_cast<Completion<GVariant*>*>(data));
    GError* e = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), nullptr, res, &e);
    if (!reply)
      d->setError(std::make_exception_ptr(gerrorToException(e)));
    else
      d->setValue(reply);
  };
  g_dbus_connection_call_with_unix_fd_list(bus, service, object, iface, method, args, G_VARIANT_TYPE(replyType),
                                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, fds, nullptr, finish,
                                           new Completion<GVariant*>(done));
  co_return co_await done;
}

Task<bool> portalStep(std::string path) {
  // The portal takes an open descriptor instead of a path, since a path inside the sandbox may
  // mean nothing outside it. A file that cannot be read fails here, before any D-Bus traffic.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(path + ": não abriu para leitura");
  GError* err = nullptr;
  GUnixFDList* fds = g_unix_fd_list_new();
  int index = g_unix_fd_list_append(fds, fd, &err);
  ::close(fd);  // the list holds its own duplicate
  if (index < 0) {
    g_object_unref(fds);
    throw gerrorToException(err);
  }
  GDBusConnection* bus = nullptr;
  // The exception is kept until the descriptor list and the connection are released, so success
  // and failure share one cleanup.
  std::exception_ptr failure;
  try {
    bus = co_await connectSessionBus();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    // The "h" value is the position in the descriptor list, not the descriptor's number; the sole
    // entry has index 0. g_variant_new() also consumes the options builder, left empty here.
    GVariant* args = g_variant_new("(sha{sv})", "", index, &options);
    Task<GVariant*> call = callOnBus(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                     "org.freedesktop.portal.OpenURI", "OpenDirectory", args, "(o)", fds);
    GVariant* reply = co_await call;
    // The reply holds just the request's object path, and its Response signal is not awaited. True
    // therefore means that the portal accepted the call, not that a folder appeared.
    g_variant_unref(reply);
  } catch (...) {
    failure = std::current_exception();
  }
  g_object_unref(fds);
  if (bus) closeBus(bus);
  if (failure) std::rethrow_exception(failure);
  co_return true;
}

Task<bool> fileManagerStep(std::string path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) throw std::runtime_error(path + ": sem URI");
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&items, "s", uri);
  g_free(uri);
  GVariant* args = g_variant_new("(ass)", &items, "");
  // The arguments exist before the connection does, and a failed connection would leave them
  // unused. Holding a real reference lets the unref below free them in either case.
  g_variant_ref_sink(args);
  GDBusConnection* bus = nullptr;
  std::exception_ptr failure;
  try {
    bus = co_await connectSessionBus();
    Task<GVariant*> call = callOnBus(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                     "org.freedesktop.FileManager1", "ShowItems", args, "()", nullptr);
    GVariant* reply = co_await call;
    g_variant_unref(reply);
  } catch (...) {
    failure = std::current_exception();
  }
  g_variant_unref(args);
  if (bus) closeBus(bus);
  if (failure) std::rethrow_exception(failure);
  co_return true;
}

Task<bool> xdgOpenStep(std::string folder) {
  ProcessOptions options;
  // Two minutes, far more than the D-Bus calls get.
  options.timeoutMs = 120000;
  options.captureStderr = true;
  std::vector<std::string> argv = {"xdg-open", folder};
  Task<ProcessResult> running = runProcess(std::move(argv), options);
  ProcessResult r = co_await running;
  if (r.exitCode == 0) co_return true;
  logI(kTag, "xdg-open saiu com " + std::to_string(r.exitCode) + ": " + r.err);
  co_return false;
}

// Arguments are taken by value so that they live in the coroutine's frame while the step is
// suspended. The log tells a step that threw from one that returned false.
Task<bool> attemptStep(std::string label, std::function<Task<bool>(std::string)> step, std::string arg) {
  std::exception_ptr failure;
  bool ok = false;
  try {
    ok = co_await step(std::move(arg));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logI(kTag, label + " falhou: " + describeException(failure));
    co_return false;
  }
  if (!ok) logI(kTag, label + " não abriu");
  co_return ok;
}

}  // namespace

// The steps are plain functions in a struct, so revealFile() can run with others in their place.
// Flatpak puts /.flatpak-info in the root of its sandboxes, hence the test.
LinuxRevealSteps LinuxRevealSteps::system() {
  return LinuxRevealSteps{
      .inFlatpak = [] { return std::filesystem::exists("/.flatpak-info"); },
      .portal = portalStep,
      .fileManager = fileManagerStep,
      .xdgOpen = xdgOpenStep,
  };
}

Task<bool> revealFile(std::string path) { return revealFile(std::move(path), LinuxRevealSteps::system()); }

Task<bool> revealFile(std::string path, LinuxRevealSteps steps) {
  bool opened = false;
  std::exception_ptr failure;
  try {
    // This check runs outside attemptStep(), so an exception from it skips both steps and ends in
    // the catch below.
    const bool sandboxed = steps.inFlatpak();
    const std::string label = sandboxed ? "portal OpenDirectory" : "FileManager1.ShowItems";
    // path is copied, not moved, because the fallback and the log lines still need it.
    Task<bool> first = attemptStep(label, sandboxed ? steps.portal : steps.fileManager, path);
    opened = co_await first;
    if (!opened) {
      // xdg-open gets the folder, as opening the file itself would start its application.
      // "/home/a/b.txt" gives "/home/a"; a bare "b.txt" has an empty parent and becomes ".".
      std::string folder = std::filesystem::path(path).parent_path().string();
      if (folder.empty()) folder = ".";
      const std::string opener = "xdg-open";
      Task<bool> last = attemptStep(opener, steps.xdgOpen, folder);
      opened = co_await last;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Failures end as a log line and false, so callers have a result to test instead of an exception
  // to catch.
  if (failure) {
    logE(kTag, "mostrar " + path + " falhou: " + describeException(failure));
    co_return false;
  }
  if (!opened) logE(kTag, "nenhum caminho abriu a pasta de " + path);
  co_return opened;
}

}  // namespace tolvek
