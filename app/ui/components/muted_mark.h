// The muted bell beside a room or community whose notifications are muted: it follows the
// notification preferences, and takes no space while the id is not muted (or before the
// notification service runs).
#pragma once

#include <gtkmm.h>

#include <string>

#include "base/notifier.h"

namespace tolvek {

class Icon;

class MutedMark : public Gtk::Box {
 public:
  MutedMark(std::string id, double size);
  // Follows another room or community.
  void setId(std::string id);
  bool muted() const { return muted_; }

 private:
  void refresh();
  std::string id_;
  Icon* icon_ = nullptr;
  bool muted_ = false;
  Subscription prefsSub_;
};

}  // namespace tolvek
