// The conversation of one room in the shell's main pane: the header, the invite banner of an
// invited room, the timeline (a LazyList fed splices by TimelineModel) with the composer and the
// typing line under it, and at most one side panel at its right: a thread or the members. It pages in older history while less than 200 px of it lie above the
// viewport, marks the room read while the window is focused and the newest messages are in view,
// and clears the typing line when the room's typing list goes stale.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/spinner.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/notifier.h"
#include "base/task.h"
#include "ui/chat/chat_header.h"

namespace tolvek {

class ComposerView;
class LazyList;
class MembersPanel;
class Nav;
class PanelLayout;
class ThreadPanel;
class Room;
class RoomChanges;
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

// What the shell gives a chat view besides the room. Without a navigation state and a layout
// (a view outside the shell) there is no members panel and no back button.
struct ChatViewContext {
  Nav* nav = nullptr;
  PanelLayout* layout = nullptr;
  bool compact = false;
  // The pieces that other screens build: the header's call button, the search palette, the
  // direct conversation's menu entries and the call panel of this room's ongoing call.
  std::function<Gtk::Widget*(const Room&)> callButton{};
  std::function<void(Gtk::Widget& from, const std::string& roomId)> openSearch{};
  ConversationMenuHooks menu{};
  std::function<Gtk::Widget*()> callPanel{};
};

class ChatView : public Gtk::Box {
 public:
  ChatView(Scope& scope, std::shared_ptr<Room> room, ChatViewContext context = {});
  ~ChatView() override;

  // ---- side panels ----
  // Shows the thread rooted at that event beside the conversation (or re-targets the one shown).
  void openThread(const std::string& rootId);
  void closeThread();
  const std::optional<std::string>& openThreadRoot() const { return threadRoot_; }
  // The header's members (or profile) button: brings its panel back in place of a thread, or
  // toggles it.
  void toggleSide();
  // Opens the pinned messages under the header's pin button.
  void openPins();
  // The conversation menu at a point of the timeline (window coordinates of from); nothing for an
  // invited room. The timeline's right-click region calls it on the press.
  void showConversationMenuAt(Gtk::Widget& from, double x, double y);
  // Jumps to a message of this room (a pin); the timeline side connects it.
  std::function<void(const std::string& eventId)> onJumpToMessage;
  ChatHeader& header() { return *header_; }
  ThreadPanel* threadPanel() const { return thread_; }
  MembersPanel* membersPanel() const { return members_; }
  const Gtk::Widget* inviteBanner() const { return banner_; }

  const std::string& roomId() const { return roomId_; }
  LazyList& timeline() { return *list_; }
  TimelineModel& model() { return *model_; }
  ComposerView& composer() { return *composer_; }
  TypingLine& typing() { return typing_; }
  // The title the header shows.
  const std::string& title() const { return header_->title(); }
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
  void refreshSide();
  void refreshBanner();
  void refreshCallSlot();
  bool threadOpen() const;
  bool membersShown() const;
  Task<void> acceptInvite();
  Task<void> declineInvite();
  void setLoading(bool loading);

  Scope& scope_;
  TolvekClient& client_;
  std::string roomId_;
  std::shared_ptr<Room> room_;
  std::unique_ptr<RoomChanges> changes_;
  std::unique_ptr<TimelineModel> model_;
  ChatViewContext context_;
  ChatHeader* header_ = nullptr;
  Gtk::Box callSlot_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box bannerSlot_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Widget* banner_ = nullptr;
  bool callShown_ = false;
  Gtk::Box body_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box side_{Gtk::ORIENTATION_HORIZONTAL};
  std::optional<std::string> threadRoot_;
  ThreadPanel* thread_ = nullptr;
  MembersPanel* members_ = nullptr;
  std::string sideKey_;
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
};

}  // namespace tolvek
