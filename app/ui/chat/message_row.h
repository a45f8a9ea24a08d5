// A row of the room's timeline: the avatar column and, beside it, the reply quote, the author
// line (name and time), the body, and the not-sent line with its retry link. Rows are recycled by
// the timeline: bind() shows another message in the same widgets.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

#include "core/model/message.h"
#include "ui/components/message_body.h"

namespace tolvek {

class AppLocalizations;
class Room;
class UserAvatar;

// What a row's body shows: the text and the spans around it, in the row's style.
struct RowBodyProps {
  std::string text{};
  std::string leading{};   // an emote's "* name "
  std::string trailing{};  // "  (edited)", smaller and muted
  bool italic = false;
  bool muted = false;
  bool markdown = true;
};

struct MessageRowProps {
  const Room* room = nullptr;
  const Message* message = nullptr;
  std::string me{};
  std::string myName{};  // my display name, else my handle (the avatar's fallback)
  bool header = false;
  bool highlighted = false;  // the message concerns me
  bool systemLine = false;   // a join or a name change: one muted centred line
  bool tightAbove = false;
  std::function<void()> onRetry{};
};

class MessageRow : public Gtk::EventBox {
 public:
  MessageRow();
  ~MessageRow() override;
  void bind(const AppLocalizations& texts, MessageRowProps props);

  // What the row shows now, for tests and assistive technology.
  const Gtk::Label& author() const { return author_; }
  const Gtk::Label& time() const { return time_; }
  const Gtk::Label& quote() const { return quote_; }
  const Gtk::Label& failedLine() const { return failed_; }
  Gtk::Button& retry() { return retry_; }
  std::string retryText() const;
  bool showsHeader() const { return header_.get_visible(); }
  const RowBodyProps& body() const { return bodyProps_; }
  MessageBody& bodyView() { return *bodyView_; }
  bool highlighted() const { return highlighted_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  void bindBody(RowBodyProps props);
  bool highlighted_ = false;

  Gtk::Box outer_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box avatarColumn_{Gtk::ORIENTATION_VERTICAL};
  UserAvatar* avatar_ = nullptr;
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label quote_;
  Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label author_;
  Gtk::Label time_;
  // The body's place in the row: the rendered text, rebound when the row is recycled.
  Gtk::Box bodySlot_{Gtk::ORIENTATION_VERTICAL};
  MessageBody* bodyView_ = nullptr;
  const Room* bodyRoom_ = nullptr;
  RowBodyProps bodyProps_;
  Gtk::Box failedBox_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label failed_;
  Gtk::Button retry_;
  Gtk::Label system_;
  std::function<void()> onRetry_;
};

}  // namespace tolvek
