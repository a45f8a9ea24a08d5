// The screen-share dialog: a whole screen or one window (live thumbnails, or the desktop's own
// picker), the resolution, the frame rate and the system audio. It starts a share, or switches
// the running one. The sources and their capture are the call engine's.
#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>

#include "base/notifier.h"
#include "base/task.h"
#include "settings/share_rules.h"
#include "ui/settings/settings_parts.h"

namespace tolvek {

class CallController;
class AppButton;

class ShareDialogContent : public Gtk::Box {
 public:
  ShareDialogContent(CallController& call, std::unique_ptr<ScreenSourceCatalog> catalog, std::function<void()> close);
  ~ShareDialogContent() override;
  const ShareChoices& choices() const { return choices_; }
  ScreenSourceCatalog& catalog() { return *catalog_; }
  void share();
  // The dialog's main button, enabled while access is granted and a source is selected.
  void setShareButton(AppButton* button);

 private:
  void rebuild();
  void refreshButton();
  Gtk::Widget* sources();
  CallController& call_;
  std::unique_ptr<ScreenSourceCatalog> catalog_;
  std::function<void()> close_;
  ShareChoices choices_;
  AppButton* button_ = nullptr;
  QueuedRebuild later_{[this] { rebuild(); }};
  Subscription sub_;
  bool stopped_ = false;
};

// Opens the dialog for the call of Scope; finishes when it closes.
Task<void> showShareDialog(Gtk::Widget& from);

}  // namespace tolvek
