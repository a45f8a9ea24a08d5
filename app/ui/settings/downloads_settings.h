// DownloadsSettings: the settings section that chooses between automatic and manual downloads
// and picks the library folder. It keeps nothing of its own: every build reads the library, and
// it rebuilds whenever the library notifies.
#pragma once

#include <gtkmm/box.h>

#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"

namespace tolvek {

class MediaLibrary;

class DownloadsSettings : public Gtk::Box {
 public:
  explicit DownloadsSettings(MediaLibrary& library);
  ~DownloadsSettings() override;

 private:
  void rebuild();
  Task<void> pickDirectory();

  MediaLibrary& library_;
  Subscription sub_;
  bool pending_ = false;
  LifeGuard life_;
};

}  // namespace tolvek
