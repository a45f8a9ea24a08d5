// The administration page: find accounts by user name, grant or withdraw badges, mark bots,
// create bot accounts (the token is shown once), and the administration's invite codes.
#pragma once

#include <gtkmm/box.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "core/api/api_records.h"
#include "ui/settings/settings_parts.h"

namespace tolvek {

class TolvekClient;
class AdminUserSearch;
class SearchField;

class AdminSettings : public Gtk::Box {
 public:
  explicit AdminSettings(TolvekClient& client);
  ~AdminSettings() override;
  const AdminUserSearch& search() const { return *search_; }
  const std::optional<std::string>& storing() const { return storing_; }

 private:
  void rebuildHits();
  Task<void> save(std::string userId, Task<AdminUserHit> request, bool botChange);
  void setBadge(const AdminUserHit& hit, const std::string& wireKey, bool on);
  void setBot(const AdminUserHit& hit, bool bot);
  TolvekClient& client_;
  std::unique_ptr<AdminUserSearch> search_;
  SearchField* field_ = nullptr;
  Gtk::Box* hits_ = nullptr;
  std::optional<std::string> storing_;
  QueuedRebuild later_{[this] { rebuildHits(); }};
  Subscription sub_;
  LifeGuard life_;
};

// Opens the bot creation dialog; a created bot's token is then shown once.
Task<void> showCreateBotDialog(Gtk::Widget& from, TolvekClient& client);

}  // namespace tolvek
