/*
 * Reads files or a picture from the clipboard and turns them into attachments. GTK answers
 * clipboard requests through callbacks, which the helpers wrap as tasks so the readers can await
 * them one after another. readPaste asks the current SystemClipboard for files, and for a picture
 * only if there are none; pictures go through toPng on a worker. The clipboard object sits in one
 * replaceable slot, which current() fills on first use.
 */
#include "ui/composer/paste_target.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/selectiondata.h>

#include <algorithm>

#include "base/app_log.h"
#include "core/model/media_policy.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

namespace {

constexpr const char* kTag = "paste";

// Empty until current() is first called, and again after setCurrent(nullptr), when the next
// current() makes a default one. Replacing it destroys the old object, so it must not be done
// while a paste is being read.
std::unique_ptr<SystemClipboard>& slot() {
  static std::unique_ptr<SystemClipboard> clipboard;
  return clipboard;
}

Task<std::vector<std::string>> clipboardTargets() {
  Completion<std::vector<std::string>> done;
  Gtk::Clipboard::get()->request_targets([done](const std::vector<Glib::ustring>& targets) {
    std::vector<std::string> out;
    for (const auto& t : targets) out.push_back(t.raw());
    done.setValue(std::move(out));
  });
  co_return co_await done;
}

Task<std::string> clipboardContents(std::string target) {
  Completion<std::string> done;
  Gtk::Clipboard::get()->request_contents(target, [done](const Gtk::SelectionData& data) {
    const int length = data.get_length();
    const guchar* raw = data.get_data();
    // GTK reports a negative length when the contents could not be had; that and empty data both
    // become an empty string. The explicit length keeps zero bytes inside binary data.
    done.setValue(length > 0 && raw ? std::string(reinterpret_cast<const char*>(raw), static_cast<size_t>(length))
                                    : std::string());
  });
  co_return co_await done;
}

bool has(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

Task<std::vector<std::string>> SystemClipboard::files() {
  std::vector<std::string> out;
  try {
    const auto targets = co_await clipboardTargets();
    if (!has(targets, "text/uri-list")) co_return out;
    const std::string list = co_await clipboardContents("text/uri-list");
    gchar** uris = g_uri_list_extract_uris(list.c_str());
    for (gchar** u = uris; u && *u; ++u) {
      // Only local files: a web address on the clipboard is not a file to attach.
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        out.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  } catch (const std::exception& e) {
    logE(kTag, std::string("arquivos da área de transferência ilegíveis: ") + e.what());
    // A failed read counts as no files, so readPaste goes on to look for a picture.
    out.clear();
  }
  co_return out;
}

Task<std::optional<PastedImage>> SystemClipboard::image() {
  try {
    const auto targets = co_await clipboardTargets();
    std::string target;
    // PNG is preferred because it needs no conversion. Otherwise the first image type offered
    // wins: text/html, image/bmp, image/jpeg gives image/bmp.
    if (has(targets, "image/png")) {
      target = "image/png";
    } else {
      for (const auto& t : targets)
        if (t.starts_with("image/")) {
          target = t;
          break;
        }
    }
    if (target.empty()) co_return std::nullopt;
    std::string bytes = co_await clipboardContents(target);
    if (bytes.empty()) co_return std::nullopt;
    // The bytes are moved out when this runs, so it can be called only once. Decoding happens on
    // the worker and does not hold up the interface.
    std::function<std::string()> convert = [bytes = std::move(bytes)]() mutable { return toPng(std::move(bytes)); };
    std::string png = co_await runOnWorker(std::move(convert));
    co_return PastedImage{std::move(png), "png"};
  } catch (const std::exception& e) {
    logE(kTag, std::string("imagem da área de transferência ilegível: ") + e.what());
  }
  co_return std::nullopt;
}

SystemClipboard& SystemClipboard::current() {
  if (!slot()) slot() = std::make_unique<SystemClipboard>();
  return *slot();
}

void SystemClipboard::setCurrent(std::unique_ptr<SystemClipboard> clipboard) { slot() = std::move(clipboard); }

std::string toPng(std::string bytes) {
  if (sniffMime(bytes) == std::optional<std::string>("image/png")) return bytes;
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  std::string out = bytes;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error) &&
      gdk_pixbuf_loader_close(loader, &error)) {
    // The loader owns this pixbuf, so the loader is released only after the encoding. For an
    // animation this is the first frame.
    if (GdkPixbuf* first = gdk_pixbuf_loader_get_pixbuf(loader)) {
      gchar* buffer = nullptr;
      gsize size = 0;
      if (gdk_pixbuf_save_to_buffer(first, &buffer, &size, "png", &error, nullptr)) {
        out.assign(buffer, size);
        g_free(buffer);
      }
    }
  } else {
    // A loader has to be closed before its last reference goes. Passing null here leaves the first
    // failure in error.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  if (error) g_error_free(error);
  g_object_unref(loader);
  return out;
}

std::string pastedImageName(int64_t unixMs) {
  return tr("Imagem colada ", "Pasted image ") + pasteStamp(unixMs) + ".png";
}

Task<PasteContent> readPaste(std::string name, std::function<void(const Attachment::Ptr&)> onTooBig) {
  SystemClipboard& clipboard = SystemClipboard::current();
  // This platform announces no kinds: files are tried first, then the picture.
  std::vector<std::string> paths = co_await clipboard.files();
  if (!paths.empty()) {
    std::vector<std::filesystem::path> files(paths.begin(), paths.end());
    auto attachments = co_await Attachment::fromPaths(std::move(files), std::move(onTooBig));
    co_return PasteContent{std::move(attachments), std::nullopt};
  }
  std::optional<PastedImage> image = co_await clipboard.image();
  if (image && !image->bytes.empty()) {
    auto a = Attachment::fromBytes(pastedImageFileName(name, image->extension), std::move(image->bytes));
    // A picture of exactly the limit is accepted. A larger one gives an empty list rather than
    // none, which tells the caller that the paste was dealt with and text must not follow.
    if (a->size > MediaPolicy::current.maxUpload()) {
      if (onTooBig) onTooBig(a);
      co_return PasteContent{std::vector<Attachment::Ptr>{}, std::nullopt};
    }
    co_return PasteContent{std::vector<Attachment::Ptr>{a}, std::nullopt};
  }
  co_return PasteContent{};
}

Task<std::optional<std::vector<Attachment::Ptr>>> readPastedAttachments(
    std::string name, std::function<void(const Attachment::Ptr&)> onTooBig) {
  PasteContent content = co_await readPaste(std::move(name), std::move(onTooBig));
  co_return std::move(content.attachments);
}

}  // namespace tolvek
