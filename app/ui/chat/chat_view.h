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
#include "chat/timeline_items.h"
#include "chat/unread_marker.h"
#include "ui/chat/message_row.h"
#include "ui/chat/chat_header.h"

namespace tolvek {

class ChatDropArea;
class ComposerView;
class LazyList;
class MembersPanel;
class Nav;
class PanelLayout;
class ThreadPanel;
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

// The strip over the top of the timeline while the NEW line is scrolled out of sight above:
// "<n> new messages since <time>" (a tap scrolls to the line) and "Mark as read".
class UnreadBar : public Gtk::EventBox {
 public:
  UnreadBar();
  void bind(const std::string& text, const std::string& markRead, std::function<void()> onJump,
            std::function<void()> onMarkRead);
  const std::string& text() const { return text_; }
  Gtk::Widget& jumpTile() { return *jump_; }
  Gtk::Widget& markReadTile() { return *markRead_; }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  std::string text_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label textLabel_, markReadLabel_;
  Gtk::Widget* jump_ = nullptr;
  Gtk::Widget* markRead_ = nullptr;
  std::function<void()> onJump_, onMarkRead_;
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
  std::function<Gtk::Widget*(std::function<void(const std::string& userId)> onProfile)> callPanel{};
  // The profile card of a direct chat's partner, for the side panel (the people screens build it).
  std::function<Gtk::Widget*(const Room& room, const std::string& userId)> profilePanel{};
};

class ChatView : public Gtk::Box {
 public:
  ChatView(Scope& scope, std::shared_ptr<Room> room, ChatViewContext context = {});
  ~ChatView() override;

  // Opens the thread of a root in the thread panel (connected by the panel's owner).
  std::function<void(const std::string& rootId)> onOpenThread;
  // Shows the conversation around a message the loaded history does not reach (the message
  // context dialog's owner connects it); called right after the "Old message" toast.
  std::function<void(const std::string& eventId)> onOldMessage;
  // Opens a user's profile card (connected by the people screens' owner) at a point of the
  // window; without one the card opens where the pointer was last pressed.
  std::function<void(const std::string& userId, std::optional<Point> at)> onOpenProfile;

  // Brings a message into sight: pages back until it is loaded (at most 15 pages), then opens
  // its thread or flashes it for 2500 ms. A jump asked for while one runs is dropped.
  void jumpToMessage(const std::string& eventId);
  bool jumping() const { return jumping_; }
  const std::optional<std::string>& flashId() const { return flashId_; }
  // Takes the NEW line away and marks the room read (the unread bar's "Mark as read").
  void markAllRead();
  const NewMarker& marker() const { return marker_; }
  const std::vector<TimelineItem>& items() const { return items_; }
  // The live row whose item starts with (or holds) this event, or nullptr.
  MessageRow* rowFor(const std::string& eventId);
  UnreadBar& unreadBar() { return unreadBar_; }
  bool unreadBarShown() const { return unreadBar_.get_visible(); }
  // What the user may do with a message of this room.
  RowActions actionsFor(const Message& message, bool inThread = false);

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
  // The direct chat partner's profile beside the conversation, or nullptr.
  Gtk::Widget* profilePanel() const { return profile_; }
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
  void rebuildItems(std::optional<std::string> changedKey = std::nullopt);
  void bindRow(Gtk::Widget& widget, size_t position);
  void onMoved();
  bool focused() const;
  bool atBottom() const;
  void syncRead();
  void checkLine();
  void refreshBar();
  Task<void> jumpToLine();
  Task<void> jump(std::string eventId);
  void startFlash(const std::string& eventId);
  Task<void> centreOn(std::string eventId);
  Task<void> deleteMessage(Message message);
  Task<bool> deleteMessageConfirmed(Message message);
  Task<void> redactWithToast(std::string eventId);
  Task<void> afterLayout();
  void settleLayout();
  // A tap on a person: Shift mentions them in the composer, else their profile card opens,
  // beside panel when the tap came from one.
  void personTap(const std::string& userId, Gtk::Widget* panel = nullptr);
  void openProfile(const std::string& userId, Gtk::Widget* panel = nullptr);
  void maybePageOlder(bool force = false);
  void fillViewport();
  Task<void> pageOlder();
  void refreshTyping();
  void refreshHeader();
  void refreshSide();
  void refreshBanner();
  void refreshCallSlot();
  bool threadOpen() const;
  bool membersShown() const;
  bool profileShown() const;
  // The layout leaves the direct chat's profile beside a view this wide.
  bool profileFits() const;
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
  Gtk::Widget* profile_ = nullptr;
  std::string sideKey_;
  Gtk::Overlay listHost_;
  LazyList* list_ = nullptr;
  Gtk::Box historyLoading_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Spinner spinner_;
  Gtk::Label loadingText_;
  ComposerView* composer_ = nullptr;
  std::unique_ptr<ChatDropArea> drop_;
  TypingLine typing_;
  bool loading_ = false;
  int pages_ = 0;
  std::vector<TimelineItem> items_;
  std::vector<std::string> itemSigs_;  // what each item's row was bound with
  NewMarker marker_;
  std::optional<std::string> flashId_;
  sigc::connection flashTimer_;
  bool jumping_ = false;
  bool wasAtBottom_ = true;
  bool barShown_ = false;  // the NEW line lay above the viewport at the last check
  std::optional<double> dividerOffset_;
  UnreadBar unreadBar_;
  sigc::connection activeWatch_;
  sigc::connection typingTimer_;
  std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
  Subscriptions subs_;
  Subscription roomSub_;
  std::unique_ptr<SearchJumpTaker> jumps_;
};

}  // namespace tolvek
