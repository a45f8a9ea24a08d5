// The administration's invite codes: a form that creates batches of codes (uses, count, label),
// and the list of codes with who used each, copy and deactivate.
#pragma once

#include <gtkmm/box.h>

#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/life_guard.h"
#include "base/task.h"
#include "core/api/api_records.h"

namespace tolvek {

class TolvekClient;
class AppTextField;
class AppButton;

class AdminInvites : public Gtk::Box {
 public:
  explicit AdminInvites(TolvekClient& client);
  ~AdminInvites() override;
  bool valid() const;
  bool wide() const { return wide_; }

 private:
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void arrangeForm();
  void refreshForm();
  void rebuildList();
  Task<void> load();
  Task<void> create();
  Task<void> deactivate(std::string code);

  TolvekClient& client_;
  AppTextField* uses_ = nullptr;
  AppTextField* count_ = nullptr;
  AppTextField* label_ = nullptr;
  AppButton* button_ = nullptr;
  Gtk::Box* form_ = nullptr;
  Gtk::Box* list_ = nullptr;
  std::optional<std::vector<AdminInviteCode>> codes_;
  std::exception_ptr error_;
  bool busy_ = false;
  bool wide_ = true;
  bool arranged_ = false;
  std::set<std::string> expanded_;
  LifeGuard life_;
};

}  // namespace tolvek
