// The message context dialog: the conversation around one message, fetched from the server when
// the message lies too far back to reach in the loaded history. Up to 20 events around it; the
// message itself is highlighted. It loads once and shows the failure's text when that fails.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <memory>
#include <string>
#include <vector>

#include "base/task.h"
#include "search/message_context.h"

namespace tolvek {

class Room;
class TolvekClient;

class MessageContextDialog : public Gtk::Box {
 public:
  MessageContextDialog(TolvekClient& client, std::shared_ptr<Room> room, std::string eventId);
  ~MessageContextDialog() override;

  bool loading() const { return loading_; }
  const std::vector<ContextLine>& lines() const { return lines_; }
  // The failure's text, "" when none.
  const std::string& errorShown() const { return error_; }
  const Gtk::Label& title() const { return title_; }

 private:
  Task<void> load();
  void showLines();
  void showError(const std::string& text);

  TolvekClient& client_;
  std::shared_ptr<Room> room_;
  std::string eventId_;
  Gtk::Label title_;
  Gtk::Box body_{Gtk::ORIENTATION_VERTICAL};
  std::vector<ContextLine> lines_;
  std::string error_;
  bool loading_ = true;
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
};

// Shows the dialog over the opener's window; completes when it closes.
Task<void> showMessageContextDialog(Gtk::Widget& opener, TolvekClient& client, std::shared_ptr<Room> room,
                                    std::string eventId);

}  // namespace tolvek
