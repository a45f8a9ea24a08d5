// The portal file picker against a private session bus: a mock portal that owns the portal's name
// and answers OpenFile through the Request's Response signal, an impostor that answers first on
// the same path, the no-portal path with its "no_file_chooser" failure, and the options sent.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/task.h"
#include "platform/file_picker.h"
#include "platform/portal_file_chooser.h"
#include "support/temp_dir.h"

namespace tolvek {
namespace {

// The interface as GIO needs it to accept calls on the mock: two strings and an option dictionary
// go in, and the path of the request object comes out.
const char* kPortalXml = R"(<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>)";

// Opens a new connection on each call instead of sharing GIO's session connection, so each one
// gets its own unique bus name. On failure the test is marked as failed and null is returned. The
// caller owns the reference.
GDBusConnection* connect(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (error) ADD_FAILURE() << error->message;
  g_clear_error(&error);
  return c;
}

// Sends the signal that ends a request. An empty "to" makes it a broadcast, and an empty list
// leaves "uris" out of the results altogether instead of sending an empty array.
void emitResponse(GDBusConnection* from, const std::string& to, const std::string& path, uint32_t code,
                  const std::vector<std::string>& uris) {
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
  if (!uris.empty()) {
    std::vector<const char*> list;
    for (const auto& u : uris) list.push_back(u.c_str());
    g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(list.data(), gssize(list.size())));
  }
  // g_variant_new consumes the builder along with the values, so nothing is left to free here.
  g_dbus_connection_emit_signal(from, to.empty() ? nullptr : to.c_str(), path.c_str(), "org.freedesktop.portal.Request",
                                "Response", g_variant_new("(ua{sv})", code, &results), nullptr);
  // Writes the signal out before returning, so that a second answer from another connection is
  // sent after this one.
  g_dbus_connection_flush_sync(from, nullptr, nullptr);
}

// The portal: owns "org.freedesktop.portal.Desktop", records each call and answers as told.
struct MockPortal {
  GDBusConnection* bus = nullptr;
  // A separate connection, because a sender is told apart by its unique bus name.
  GDBusConnection* impostor = nullptr;
  guint owner = 0, object = 0;
  bool named = false;
  struct Call {
    std::string sender, title, handle;
    // Holds a reference, released in MockPortal's destructor.
    GVariant* options;
  };
  std::vector<Call> calls;
  uint32_t code = 0;
  std::vector<std::string> uris;
  bool ignoreToken = false;       // return a handle of its own
  bool impostorFirst = false;     // another client answers on the path before the portal
  bool answer = true;

  explicit MockPortal(const std::string& address) {
    bus = connect(address);
    impostor = connect(address);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kPortalXml, nullptr);
    // The plus sign turns each captureless lambda into the plain function pointer GIO expects; the
    // object itself travels as user data. A MockPortal must therefore stay at its address while it
    // is registered.
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant* params,
            GDBusMethodInvocation* invocation, gpointer self) {
          static_cast<MockPortal*>(self)->openFile(sender, params, invocation);
        },
        nullptr, nullptr, {}};
    // The object is registered before the name is requested, so a client that sees the name can
    // already call OpenFile.
    object = g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable,
                                               this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    owner = g_bus_own_name_on_connection(
        bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
        +[](GDBusConnection*, const char*, gpointer self) { static_cast<MockPortal*>(self)->named = true; }, nullptr,
        this, nullptr);
    // Ownership is reported through a callback on the main loop, so the loop has to run here.
    // Without the wait, the first pick could find no portal on the bus.
    runMainLoopUntil([&] { return named; }, 10000);
  }
  ~MockPortal() {
    for (auto& c : calls) g_variant_unref(c.options);
    // The name and the object are given up while the connection is still open; closing comes next
    // and the references go last.
    g_bus_unown_name(owner);
    g_dbus_connection_unregister_object(bus, object);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_dbus_connection_close_sync(impostor, nullptr, nullptr);
    g_object_unref(bus);
    g_object_unref(impostor);
  }
  void openFile(const char* sender, GVariant* params, GDBusMethodInvocation* invocation) {
    const char *parent = nullptr, *title = nullptr;
    GVariant* options = nullptr;
    // "&s" borrows the strings from params, while "@a{sv}" returns a new reference to the options,
    // which passes to the recorded call.
    g_variant_get(params, "(&s&s@a{sv})", &parent, &title, &options);
    const char* token = "none";
    g_variant_lookup(options, "handle_token", "&s", &token);
    // Normally the path is computed from the sender and its token, just as the client can do in
    // advance. With ignoreToken the client learns the path only from the reply.
    const std::string handle = ignoreToken ? std::string("/org/freedesktop/portal/desktop/request/other/x1")
                                           : PortalFileChooser::requestPath(sender, token);
    calls.push_back({sender, title, handle, options});
    // The reply goes out before the portal's signal on the same connection, so the client receives
    // the handle first.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    // This answer has the right path, the right receiver and a success code; only its sender is
    // wrong.
    if (impostorFirst) emitResponse(impostor, sender, handle, 0, {"file:///etc/passwd"});
    if (answer) emitResponse(bus, sender, handle, code, uris);
  }
  GVariant* option(size_t call, const char* key) const {
    // Returns a new reference that the caller must release, or null when the option was not sent.
    // at() throws if there was no such call.
    return g_variant_lookup_value(calls.at(call).options, key, nullptr);
  }
};

// A fallback that cannot show a dialog, as on a machine without a display.
struct NoDialog : FilePickerFallback {
  int asked = 0;
  Task<std::vector<std::string>> pickPaths(bool, const std::vector<PortalFilter>&) override {
    // Counted before the throw, so a failed attempt shows as well.
    ++asked;
    throw std::runtime_error("sem tela");
    // Never reached, but a co_return in the body is what makes this a coroutine; without it the
    // call would be a plain function that throws directly instead of failing as a Task.
    co_return std::vector<std::string>{};
  }
  Task<std::optional<std::string>> pickDirectory(const std::string&, const std::optional<std::string>&) override {
    ++asked;
    throw std::runtime_error("sem tela");
    co_return std::nullopt;
  }
};

class FilePicker : public ::testing::Test {
 protected:
  void SetUp() override {
    dbus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    // Starts a private bus and points DBUS_SESSION_BUS_ADDRESS at it, so it has to run before the
    // picker asks for the session bus.
    g_test_dbus_up(dbus_);
    address_ = g_test_dbus_get_bus_address(dbus_);
    auto fallback = std::make_unique<NoDialog>();
    // The picker takes ownership below; this raw pointer stays for reading the counter and is
    // valid while the picker lives.
    fallback_ = fallback.get();
    // The wrapper around sessionBus() counts how often the picker asks for a client, which shows
    // when it keeps one and when it opens another.
    picker_ = std::make_unique<TolvekFilePickerLinux>(
        [this]() -> Task<GDBusConnection*> {
          ++clients_;
          co_return co_await TolvekFilePickerLinux::sessionBus();
        },
        std::move(fallback));
  }
  void TearDown() override {
    // The mock and the picker go before the bus, since g_test_dbus_down waits for GIO's shared
    // session connection to be released.
    portal_.reset();
    picker_.reset();
    g_test_dbus_down(dbus_);
    g_object_unref(dbus_);
  }
  // The mock is created on first use, so a test that has not yet called this runs on a bus without
  // a portal.
  MockPortal& portal() {
    if (!portal_) portal_ = std::make_unique<MockPortal>(address_);
    return *portal_;
  }
  std::string file(const std::string& name, const std::string& bytes) {
    const auto path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  GTestDBus* dbus_ = nullptr;
  std::string address_;
  TempDir dir_;
  NoDialog* fallback_ = nullptr;
  int clients_ = 0;
  std::unique_ptr<TolvekFilePickerLinux> picker_;
  std::unique_ptr<MockPortal> portal_;
};

TEST_F(FilePicker, PicksFilesWithTheirSizeAndBytesThroughThePortal) {
  const auto a = file("a.png", "12345"), b = file("notas de aula.txt", "olá");
  // The name contains spaces, so its URI is percent-encoded, and the picker must decode it to get
  // the path checked below.
  g_autofree char* bUri = g_filename_to_uri(b.c_str(), nullptr, nullptr);
  portal().uris = {"file://" + a, bUri};
  auto picked = runUntilComplete(picker_->pickFiles(true, {"PNG", "jpg"}, FileKind::custom, true));
  ASSERT_TRUE(picked);
  ASSERT_EQ(picked->size(), 2u);
  EXPECT_EQ((*picked)[0].name, "a.png");
  EXPECT_EQ((*picked)[0].size, 5u);
  EXPECT_EQ((*picked)[0].bytes, "12345");
  EXPECT_EQ((*picked)[1].path, b);
  EXPECT_EQ((*picked)[1].name, "notas de aula.txt");

  // What the portal was asked.
  ASSERT_EQ(portal().calls.size(), 1u);
  EXPECT_EQ(portal().calls[0].title, "Tolvek");
  g_autoptr(GVariant) multiple = portal().option(0, "multiple");
  EXPECT_TRUE(g_variant_get_boolean(multiple));
  g_autoptr(GVariant) filters = portal().option(0, "filters");
  ASSERT_NE(filters, nullptr);
  g_autofree char* text = g_variant_print(filters, FALSE);
  // The label keeps the caller's spelling, while the pattern is in lower case: "PNG" gives '*.PNG'
  // and '*.png'. The 0 marks a file name pattern, where 1 would mark a MIME type.
  EXPECT_STREQ(text, "[('*.PNG *.jpg', [(0, '*.png'), (0, '*.jpg')])]");
  g_autoptr(GVariant) token = portal().option(0, "handle_token");
  EXPECT_EQ(std::string(g_variant_get_string(token, nullptr)).rfind("tolvek_", 0), 0u);
  // For a file pick the option is left out, not sent as false.
  EXPECT_EQ(portal().option(0, "directory"), nullptr);
}

TEST_F(FilePicker, AnAnswerFromAnotherSenderOnTheRequestPathIsIgnored) {
  const auto real = file("real.png", "x");
  // A picker that matched the request path alone would take this first answer, because it reports
  // success.
  portal().impostorFirst = true;
  portal().uris = {"file://" + real};
  auto picked = runUntilComplete(picker_->pickFiles(false, {}, FileKind::image, false));
  ASSERT_TRUE(picked);
  ASSERT_EQ(picked->size(), 1u);
  EXPECT_EQ((*picked)[0].path, real) << "not the impostor's /etc/passwd";
  EXPECT_FALSE((*picked)[0].bytes) << "bytes only when asked for";
}

TEST_F(FilePicker, CancelUnknownCodesAndAPortalThatIgnoresTheToken) {
  // Code 1 is a cancel and gives an empty result; code 2 below is a failure and throws.
  portal().code = 1;
  EXPECT_EQ(runUntilComplete(picker_->pickFiles(false, {}, FileKind::any, false)), std::nullopt);
  EXPECT_EQ(portal().option(0, "filters"), nullptr) << "any kind: no filters";
  portal().code = 2;
  EXPECT_THROW(runUntilComplete(picker_->pickFiles(false, {}, FileKind::any, false)), PortalFailed);
  EXPECT_EQ(fallback_->asked, 0) << "a refusal is not a missing portal";

  const auto f = file("v.webm", "vv");
  portal().code = 0;
  // The answer now comes on a path that the picker could not work out from its token, so it has to
  // listen on the returned handle.
  portal().ignoreToken = true;
  portal().uris = {"file://" + f};
  auto picked = runUntilComplete(picker_->pickFiles(false, {}, FileKind::video, false));
  ASSERT_TRUE(picked);
  EXPECT_EQ((*picked)[0].path, f) << "answered on the handle the portal returned";
  // This is the third pick: neither the cancel nor the refusal made the picker drop its client.
  EXPECT_EQ(clients_, 1) << "one bus client kept between picks";
}

TEST_F(FilePicker, FolderPickSendsTheStartFolderAsBytesWithAFinalZero) {
  // The accented letter takes two bytes in UTF-8, so a conversion that damaged the name would show
  // in the comparison below.
  const auto folder = (dir_.path() / "Vídeos").string();
  std::filesystem::create_directories(folder);
  portal().uris = {"file://" + folder};
  auto chosen = runUntilComplete(picker_->getDirectoryPath("Pasta da biblioteca do Tolvek", folder));
  EXPECT_EQ(chosen, folder);
  EXPECT_EQ(portal().calls[0].title, "Pasta da biblioteca do Tolvek");
  g_autoptr(GVariant) current = portal().option(0, "current_folder");
  ASSERT_NE(current, nullptr);
  gsize n = 0;
  // The array belongs to "current", and n counts its closing zero as well.
  const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(current, &n, 1));
  // Built with an explicit length, because a comparison as C strings would stop at the zero and
  // miss whether it was sent.
  EXPECT_EQ(std::string(bytes, n), folder + std::string(1, '\0'));
  g_autoptr(GVariant) directory = portal().option(0, "directory");
  EXPECT_TRUE(directory && g_variant_get_boolean(directory));
  // With no URIs the mock sends a success without a "uris" entry, which must read as nothing
  // chosen, not as an error.
  portal().uris.clear();
  EXPECT_EQ(runUntilComplete(picker_->getDirectoryPath("x", std::nullopt)), std::nullopt);
}

TEST_F(FilePicker, WithoutAPortalTheFallbackIsAskedAndItsFailureIsNoFileChooser) {
  // portal() has not been called yet, so nobody owns the portal's name on this bus.
  try {
    runUntilComplete(picker_->pickFiles(false, {}, FileKind::any, false));
    FAIL() << "no portal and no dialog must fail";
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code(), "no_file_chooser");
    // The error carries both causes: the portal's comes first and the fallback's follows after ";
    // reserva: ".
    EXPECT_EQ(std::string(e.what()).rfind("portal: ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("; reserva: sem tela"), std::string::npos) << e.what();
  }
  EXPECT_EQ(fallback_->asked, 1);
  EXPECT_THROW(runUntilComplete(picker_->getDirectoryPath("t", std::nullopt)), PlatformError);
  EXPECT_EQ(clients_, 2) << "after a fallback the next pick opens a new bus client";
  // Once the portal is there, the next pick uses it.
  const auto f = file("b.png", "b");
  // This first call to portal() brings the mock up in the middle of the test, on the bus the
  // picker already uses.
  portal().uris = {"file://" + f};
  auto picked = runUntilComplete(picker_->pickFiles(false, {}, FileKind::image, false));
  ASSERT_TRUE(picked);
  EXPECT_EQ(clients_, 3);
}

TEST(PortalFileChooser, TokensPathsAndFilters) {
  const auto a = PortalFileChooser::handleToken(), b = PortalFileChooser::handleToken();
  EXPECT_NE(a, b) << "the counter separates picks in one millisecond";
  // The colon of the unique name is dropped and its dot becomes an underscore: ":1.42" turns into
  // "1_42".
  EXPECT_EQ(PortalFileChooser::requestPath(":1.42", "tolvek_1_2"),
            "/org/freedesktop/portal/desktop/request/1_42/tolvek_1_2");
  EXPECT_TRUE(filtersFor(FileKind::custom, {}).empty());
  // Media is described by MIME types alone, with no file name patterns; the audio filter below has
  // both, patterns first.
  EXPECT_EQ(filtersFor(FileKind::media, {}), (std::vector<PortalFilter>{{"Mídia", {}, {"image/*", "video/*"}}}));
  // g_variant_ref_sink turns a floating value into an owned reference, which g_autoptr then
  // releases.
  g_autoptr(GVariant) v = g_variant_ref_sink(filtersFor(FileKind::audio, {})[0].toDBus());
  g_autofree char* text = g_variant_print(v, FALSE);
  EXPECT_STREQ(text,
               "('Áudio', [(0, '*.aac'), (0, '*.midi'), (0, '*.mp3'), (0, '*.ogg'), (0, '*.wav'), (1, 'audio/*')])");
}

TEST(PortalFileChooser, OptionsComeInTheirOrderWithTheirTypes) {
  // "multiple" is false here but must still be sent, unlike "directory", which is left out when it
  // is not set.
  OpenFileOptions all{.directory = true, .filters = filtersFor(FileKind::image, {}), .multiple = false};
  g_autoptr(GVariant) options = g_variant_ref_sink(PortalFileChooser::optionsFor("tolvek_5_1", "/tmp/a", all));
  std::vector<std::string> keys, types;
  GVariantIter iter;
  g_variant_iter_init(&iter, options);
  const char* key = nullptr;
  GVariant* value = nullptr;
  // The key is borrowed from options and copied into the vector; the value is a new reference, so
  // each round has to release it.
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    keys.push_back(key);
    types.push_back(g_variant_get_type_string(value));
    g_variant_unref(value);
  }
  EXPECT_EQ(keys, std::vector<std::string>({"handle_token", "multiple", "directory", "filters", "current_folder"}));
  // The filters are an array of labels, each with its pairs of kind and pattern. The start folder
  // goes as bytes, not as a string, because a path need not be valid UTF-8.
  EXPECT_EQ(types, std::vector<std::string>({"s", "b", "b", "a(sa(us))", "ay"}));
  // Without a folder, a start folder or filters only the token and "multiple" go.
  g_autoptr(GVariant) few = g_variant_ref_sink(PortalFileChooser::optionsFor("t", std::string(), OpenFileOptions{}));
  EXPECT_EQ(g_variant_n_children(few), 2u);
}

}  // namespace
}  // namespace tolvek
