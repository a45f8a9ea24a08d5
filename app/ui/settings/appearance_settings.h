// The appearance page: the interface language and scale, both applied at once for the whole
// program. The pickers keep nothing: they redraw when the client's locale or scale changes.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/flowbox.h>

#include <string>

#include "base/notifier.h"
#include "ui/settings/settings_parts.h"

namespace tolvek {

class TolvekClient;

// "80 %" in Portuguese, "80%" in English.
std::string uiScaleChipLabel(double preset);

class LanguagePicker : public Gtk::FlowBox {
 public:
  explicit LanguagePicker(TolvekClient& client);

 private:
  void rebuild();
  TolvekClient& client_;
  Subscription sub_;
  QueuedRebuild later_{[this] { rebuild(); }};
};

class UiScalePicker : public Gtk::Box {
 public:
  explicit UiScalePicker(TolvekClient& client);

 private:
  void rebuild();
  TolvekClient& client_;
  Subscription sub_;
  QueuedRebuild later_{[this] { rebuild(); }};
};

class AppearanceSettings : public Gtk::Box {
 public:
  explicit AppearanceSettings(TolvekClient& client);
};

}  // namespace tolvek
