// The row of pending attachments above the composer's input: one tile per file with its picture
// or file-type icon, name, size and how long the server keeps it, a remove button, and a retry
// button on an in-memory item whose upload failed. Rebuilt from the composer's list.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/media/attachment.h"

namespace tolvek {

struct AttachmentTrayCallbacks {
  std::function<void(const Attachment::Ptr&)> onRemove{};
  std::function<void(const Attachment::Ptr&)> onOpen{};
  std::function<void(const Attachment::Ptr&)> onRetry{};
  std::function<bool(const Attachment::Ptr&)> failed{};
};

class AttachmentTray : public Gtk::ScrolledWindow {
 public:
  explicit AttachmentTray(AttachmentTrayCallbacks callbacks);
  // Shows these attachments (no space at all when empty); unchanged lists keep their tiles.
  void show(const std::vector<Attachment::Ptr>& attachments);
  std::vector<Gtk::Widget*> tiles() const { return tiles_; }

 private:
  AttachmentTrayCallbacks callbacks_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
  std::vector<Attachment::Ptr> shown_;
  std::vector<bool> shownFailed_;
  std::vector<Gtk::Widget*> tiles_;
};

// One tile of the tray.
Gtk::Widget* makeAttachmentTile(const Attachment::Ptr& attachment, bool failed, const AttachmentTrayCallbacks& callbacks);

// The "fica 24 h" / "24 h" line and its tooltip; empty when nothing is to be shown.
struct KeepLine {
  std::string text;
  std::string tooltip;
};
KeepLine keepLineFor(const Attachment& attachment);

}  // namespace tolvek
