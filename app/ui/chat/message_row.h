// A row of a timeline: the avatar column and, beside it, the reply quote, the author line (name,
// time, pin mark), the body (text, an image, an image group or a file), the reaction chips, the
// not-sent line with its retry link and the thread line under a thread root. Hovering an
// actionable message shows the hover bar above the row; the bar's "More" button and a right click
// open the row menu. The NEW line sits above the row that starts the unread part. Rows are
// recycled by the timeline: bind() shows another message in the same widgets and drops every
// callback of the message before. A plain continuation row is a handful of widgets: the parts
// most messages lack (quote, NEW line, reactions, not-sent line, thread line, system line, pin
// mark) are made when a message needs them and destroyed when the row is bound to one that does
// not; the avatar and the author line are made with the first header and hidden without one.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/row_actions.h"
#include "core/model/message.h"
#include "core/model/threads.h"
#include "ui/components/context_menu_region.h"
#include "ui/components/message_body.h"
#include "ui/components/popover_placement.h"
#include "ui/components/thread_guide.h"

namespace tolvek {

class AppLocalizations;
class HoverTile;
class Icon;
class Room;
class TolvekClient;
class UserAvatar;
class WrapRow;

// What the user may do with the row's message. An absent callback is an action not offered; the
// chat view fills the callbacks that plan allows.
struct RowActions {
  RowActionPlan plan{};
  std::function<void()> onReply{};
  std::function<void(const std::string& key)> onReact{};
  // The emoji picker for a new reaction, anchored at a global rectangle.
  std::function<void(Rect anchor)> onAddReaction{};
  std::function<void()> onPersonTap{};
  std::function<void(const std::string& userId)> onOpenProfile{};
  std::function<void()> onJumpToReply{};
  std::function<void()> onEdit{};
  std::function<void()> onDelete{};
  std::function<void()> onRetry{};
  std::function<void()> onOpenThread{};
  std::function<void()> onTogglePin{};
};

// What a row's body shows: the text and the spans around it, in the row's style.
struct RowBodyProps {
  std::string text{};
  std::string leading{};   // an emote's "* name "
  std::string trailing{};  // "  (edited)", smaller and muted
  bool italic = false;
  bool muted = false;
  bool markdown = true;
  uint32_t colour = 0;  // ARGB of the text; 0 for the normal text colour
};

// The media of a row's body: one image, an image group (two or more) or a file. The row asks
// MessageRow::mediaView for the widget; the media helpers plug their inline image, grid and file
// card in there.
struct RowMedia {
  TolvekClient* client = nullptr;
  const Room* room = nullptr;
  // One message, or the group in order; the row's own copies, valid until it is bound again.
  std::vector<const Message*> messages{};
  double maxWidth = 480;
  double maxHeight = 360;
};

struct MessageRowProps {
  TolvekClient* client = nullptr;  // for the media of the body
  const Room* room = nullptr;
  const Message* message = nullptr;
  std::vector<const Message*> group{};  // consecutive images shown as one grid (two or more)
  std::string me{};
  std::string myName{};  // my display name, else my handle (the avatar's fallback)
  bool header = false;
  bool highlighted = false;  // the message concerns me, or it is flashed
  bool systemLine = false;   // a join or a name change: one muted centred line
  bool tightAbove = false;   // the message before is a system line too
  bool tightBelow = false;   // so is the message after
  bool newLine = false;      // the NEW line sits above the row
  std::vector<std::string> quickEmojis{};
  RowActions actions{};
  std::optional<ThreadInfo> thread{};
  bool inThread = false;
  int64_t now = 0;  // for the thread line's "last ..." (0: the clock's now)
};

// The row is its own context-menu region (a right click opens the row menu) and the guide of its
// thread connector, inert: lines only between its origin (the avatar) and a branch.
class MessageRow : public ContextMenuRegion, public ThreadGuideLines {
 public:
  MessageRow();
  ~MessageRow() override;
  void bind(const AppLocalizations& texts, MessageRowProps props);

  // Builds the widget of a row's media. Unset, the row shows a picture of the first image (or a
  // plain card for a file) through the client's media cache.
  static std::function<Gtk::Widget*(const RowMedia&)>& mediaView();

  // What the row shows now, for tests and assistive technology. A part the message lacks is
  // nullptr.
  const Gtk::Label* author() const { return author_; }
  const Gtk::Label* time() const { return time_; }
  const Gtk::Label* quote() const { return quote_; }
  bool quoteShown() const { return quoteBox_ && quoteBox_->get_visible(); }
  Gtk::Widget* quoteArea() { return quoteBox_; }
  const Gtk::Label* failedLine() const { return failed_; }
  Gtk::Button* retry() { return retry_; }
  std::string retryText() const;
  bool showsHeader() const { return header_ && header_->get_visible() && row_.get_visible(); }
  bool showsPin() const { return pinMark_ != nullptr; }
  bool showsNewLine() const { return newLine_ != nullptr; }
  const RowBodyProps& body() const { return bodyProps_; }
  MessageBody& bodyView() { return *bodyView_; }
  Gtk::Widget* mediaWidget() { return media_; }
  bool highlighted() const { return highlighted_; }
  const Gtk::Label* systemLine() const { return system_; }
  bool isSystemLine() const { return system_ != nullptr; }
  // The reaction chips in order, and the thread line (nullptr when none).
  std::vector<HoverTile*> chips() const { return chips_; }
  HoverTile* threadLine() const { return threadLine_; }
  // The connector from a thread root's avatar down to its thread line (drawn only with both).
  const ThreadGuideLines& threadGuide() const { return *this; }
  const std::string& threadText() const { return threadText_; }
  const Message* message() const { return props_.message; }

  // Hovering: the bar shows while the pointer is over the row or the bar, for actionable messages.
  void setHover(std::optional<bool> row, std::optional<bool> bar);
  bool hovered() const { return hoverRow_ || hoverBar_; }
  // The hover bar while it is shown (its buttons carry their tooltips as names), else nullptr.
  Gtk::Widget* hoverBar() const { return barShown_ ? bar_ : nullptr; }
  bool barInside() const { return barInside_; }
  // Opens the row menu at a global point, or under the anchor when no point is given.
  void openMenu(Gtk::Widget* anchor, std::optional<Point> at);
  // The row moved on screen (the list scrolled): a shown bar follows it.
  void followScroll();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_map() override;
  void on_unmap() override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_button_release_event(GdkEventButton* event) override;

 private:
  void bindHeader(const AppLocalizations& texts, const std::string& name);
  void bindQuote(const AppLocalizations& texts);
  void bindFailed(const AppLocalizations& texts);
  void bindBody(RowBodyProps props);
  void bindMedia(const AppLocalizations& texts);
  void bindLinkPreview();
  void bindReactions(const AppLocalizations& texts);
  void bindThread(const AppLocalizations& texts);
  void showBar();
  void hideBar();
  void buildBar();
  double rowTopInView() const;
  // A primary click on the avatar or the author's name taps the person, with the hand cursor
  // over them.
  bool overPerson(GdkWindow* window, double x, double y) const;
  void showAuthorCursor(GdkWindow* under);
  // The content column's parts keep their order: a part made on demand goes into its place.
  void placePart(Gtk::Widget& part);
  Gtk::Box& stack();
  void setBlockTop(int top);

  const AppLocalizations* texts_ = nullptr;
  std::optional<Message> message_;  // what props_.message points at
  std::vector<Message> group_;      // what props_.group points at
  MessageRowProps props_;
  bool highlighted_ = false;
  bool hoverRow_ = false, hoverBar_ = false, barInside_ = false, barShown_ = false;

  // The row's parts stacked, made when the NEW line or a system line first joins the padded row:
  // until then the padded row is the row's only child.
  Gtk::Box* outer_ = nullptr;
  int blockTop_ = 0;  // the space above the row's first part
  Gtk::Box* newLine_ = nullptr;  // with its pill; the line itself is drawn by on_draw
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
  UserAvatar* avatar_ = nullptr;  // where the connector starts (the row's own origin)
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL};
  Gtk::EventBox* quoteBox_ = nullptr;
  Gtk::Label* quote_ = nullptr;
  Gtk::Box* header_ = nullptr;
  Gtk::Label* author_ = nullptr;
  Gtk::Label* time_ = nullptr;
  Icon* pinMark_ = nullptr;
  // The body: the rendered text, or the media view, rebound when recycled.
  MessageBody* bodyView_ = nullptr;
  Gtk::Widget* media_ = nullptr;
  Gtk::Widget* linkPreview_ = nullptr;  // the card of the text's link, under the body
  RowBodyProps bodyProps_;
  WrapRow* reactions_ = nullptr;
  std::vector<HoverTile*> chips_;
  Gtk::Box* failedBox_ = nullptr;
  Gtk::Label* failed_ = nullptr;
  Gtk::Button* retry_ = nullptr;
  HoverTile* threadLine_ = nullptr;
  std::string threadText_;
  Gtk::Label* system_ = nullptr;
  GdkWindow* authorCursorOn_ = nullptr;  // the window showing the hand over the person
  Gtk::Widget* bar_ = nullptr;  // lives in the window's overlay layer while shown
  guint hideIdle_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // menu entries act only while true
};

}  // namespace tolvek
