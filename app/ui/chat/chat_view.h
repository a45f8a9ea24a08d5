// The conversation of one room in the shell's main pane: the header with the room's name, the
// timeline (a LazyList fed splices by TimelineModel), the composer under it and the typing line
// under the composer. It pages in older history while less than 200 px of it lie above the
// viewport, marks the room read while the window is focused and the newest messages are in view,
// and clears the typing line when the room's typing list goes stale.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/spinner.h>

#include <memory>
#include <string>
#include <vector>

#include "base/notifier.h"
#include "base/task.h"

namespace tolvek {

class ComposerView;
class LazyList;
class Room;
class RoomChanges;
class SearchJumpTaker;
class TimelineModel;
class TolvekClient;
struct Scope;

// Three dots lit one after the other, left to right, once per 1.2 s.
class TypingDots : public Gtk::DrawingArea {
 public:
  TypingDots();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_map() override;
  void on_unmap() override;

 private:
  guint tick_ = 0;
  double t_ = 0;
};

// The line under the composer that names who is typing; always 20 px high.
class TypingLine : public Gtk::Box {
 public:
  TypingLine();
  void setNames(const std::vector<std::string>& names);
  const std::vector<std::string>& names() const { return names_; }
  const Gtk::Label& sentence() const { return sentence_; }

 private:
  std::vector<std::string> names_;
  TypingDots dots_;
  Gtk::Label sentence_;
};

class ChatView : public Gtk::Box {
 public:
  ChatView(Scope& scope, std::shared_ptr<Room> room);
  ~ChatView() override;

  const std::string& roomId() const { return roomId_; }
  LazyList& timeline() { return *list_; }
  TimelineModel& model() { return *model_; }
  ComposerView& composer() { return *composer_; }
  TypingLine& typing() { return typing_; }
  // The title the header shows.
  const std::string& title() const { return title_; }
  bool loadingOlder() const { return loading_; }
  const Gtk::Widget& historyLoading() const { return historyLoading_; }
  // Pages taken in since the view opened.
  int pagesLoaded() const { return pages_; }

 private:
  bool headerAt(size_t position) const;
  void bindRow(Gtk::Widget& widget, size_t position);
  void onMoved();
  void maybeMarkRead();
  void maybePageOlder();
  Task<void> pageOlder();
  void refreshTyping();
  void refreshHeader();
  void setLoading(bool loading);

  Scope& scope_;
  TolvekClient& client_;
  std::string roomId_;
  std::shared_ptr<Room> room_;
  std::unique_ptr<RoomChanges> changes_;
  std::unique_ptr<TimelineModel> model_;
  Gtk::Box header_{Gtk::ORIENTATION_VERTICAL};
  std::string title_, subtitle_;
  Gtk::Overlay listHost_;
  LazyList* list_ = nullptr;
  Gtk::Box historyLoading_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Spinner spinner_;
  Gtk::Label loadingText_;
  ComposerView* composer_ = nullptr;
  TypingLine typing_;
  bool loading_ = false;
  int pages_ = 0;
  sigc::connection typingTimer_;
  std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
  Subscriptions subs_;
  Subscription roomSub_;
  std::unique_ptr<SearchJumpTaker> jumps_;
};

}  // namespace tolvek
