// Where a link preview's embedded web player plays: a black box with a spinner over the session
// kept for the card's key (this program opens such players in the browser instead).
#pragma once

#include <gtkmm/box.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/notifier.h"

namespace tolvek {

class EmbedSession;

class EmbedPlayer : public Gtk::Box {
 public:
  EmbedPlayer(std::string src, std::vector<std::string> navigate, std::optional<std::string> page,
              std::string playerKey, std::function<void(const std::string&)> openLink);
  ~EmbedPlayer() override;
  EmbedSession& session() { return *session_; }

 private:
  void leave(const std::string& address);

  std::string src_;
  std::vector<std::string> navigate_;
  std::optional<std::string> page_;
  std::string playerKey_;
  std::function<void(const std::string&)> openLink_;
  std::shared_ptr<EmbedSession> session_;
  Subscription sub_;
  std::shared_ptr<const char> life_ = std::make_shared<const char>(0);
};

}  // namespace tolvek
