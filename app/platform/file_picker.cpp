/*
 * Asks the desktop portal for files or a folder over a session bus connection that is opened on
 * first use and kept for later picks. When the portal is unavailable, the connection is dropped,
 * the fallback dialog is asked, and the next pick tries the portal again with a new connection.
 * File picks then turn the chosen paths into records with name, size and, on request, contents; a
 * folder pick yields one path. Both routes report a cancelled choice as an empty result, not as an
 * error.
 */
#include "platform/file_picker.h"

#include <glibmm/main.h>
#include <gtkmm/filechooserdialog.h>

#include <algorithm>
#include <filesystem>

#include "base/files.h"

namespace tolvek {

namespace {

// The single slot behind registerPicker(), instance() and setInstance(). Replacing the picker
// destroys the old one, so pointers obtained from instance() before that become invalid.
std::unique_ptr<TolvekFilePickerLinux>& installed() {
  static std::unique_ptr<TolvekFilePickerLinux> picker;
  return picker;
}

std::string lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which the
  // bytes of accented UTF-8 letters have where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

class GtkFileDialogFallback final : public FilePickerFallback {
 public:
  Task<std::vector<std::string>> pickPaths(bool multiple, const std::vector<PortalFilter>& filters) override {
    // run() takes over this raw pointer and deletes the dialog, both when it throws for lack of a
    // display and after the response.
    auto* dialog = new Gtk::FileChooserDialog("Tolvek", Gtk::FILE_CHOOSER_ACTION_OPEN);
    dialog->set_select_multiple(multiple);
    for (const auto& f : filters) {
      auto filter = Gtk::FileFilter::create();
      filter->set_name(f.label);
      for (const auto& g : f.globs) filter->add_pattern(g);
      for (const auto& m : f.mimeTypes) filter->add_mime_type(m);
      dialog->add_filter(filter);
    }
    auto files = co_await run(dialog);
    co_return files;
  }
  Task<std::optional<std::string>> pickDirectory(const std::string& title,
                                                 const std::optional<std::string>& initial) override {
    auto* dialog = new Gtk::FileChooserDialog(title, Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER);
    if (initial && !initial->empty()) dialog->set_current_folder(*initial);
    auto paths = co_await run(dialog);
    if (paths.empty()) co_return std::nullopt;
    co_return paths.front();
  }

 private:
  static Task<std::vector<std::string>> run(Gtk::FileChooserDialog* dialog) {
    // The exception reaches pickFiles() or getDirectoryPath(), which report it together with the
    // portal's cause.
    if (!gdk_display_get_default()) {
      delete dialog;
      throw std::runtime_error("sem tela para o diálogo de arquivos");
    }
    dialog->add_button("_Cancel", Gtk::RESPONSE_CANCEL);
    dialog->add_button("_Open", Gtk::RESPONSE_ACCEPT);
    Completion<std::vector<std::string>> done;
    dialog->signal_response().connect([dialog, done](int response) {
      std::vector<std::string> paths;
      // Other responses, such as Cancel or closing the window, leave the list empty, which callers
      // read as cancelled.
      if (response == Gtk::RESPONSE_ACCEPT)
        for (const auto& f : dialog->get_filenames()) paths.push_back(f);
      done.setValue(std::move(paths));
      // The dialog is still emitting its response signal here, so deleting it has to wait until
      // the main loop is idle.
      Glib::signal_idle().connect_once([dialog] { delete dialog; });
    });
    dialog->show();
    co_return co_await done;
  }
};

}  // namespace

// Gives at most one filter; an empty list means that files are not restricted.
std::vector<PortalFilter> filtersFor(FileKind kind, const std::vector<std::string>& extensions) {
  switch (kind) {
    case FileKind::any: return {};
    case FileKind::media: return {{"Mídia", {}, {"image/*", "video/*"}}};
    case FileKind::image:
      return {{"Imagens", {"*.bmp", "*.gif", "*.jpeg", "*.jpg", "*.png", "*.webp"}, {"image/*"}}};
    case FileKind::video:
      return {{"Vídeos",
               {"*.avi", "*.flv", "*.mkv", "*.mov", "*.mp4", "*.m4v", "*.mpeg", "*.webm", "*.wmv"},
               {"video/*"}}};
    case FileKind::audio: return {{"Áudio", {"*.aac", "*.midi", "*.mp3", "*.ogg", "*.wav"}, {"audio/*"}}};
    case FileKind::custom: {
      if (extensions.empty()) return {};
      PortalFilter f;
      for (const auto& e : extensions) {
        // For "PDF" and "txt" the label becomes "*.PDF *.txt", while the globs are "*.pdf" and
        // "*.txt".
        if (!f.label.empty()) f.label += " ";
        f.label += "*." + e;
        f.globs.push_back("*." + lower(e));
      }
      return {f};
    }
  }
  return {};
}

std::unique_ptr<FilePickerFallback> gtkFileDialogFallback() { return std::make_unique<GtkFileDialogFallback>(); }

// Builds a connection of its own instead of taking GLib's shared one, because dropClient() closes
// it and would otherwise cut off other users in the process. Failures become PortalUnavailable,
// which sends the pick to the fallback.
Task<GDBusConnection*> TolvekFilePickerLinux::sessionBus() {
  GError* error = nullptr;
  g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    const std::string cause = error ? error->message : "sem endereço";
    g_clear_error(&error);
    throw PortalUnavailable(cause);
  }
  Completion<GDBusConnection*> done;
  struct Ctx {
    Completion<GDBusConnection*> done;
  };
  g_dbus_connection_new_for_address(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr,
      +[](GObject*, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(data));
        GError* e = nullptr;
        GDBusConnection* c = g_dbus_connection_new_for_address_finish(res, &e);
        // The new reference passes to the awaiting caller; client() stores it and dropClient()
        // releases it.
        if (c) return ctx->done.setValue(c);
        const std::string cause = e ? e->message : "sem conexão";
        g_clear_error(&e);
        ctx->done.setError(std::make_exception_ptr(PortalUnavailable(cause)));
      },
      new Ctx{done});
  co_return co_await done;
}

TolvekFilePickerLinux::TolvekFilePickerLinux(BusFactory bus, std::unique_ptr<FilePickerFallback> fallback)
    : busFactory_(std::move(bus)), fallback_(std::move(fallback)) {}

TolvekFilePickerLinux::~TolvekFilePickerLinux() { dropClient(); }

void TolvekFilePickerLinux::registerPicker() {
  // A picker that is already installed, also one from setInstance(), stays.
  if (installed()) return;
  installed() = std::make_unique<TolvekFilePickerLinux>(&TolvekFilePickerLinux::sessionBus, gtkFileDialogFallback());
}

TolvekFilePickerLinux* TolvekFilePickerLinux::instance() { return installed().get(); }

void TolvekFilePickerLinux::setInstance(std::unique_ptr<TolvekFilePickerLinux> picker) {
  installed() = std::move(picker);
}

Task<GDBusConnection*> TolvekFilePickerLinux::client() {
  // If opening fails, the exception leaves client_ null, so the next pick tries again.
  if (!client_) client_ = co_await busFactory_();
  co_return client_;
}

void TolvekFilePickerLinux::dropClient() {
  // Clearing the member first makes repeated calls harmless, including the one from the
  // destructor.
  GDBusConnection* c = std::exchange(client_, nullptr);
  if (!c) return;
  // Closing answers later; its errors do not matter.
  g_dbus_connection_close(c, nullptr, nullptr, nullptr);
  g_object_unref(c);
}

Task<std::vector<PickedFile>> TolvekFilePickerLinux::readPicked(std::vector<std::string> paths, bool withData) {
  std::vector<PickedFile> out;
  for (const auto& p : paths) {
    PickedFile f;
    f.path = p;
    f.name = std::filesystem::path(p).filename().string();
    std::error_code ec;
    // One path whose size cannot be read fails the whole pick; no partial list is returned.
    f.size = std::filesystem::file_size(p, ec);
    if (ec) throw std::runtime_error("não deu para ler " + p + ": " + ec.message());
    if (withData) f.bytes = co_await readFile(p);
    out.push_back(std::move(f));
  }
  co_return out;
}

Task<std::optional<std::vector<PickedFile>>> TolvekFilePickerLinux::pickFiles(bool multiple,
                                                                              std::vector<std::string> extensions,
                                                                              FileKind kind, bool withData) {
  const auto filters = filtersFor(kind, extensions);
  std::vector<std::string> paths;
  // Carries the portal's cause out of the catch block, because co_await is not allowed inside a
  // handler. Only PortalUnavailable leads to the fallback; other exceptions go to the caller.
  std::optional<std::string> unavailable;
  try {
    GDBusConnection* bus = co_await client();
    PortalFileChooser chooser(bus);
    // Named, not a temporary inside co_await (GCC 12 would destroy it twice).
    OpenFileOptions options{.directory = false, .filters = filters, .multiple = multiple};
    paths = co_await chooser.openFile(std::nullopt, "Tolvek", std::move(options));
  } catch (const PortalUnavailable& e) {
    unavailable = e.cause();
    g_print("file picker: portal indisponível (%s); usando a reserva\n", e.what());
    // The chooser built on this connection was already destroyed when the exception left the try
    // block.
    dropClient();
  }
  if (unavailable) {
    std::string fallbackError;
    try {
      paths = co_await fallback_->pickPaths(multiple, filters);
    } catch (const std::exception& e) {
      fallbackError = e.what();
    }
    if (!fallbackError.empty())
      throw PlatformError("no_file_chooser", "portal: " + *unavailable + "; reserva: " + fallbackError);
  }
  // Portal and fallback results meet here, so cancelling looks the same to the caller either way.
  if (paths.empty()) co_return std::nullopt;
  co_return co_await readPicked(std::move(paths), withData);
}

Task<std::optional<std::string>> TolvekFilePickerLinux::getDirectoryPath(std::string title,
                                                                         std::optional<std::string> initial) {
  std::optional<std::string> unavailable;
  std::vector<std::string> paths;
  try {
    GDBusConnection* bus = co_await client();
    PortalFileChooser chooser(bus);
    OpenFileOptions options{.directory = true};
    paths = co_await chooser.openFile(initial, title, std::move(options));
  } catch (const PortalUnavailable& e) {
    unavailable = e.cause();
    g_print("file picker: portal indisponível (%s); usando a reserva\n", e.what());
    dropClient();
  }
  // Same scheme as in pickFiles(), but the fallback already answers with an optional path, so its
  // result is returned as it is.
  if (unavailable) {
    std::string fallbackError;
    std::optional<std::string> chosen;
    try {
      chosen = co_await fallback_->pickDirectory(title, initial);
    } catch (const std::exception& e) {
      fallbackError = e.what();
    }
    if (!fallbackError.empty())
      throw PlatformError("no_file_chooser", "portal: " + *unavailable + "; reserva: " + fallbackError);
    co_return chosen;
  }
  if (paths.empty()) co_return std::nullopt;
  co_return paths.front();
}

}  // namespace tolvek
