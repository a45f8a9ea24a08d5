// Three small pages of the settings window and one row the share dialog borrows: the files page
// (the downloads section), the updates page (version, manual check, what's new and the guide),
// the reports page with the developer tools for developers, and the system-audio check row.
#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <optional>

#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "ui/settings/settings_parts.h"

namespace tolvek {

class MediaLibrary;
class UpdateController;
class Diagnostics;
class AppButton;
struct PackageInfo;
template <typename T>
class ValueNotifier;

class FilesSettings : public Gtk::Box {
 public:
  explicit FilesSettings(MediaLibrary& library);
};

class UpdatesSettings : public Gtk::Box {
 public:
  UpdatesSettings(UpdateController& updater, Diagnostics& diagnostics);
  ~UpdatesSettings() override;
  bool checking() const { return checking_; }

 private:
  Task<void> check();
  void refreshCheck();
  UpdateController& updater_;
  AppButton* check_ = nullptr;
  bool checking_ = false;
  LifeGuard life_;
};

// The developer tools: the logs folder, the diagnostics summary, a report sent now and the
// verbose log.
class DevMode : public Gtk::Box {
 public:
  explicit DevMode(Diagnostics& diagnostics);
  ~DevMode() override;
  bool sending() const { return sending_; }

 private:
  Task<void> send();
  void refreshSend();
  Diagnostics& diagnostics_;
  AppButton* send_ = nullptr;
  bool sending_ = false;
  LifeGuard life_;
};

class DiagnosticsSection : public Gtk::Box {
 public:
  DiagnosticsSection(Diagnostics& diagnostics, const ValueNotifier<bool>& developer);

 private:
  void rebuild();
  Diagnostics& diagnostics_;
  const ValueNotifier<bool>& developer_;
  Subscriptions subs_;
  QueuedRebuild later_{[this] { rebuild(); }};
};

class ShareAudioRow : public Gtk::Box {
 public:
  ShareAudioRow(bool value, std::function<void(bool)> onChange);
};

}  // namespace tolvek
