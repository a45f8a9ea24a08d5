// Revealing a file on a private session bus with fake desktop services, and a stub `xdg-open`
// on PATH that records its arguments.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include "base/files.h"
#include "base/task.h"
#include "platform/reveal.h"
#include "support/temp_dir.h"

using namespace tolvek;
namespace fs = std::filesystem;

namespace {

// A private session bus for the test, with services it may own.
struct PrivateBus {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  GDBusConnection* connection = nullptr;
  PrivateBus() {
    // The bus has to be up first: g_test_dbus_up points the session address at the private daemon,
    // and g_bus_get_sync then connects there instead of to the user's own session.
    g_test_dbus_up(bus);
    connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  }
  ~PrivateBus() {
    if (connection) {
      // Closed and released before the daemon stops: g_test_dbus_down waits for the shared session
      // connection to be finalised, and by default such a connection ends the process when the bus
      // drops it.
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_test_dbus_down(bus);
    g_object_unref(bus);
  }
};

// One exported object answering one method; every call is recorded as its arguments' text.
struct FakeService {
  // Borrowed without a reference, so the PrivateBus has to outlive the service.
  GDBusConnection* connection;
  guint registration = 0;
  guint name = 0;
  std::vector<std::string> calls;
  std::string replyPath;  // for the portal: answer (o)
  bool fdReadable = false;

  // Exports the object before claiming the bus name, so a caller that finds the name also finds
  // the object. Calls are dispatched from the main context of the registering thread, so they are
  // answered only while the test runs that loop.
  FakeService(GDBusConnection* c, const char* busName, const char* object, const char* xml, bool portal = false)
      : connection(c) {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer self) {
          auto* s = static_cast<FakeService*>(self);
          gchar* text = g_variant_print(params, FALSE);
          s->calls.push_back(std::string(method) + text);
          g_free(text);
          if (std::string(method) == "OpenDirectory") {
            GDBusMessage* msg = g_dbus_method_invocation_get_message(invocation);
            // The 'h' argument is just an index; the descriptors travel beside the message body in
            // this list, which the message owns and which is null when none were sent.
            GUnixFDList* fds = g_dbus_message_get_unix_fd_list(msg);
            s->fdReadable = fds && g_unix_fd_list_get_length(fds) == 1;
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1"));
          } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
          }
        },
        nullptr, nullptr, {}};
    // GDBus keeps its own reference to the interface description, so info can be released right
    // after. A result of 0 means the registration failed, and the destructor then has nothing to
    // undo.
    registration = g_dbus_connection_register_object(c, object, info->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    (void)portal;
    GVariant* reply = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", busName, 4u), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }
  ~FakeService() {
    // Without this a late call would reach the destroyed service through its self pointer.
    if (registration) g_dbus_connection_unregister_object(connection, registration);
  }
};

constexpr const char* kFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
    "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>";
constexpr const char* kPortalXml =
    "<node><interface name='org.freedesktop.portal.OpenURI'><method name='OpenDirectory'>"
    "<arg type='s' direction='in'/><arg type='h' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method></interface></node>";

struct RevealFixture : ::testing::Test {
  TempDir tmp;
  PrivateBus bus;
  // Copied before the constructor changes PATH, so that the destructor can put it back for later
  // tests.
  std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  fs::path file = tmp.path() / "Imagens" / "foto de praia.png";
  fs::path record = tmp.path() / "xdg-open.args";

  RevealFixture() {
    fs::create_directories(file.parent_path());
    writeFileNow(file, "png");
    stubOpener(0);
    // The stub's folder goes first so that it is found ahead of an installed xdg-open.
    setenv("PATH", ((tmp.path() / "bin").string() + ":" + savedPath).c_str(), 1);
  }
  ~RevealFixture() override { setenv("PATH", savedPath.c_str(), 1); }
  // Can be called again to change the exit code; the record of earlier runs stays.
  void stubOpener(int exitCode) {
    fs::create_directories(tmp.path() / "bin");
    fs::path stub = tmp.path() / "bin" / "xdg-open";
    // printf repeats its format for each argument, so a run with /t/Imagens appends "/t/Imagens|",
    // and a second run would leave it there twice.
    writeFileNow(stub, "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + record.string() + "'\necho 'no handler' >&2\nexit " +
                           std::to_string(exitCode) + "\n");
    ::chmod(stub.c_str(), 0755);
  }
  std::string opened() { return tryReadFileNow(record).value_or(""); }
  bool reveal(bool inFlatpak) {
    // Only the sandbox answer is replaced; the other steps stay as system() supplies them and meet
    // the fake services and the stub.
    LinuxRevealSteps steps = LinuxRevealSteps::system();
    steps.inFlatpak = [inFlatpak] { return inFlatpak; };
    return runUntilComplete(revealFile(file.string(), steps), 30000);
  }
};

TEST_F(RevealFixture, TheFileManagerShowsTheFileAndXdgOpenIsNotRun) {
  FakeService fm(bus.connection, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", kFileManagerXml);
  EXPECT_TRUE(reveal(false));
  ASSERT_EQ(fm.calls.size(), 1u);
  EXPECT_EQ(fm.calls[0], "ShowItems(['file://" + tmp.path().string() + "/Imagens/foto%20de%20praia.png'], '')");
  EXPECT_EQ(opened(), "");
}

TEST_F(RevealFixture, WithoutAFileManagerXdgOpenOpensTheFolder) {
  EXPECT_TRUE(reveal(false));
  EXPECT_EQ(opened(), (tmp.path() / "Imagens").string() + "|");
}

TEST_F(RevealFixture, InsideTheSandboxThePortalGetsTheOpenFile) {
  FakeService fm(bus.connection, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", kFileManagerXml);
  FakeService portal(bus.connection, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", kPortalXml);
  EXPECT_TRUE(reveal(true));
  ASSERT_EQ(portal.calls.size(), 1u);
  EXPECT_TRUE(portal.fdReadable);
  EXPECT_TRUE(fm.calls.empty());  // only one of the two is tried
  EXPECT_EQ(opened(), "");

  // A file that cannot be opened makes the portal step fail; xdg-open is the last resort.
  fs::remove(file);
  EXPECT_TRUE(reveal(true));
  // Still the one call from before: the missing file stops the portal step before anything is
  // sent.
  EXPECT_EQ(portal.calls.size(), 1u);
  EXPECT_EQ(opened(), (tmp.path() / "Imagens").string() + "|");
}

TEST_F(RevealFixture, WhenNothingOpensTheAnswerIsFalse) {
  // With no service on the bus and a stub that exits with 3, each way fails; the record still
  // proves that xdg-open was tried.
  stubOpener(3);
  EXPECT_FALSE(reveal(false));
  EXPECT_EQ(opened(), (tmp.path() / "Imagens").string() + "|");
}

}  // namespace
