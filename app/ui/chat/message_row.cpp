/*
 * Shows one timeline entry (a message, a group of media messages or a system line) in a row that
 * can be bound again and again to other messages. bind() stores its own copy of the message, then
 * the other bind methods create, refill or destroy the optional parts, which placePart() keeps in
 * a fixed vertical order. Crossing events of the row and of its hover bar meet in setHover(),
 * which shows the bar or hides it after a short wait. The bar lives on the window's overlay layer,
 * outside the row, so the destructor has to take it down. Bar and menu draw on the same set of
 * actions from the bound props.
 */
#include "ui/chat/message_row.h"

#include <gdkmm/pixbuf.h>
#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/image.h>
#include <gtkmm/window.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "base/clock.h"
#include "chat/chat_view_rules.h"
#include "chat/link_preview.h"
#include "core/client/deep_links.h"
#include "core/client/tolvek_client.h"
#include "core/model/labels.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"
#include "l10n/formatters.h"
#include "shell/room_preview.h"
#include "ui/chat/body_links.h"
#include "ui/components/avatar.h"
#include "ui/components/context_menu_region.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon.h"
#include "ui/components/icon_button.h"
#include "ui/components/menu.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/popover.h"
#include "ui/components/route_scopes.h"
#include "ui/components/rail.h"
#include "ui/components/row_layouts.h"
#include "ui/components/toast.h"
#include "ui/media/link_preview_card.h"
#include "ui/media/message_media.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {
using namespace palette;
// Drops the alpha byte, as Pango takes the colour in this form: 0xFF23A559 becomes "#23A559". That
// is seven characters and the closing null, exactly the eight of the buffer.
std::string hex(uint32_t argb) {
  char out[8];
  std::snprintf(out, sizeof out, "#%06X", argb & 0xFFFFFFu);
  return out;
}
// The text is escaped, so names and bodies cannot break the markup. The extra argument goes in as
// it is: it must be ready-made attributes beginning with a space.
std::string span(const std::string& text, uint32_t colour, const std::string& extra = {}) {
  return "<span foreground=\"" + hex(colour) + "\"" + extra + ">" + Glib::Markup::escape_text(text) + "</span>";
}
// Splits 0xAARRGGBB into Cairo's 0 to 1 range; 0x14FFFFFF is white at 20 / 255, about 8 % opaque.
void setSource(const Cairo::RefPtr<Cairo::Context>& cr, uint32_t argb) {
  cr->set_source_rgba(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                      ((argb >> 24) & 0xFF) / 255.0);
}
void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
  // Without a new sub-path Cairo would join the first arc to the current point with a line. The
  // function leaves a closed path behind, and filling or stroking it is up to the caller.
  cr->begin_new_sub_path();
  cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
  cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
  cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
  cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cr->close_path();
}
// An empty own id matches nobody, so messages are not taken for mine before the id is known.
bool isMine(const MessageRowProps& p) { return !p.me.empty() && p.message->sender == p.me; }

// Takes a part made on demand out of its box and destroys it (with its callbacks): a managed
// widget that only leaves its box stays alive.
template <typename W>
void destroyPart(W*& part) {
  // The pointer is taken by reference and ends as null, which tells the next bind to build the
  // part again. Managed children die with it, so a caller that keeps pointers to them (quote_,
  // failed_, retry_) has to clear those too.
  if (!part) return;
  if (Gtk::Container* parent = part->get_parent()) parent->remove(*part);
  delete std::exchange(part, nullptr);
}

// A label that calls back on a primary click, with the hand cursor.
void makeClickable(Gtk::EventBox& box, std::function<void()>* target) {
  box.set_visible_window(false);
  box.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  box.signal_button_release_event().connect([target](GdkEventButton* e) {
    // The target is a pointer to the function field, not a copy, so the handler runs whatever
    // action is bound at the time of the click. An empty action returns false and the click
    // travels on.
    if (e->button != 1 || !*target) return false;
    (*target)();
    return true;
  });
  box.signal_realize().connect([&box] {
    if (auto w = box.get_window())
      w->set_cursor(Gdk::Cursor::create(box.get_display(), "pointer"));
  });
}

// A 26 or 32 px button showing an emoji.
Gtk::Widget* emojiButton(const std::string& emoji, double size, const std::string& tooltip, std::function<void()> tap) {
  auto* label = Gtk::manage(new Gtk::Label);
  // Pango counts font sizes in 1024ths of a point: a 26 px button gives 26 * 0.55 * 1024, cut to
  // 14643, or about 14.3 points.
  label->set_markup("<span size=\"" + std::to_string(int(size * 0.55 * PANGO_SCALE)) + "\">" +
                    Glib::Markup::escape_text(emoji) + "</span>");
  auto* tile = Gtk::manage(new HoverTile(label, {.onTap = std::move(tap)}));
  tile->set_size_request(int(size), int(size));
  tile->set_tooltip_text(tooltip);
  tile->get_accessible()->set_name(tooltip);
  return tile;
}

// The picture of an image from the media cache, fitted into the box; a framed stand-in with the
// image glyph while the file is not there yet.
Gtk::Widget* pictureOf(TolvekClient* client, const MediaRef& media, double maxWidth, double maxHeight, bool crop) {
  // A picture of unknown size is given the full width and 60 % of the height limit.
  double w = media.width && *media.width > 0 ? double(*media.width) : maxWidth;
  double h = media.height && *media.height > 0 ? double(*media.height) : maxHeight * 0.6;
  // Shrinks to fit and never enlarges, because of the 1.0. An 800 by 200 picture in a 400 by 300
  // box gets scale 0.5 and becomes 400 by 100; one of 800 by 20 would be 10 high and is raised to
  // the minimum of 48. A crop takes the whole box instead.
  const double scale = std::min({1.0, maxWidth / w, maxHeight / h});
  w = crop ? maxWidth : std::max(48.0, w * scale);
  h = crop ? maxHeight : std::max(48.0, h * scale);
  std::optional<std::filesystem::path> file;
  if (client) {
    try {
      file = client->mediaFile(media.url, 320, false);
    } catch (const std::exception&) {
      file.reset();
    }
  }
  if (file) {
    try {
      auto pixbuf = Gdk::Pixbuf::create_from_file(file->string());
      // A crop takes the larger factor so that the box is covered, a plain picture the smaller one
      // so that it fits inside. A 200 by 100 picture in a 100 by 100 cell gives 0.5 and 1; the
      // crop uses 1 and then cuts 50 px off each side.
      const double fit = crop ? std::max(w / pixbuf->get_width(), h / pixbuf->get_height())
                              : std::min(w / pixbuf->get_width(), h / pixbuf->get_height());
      // A very thin picture can round down to 0 px, and scale_simple needs at least 1.
      auto scaled = pixbuf->scale_simple(std::max(1, int(pixbuf->get_width() * fit)),
                                         std::max(1, int(pixbuf->get_height() * fit)), Gdk::INTERP_BILINEAR);
      if (crop) {
        // The sizes were cut to whole pixels and may be one short of the box. The minimum keeps
        // the cut-out within the scaled picture.
        const int cw = std::min(scaled->get_width(), int(w)), ch = std::min(scaled->get_height(), int(h));
        scaled = Gdk::Pixbuf::create_subpixbuf(scaled, (scaled->get_width() - cw) / 2, (scaled->get_height() - ch) / 2,
                                               cw, ch);
      }
      auto* image = Gtk::manage(new Gtk::Image(scaled));
      image->set_halign(Gtk::ALIGN_START);
      return image;
    } catch (const Glib::Error&) {
      // An unreadable file shows the stand-in.
    }
  }
  auto* frame = Gtk::manage(new Gtk::EventBox);
  frame->set_visible_window(false);
  frame->set_size_request(int(w), int(h));
  frame->set_halign(Gtk::ALIGN_START);
  frame->signal_draw().connect([frame](const Cairo::RefPtr<Cairo::Context>& cr) {
    setSource(cr, 0xFF2B2D31);
    roundedRect(cr, 0, 0, frame->get_allocated_width(), frame->get_allocated_height(), 6);
    cr->fill();
    return false;
  }, false);  // under the children
  auto* glyph = Gtk::manage(new Icon(icon::kImage, 28, 0xFF000000u | kMuted));
  frame->add(*glyph);
  return frame;
}

// Prefers the full media widgets and falls back to plain pictures or a file card when there is no
// client or they return null. The message list must not be empty.
Gtk::Widget* defaultMediaView(const RowMedia& media) {
  const Message& first = *media.messages.front();
  if (media.client) {
    const std::string roomId = media.room ? media.room->id : std::string();
    Gtk::Widget* view = media.messages.size() >= 2
                            ? makeMessageGroupMedia(media.messages, roomId, *media.client, std::nullopt)
                            : makeMessageMedia(first, roomId, *media.client, std::nullopt);
    if (view) return view;
  }
  if (media.messages.size() >= 2) {
    // Up to three cells a line, each a square crop.
    auto* grid = Gtk::manage(new Gtk::FlowBox);
    grid->set_name("image-grid");
    grid->set_selection_mode(Gtk::SELECTION_NONE);
    // Two or four pictures go in two columns, so four make a square; other counts go in three.
    const unsigned columns = media.messages.size() == 2 || media.messages.size() == 4 ? 2 : 3;
    grid->set_max_children_per_line(columns);
    grid->set_min_children_per_line(columns);
    grid->set_column_spacing(4);
    grid->set_row_spacing(4);
    grid->set_halign(Gtk::ALIGN_START);
    // A cell is a third of the width less two gaps of 4 px, also with two columns: 400 px gives
    // (400 - 8) / 3, rounded down to 130.
    const double cell = std::floor((media.maxWidth - 8) / 3);
    // Each message of a group is expected to carry media; it is dereferenced unchecked.
    for (const Message* m : media.messages) grid->add(*pictureOf(media.client, *m->media, cell, cell, true));
    return grid;
  }
  if (first.kind == MsgKind::image) return pictureOf(media.client, *first.media, media.maxWidth, media.maxHeight, false);
  // A file: its glyph and name on a card.
  auto* card = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
  card->set_name("file-card");
  card->set_halign(Gtk::ALIGN_START);
  card->set_size_request(-1, 52);
  card->pack_start(*Gtk::manage(new Icon(icon::kFile, 28, 0xFF000000u | kAccentLight)), Gtk::PACK_SHRINK);
  auto* name = Gtk::manage(new Gtk::Label);
  name->set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
  name->set_max_width_chars(36);
  // Without a file name the message body serves as the name.
  name->set_markup(span(first.media->fileName.value_or(first.body), kText));
  card->pack_start(*name, Gtk::PACK_SHRINK);
  card->set_margin_start(10);
  card->set_margin_end(10);
  return card;
}
}  // namespace

// One replaceable hook shared by the rows, made on first use. While it is empty,
// defaultMediaView() is used. A hook must return a widget, since bindMedia() uses the result
// without a check.
std::function<Gtk::Widget*(const RowMedia&)>& MessageRow::mediaView() {
  static std::function<Gtk::Widget*(const RowMedia&)> view;
  return view;
}

MessageRow::MessageRow() : ContextMenuRegion(Callback{}), ThreadGuideLines(static_cast<Gtk::Widget&>(*this)) {
  get_style_context()->add_class("message-row");
  add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::POINTER_MOTION_MASK | Gdk::BUTTON_RELEASE_MASK);
  // The padded row first sits directly in the event box. Rows that need a line above or a system
  // text move it into a vertical box later, see stack().
  add(row_);

  row_.set_margin_start(14);
  // The extra 60 px keep the right end of the row free of content.
  row_.set_margin_end(14 + 60);
  row_.set_margin_top(4);
  row_.set_margin_bottom(4);
  row_.set_spacing(10);
  row_.pack_start(content_, Gtk::PACK_EXPAND_WIDGET);

  bodyView_ = Gtk::manage(new MessageBody());
  bodyView_->set_name("body");
  content_.pack_start(*bodyView_, Gtk::PACK_SHRINK);
  show_all();
}

MessageRow::~MessageRow() {
  *alive_ = false;
  // alive_ is already false here, so menu entries that outlive the row do nothing.
  setOwnOrigin(nullptr);  // the avatar goes with the row's box, before the guide
  // Gives back the reference to the window that carries the hand cursor.
  showAuthorCursor(nullptr);
  // The pending timeout holds a plain pointer to this row and must not fire after it.
  if (hideIdle_) g_source_remove(hideIdle_);
  if (bar_) {
    // The bar is a child of the overlay layer, so it would not go with the row's own children.
    if (auto* layer = dynamic_cast<OverlayLayer*>(bar_->get_parent())) layer->removeLayer(bar_);
    else delete bar_;
  }
}

Gtk::Box& MessageRow::stack() {
  if (outer_) return *outer_;
  // The padded row moves into the stack; a focused widget in it keeps the focus.
  Gtk::Widget* focus = nullptr;
  // Taking a widget out of the window makes it lose the keyboard focus, hence the focus is noted
  // before the move and given back after it. Focus outside the padded row is not touched.
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) focus = window->get_focus();
  if (focus && focus != &row_ && !focus->is_ancestor(row_)) focus = nullptr;
  outer_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  remove();
  outer_->pack_start(row_, Gtk::PACK_SHRINK);
  add(*outer_);
  outer_->show();
  // The top margin moves from the row to the new box, which would otherwise start without one.
  setBlockTop(blockTop_);
  if (focus) focus->grab_focus();
  return *outer_;
}

void MessageRow::setBlockTop(int top) {
  blockTop_ = top;
  // Above the stack when there is one, else above the padded row's own 4 px.
  if (outer_) {
    outer_->set_margin_top(top);
    row_.set_margin_top(4);
  } else {
    row_.set_margin_top(4 + top);
  }
}

void MessageRow::placePart(Gtk::Widget& part) {
  // The order of the parts from top to bottom. The fields are read here, so a new part must be
  // stored in its field before the call; otherwise the loop does not meet it and it lands at the
  // end.
  const Gtk::Widget* order[] = {quoteBox_, header_, bodyView_, media_, linkPreview_, reactions_, failedBox_, threadLine_};
  int index = 0;
  for (const Gtk::Widget* w : order) {
    if (w == &part) break;
    // Counts the parts that stand before this one and really are in the box. With a header and a
    // body present and no quote or media, a link preview gets index 2.
    if (w && w->get_parent() == &content_) ++index;
  }
  content_.pack_start(part, Gtk::PACK_SHRINK);
  content_.reorder_child(part, index);
}

// Shows another message, or a new state of the same one. The texts are kept by address and used
// later by the bar and the menu, so they must outlive the row.
void MessageRow::bind(const AppLocalizations& texts, MessageRowProps props) {
  texts_ = &texts;
  // The row keeps its own copies: the list's messages move when the timeline changes, and a
  // row is bound again only when what it shows changed.
  Message copy = *props.message;
  // The group is copied too before anything of the row is replaced, so props that point at the
  // row's own former copies also work.
  std::vector<Message> groupCopy;
  for (const Message* m : props.group) groupCopy.push_back(*m);
  // A recycled row shows another message: its hover belonged to the one before.
  const bool same = message_ && (message_->eventId == copy.eventId || (message_->txnId && message_->txnId == copy.txnId));
  // A message counts as the same if its event id or its transaction id matches. The second case
  // keeps the hover when the event id changes but the transaction id stays.
  if (!same && hovered()) {
    hoverRow_ = hoverBar_ = false;
    hideBar();
  }
  message_ = std::move(copy);
  group_ = std::move(groupCopy);
  // The incoming pointers are turned to the row's copies. The group vector is complete by now and
  // does not grow again, so the addresses taken from it stay good.
  props.message = &*message_;
  props.group.clear();
  for (const Message& m : group_) props.group.push_back(&m);
  props_ = std::move(props);
  const MessageRowProps& p = props_;
  const Message& m = *p.message;
  const Room* room = p.room;
  // A right click opens the row menu only for an actionable message; for others it does nothing.
  if (!p.systemLine && isActionable(m))
    setCallback([this](Point at) { openMenu(nullptr, at); });
  else
    setCallback({});
  // The line is built once and kept while wanted; its text is set on each bind. It goes to index 0
  // of the stack, above the padded row or the system text.
  if (p.newLine) {
    if (!newLine_) {
      newLine_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
      newLine_->set_name("new-line");
      newLine_->set_margin_top(8);
      newLine_->set_margin_start(14);
      newLine_->set_margin_end(14);
      newLine_->set_size_request(-1, 16);
      auto* pill = Gtk::manage(new Gtk::Label);
      pill->set_name("new-pill");
      pill->set_margin_start(6);
      pill->set_margin_end(6);
      newLine_->pack_end(*pill, Gtk::PACK_SHRINK);
      stack().pack_start(*newLine_, Gtk::PACK_SHRINK);
      stack().reorder_child(*newLine_, 0);
      newLine_->show_all();
    }
    if (auto* pill = dynamic_cast<Gtk::Label*>(newLine_->get_children().front()))
      pill->set_markup("<span foreground=\"#FFFFFF\" size=\"" + std::to_string(10 * PANGO_SCALE) +
                       "\" weight=\"bold\">" + Glib::Markup::escape_text(texts.tr("NOVO", "NEW")) + "</span>");
  } else {
    destroyPart(newLine_);
  }
  // A message without actions loses the bar at once, without the delay that setHover() gives.
  if (!isActionable(m) || p.systemLine) {
    hoverRow_ = hoverBar_ = false;
    hideBar();
  } else if (barShown_) {
    buildBar();  // the bar shows this message's actions
  }

  if (p.systemLine) {
    // The padded row is hidden, not removed, so a later message can use it again. The system text
    // stands beside it in the stack.
    row_.hide();
    if (!system_) {
      system_ = Gtk::manage(new Gtk::Label);
      system_->set_name("system-line");
      stack().pack_start(*system_, Gtk::PACK_SHRINK);
      system_->show();
    }
    system_->set_markup(span(systemText(texts, m, room), kMuted, " size=\"small\"") + "  " +
                        span(timeLabel(texts, m.ts), kMuted, " size=\"x-small\""));
    system_->set_margin_top(p.tightAbove ? 1 : 6);
    system_->set_margin_bottom(p.tightBelow ? 1 : 6);
    // The label has its own margins above and below, so the block distance is dropped.
    setBlockTop(0);
    // The parts of an earlier message go with their callbacks.
    destroyPart(quoteBox_);
    // The label was a child of the box just destroyed; the same holds for failed_ and retry_
    // below.
    quote_ = nullptr;
    destroyPart(failedBox_);
    failed_ = nullptr;
    retry_ = nullptr;
    destroyPart(threadLine_);
    threadText_.clear();
    destroyPart(reactions_);
    chips_.clear();
    destroyPart(pinMark_);
    // For a system line this finds no link and so removes an earlier card.
    bindLinkPreview();
  } else {
    destroyPart(system_);
    row_.show();
    // The 8 px set a row with a header apart from the one above, unless the list asks for a tight
    // join.
    setBlockTop(p.header && !p.tightAbove ? 8 : 0);
    const bool mine = isMine(p);
    // Without a room there is no name to look up and the sender's id is shown.
    const std::string name = mine ? p.myName : (room ? room->memberName(m.sender) : m.sender);
    // Must run before bindQuote(), which moves the avatar that may have been created here.
    bindHeader(texts, name);
    bindQuote(texts);

    // A redacted message takes the text branch even if it still has media. Media and body exclude
    // each other: one branch hides the body, the other destroys the media.
    if (m.media && !m.redacted) {
      bindMedia(texts);
    } else {
      destroyPart(media_);
      bodyView_->show();
      RowBodyProps body;
      body.text = room ? messageText(texts, m, *room) : m.body;
      body.italic = m.kind == MsgKind::emote || m.redacted;
      body.muted = m.redacted || m.pending;
      body.markdown = !m.redacted;
      // The first match wins: redacted, failed, pending. A failed message is red even while it is
      // marked pending. 0 stands for no colour of its own, and bindBody() then leaves the style
      // alone.
      body.colour = m.redacted ? 0xFF000000u | kMuted
                    : m.failed ? 0xFF000000u | kDanger
                    : m.pending ? 0xFF000000u | kMuted
                                : 0;
      if (m.kind == MsgKind::emote && !m.redacted) body.leading = emotePrefix(room ? room->memberName(m.sender) : name);
      if (m.edited) body.trailing = editedSuffix(texts);
      bindBody(std::move(body));
    }
    bindLinkPreview();
    bindReactions(texts);
    bindFailed(texts);
    bindThread(texts);
  }

  highlighted_ = p.highlighted;
  queue_draw();
}

void MessageRow::bindHeader(const AppLocalizations& texts, const std::string& name) {
  const MessageRowProps& p = props_;
  const Message& m = *p.message;
  if (!p.header) {
    // A continuation row starts no connector; its text lines up with the header rows' text.
    if (avatar_) avatar_->hide();
    if (header_) header_->hide();
    destroyPart(pinMark_);
    // 42 px are the 32 px avatar and the 10 px spacing of the row.
    content_.set_margin_start(32 + 10);
    return;
  }
  if (!avatar_) {
    // The avatar is the connector's origin and takes the tap itself (see overPerson).
    avatar_ = Gtk::manage(new UserAvatar({.size = 32}));
    avatar_->set_valign(Gtk::ALIGN_START);
    row_.pack_start(*avatar_, Gtk::PACK_SHRINK);
    row_.reorder_child(*avatar_, 0);
    // Keeps a show_all() further up from bringing back an avatar hidden by a continuation row. The
    // header gets the same setting once its labels are shown.
    avatar_->set_no_show_all(true);
    setOwnOrigin(avatar_);

    // 8 px from the name to the time, 6 px from the time to the pin mark.
    header_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
    // The name takes the tap itself (see overPerson): no event box around it.
    author_ = Gtk::manage(new Gtk::Label);
    author_->set_xalign(0);
    author_->set_ellipsize(Pango::ELLIPSIZE_END);
    author_->set_name("author");
    time_ = Gtk::manage(new Gtk::Label);
    time_->set_name("time");
    time_->set_margin_start(2);
    header_->pack_start(*author_, Gtk::PACK_SHRINK);
    header_->pack_start(*time_, Gtk::PACK_SHRINK);
    header_->show_all();
    header_->set_no_show_all(true);
    placePart(*header_);
  }
  // Takes back the indent of a continuation row, now that the avatar fills that space.
  content_.set_margin_start(0);
  avatar_->setUserOptions({.userId = m.sender, .size = 32,
                           .roomId = p.room ? std::optional(p.room->id) : std::nullopt, .name = name});
  avatar_->show();
  header_->show();
  author_->set_markup("<b>" + span(isMine(p) ? texts.tr("Você", "You") : name, kText) + "</b>");
  time_->set_markup(span(timeLabel(texts, m.ts), kMuted, " size=\"small\""));
  if (!p.actions.plan.pinned) {
    destroyPart(pinMark_);
    return;
  }
  if (!pinMark_) {
    pinMark_ = Gtk::manage(new Icon(icon::kPin, 12, 0xFF000000u | kMuted));
    header_->pack_start(*pinMark_, Gtk::PACK_SHRINK);
    pinMark_->show();
  }
  pinMark_->set_tooltip_text(texts.tr("Fixada", "Pinned"));
}

void MessageRow::bindQuote(const AppLocalizations& texts) {
  const MessageRowProps& p = props_;
  const Message& m = *p.message;
  const Room* room = p.room;
  // A reply flagged as thread fallback is not quoted inside the thread itself; outside it the
  // quote still appears.
  const bool quoteShown = m.replyTo && !(p.inThread && m.threadFallback);
  // The quote stands above the header, so the avatar moves down by 18 px to stay beside the name.
  if (avatar_) avatar_->set_margin_top(quoteShown ? 20 : 2);
  if (!quoteShown) {
    destroyPart(quoteBox_);
    quote_ = nullptr;
    return;
  }
  if (!quoteBox_) {
    quoteBox_ = Gtk::manage(new Gtk::EventBox);
    quote_ = Gtk::manage(new Gtk::Label);
    quote_->set_xalign(0);
    quote_->set_ellipsize(Pango::ELLIPSIZE_END);
    quote_->set_name("reply-quote");
    quoteBox_->add(*quote_);
    quoteBox_->set_margin_bottom(2);
    makeClickable(*quoteBox_, &props_.actions.onJumpToReply);
    placePart(*quoteBox_);
    quoteBox_->show_all();
  }
  const ReplyRef& reply = *m.replyTo;
  // The original may not be in the room's messages. Sender and text then come from the reply
  // reference, and there is no media mark.
  const Message* original = room ? room->findMessage(reply.eventId) : nullptr;
  const std::string who = original ? original->sender : reply.sender;
  const std::string whoName =
      !p.me.empty() && who == p.me ? texts.tr("Você", "You") : (room ? room->memberName(who) : who);
  const std::string quoteText = room ? replyQuoteText(texts, reply, original, *room) : reply.body;
  std::string mediaMark;
  // A redacted original gets no mark, even if its media entry is still there.
  if (original && !original->redacted && original->media)
    mediaMark = span(iconText(original->kind == MsgKind::image ? icon::kImage : icon::kFile), kMuted,
                     std::string(" font_family=\"") + kIconFamily + "\"") + " ";
  quote_->set_markup(span(iconText(icon::kReply), kMuted, std::string(" font_family=\"") + kIconFamily + "\"") +
                     "  <b>" + span(whoName, kMuted, " size=\"small\"") + "</b>  " + mediaMark +
                     span(quoteText, kMuted, " size=\"small\""));
  // Set in both cases: an empty text clears the tooltip of an earlier message.
  quoteBox_->set_tooltip_text(p.actions.onJumpToReply
                                  ? texts.tr("Ir para a mensagem original", "Jump to the original message")
                                  : "");
}

void MessageRow::bindFailed(const AppLocalizations& texts) {
  const Message& m = *props_.message;
  if (!m.failed) {
    destroyPart(failedBox_);
    failed_ = nullptr;
    retry_ = nullptr;
    return;
  }
  if (!failedBox_) {
    failedBox_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    failed_ = Gtk::manage(new Gtk::Label);
    failed_->set_name("not-sent");
    // The one-space text makes the button create the label that is filled further down with
    // markup.
    retry_ = Gtk::manage(new Gtk::Button(" "));
    retry_->set_relief(Gtk::RELIEF_NONE);
    retry_->set_name("retry");
    retry_->get_style_context()->add_class("link-tile");
    // Reads the action at click time, so a button made for one message also serves the next.
    retry_->signal_clicked().connect([this] {
      if (props_.actions.onRetry) props_.actions.onRetry();
    });
    failedBox_->pack_start(*failed_, Gtk::PACK_SHRINK);
    failedBox_->pack_start(*retry_, Gtk::PACK_SHRINK);
    placePart(*failedBox_);
    failedBox_->show_all();
  }
  failed_->set_markup(span(texts.tr("Não enviada.", "Not sent."), kDanger, " size=\"small\""));
  if (auto* label = dynamic_cast<Gtk::Label*>(retry_->get_child()))
    label->set_markup(span(texts.tr("Tentar de novo", "Try again"), kAccentLight, " size=\"small\""));
  // Without a retry action the button stays visible but cannot be pressed.
  retry_->set_sensitive(bool(props_.actions.onRetry));
}

void MessageRow::bindLinkPreview() {
  const Message& m = *props_.message;
  std::optional<std::string> link;
  // System lines, media and redacted messages get no card, and neither does a row without a
  // client.
  if (props_.client && !props_.systemLine && !m.media && !m.redacted) link = previewLinkOf(m.body);
  // The transaction id comes first, so the key stays equal when the event id of a sent message
  // changes. With room r, transaction t and link u, the card is kept if its key is "r|t|u".
  const std::string key = (props_.room ? props_.room->id : std::string()) + "|" + m.txnId.value_or(m.eventId);
  auto* shown = dynamic_cast<LinkPreviewCard*>(linkPreview_);
  if (shown && link && shown->key() == key + "|" + *link) return;  // the same card goes on (and plays on)
  destroyPart(linkPreview_);
  if (!link) return;
  linkPreview_ = Gtk::manage(new LinkPreviewCard(*link, key, *props_.client,
                                                 [this](const std::string& uri) { openBodyLink(*this, uri); }));
  placePart(*linkPreview_);
}

// Replaces the text by a media widget, built anew on each bind. Clearing bodyProps_ keeps the row
// from still reporting the text of the message before.
void MessageRow::bindMedia(const AppLocalizations&) {
  bodyView_->hide();
  bodyProps_ = {};
  destroyPart(media_);
  RowMedia media{.client = props_.client, .room = props_.room};
  // A group of two or more is shown as one widget; otherwise the list holds just the row's own
  // message, so it is never empty.
  if (props_.group.size() >= 2) media.messages = props_.group;
  else media.messages = {props_.message};
  if (props_.message->kind != MsgKind::image) media.maxWidth = 320;
  auto& custom = mediaView();
  media_ = custom ? custom(media) : defaultMediaView(media);
  media_->set_margin_top(4);
  media_->set_name(media.messages.size() >= 2 ? "image-group" : "media");
  placePart(*media_);
  media_->show_all();
}

void MessageRow::bindReactions(const AppLocalizations& texts) {
  // A chip that only left the box would stay alive with the tap of the message before: each
  // flow box cell is destroyed with its chip, and the box with the last of them.
  chips_.clear();
  const Message& m = *props_.message;
  if (m.reactions.empty()) {
    destroyPart(reactions_);
    return;
  }
  if (reactions_) {
    // Destroys the cells that the container holds. chips_ was emptied before, as its pointers end
    // here.
    for (auto* child : reactions_->get_children()) gtk_widget_destroy(child->gobj());
  } else {
    reactions_ = Gtk::manage(new WrapRow(4, 4));
    reactions_->set_name("reactions");
    reactions_->set_halign(Gtk::ALIGN_START);
    reactions_->set_margin_top(4);
    placePart(*reactions_);
  }
  // Without an action, or on a message that allows none, the chips are shown but take no tap.
  const bool tappable = isActionable(m) && bool(props_.actions.onReact);
  auto nameOf = [room = props_.room](const std::string& id) { return room ? room->memberName(id) : id; };
  for (const Reaction& reaction : m.reactions) {
    // Mine if the reaction holds an event of my own; this sets the selected look, the count's
    // colour and the outline.
    const bool mine = !props_.me.empty() && reaction.myEventId(props_.me).has_value();
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
    auto* key = Gtk::manage(new Gtk::Label);
    key->set_markup("<span size=\"" + std::to_string(13 * PANGO_SCALE) + "\">" +
                    Glib::Markup::escape_text(reaction.key) + "</span>");
    auto* count = Gtk::manage(new Gtk::Label);
    count->set_markup("<b>" + span(std::to_string(reaction.count()), mine ? kAccentLight : kMuted, " size=\"small\"") +
                      "</b>");
    box->pack_start(*key, Gtk::PACK_SHRINK);
    box->pack_start(*count, Gtk::PACK_SHRINK);
    box->set_margin_start(6);
    box->set_margin_end(6);
    std::function<void()> tap;
    // Action and key are copied into the tap, because the reaction belongs to a message that the
    // next bind replaces.
    if (tappable) tap = [react = props_.actions.onReact, k = reaction.key] { react(k); };
    auto* chip = Gtk::manage(new HoverTile(box, {.onTap = std::move(tap), .selected = mine,
                                     .look = {.colour = 0xFF313338, .selectedColour = 0x268352F4,
                                              .hoverColour = 0x14FFFFFF, .radius = 6}}));
    chip->set_size_request(-1, 24);
    chip->get_style_context()->add_class("reaction-chip");
    chip->set_tooltip_text(reactionTooltip(texts, reaction, props_.me, nameOf));
    chip->signal_draw().connect(
        [chip, mine](const Cairo::RefPtr<Cairo::Context>& cr) {
          // Drawn after the chip's own drawing so that the outline lies on top. The half-pixel
          // offset puts a 1 px line on whole pixels instead of blurring it over two.
          setSource(cr, mine ? 0xFF000000u | kAccent : 0x12FFFFFF);
          cr->set_line_width(1);
          roundedRect(cr, 0.5, 0.5, chip->get_allocated_width() - 1, chip->get_allocated_height() - 1, 6);
          cr->stroke();
          return false;
        },
        true);
    chips_.push_back(chip);
    reactions_->add(*chip);
  }
  reactions_->show_all();
}

void MessageRow::bindThread(const AppLocalizations& texts) {
  // The line is built afresh each time, which also renews its tap action and the age of the last
  // reply.
  destroyPart(threadLine_);
  threadText_.clear();
  if (!props_.thread) return;
  const ThreadInfo& info = *props_.thread;
  auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  // The leading mark is where the connector from the root's avatar ends.
  auto* mark = Gtk::manage(new ThreadGuideAnchor(true));
  mark->set_valign(Gtk::ALIGN_CENTER);
  if (info.lastSender) {
    mark->add(*Gtk::manage(new UserAvatar({.userId = *info.lastSender, .size = 18,
                                           .roomId = props_.room ? std::optional(props_.room->id) : std::nullopt})));
  } else {
    mark->add(*Gtk::manage(new Icon(icon::kThread, 18, 0xFF000000u | kMuted)));
  }
  line->pack_start(*mark, Gtk::PACK_SHRINK);
  // threadText_ collects the wording as it is shown: first the count, then, after a space, the
  // last reply.
  threadText_ = threadReplyCount(texts, info.count);
  auto* count = Gtk::manage(new Gtk::Label);
  count->set_markup("<b>" + span(threadText_, kAccent, " size=\"small\"") + "</b>");
  line->pack_start(*count, Gtk::PACK_SHRINK);
  if (info.lastTs > 0) {
    // A bound time above 0 serves as the present moment; otherwise timeAgo() gets none.
    const std::string last = threadLastReply(texts, timeAgo(texts, info.lastTs, props_.now > 0 ? std::optional(props_.now) : std::nullopt));
    threadText_ += " " + last;
    auto* when = Gtk::manage(new Gtk::Label);
    when->set_markup(span(last, kMuted, " size=\"x-small\""));
    line->pack_start(*when, Gtk::PACK_SHRINK);
  }
  if (info.unread > 0) {
    auto* badge = Gtk::manage(new Badge2(int(info.unread), 0xFF000000u | kAccent));
    badge->set_tooltip_text(threadNewReplies(texts, info.unread));
    line->pack_start(*badge, Gtk::PACK_SHRINK);
  }
  line->set_margin_start(4);
  line->set_margin_end(8);
  // The tap is a copy of the current action, which is sufficient because the tile is replaced on
  // each bind.
  threadLine_ = Gtk::manage(new HoverTile(line, {.onTap = props_.actions.onOpenThread}));
  threadLine_->set_name("thread-line");
  threadLine_->set_size_request(-1, 26);
  threadLine_->set_halign(Gtk::ALIGN_START);
  threadLine_->set_margin_top(4);
  placePart(*threadLine_);
  threadLine_->show_all();
}

// Paints from back to front: hover, highlight, new-messages line, thread connector, then the
// children through the base class.
bool MessageRow::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto own = get_allocation();
  if (hovered() && row_.get_visible()) {
    const auto a = row_.get_allocation();
    setSource(cr, 0x14FFFFFF);
    // Allocations count from the window, the Cairo context from this widget, hence the
    // subtraction. With the row at 100 and its content at 112 the fill starts at 112 - 100 - 4 =
    // 8; the 4 px on either side are the margins of row_.
    cr->rectangle(0, a.get_y() - own.get_y() - 4, get_allocated_width(), a.get_height() + 8);
    cr->fill();
  }
  if (highlighted_) {
    // A 10 % accent tint with a 2 px accent border inside its left edge, behind the message.
    const Gtk::Widget& shown = row_.get_visible() || !system_ ? static_cast<Gtk::Widget&>(row_) : *system_;
    const auto a = shown.get_allocation();
    // A system line has no such padding and is tinted at its own height.
    const double y = a.get_y() - own.get_y() - (row_.get_visible() ? 4 : 0);
    const double h = a.get_height() + (row_.get_visible() ? 8 : 0);
    setSource(cr, 0x1A000000u | (kAccent & 0xFFFFFFu));
    cr->rectangle(0, y, get_allocated_width(), h);
    cr->fill();
    setSource(cr, 0xFF000000u | kAccent);
    cr->rectangle(0, y, 2, h);
    cr->fill();
  }
  if (newLine_) {
    // The line takes the free width; the pill holds "NEW" at its right.
    const auto line = newLine_->get_allocation();
    const auto* pill = newLine_->get_children().front();
    const auto p = pill->get_allocation();
    const double x0 = line.get_x() - own.get_x(), y0 = line.get_y() - own.get_y();
    // The allocation leaves out the label's margins, so the pill reaches 6 px into them on both
    // sides: its width is the label's plus 12. The thin line ends where the pill begins.
    const double pillLeft = p.get_x() - own.get_x() - 6;
    setSource(cr, 0xFF000000u | kAccent);
    cr->rectangle(x0, y0 + line.get_height() / 2.0 - 0.5, pillLeft - x0, 1);
    cr->fill();
    roundedRect(cr, pillLeft, y0, p.get_width() + 12, 16, 6);
    cr->fill();
  }
  // The connector over the row's background, under its content.
  drawLines(cr);
  return Gtk::EventBox::on_draw(cr);
}

void MessageRow::on_map() {
  ContextMenuRegion::on_map();
  // The connector follows once the widget is mapped. on_unmap() goes the opposite way and lets it
  // go first.
  linesMapped();
}

void MessageRow::on_unmap() {
  linesUnmapped();
  ContextMenuRegion::on_unmap();
}

void MessageRow::on_size_allocate(Gtk::Allocation& allocation) {
  ContextMenuRegion::on_size_allocate(allocation);
  // After the base class, when the parts have their new places and the connector's ends can be
  // measured.
  linesAllocated();
}

std::string MessageRow::retryText() const {
  auto* label = retry_ ? dynamic_cast<const Gtk::Label*>(retry_->get_child()) : nullptr;
  return label ? std::string(label->get_text()) : std::string();
}

// Translates the row's own body description for the body view and keeps it. The fields are copied
// into the view first, because props is moved away at the end.
void MessageRow::bindBody(RowBodyProps props) {
  MessageBodyProps view;
  view.text = props.text;
  view.room = props_.room;
  view.client = props_.client;
  view.markdown = props.markdown;
  view.style.italic = props.italic;
  // 0 means unset, so the view's default colour stays.
  if (props.colour) view.style.color = props.colour;
  if (!props.leading.empty()) view.leading.push_back({.text = props.leading, .italic = props.italic});
  if (!props.trailing.empty()) view.trailing.push_back({.text = props.trailing, .color = 0xFF000000u | kMuted});
  view.onLink = [this](const std::string& uri) { openBodyLink(*this, uri); };
  view.onOpenProfile = props_.actions.onOpenProfile;
  bodyView_->bind(std::move(view));
  bodyProps_ = std::move(props);
}

// ---- hover bar and row menu ----

bool MessageRow::on_enter_notify_event(GdkEventCrossing* event) {
  // Crossings to or from a child window are not a real entry. The empty second argument leaves the
  // bar's own hover state as it is.
  if (event->detail != GDK_NOTIFY_INFERIOR) setHover(true, std::nullopt);
  return false;
}

bool MessageRow::on_leave_notify_event(GdkEventCrossing* event) {
  if (event->detail != GDK_NOTIFY_INFERIOR) {
    setHover(false, std::nullopt);
    showAuthorCursor(nullptr);
  }
  return false;
}

bool MessageRow::overPerson(GdkWindow* window, double x, double y) const {
  if (!window) return false;
  int ex = 0, ey = 0;
  // Event coordinates count from the window that got the event, which may not be the one the
  // avatar or name is drawn in. Both are therefore compared on the screen.
  gdk_window_get_origin(window, &ex, &ey);
  auto over = [&](const Gtk::Widget* part) {
    if (!part || !part->get_mapped() || !part->get_window()) return false;
    // The avatar and the name have no window of their own: their allocations lie in their
    // window's coordinates.
    int ox = 0, oy = 0;
    const_cast<Gtk::Widget*>(part)->get_window()->get_origin(ox, oy);
    const Gtk::Allocation a = part->get_allocation();
    // With x = 5 in a window at 300 and an avatar at 14 in a window at 280, this gives 5 + 300 -
    // 280 - 14 = 11, inside a width of 32. Right and bottom edges count as outside.
    const double px = x + ex - ox - a.get_x(), py = y + ey - oy - a.get_y();
    return px >= 0 && py >= 0 && px < a.get_width() && py < a.get_height();
  };
  // A hidden avatar or name is not mapped and gives false, so continuation rows have no such area.
  return over(avatar_) || over(author_);
}

void MessageRow::showAuthorCursor(GdkWindow* under) {
  // Motion events come in great numbers; while the pointer stays in the same window nothing is
  // done.
  if (under == authorCursorOn_) return;
  if (authorCursorOn_) {
    gdk_window_set_cursor(authorCursorOn_, nullptr);
    // The reference taken below keeps the window object alive until its cursor is reset here.
    g_object_unref(authorCursorOn_);
  }
  authorCursorOn_ = under ? GDK_WINDOW(g_object_ref(under)) : nullptr;
  if (under) gdk_window_set_cursor(under, Gdk::Cursor::create(get_display(), "pointer")->gobj());
}

bool MessageRow::on_motion_notify_event(GdkEventMotion* event) {
  // The hand over the avatar and the name, on the window under the pointer (the row's own or
  // its guide's).
  showAuthorCursor(props_.actions.onPersonTap && overPerson(event->window, event->x, event->y) ? event->window : nullptr);
  return false;
}

bool MessageRow::on_button_release_event(GdkEventButton* event) {
  // Returning true ends the handling of this click. Other buttons and places go on to the context
  // menu region.
  if (event->button == 1 && props_.actions.onPersonTap && overPerson(event->window, event->x, event->y)) {
    props_.actions.onPersonTap();
    return true;
  }
  return ContextMenuRegion::on_button_release_event(event);
}

double MessageRow::rowTopInView() const {
  const Gtk::Widget* scroller = get_parent();
  while (scroller && !dynamic_cast<const Gtk::ScrolledWindow*>(scroller)) scroller = scroller->get_parent();
  // Infinity stands for "not near the top", so without a scroller the bar takes its normal place
  // above the row.
  if (!scroller || !get_realized()) return std::numeric_limits<double>::infinity();
  int x = 0, y = 0;
  if (!const_cast<MessageRow*>(this)->translate_coordinates(*const_cast<Gtk::Widget*>(scroller), 0, 0, x, y))
    return std::numeric_limits<double>::infinity();
  return y;
}

void MessageRow::setHover(std::optional<bool> row, std::optional<bool> bar) {
  // Decided once as the pointer enters the row, so the bar does not jump between its two places
  // while the list scrolls. Less than 20 px from the top, it goes inside the row.
  if (row && *row && !hoverRow_) barInside_ = rowTopInView() < 20;
  const bool was = hovered();
  // An empty argument leaves that half unchanged: the row's events report the first, the bar's
  // events the second.
  if (row) hoverRow_ = *row;
  if (bar) hoverBar_ = *bar;
  if (was != hovered()) queue_draw();
  if (hovered() && props_.message && !props_.systemLine && isActionable(*props_.message)) {
    // The pointer came back in time, so the planned hiding is called off.
    if (hideIdle_) {
      g_source_remove(hideIdle_);
      hideIdle_ = 0;
    }
    showBar();
  } else if (barShown_ && !hideIdle_) {
    // Leaving the row for the bar (or back) passes through neither for a moment.
    hideIdle_ = g_timeout_add(
        60,
        [](gpointer self) -> gboolean {
          auto* row = static_cast<MessageRow*>(self);
          // Cleared first, because this source ends with the callback and its id must not be
          // removed later.
          row->hideIdle_ = 0;
          if (!row->hovered()) row->hideBar();
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

void MessageRow::followScroll() {
  // Asks for a new layout of the bar so that it can keep up with the row.
  if (barShown_ && bar_) bar_->queue_resize();
}

void MessageRow::hideBar() {
  if (!barShown_) return;
  barShown_ = false;
  if (bar_) bar_->hide();
  queue_draw();
}

void MessageRow::showBar() {
  auto* layer = OverlayLayer::of(*this);
  // Without an overlay layer in the window there is no hover bar; the row menu still works.
  if (!layer) return;
  // The bar is made at the first hover and then reused, with its handlers and its place on the
  // layer.
  if (!bar_) {
    auto* bar = Gtk::manage(new Gtk::EventBox);
    bar->set_name("hover-bar");
    bar->set_visible_window(false);
    bar->add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
    bar->signal_enter_notify_event().connect([this](GdkEventCrossing* e) {
      if (e->detail != GDK_NOTIFY_INFERIOR) setHover(std::nullopt, true);
      return false;
    });
    bar->signal_leave_notify_event().connect([this](GdkEventCrossing* e) {
      if (e->detail != GDK_NOTIFY_INFERIOR) setHover(std::nullopt, false);
      return false;
    });
    bar->signal_draw().connect([bar](const Cairo::RefPtr<Cairo::Context>& cr) {
      const double w = bar->get_allocated_width() - 8, h = bar->get_allocated_height() - 8;
      for (int i = 4; i > 0; --i) {  // a soft shadow
        // Four shapes over each other, each 1 px larger and fainter: alpha is 102 / 6 = 17 for the
        // outermost and 102 / 3 = 34 for the innermost. They add up towards the bar, and the 2 px
        // shift puts the shadow below it.
        setSource(cr, (uint32_t(0x66 / (i + 2)) << 24));
        roundedRect(cr, 4 - i, 4 - i + 2, w + 2 * i, h + 2 * i, 6 + i);
        cr->fill();
      }
      setSource(cr, 0xFF313338);
      roundedRect(cr, 4, 4, w, h, 6);
      // The path is kept, so the stroke below follows the same shape.
      cr->fill_preserve();
      setSource(cr, 0x12FFFFFF);
      cr->set_line_width(1);
      cr->stroke();
      return false;
    }, false);  // under the children
    bar_ = bar;
    // The layer can be destroyed before the row. Forgetting the bar here keeps the destructor from
    // touching it a second time.
    whenDestroyed(*bar, [this] {
      bar_ = nullptr;
      barShown_ = false;
    });
    layer->addLayer(bar, [this, layer](const PlacementInput& in) {
      Placed placed{0, 0, in.childWidth, in.childHeight};
      int x = 0, y = 0;
      // Off screen at its own size while its row is not shown: smaller, its margins would not fit.
      if (!get_mapped() || !translate_coordinates(*layer, 0, 0, x, y))
        return Placed{-10000, -10000, in.childWidth, in.childHeight};
      // 14 px in from the row's right edge; above the row overlapping it by 8 px, or inside
      // its top edge near the top of the list. (The bar has 4 px of shadow around it.)
      const int right = x + get_allocated_width() - 14 + 4;
      // For a row at x = 200, 600 wide, right is 790; a 150 px bar then starts at 640. Without its
      // 4 px of shadow it ends at 786, 14 px short of the row's edge.
      placed.x = right - in.childWidth;
      // With the row at y = 100 and a bar 38 high, the place above is 100 + 8 - 38 + 4 = 74. The
      // visible bottom is then 108, 8 px into the row. Inside, the bar begins at 96 and its
      // visible part at 100.
      placed.y = barInside_ ? y - 4 : y + 8 - in.childHeight + 4;
      return placed;
    }, this);
  }
  // A bar that was hidden may hold the buttons of an earlier message, so it is filled again. One
  // already showing is kept; bind() renews it when the message changes.
  if (!barShown_ || !static_cast<Gtk::Bin*>(bar_)->get_child()) buildBar();
  barShown_ = true;
  bar_->show();
  bar_->queue_resize();
}

void MessageRow::buildBar() {
  auto* bar = dynamic_cast<Gtk::EventBox*>(bar_);
  if (!bar || !texts_ || !props_.message) return;
  // The old buttons are deleted together with their callbacks, not just taken out.
  if (auto* old = bar->get_child()) {
    bar->remove();
    delete old;
  }
  const AppLocalizations& texts = *texts_;
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
  box->set_margin_start(6);
  box->set_margin_end(6);
  box->set_margin_top(6);
  box->set_margin_bottom(6);
  const RowActions actions = props_.actions;
  auto button = [&](char32_t glyph, const std::string& tip, std::function<void()> tap, bool danger = false) {
    auto* b = Gtk::manage(new IconBtn(glyph, std::move(tap),
                                      {.tooltip = tip, .size = 26,
                                       .iconColour = danger ? std::optional<uint32_t>(0xFF000000u | kDanger)
                                                            : std::optional<uint32_t>(0xFF000000u | kMuted)}));
    box->pack_start(*b, Gtk::PACK_SHRINK);
    return b;
  };
  size_t quick = 0;
  for (RowItem item : hoverBarItems(*props_.message, actions.plan, props_.quickEmojis.size())) {
    switch (item) {
      case RowItem::quickReaction: {
        // The list names each quick reaction by the same value, so the counter pairs them up: the
        // first takes emoji 0, the second emoji 1. at() throws if the list asks for more than
        // there are.
        const std::string emoji = props_.quickEmojis.at(quick++);
        box->pack_start(*emojiButton(emoji, 26, texts.tr("Reagir com ", "React with ") + emoji,
                                     [react = actions.onReact, emoji] {
                                       if (react) react(emoji);
                                     }),
                        Gtk::PACK_SHRINK);
        break;
      }
      case RowItem::addReaction: {
        IconBtn* b = button(icon::kAddReaction, texts.tr("Adicionar reação", "Add reaction"), [] {});
        // The action needs the finished button, whose place on the screen it passes on, so it is
        // set after creation. The same goes for the "more" button below.
        b->setAction([add = actions.onAddReaction, b] {
          if (add) add(globalRectOf(*b).value_or(Rect{}));
        });
        break;
      }
      case RowItem::reply:
        button(icon::kReply, texts.tr("Responder", "Reply"), actions.onReply);
        break;
      case RowItem::thread:
        button(icon::kThread, threadActionLabel(texts, *props_.message, props_.thread.has_value()), actions.onOpenThread);
        break;
      case RowItem::edit:
        button(icon::kEdit, texts.tr("Editar", "Edit"), actions.onEdit);
        break;
      case RowItem::remove:
        button(icon::kDelete, texts.tr("Apagar", "Delete"), actions.onDelete, true);
        break;
      // Other items belong to the menu and get no button here.
      default:
        break;
    }
  }
  IconBtn* more = button(icon::kMore, texts.tr("Mais", "More"), [] {});
  more->setAction([this, more] { openMenu(more, std::nullopt); });
  bar->add(*box);
  bar->show_all();
}

// Opened in two ways: with a button as anchor, or with the point of a right click. The conditions
// are tested again here, since a bind may have changed the message.
void MessageRow::openMenu(Gtk::Widget* anchor, std::optional<Point> at) {
  if (!texts_ || !props_.message || props_.systemLine || !isActionable(*props_.message)) return;
  const AppLocalizations& texts = *texts_;
  const Message& m = *props_.message;
  // A copy, so the entries keep the callbacks of the message the menu was opened for even if the
  // row is bound to another meanwhile.
  const RowActions actions = props_.actions;
  Gtk::Widget& from = anchor ? *anchor : static_cast<Gtk::Widget&>(*this);
  // A click gives a rectangle without size at that point.
  const Rect rect = at ? Rect{at->x, at->y, at->x, at->y} : globalRectOf(from).value_or(Rect{});
  // An entry acts only while the row still shows the message it was opened for.
  auto life = alive_;
  auto guard = [life](std::function<void()> fn) {
    return [life, fn = std::move(fn)] {
      // The flag is shared and can still be read after the row is gone; the destructor sets it to
      // false. An action that is not set is passed over.
      if (*life && fn) fn();
    };
  };
  MenuEntries entries;
  for (RowItem item : rowMenuItems(m, actions.plan, props_.quickEmojis.size())) {
    switch (item) {
      case RowItem::quickReaction:
        entries.push_back(MenuHeader{.child = [this, guard, actions, &texts, quick = props_.quickEmojis] {
          auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
          row->set_name("menu-reactions");
          for (const auto& emoji : quick) {
            Gtk::Widget* b = emojiButton(emoji, 32, texts.tr("Reagir com ", "React with ") + emoji, [] {});
            auto* tile = static_cast<HoverTile*>(b);
            // Connected after creation because the handler needs the tile itself to find the menu
            // it closes. The menu closes first, then the reaction is sent.
            tile->signal_clicked().connect([tile, guard, react = actions.onReact, emoji] {
              AppMenu::close(*tile);
              guard([react, emoji] { react(emoji); })();
            });
            row->pack_start(*b, Gtk::PACK_SHRINK);
          }
          return static_cast<Gtk::Widget*>(row);
        }});
        break;
      case RowItem::addReaction:
        entries.push_back(MenuAction{.icon = icon::kAddReaction, .label = texts.tr("Adicionar reação", "Add reaction"),
                                     .onTap = guard([add = actions.onAddReaction, rect] { add(rect); })});
        break;
      case RowItem::reply:
        entries.push_back(MenuAction{.icon = icon::kReply, .label = texts.tr("Responder", "Reply"),
                                     .onTap = guard(actions.onReply)});
        break;
      case RowItem::thread:
        entries.push_back(MenuAction{.icon = icon::kThread,
                                     .label = threadActionLabel(texts, m, props_.thread.has_value()),
                                     .onTap = guard(actions.onOpenThread)});
        break;
      case RowItem::pin:
      // Both directions run the same toggle; just the icon and the wording differ.
      case RowItem::unpin:
        entries.push_back(MenuAction{.icon = item == RowItem::pin ? icon::kPin : icon::kUnpin,
                                     .label = item == RowItem::pin ? texts.tr("Fixar", "Pin")
                                                                   : texts.tr("Desafixar", "Unpin"),
                                     .onTap = guard(actions.onTogglePin)});
        break;
      case RowItem::edit:
        entries.push_back(MenuAction{.icon = icon::kEdit, .label = texts.tr("Editar", "Edit"),
                                     .onTap = guard(actions.onEdit)});
        break;
      case RowItem::copyText:
        // The text is captured when the menu opens, so a later change of the row does not alter
        // what is copied.
        entries.push_back(MenuAction{.icon = icon::kCopy, .label = texts.tr("Copiar texto", "Copy text"),
                                     .onTap = guard([this, body = m.body, &texts] {
                                       Gtk::Clipboard::get()->set_text(body);
                                       showToast(*this, texts.tr("Texto copiado", "Text copied"), icon::kCopy);
                                     })});
        break;
      case RowItem::copyLink:
        entries.push_back(MenuAction{
            .icon = icon::kLink, .label = texts.tr("Copiar link da mensagem", "Copy message link"),
            .onTap = guard([this, link = roomLink(props_.room ? props_.room->id : std::string(), m.eventId), &texts] {
              Gtk::Clipboard::get()->set_text(link);
              showToast(*this, texts.tr("Link copiado", "Link copied"), icon::kLink);
            })});
        break;
      case RowItem::remove:
        entries.push_back(MenuDivider{});
        entries.push_back(MenuAction{.icon = icon::kDelete, .label = texts.tr("Apagar", "Delete"),
                                     .onTap = guard(actions.onDelete), .danger = true});
        break;
    }
  }
  AppMenuOptions options{.items = std::move(entries), .anchorRect = rect, .width = 240};
  // At a click the menu begins right at the point; from the button it lines up with the end and
  // keeps 4 px of distance.
  if (at) {
    options.align = PopoverAlign::start;
    options.gap = 0;
  } else {
    options.align = PopoverAlign::end;
    options.gap = 4;
  }
  showAppMenu(from, std::move(options));
}

}  // namespace tolvek
