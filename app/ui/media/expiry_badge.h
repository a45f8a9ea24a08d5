// ExpiryBadge: how long the server still keeps a file ("expira em 3 h"), one line of grey text,
// optionally on a dark box for use over images. All badges tick together on one minute clock.
#pragma once

#include <cstdint>
#include <optional>

#include <gtkmm/label.h>

#include "core/media/expiry.h"

namespace tolvek {

class ExpiryBadge : public Gtk::Label {
 public:
  ExpiryBadge(std::optional<int64_t> expiresAt, bool expired, bool boxed = false);

 private:
  void refresh();
  std::optional<int64_t> expiresAt_;
  bool expired_;
  ExpiryClock::Listener tick_;
};

}  // namespace tolvek
