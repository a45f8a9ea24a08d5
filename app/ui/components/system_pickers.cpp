/*
 * Runs both pickers along one path: watch the asking widget, await the platform picker, hold an
 * exception until the catch block is left, then report it and return an empty result. The toast
 * function is shared by the whole process and is swapped through setPickerToast.
 */
#include "ui/components/system_pickers.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "l10n/l10n_choice.h"
#include "ui/components/toast.h"

namespace tolvek {

namespace {

void kitToast(Gtk::Widget& from, const std::string& message) { showToast(from, message); }

PickerToast& pickerToast() {
  static PickerToast toast = kitToast;
  return toast;
}

// The widget that asked, forgotten when it goes away.
struct Asker {
  GtkWidget* widget = nullptr;
  explicit Asker(Gtk::Widget& w) : widget(GTK_WIDGET(w.gobj())) {
    // GLib writes null into this very field when the widget goes away. The field's address is what
    // is registered, so an Asker must not be copied or moved.
    g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&widget));
  }
  ~Asker() {
    // Without this GLib would later write into the freed Asker.
    if (widget) g_object_remove_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&widget));
  }
  Asker(const Asker&) = delete;
  Asker& operator=(const Asker&) = delete;
  // Also null for a living widget that is not mapped, such as one whose page was left while the
  // picker was open.
  Gtk::Widget* shown() const { return widget && gtk_widget_get_mapped(widget) ? Glib::wrap(widget) : nullptr; }
};

std::string typeName(const std::exception& e) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : typeid(e).name();
  // The demangler allocates with malloc, so the result is released with free, which accepts the
  // null of a failed call.
  std::free(demangled);
  // Only the part after the last "::" stays: "a::b::Error" becomes "Error".
  if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

void refused(const Asker& asker, const std::exception& error) {
  g_print("system picker: seletor recusado: %s\n", error.what());
  if (Gtk::Widget* shown = asker.shown())
    if (auto& toast = pickerToast()) toast(*shown, pickerRefusalText(error));
}

}  // namespace

// An empty function would leave refusals without a toast, so it is replaced by the default.
void setPickerToast(PickerToast toast) { pickerToast() = toast ? std::move(toast) : kitToast; }

std::string pickerRefusalText(const std::exception& error) {
  const auto* platform = dynamic_cast<const PlatformError*>(&error);
  const std::string detail = platform ? platform->code() : typeName(error);
  return tr("Não foi possível abrir o seletor de arquivos: ", "Could not open the file picker: ") + detail;
}

Task<std::vector<PickedFile>> pickSystemFiles(Gtk::Widget& context, FileKind kind, SystemFilesOptions options) {
  // The widget may be destroyed while the coroutine is suspended, so from here on it is reached
  // only through the asker.
  auto asker = std::make_shared<Asker>(context);
  TolvekFilePickerLinux* picker = TolvekFilePickerLinux::instance();
  std::optional<std::vector<PickedFile>> picked;
  std::exception_ptr failure;
  try {
    // Thrown inside the try so that a missing picker is reported like a failing one.
    if (!picker) throw PlatformError("no_file_chooser", "nenhum seletor instalado");
    picked = co_await picker->pickFiles(options.multiple, options.extensions, kind, options.withBytes);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      refused(*asker, e);
    }
    co_return std::vector<PickedFile>{};
  }
  // No list and an empty list look the same to the caller.
  co_return picked.value_or(std::vector<PickedFile>{});
}

Task<std::optional<std::string>> pickSystemDirectory(Gtk::Widget& context, std::optional<std::string> initial,
                                                     std::string title) {
  auto asker = std::make_shared<Asker>(context);
  TolvekFilePickerLinux* picker = TolvekFilePickerLinux::instance();
  std::optional<std::string> path;
  std::exception_ptr failure;
  try {
    if (!picker) throw PlatformError("no_file_chooser", "nenhum seletor instalado");
    path = co_await picker->getDirectoryPath(std::move(title), std::move(initial));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      refused(*asker, e);
    }
    co_return std::nullopt;
  }
  // An empty path counts as no choice, so a returned value holds a non-empty path.
  if (!path || path->empty()) co_return std::nullopt;
  co_return path;
}

}  // namespace tolvek
