// The thread panel beside the conversation: the thread's root, a divider with the reply count,
// the replies, and a composer that writes into the thread. It shows what the room's loaded
// timeline holds and fetches the thread from the server only when some of it is missing. Opening
// another thread re-targets it in place; a fetch for a thread no longer shown is dropped.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/notifier.h"
#include "base/task.h"
#include "chat/chat_panels_rules.h"
#include "chat/composer_state.h"
#include "core/model/message.h"
#include "ui/components/tween.h"

namespace tolvek {

class ComposerView;
class MessageRow;
class Room;
struct MessageRowProps;
struct Scope;

struct ThreadPanelProps {
  std::function<void()> onClose{};
  // What a row of the thread offers. loaded tells whether the room's loaded timeline holds the
  // message: the client edits and reacts only to those, so a fetched reply must not offer them.
  std::function<void(const Message&, bool loaded, MessageRowProps&)> rowActions{};
  // What the thread composer may do with a message (edit, delete); edits of fetched replies are
  // taken out here.
  std::function<ComposerRowActions(const Message&)> composerActions{};
};

class ThreadPanel : public Gtk::Box {
 public:
  ThreadPanel(Scope& scope, std::string roomId, std::string rootId, ThreadPanelProps props);
  ~ThreadPanel() override;

  // Shows another thread in place.
  void setRoot(const std::string& rootId);
  const std::string& rootId() const { return state_.rootId(); }

  // What the panel shows now (tests, assistive technology).
  ComposerView* composer() const { return composer_; }
  bool showsSpinner() const { return spinner_; }
  bool showsError() const { return error_; }
  bool loadingRow() const { return loadingRow_; }
  const std::vector<std::string>& shownIds() const { return shown_; }
  const std::string& dividerText() const { return divider_; }
  const std::string& subtitle() const { return subtitle_; }
  MessageRow* rowOf(const std::string& eventId) const;
  Gtk::Widget& closeButton() const { return *close_; }
  Gtk::ScrolledWindow& scroller() { return scroll_; }
  bool scrolling() const { return scrollTween_.running(); }
  // Requests of the thread made since the panel opened.
  int fetches() const { return fetches_; }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void rebuild();
  void rebuildHeader();
  void ensureComposer(bool shown);
  // After the next frame, scrolls to the newest end over 150 ms.
  void animateToEnd();
  Task<void> load();

  Scope& scope_;
  std::string roomId_;
  ThreadPanelProps props_;
  ThreadPanelState state_;
  Gtk::Box header_{Gtk::ORIENTATION_VERTICAL};
  Gtk::ScrolledWindow scroll_;
  Gtk::Box composerSlot_{Gtk::ORIENTATION_VERTICAL};
  ComposerView* composer_ = nullptr;
  std::string composerRoot_;
  Gtk::Widget* close_ = nullptr;
  bool spinner_ = false, error_ = false, loadingRow_ = false;
  std::vector<std::string> shown_;
  std::vector<std::pair<std::string, MessageRow*>> rows_;
  std::vector<Message> composerMessages_, shownMessages_;
  std::string divider_, subtitle_;
  int fetches_ = 0;
  int rowWidth_ = 0;
  Tween scrollTween_;
  double top_ = 0;     // the viewport's top, as the user (or the scroll to the end) left it
  bool atEnd_ = true;  // the viewport shows the newest end and follows it
  bool placing_ = false;
  std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
  Subscription roomSub_;
};

}  // namespace tolvek
