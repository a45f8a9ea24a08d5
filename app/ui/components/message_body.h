// The rendered text of a message or post: one widget that lays each text block out as one text
// layout (see body_text_block.h), with attributes for the styles and shape attributes that keep room for the mention
// pills, emotes and spoiler insets it paints itself. Links, pills and spoilers are found by the
// layouts' own hit testing; code blocks are CodeBlock children. Text can be selected across
// blocks with the mouse and copied (Ctrl+C) as plain text, a pill as its "@handle".
//
// Cheap to make and to rebind: a timeline row that is recycled calls bind() with the next
// message; the text is parsed again only when it or the markdown switch changed.
//
//   auto* body = Gtk::manage(new MessageBody({.text = m.body, .room = room,
//                                             .onLink = [w](auto uri) { openBodyLink(*w, uri); }}));
#pragma once

#include <gtkmm/container.h>
#include <pangomm/layout.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/notifier.h"
#include "chat/message_body_model.h"

namespace tolvek {

class BodyTextBlock;
class CodeBlock;
class SpoilerButton;
class TolvekClient;

struct MessageBodyProps {
  std::string text;
  const Room* room = nullptr;  // none (posts, comments): no pills, no emotes
  BodyTextStyle style{};
  bool markdown = true;  // off (redacted messages): the text as typed
  size_t maxChars = 4000;
  std::vector<BodyRun> leading{};
  std::vector<BodyRun> trailing{};
  std::function<void(const std::string& userId)> onOpenProfile{};
  // A clicked link (and a channel pill's room link); without it links are coloured only.
  std::function<void(const std::string& uri)> onLink{};
  // Stand-ins for what the Scope above gives: the client (emote pictures, channels) and the pack.
  TolvekClient* client = nullptr;
  std::optional<EmotePack> pack{};
};

class MessageBody : public Gtk::Container {
 public:
  explicit MessageBody(MessageBodyProps props = {});
  ~MessageBody() override;

  // Shows another text (a recycled row); the parse is kept when text and markdown are unchanged.
  void bind(MessageBodyProps props);

  const BodyModel& model() const { return model_; }
  bool hasSelection() const;
  std::string selectedText() const;
  void selectAll();
  void clearSelection();
  // The piece under a point of the widget, or nullptr.
  const BodyPiece* pieceAt(double x, double y) const;
  // Where a piece lies in the widget (its first line's rectangle), for tests and tooltips.
  std::optional<Gdk::Rectangle> pieceRect(const BodyPiece& piece) const;
  // The total height at a width, as the widget lays itself out.
  int heightForWidth(int width);

 protected:
  explicit MessageBody(MessageBodyProps props, bool preview);

  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_realize() override;
  void on_unrealize() override;
  void on_map() override;
  void on_unmap() override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) override;
  void on_add(Gtk::Widget* child) override;
  void on_remove(Gtk::Widget* child) override;
  GType child_type_vfunc() const override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  bool on_key_press_event(GdkEventKey* event) override;
  // Tab goes to the body itself, then to what it holds in reading order (hidden spoilers, the
  // code blocks' buttons); Shift+Tab goes back the same way.
  bool on_focus(Gtk::DirectionType direction) override;
  void on_hierarchy_changed(Gtk::Widget* previous) override;

 private:
  struct Position {
    size_t block = 0;
    int index = 0;  // byte in the block's layout text
    bool operator==(const Position&) const = default;
    bool operator<(const Position& o) const { return block != o.block ? block < o.block : index < o.index; }
  };

  void rebuild();
  void buildLayouts();
  void syncCodeBlocks();
  void syncSpoilerButtons();
  void placeSpoilerButtons();
  void revealSpoiler(int spoiler);
  void resolveScope();
  void layoutAt(int width) const;
  std::optional<Position> positionAt(double x, double y, bool clamp) const;
  const BodyPiece* pieceAtPosition(const Position& p, bool inside) const;
  bool clickable(const BodyPiece& piece) const;
  void activate(const BodyPiece& piece);
  void updateHover(double x, double y);
  void paintBlock(const Cairo::RefPtr<Cairo::Context>& cr, size_t index) const;
  double factor() const;

  MessageBodyProps props_;
  bool preview_ = false;
  // The last parse and what it was made from.
  std::string parsedText_;
  bool parsedMarkdown_ = true;
  size_t parsedMaxChars_ = 0;
  bool parsed_ = false;
  MdDoc doc_;
  std::set<int> revealed_;
  EmotePack pack_;
  TolvekClient* client_ = nullptr;
  BodyModel model_;

  std::vector<std::unique_ptr<BodyTextBlock>> texts_;  // one per block; null for code blocks
  std::vector<std::unique_ptr<CodeBlock>> codes_;
  std::vector<CodeBlock*> codeOf_;  // per block; null for text blocks
  // A button over each hidden spoiler, with where its box lies: the block and the byte range.
  struct SpoilerStop {
    std::unique_ptr<SpoilerButton> button;
    size_t block = 0;
    size_t start = 0, end = 0;
  };
  std::vector<SpoilerStop> spoilerStops_;  // in reading order
  mutable int laidOutWidth_ = -1;
  mutable double laidOutFactor_ = 0;
  mutable std::vector<double> blockTop_;
  mutable std::vector<double> blockHeight_;
  mutable int totalHeight_ = 0;
  mutable std::optional<int> naturalWidth_;

  Glib::RefPtr<Gdk::Window> window_;
  std::optional<Position> anchor_;
  std::optional<Position> focus_;
  bool dragging_ = false;
  bool dragged_ = false;
  int hoveredSpoiler_ = -1;
  Subscription mediaReady_;
};

// The one-line grey preview of a text (reply quotes, the pinned list, the reply banner): blocks
// joined by blanks, mentions as coloured labels, spoilers as dark bars, cut with an ellipsis.
class MessagePreview : public MessageBody {
 public:
  explicit MessagePreview(MessageBodyProps props);
};

}  // namespace tolvek
