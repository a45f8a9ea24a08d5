// The picture row of the account page: the own picture at 64 with "@handle" under it, the change
// link (pick an image, crop it, upload it) and, while there is a picture, the remove link (after a
// confirmation). One change runs at a time; the row redraws when the client changes and when a
// picture file arrives in the cache.
#pragma once

#include <gtkmm/box.h>

#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"

namespace tolvek {

class TolvekClient;

class AccountAvatar : public Gtk::Box {
 public:
  explicit AccountAvatar(TolvekClient& client);
  ~AccountAvatar() override;
  bool busy() const { return busy_; }

 private:
  void rebuild();
  Task<void> change();
  Task<void> remove();
  Task<void> run(Task<void> action);

  TolvekClient& client_;
  bool busy_ = false;
  Subscriptions subs_;
  LifeGuard life_;
};

}  // namespace tolvek
