// The account page: the picture, the display name, the e-mail, the badges shown beside the name
// and the user's own invite codes. Every part is made afresh each time the page is shown.
#pragma once

#include <gtkmm/box.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "core/api/api_records.h"
#include "ui/settings/settings_parts.h"

namespace tolvek {

class TolvekClient;
class AppButton;
class AppTextField;
class ClientSigninService;
class EmailSectionController;

// The e-mail row: the address (or its absence), an address waiting for its link, and the button
// that adds or changes it.
class EmailSection : public Gtk::Box {
 public:
  explicit EmailSection(TolvekClient& client);
  ~EmailSection() override;

 private:
  void rebuild();
  Task<void> change();
  std::unique_ptr<ClientSigninService> service_;
  std::unique_ptr<EmailSectionController> controller_;
  Subscriptions subs_;
  LifeGuard life_;
};

class BadgesSection : public Gtk::Box {
 public:
  explicit BadgesSection(TolvekClient& client);
  ~BadgesSection() override;
  const std::optional<MyBadges>& badges() const { return badges_; }
  bool saving() const { return saving_; }

 private:
  void rebuild();
  Task<void> load();
  Task<void> toggle(std::string wireKey, bool ticked);
  TolvekClient& client_;
  std::optional<MyBadges> badges_;
  bool saving_ = false;
  QueuedRebuild later_{[this] { rebuild(); }};
  LifeGuard life_;
};

class InviteList : public Gtk::Box {
 public:
  explicit InviteList(TolvekClient& client);
  ~InviteList() override;

 private:
  void rebuild();
  Task<void> load();
  TolvekClient& client_;
  std::optional<std::vector<JsonObject>> codes_;
  std::exception_ptr error_;
  Subscription profileSub_;
  LifeGuard life_;
};

class AccountSettings : public Gtk::Box {
 public:
  explicit AccountSettings(TolvekClient& client);
  ~AccountSettings() override;

 private:
  Task<void> saveName();
  void refreshSaving();
  TolvekClient& client_;
  AppTextField* name_ = nullptr;
  AppButton* save_ = nullptr;
  bool saving_ = false;
  LifeGuard life_;
};

}  // namespace tolvek
