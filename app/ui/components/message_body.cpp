/*
 * Draws one chat message body as a GTK container that owns its window, paints its own text and
 * places child widgets for code blocks and hidden spoilers. New props go through rebuild(), which
 * turns the text into a block model, then builds text layouts, code widgets and spoiler buttons in
 * that order. Width requests and layoutAt() fill a shared cache of block positions that drawing,
 * hit testing and child placement read. Pointer positions become a block and a byte index, from
 * which selection, hover and clicks work. The preview variant takes no focus and has no selection
 * or spoiler buttons.
 */
#include "ui/components/message_body.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/clipboard.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "core/client/deep_links.h"
#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "ui/components/body_text_block.h"
#include "ui/components/code_block.h"
#include "ui/components/emote_image.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/scope.h"
#include "ui/components/spoiler_button.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

void setSource(const Cairo::RefPtr<Cairo::Context>& cr, uint32_t argb) {
  const auto c = palette::rgba(argb);
  cr->set_source_rgba(c.r, c.g, c.b, c.a);
}

}  // namespace

MessageBody::MessageBody(MessageBodyProps props) : MessageBody(std::move(props), false) {}

// The own-window flag has to match on_realize(), which creates that window. With redraw on
// allocate off, GTK does not repaint the whole body after each allocation, so state changes here
// ask for their redraw themselves. props_ must be set before rebuild() reads it.
MessageBody::MessageBody(MessageBodyProps props, bool preview) : preview_(preview) {
  set_has_window(true);
  set_redraw_on_allocate(false);
  set_can_focus(!preview_);
  get_style_context()->add_class(preview_ ? "message-preview" : "message-body");
  props_ = std::move(props);
  rebuild();
}

// The children are owned through unique pointers but parented by hand, so they are detached here
// before those pointers destroy them.
MessageBody::~MessageBody() {
  for (auto& c : codes_)
    if (c && c->get_parent()) c->unparent();
  for (auto& s : spoilerStops_)
    if (s.button->get_parent()) s.button->unparent();
}

double MessageBody::factor() const { return UiScale::current().factor(); }

// Revealed spoilers are remembered by number, and a number only has meaning for the text it was
// found in. They survive a bind that changes, say, only the room or a callback, and are forgotten
// when the text, the markdown flag or the length limit differs. The comparison has to come before
// props_ is overwritten.
void MessageBody::bind(MessageBodyProps props) {
  const bool sameText = parsed_ && props.text == props_.text && props.markdown == props_.markdown &&
                        props.maxChars == props_.maxChars;
  if (!sameText) revealed_.clear();
  props_ = std::move(props);
  anchor_.reset();
  focus_.reset();
  hoveredSpoiler_ = -1;
  rebuild();
}

// A client in the props wins over the one of the surrounding scope, and client_ stays null when
// neither exists. A pack in the props wins over the room's pack; without a pack, or a room and a
// client, the empty pack is used.
void MessageBody::resolveScope() {
  Scope* scope = Scope::maybeOf(*this);
  client_ = props_.client ? props_.client : scope ? &scope->client : nullptr;
  // The room's pack comes from the given client as well: a body is often bound before it is
  // placed under the window's scope.
  if (props_.pack) {
    pack_ = *props_.pack;
  } else if (props_.room && client_) {
    pack_ = emotePackFor(client_->rooms(), props_.room);
  } else {
    pack_ = EmotePack::empty();
  }
}

void MessageBody::rebuild() {
  resolveScope();
  BodyOptions options;
  options.room = props_.room;
  options.pack = pack_;
  options.style = props_.style;
  options.markdown = props_.markdown;
  // Links count as active only when somebody listens for them.
  options.linksActive = bool(props_.onLink);
  options.leading = props_.leading;
  options.trailing = props_.trailing;
  if (client_ && props_.room) {
    TolvekClient* client = client_;
    const Room* room = props_.room;
    // The channel directory is handed over as a function, so its cost is paid only if the builder
    // asks for it. The lambda holds raw pointers to the client and the room.
    options.channels = [client, room] { return channelDirectory(client->channelTargetsFor(*room)); };
  }
  BodyModel next;
  if (preview_) {
    next = buildMessagePreview(props_.text, options);
  } else {
    // The parsed document is kept with the three inputs it came from. Revealing a spoiler or
    // changing the room or style thus builds a new model without parsing the text again.
    if (!parsed_ || parsedText_ != props_.text || parsedMarkdown_ != props_.markdown ||
        parsedMaxChars_ != props_.maxChars) {
      doc_ = bodyDocument(props_.text, props_.markdown, props_.maxChars);
      parsedText_ = props_.text;
      parsedMarkdown_ = props_.markdown;
      parsedMaxChars_ = props_.maxChars;
      parsed_ = true;
    }
    next = buildMessageBody(doc_, props_.text, options, revealed_);
  }
  // The layouts follow from the model and the scale alone: a row bound again to the message it
  // shows (a reaction or a receipt changed) keeps them, with their lines and sizes.
  const bool sameLayouts = next == model_ && laidOutFactor_ == factor();
  model_ = std::move(next);
  if (sameLayouts) {
    for (SpoilerStop& s : spoilerStops_) s.button->refreshName();  // the language may have changed
  } else {
    // The order matters: the spoiler buttons take their byte ranges from the text layouts built
    // first.
    buildLayouts();
    syncCodeBlocks();
    syncSpoilerButtons();
  }
  // Emote pictures arrive later: redraw when the client announces one of ours.
  mediaReady_.reset();
  if (client_) {
    std::set<std::string> keys;
    for (const BodyBlock& b : model_.blocks)
      for (const BodyPiece& p : b.pieces)
        if (p.kind == BodyPieceKind::emote) keys.insert(emoteMediaKey(p.url));
    if (!keys.empty())
      mediaReady_ = client_->mediaReady().listen([this, keys](const std::string& k) {
        if (keys.count(k)) queue_draw();
      });
  }
  if (sameLayouts) {
    queue_draw();  // the selection and the hover are gone
    return;
  }
  // Both size caches belong to the old layouts. Without clearing them, layoutAt() would return
  // early for an unchanged width and leave the old block positions in place.
  laidOutWidth_ = -1;
  naturalWidth_.reset();
  queue_resize();
}

void MessageBody::buildLayouts() {
  const double f = factor();
  laidOutFactor_ = f;
  texts_.clear();
  // The list is parallel to the model's blocks, with null for a block that is not text. Other
  // methods test the entry for null to tell the two apart.
  texts_.resize(model_.blocks.size());
  for (size_t bi = 0; bi < model_.blocks.size(); ++bi)
    if (model_.blocks[bi].kind == BodyBlockKind::text)
      texts_[bi] = std::make_unique<BodyTextBlock>(model_.blocks[bi], f, preview_);
}

// Code widgets are reused by position: the first widget shows the first code block, and so on.
// Going from three code blocks to one refills the first widget and drops the other two from the
// end. codeOf_ maps each block to its widget, with null for blocks that are not code.
void MessageBody::syncCodeBlocks() {
  size_t used = 0;
  codeOf_.assign(model_.blocks.size(), nullptr);
  for (size_t bi = 0; bi < model_.blocks.size(); ++bi) {
    const BodyBlock& b = model_.blocks[bi];
    if (b.kind != BodyBlockKind::code) continue;
    if (used < codes_.size()) {
      codes_[used]->set(b.code, b.language);
    } else {
      codes_.push_back(std::make_unique<CodeBlock>(b.code, b.language));
      codes_.back()->set_parent(*this);
      codes_.back()->show();
    }
    codeOf_[bi] = codes_[used].get();
    ++used;
  }
  while (codes_.size() > used) {
    codes_.back()->unparent();
    codes_.pop_back();
  }
}

// Buttons are matched to hidden spoilers by number and moved over from the old list where
// possible, so a rebuild keeps a button and its focus. Whatever stays in the old list afterwards
// belongs to a spoiler that is no longer shown as a box.
void MessageBody::syncSpoilerButtons() {
  if (spoilerStops_.empty() && model_.spoilers.empty()) return;
  // The hidden spoilers drawn as boxes, in reading order: a box runs from its first inset to its
  // last. A spoiler inside a hidden one is no box of its own until the outer one is revealed.
  std::vector<SpoilerStop> stops;
  if (!preview_) {
    for (size_t bi = 0; bi < model_.blocks.size(); ++bi) {
      if (!texts_[bi]) continue;
      const BodyTextBlock& t = *texts_[bi];
      const auto& pieces = model_.blocks[bi].pieces;
      for (size_t pi = 0; pi < pieces.size(); ++pi) {
        const BodyPiece& p = pieces[pi];
        if (p.kind != BodyPieceKind::inset || p.spoiler < 0 || model_.spoilers[size_t(p.spoiler)].revealed) continue;
        auto same = [&](const SpoilerStop& s) { return s.button->spoiler() == p.spoiler; };
        // Later insets of the same spoiler only push the end outwards. Insets at bytes 10 to 13
        // and 30 to 33 give one stop from 10 to 33.
        if (auto it = std::find_if(stops.begin(), stops.end(), same); it != stops.end()) {
          it->end = t.ends[pi];
          continue;
        }
        std::unique_ptr<SpoilerButton> button;
        for (auto& old : spoilerStops_)
          if (old.button && old.button->spoiler() == p.spoiler) button = std::move(old.button);
        if (button) {
          button->refreshName();
        } else {
          // Revealing drops the button that was clicked: wait until its click has returned.
          button = std::make_unique<SpoilerButton>(p.spoiler, [this](int id) {
            Glib::signal_idle().connect_once(sigc::bind(sigc::mem_fun(*this, &MessageBody::revealSpoiler), id),
                                             Glib::PRIORITY_HIGH_IDLE);
          });
          // A button made while the body is realized needs the window now; one made earlier gets
          // it in on_realize().
          if (window_) button->set_parent_window(window_);
          button->set_parent(*this);
          button->show();
        }
        stops.push_back({std::move(button), bi, t.starts[pi], t.ends[pi]});
      }
    }
  }
  // The focus is asked for before unparenting, since a detached button has lost it. Entries whose
  // button was moved into the new list are null here and are skipped.
  bool hadFocus = false;
  for (auto& old : spoilerStops_) {
    if (!old.button) continue;
    hadFocus = hadFocus || old.button->has_focus();
    old.button->unparent();
  }
  spoilerStops_ = std::move(stops);
  // The revealed spoiler's button is gone: the keyboard stays on this message.
  if (hadFocus) grab_focus();
}

// This also runs from an idle callback, by which time another message may have been bound or the
// spoiler already opened. So the number is checked against the current model first. The selection
// is dropped because its byte indices refer to the model that rebuild() replaces.
void MessageBody::revealSpoiler(int spoiler) {
  if (spoiler < 0 || size_t(spoiler) >= model_.spoilers.size() || model_.spoilers[size_t(spoiler)].revealed) return;
  revealed_.insert(spoiler);
  hoveredSpoiler_ = -1;
  anchor_.reset();
  focus_.reset();
  rebuild();
}

// The scope is found through the widget's ancestors, so its client can change when the body is
// moved. With both client and pack in the props nothing depends on the scope, and otherwise a
// rebuild happens only if the client really differs.
void MessageBody::on_hierarchy_changed(Gtk::Widget* previous) {
  Gtk::Container::on_hierarchy_changed(previous);
  if (props_.client && props_.pack) return;
  Scope* scope = Scope::maybeOf(*this);
  TolvekClient* client = props_.client ? props_.client : scope ? &scope->client : nullptr;
  if (client != client_) rebuild();
}

// ---- size ----

Gtk::SizeRequestMode MessageBody::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

// The natural width is the widest block laid out without wrapping, plus its indent, and is cached
// until the next full rebuild. Measuring records each text block's own width and whether it is a
// single left-to-right line, which layoutAt() uses later.
void MessageBody::get_preferred_width_vfunc(int& minimum, int& natural) const {
  if (!naturalWidth_) {
    const double f = factor();
    double widest = 0;
    for (size_t bi = 0; bi < model_.blocks.size(); ++bi) {
      const BodyBlock& b = model_.blocks[bi];
      double w = 0;
      if (BodyTextBlock* t = texts_[bi].get()) {
        // Measured on the block's own layout: a copy would shape the whole text once more.
        t->setWidth(-1);
        int pw = 0, ph = 0;
        t->pixelSize(pw, ph);
        t->natural = pw;
        t->oneLtr = t->oneLtrLine();
        laidOutWidth_ = -1;  // the blocks' widths changed under the last layout
        w = pw;
      } else if (codeOf_[bi]) {
        int cm = 0, cn = 0;
        codeOf_[bi]->get_preferred_width(cm, cn);
        w = cn;
      }
      widest = std::max(widest, w + b.indent * f);
    }
    naturalWidth_ = int(std::ceil(widest));
  }
  // A body asks for at least px(48), or for its natural width if that is smaller, so a one-word
  // message is not stretched. A preview may shrink to nothing.
  minimum = preview_ ? 0 : std::min(*naturalWidth_, px(48));
  natural = *naturalWidth_;
}

// Stacks the blocks from top to bottom and stores their tops, heights and the total. Nothing
// happens when width and scale match the last run, which lets drawing and hit testing call this
// freely. It is const because it changes only cached layout state; after a scale change the text
// layouts are built anew first.
void MessageBody::layoutAt(int width) const {
  const double f = factor();
  if (width == laidOutWidth_ && f == laidOutFactor_) return;
  if (f != laidOutFactor_) const_cast<MessageBody*>(this)->buildLayouts();
  laidOutWidth_ = width;
  blockTop_.assign(model_.blocks.size(), 0);
  blockHeight_.assign(model_.blocks.size(), 0);
  double y = 0;
  for (size_t bi = 0; bi < model_.blocks.size(); ++bi) {
    const BodyBlock& b = model_.blocks[bi];
    y += b.gapBefore * f;
    // An indent wider than the body would give a negative width, which Pango takes as no limit at
    // all. With a width of 20 and an indent of 36 the result is 1 rather than -16.
    const int avail = std::max(1, int(width - b.indent * f));
    double h = 0;
    if (BodyTextBlock* t = texts_[bi].get()) {
      // A single left-to-right line that fits needs no wrapping and keeps the unlimited width it
      // was measured with. With 300 available, a natural width of 180 sets -1, while 320 sets 300
      // times PANGO_SCALE. Other text gets the real width, because Pango wraps and aligns against
      // it.
      const bool fits = t->oneLtr && t->natural >= 0 && t->natural <= avail;
      t->setWidth(fits ? -1 : avail * PANGO_SCALE);
      int pw = 0, ph = 0;
      t->pixelSize(pw, ph);
      h = ph;
    } else if (codeOf_[bi]) {
      int cm = 0, cn = 0;
      codeOf_[bi]->get_preferred_height_for_width(avail, cm, cn);
      h = cn;
    }
    blockTop_[bi] = y;
    blockHeight_[bi] = h;
    y += h;
  }
  // Rounded up so that a fraction of a pixel in the last block is not cut off: 40.2 becomes 41.
  totalHeight_ = int(std::ceil(y));
}

int MessageBody::heightForWidth(int width) {
  layoutAt(width);
  return totalHeight_;
}

void MessageBody::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  layoutAt(width);
  minimum = natural = totalHeight_;
}

void MessageBody::get_preferred_height_vfunc(int& minimum, int& natural) const {
  int mw = 0, nw = 0;
  get_preferred_width_vfunc(mw, nw);
  // Without a given width, the height is the one that belongs to the natural width.
  get_preferred_height_for_width_vfunc(nw, minimum, natural);
}

void MessageBody::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

// The layout has to run before the children are placed, since they take their positions from
// blockTop_. Child coordinates are relative to the body's own window, so the allocation's x and y
// are not added to them.
void MessageBody::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  if (window_) window_->move_resize(allocation.get_x(), allocation.get_y(), allocation.get_width(), allocation.get_height());
  layoutAt(allocation.get_width());
  const double f = factor();
  for (size_t bi = 0; bi < model_.blocks.size(); ++bi) {
    if (!codeOf_[bi]) continue;
    const int x = int(model_.blocks[bi].indent * f);
    Gtk::Allocation a(x, int(blockTop_[bi]), std::max(1, allocation.get_width() - x), int(blockHeight_[bi]));
    codeOf_[bi]->size_allocate(a);
  }
  placeSpoilerButtons();
}

// ---- window and children ----

void MessageBody::on_realize() {
  set_realized(true);
  GdkWindowAttr attributes{};
  const Gtk::Allocation a = get_allocation();
  attributes.x = a.get_x();
  attributes.y = a.get_y();
  attributes.width = a.get_width();
  attributes.height = a.get_height();
  attributes.window_type = GDK_WINDOW_CHILD;
  attributes.wclass = GDK_INPUT_OUTPUT;
  attributes.visual = gtk_widget_get_visual(GTK_WIDGET(gobj()));
  // Events already requested for the widget are kept, and those used by the handlers below are
  // added.
  attributes.event_mask = gtk_widget_get_events(GTK_WIDGET(gobj())) | GDK_EXPOSURE_MASK | GDK_BUTTON_PRESS_MASK |
                          GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK |
                          GDK_ENTER_NOTIFY_MASK | GDK_KEY_PRESS_MASK;
  window_ = Glib::wrap(gdk_window_new(gtk_widget_get_parent_window(GTK_WIDGET(gobj())), &attributes,
                                      GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL));
  set_window(window_);
  register_window(window_);
  // Children created before realization did not have this window yet.
  for (auto& c : codes_) c->set_parent_window(window_);
  for (auto& sp : spoilerStops_) sp.button->set_parent_window(window_);
}

void MessageBody::on_unrealize() {
  // GTK unregisters and destroys the widget's own window.
  Gtk::Container::on_unrealize();
  window_.reset();
}

void MessageBody::on_map() {
  Gtk::Container::on_map();
  if (window_) window_->show();
}

void MessageBody::on_unmap() {
  if (window_) window_->hide();
  Gtk::Container::on_unmap();
}

// The flag for internal children is ignored: code blocks and spoiler buttons are passed to the
// callback in either case.
void MessageBody::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  // A copy: the callback may remove children.
  std::vector<GtkWidget*> children;
  for (auto& c : codes_) children.push_back(GTK_WIDGET(c->gobj()));
  for (auto& sp : spoilerStops_) children.push_back(GTK_WIDGET(sp.button->gobj()));
  for (GtkWidget* w : children) callback(w, data);
}

// Children come only from syncCodeBlocks() and syncSpoilerButtons(), so adding one from outside
// does nothing. child_type_vfunc() tells GTK the same with G_TYPE_NONE.
void MessageBody::on_add(Gtk::Widget*) {}

// This only detaches the child. The widget object stays in its list until the next sync or the
// destructor releases it.
void MessageBody::on_remove(Gtk::Widget* child) {
  for (auto& c : codes_)
    if (c.get() == child) c->unparent();
  for (auto& sp : spoilerStops_)
    if (sp.button.get() == child) sp.button->unparent();
}

GType MessageBody::child_type_vfunc() const { return G_TYPE_NONE; }

// ---- drawing ----

// Each hidden spoiler's button covers its box, one rectangle per line it runs over.
void MessageBody::placeSpoilerButtons() {
  const double f = factor();
  for (SpoilerStop& s : spoilerStops_) {
    const double x0 = model_.blocks[s.block].indent * f, y0 = blockTop_[s.block];
    std::vector<Gdk::Rectangle> lines;
    texts_[s.block]->forRangeRects(int(s.start), int(s.end), [&](double x, double y, double w, double h) {
      lines.emplace_back(int(std::floor(x0 + x)), int(std::floor(y0 + y)), std::max(1, int(std::ceil(w))),
                         std::max(1, int(std::ceil(h))));
    });
    // Without a rectangle there is nothing to join, and front() on an empty list would be
    // undefined.
    if (lines.empty()) continue;
    Gdk::Rectangle all = lines.front();
    for (const Gdk::Rectangle& r : lines) all.join(r);
    // The button is allocated the union of its lines, and the boxes inside it are relative to that
    // union. Lines at (40, 0) sized 100 by 20 and at (0, 20) sized 60 by 20 give a button at (0,
    // 0) sized 140 by 40, with boxes still starting at (40, 0) and (0, 20).
    for (Gdk::Rectangle& r : lines) r = Gdk::Rectangle(r.get_x() - all.get_x(), r.get_y() - all.get_y(), r.get_width(), r.get_height());
    int m = 0, n = 0;
    // GTK expects a size request before an allocation, so the sizes are asked for although the
    // results are not used.
    s.button->get_preferred_width(m, n);
    s.button->get_preferred_height(m, n);
    Gtk::Allocation a(all.get_x(), all.get_y(), all.get_width(), all.get_height());
    s.button->size_allocate(a);
    s.button->setBoxes(std::move(lines));
  }
}

bool MessageBody::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  layoutAt(get_allocated_width());
  const double f = factor();
  // Quote bars behind everything.
  for (const BodyQuoteBar& q : model_.quotes) {
    // A bar whose last block has no stored position is skipped rather than read past the end.
    if (q.last >= blockTop_.size()) continue;
    setSource(cr, bodycolor::kCodeBackground);
    // The bar runs from the top of the first quoted block to the bottom of the last. Tops of 10
    // and 50 with a last height of 20 give a length of 60, gaps included.
    cr->rectangle(q.x * f, blockTop_[q.first], 3 * f, blockTop_[q.last] + blockHeight_[q.last] - blockTop_[q.first]);
    cr->fill();
  }
  for (size_t bi = 0; bi < model_.blocks.size(); ++bi)
    if (texts_[bi]) paintBlock(cr, bi);
  // Children are drawn last, so code blocks and spoiler buttons lie over the body's own painting.
  Gtk::Container::on_draw(cr);
  return true;
}

// Paints in layers, from spoiler boxes and selection up to marker, text, pills and emotes; a later
// step covers an earlier one. After the translate, coordinates are relative to the block's text,
// so the indent must not be added again.
void MessageBody::paintBlock(const Cairo::RefPtr<Cairo::Context>& cr, size_t bi) const {
  const double f = factor();
  const BodyBlock& block = model_.blocks[bi];
  const BodyTextBlock& t = *texts_[bi];
  const double x0 = block.indent * f, y0 = blockTop_[bi];
  cr->save();
  cr->translate(x0, y0);

  // Spoiler boxes: the outer ones first, each only while every spoiler around it is open.
  std::map<int, std::pair<size_t, size_t>> boxes;
  for (size_t pi = 0; pi < block.pieces.size(); ++pi) {
    const BodyPiece& p = block.pieces[pi];
    if (p.kind != BodyPieceKind::inset) continue;
    auto [it, fresh] = boxes.try_emplace(p.spoiler, t.starts[pi], t.ends[pi]);
    if (!fresh) it->second.second = t.ends[pi];
  }
  // The map walks the numbers upwards, so the painting order relies on an outer spoiler having a
  // lower number than those inside it.
  for (const auto& [id, range] : boxes) {
    const BodySpoiler& sp = model_.spoilers[size_t(id)];
    const uint32_t fill = sp.revealed ? bodycolor::kRevealed : bodycolor::kCodeBackground;
    t.forRangeRects(int(range.first), int(range.second), [&](double x, double y, double w, double h) {
      roundedRect(cr, x, y, w, h, 6 * f);
      setSource(cr, fill);
      // The path is kept so that the hover tint can fill the same shape, then dropped before the
      // next rectangle begins.
      cr->fill_preserve();
      if (!sp.revealed && hoveredSpoiler_ == id) {
        setSource(cr, palette::kHover);
        cr->fill_preserve();
      }
      cr->begin_new_path();
    });
  }

  // The selection.
  if (anchor_ && focus_ && !(*anchor_ == *focus_)) {
    // A drag may run upwards, so the two ends are put in order first.
    const Position a = std::min(*anchor_, *focus_), b = std::max(*anchor_, *focus_);
    if (a.block <= bi && bi <= b.block) {
      const int s = a.block == bi ? a.index : 0;
      // An end beyond the text means that the selection goes on in a later block. Selecting from
      // block 1, byte 5 to block 3, byte 4 paints block 1 from 5 on, all of block 2, and block 3
      // up to 4.
      const int e = b.block == bi ? b.index : int(t.text().size()) + 4096;
      t.forRangeRects(s, e, [&](double x, double y, double w, double h) {
        setSource(cr, palette::kSelection);
        cr->rectangle(x, y, w, h);
        cr->fill();
      });
    }
  }

  // Markers.
  if (block.marker != BodyMarker::none) {
    // The origin already includes the indent, so it is taken off again. A marker at 8 with an
    // indent of 24 lands at -16, to the left of the text.
    const double mx = (block.markerX - block.indent) * f;
    if (t.marker()) {
      setSource(cr, bodycolor::kMuted);
      cr->move_to(mx, 0);
      pango_cairo_show_layout(cr->cobj(), t.marker());
    } else {
      setSource(cr, bodycolor::kMuted);
      const double bx = mx + 4 * f, by = block.bulletTop * f, side = 5 * f;
      if (block.marker == BodyMarker::bullet) {
        cr->rectangle(bx, by, side, side);
        cr->fill();
      } else {
        cr->set_line_width(1 * f);
        // The outline is centred on its path, so the rectangle is moved in by half a line on each
        // side. A path of 4 units with a line of 1 fills the same 5 units as the solid bullet.
        cr->rectangle(bx + 0.5 * f, by + 0.5 * f, side - f, side - f);
        cr->stroke();
      }
    }
  }

  // The text in the body's colour; pieces with their own colour carry it as an attribute.
  setSource(cr, props_.style.color.value_or(palette::kText));
  cr->move_to(0, 0);
  t.draw(cr->cobj());

  // The pieces we draw ourselves.
  for (size_t pi = 0; pi < block.pieces.size(); ++pi) {
    const BodyPiece& p = block.pieces[pi];
    // Text pieces were drawn with the layout, and insets only mark the edges of a spoiler box.
    if (p.kind != BodyPieceKind::pill && p.kind != BodyPieceKind::emote) continue;
    const PangoRectangle pos = t.indexToPos(int(t.starts[pi]));
    const double x = double(pos.x) / PANGO_SCALE, w = double(pos.width) / PANGO_SCALE;
    // The shape's logical rectangle is the square or pill, already centred on the line.
    const double y = double(pos.y) / PANGO_SCALE;
    if (p.kind == BodyPieceKind::emote) {
      paintEmote(cr, client_, p.url, x, y, p.size * f);
    } else if (PangoLayout* label = t.pill(pi)) {
      roundedRect(cr, x, y, w, double(pos.height) / PANGO_SCALE, 6 * f);
      setSource(cr, palette::kMentionPillTint);
      cr->fill();
      setSource(cr, palette::kMentionPillText);
      cr->move_to(x + kBodyPillPadX * f, y + kBodyPillPadY * f);
      pango_cairo_show_layout(cr->cobj(), label);
    }
  }
  cr->restore();
}

// ---- hit testing ----

std::optional<MessageBody::Position> MessageBody::positionAt(double x, double y, bool clamp) const {
  // An allocated width of 1 or less means that the body has no real size yet, so the last laid-out
  // width is used. The same choice is made in pieceAt() and pieceRect().
  layoutAt(get_allocated_width() > 1 ? get_allocated_width() : std::max(laidOutWidth_, 1));
  const double f = factor();
  std::optional<size_t> found;
  for (size_t bi = 0; bi < model_.blocks.size(); ++bi) {
    if (!texts_[bi]) continue;
    if (y >= blockTop_[bi] && y < blockTop_[bi] + blockHeight_[bi]) {
      found = bi;
      break;
    }
    // Clamping lets a drag outside the text still find a place. With text at 0 to 20 and 60 to 80
    // and a code block between them, y = 40 gives the first text block, y = -5 also the first, and
    // y = 100 the second. Without clamping all three give nothing.
    if (clamp && y >= blockTop_[bi]) found = bi;  // the last block above
    if (clamp && !found && y < blockTop_[bi]) {
      found = bi;
      break;
    }
  }
  if (!found) return std::nullopt;
  const size_t bi = *found;
  int index = 0, trailing = 0;
  const double lx = x - model_.blocks[bi].indent * f, ly = std::clamp(y - blockTop_[bi], 0.0, blockHeight_[bi] - 1);
  const bool inside = texts_[bi]->xyToIndex(int(lx * PANGO_SCALE), int(ly * PANGO_SCALE), index, trailing);
  if (!inside && !clamp) return std::nullopt;
  // Pango reports the character that was hit and how many characters to step past it, while
  // positions here count bytes. Index 3 with trailing 1 on a two-byte letter becomes 5.
  if (trailing > 0) {
    const char* text = texts_[bi]->text().c_str();
    const char* next = g_utf8_offset_to_pointer(text + index, trailing);
    index = int(next - text);
  }
  return Position{bi, index};
}

// The starts must be in ascending order for the binary search. With starts 0, 5 and 9, index 6
// finds 9 as the first larger one and steps back to the piece at 5. An index at or after that
// piece's end belongs to no piece. The block must be a text block.
const BodyPiece* MessageBody::pieceAtPosition(const Position& p, bool) const {
  const BodyTextBlock& t = *texts_[p.block];
  const auto it = std::upper_bound(t.starts.begin(), t.starts.end(), size_t(p.index));
  if (it == t.starts.begin()) return nullptr;
  const size_t pi = size_t(it - t.starts.begin()) - 1;
  if (size_t(p.index) >= t.ends[pi]) return nullptr;
  return &model_.blocks[p.block].pieces[pi];
}

// Unlike positionAt(), a point beside the text finds nothing, so empty space is not clickable. The
// returned pointer leads into model_ and is valid only until the next rebuild.
const BodyPiece* MessageBody::pieceAt(double x, double y) const {
  layoutAt(get_allocated_width() > 1 ? get_allocated_width() : std::max(laidOutWidth_, 1));
  const double f = factor();
  for (size_t bi = 0; bi < model_.blocks.size(); ++bi) {
    if (!texts_[bi] || y < blockTop_[bi] || y >= blockTop_[bi] + blockHeight_[bi]) continue;
    int index = 0, trailing = 0;
    if (!texts_[bi]->xyToIndex(int((x - model_.blocks[bi].indent * f) * PANGO_SCALE),
                               int((y - blockTop_[bi]) * PANGO_SCALE), index, trailing))
      return nullptr;
    return pieceAtPosition({bi, index}, true);
  }
  return nullptr;
}

std::optional<Gdk::Rectangle> MessageBody::pieceRect(const BodyPiece& piece) const {
  layoutAt(get_allocated_width() > 1 ? get_allocated_width() : std::max(laidOutWidth_, 1));
  const double f = factor();
  for (size_t bi = 0; bi < model_.blocks.size(); ++bi) {
    const auto& pieces = model_.blocks[bi].pieces;
    // The piece is recognised by its address, so it has to come from the current model; a copy
    // finds nothing. Of a piece that wraps, only the first rectangle is returned.
    if (!texts_[bi] || pieces.empty() || &piece < &pieces.front() || &piece > &pieces.back()) continue;
    const size_t pi = size_t(&piece - &pieces.front());
    std::optional<Gdk::Rectangle> out;
    texts_[bi]->forRangeRects(int(texts_[bi]->starts[pi]), int(texts_[bi]->ends[pi]),
                              [&](double x, double y, double w, double h) {
                                if (!out)
                                  out = Gdk::Rectangle(int(x + model_.blocks[bi].indent * f), int(y + blockTop_[bi]),
                                                       std::max(1, int(w)), int(h));
                              });
    return out;
  }
  return std::nullopt;
}

// The tests follow the order of activate(), so the pointer cursor appears only where a click does
// something. A hidden spoiler comes first: a link inside it is revealed by the first click and not
// opened.
bool MessageBody::clickable(const BodyPiece& p) const {
  if (p.spoiler >= 0 && !model_.spoilers[size_t(p.spoiler)].revealed) return true;
  if (p.link >= 0) return bool(props_.onLink);
  if (p.kind == BodyPieceKind::pill && p.mention) {
    if (p.mention->kind == MentionKind::user) return bool(props_.onOpenProfile);
    if (p.mention->kind == MentionKind::channel) return bool(props_.onLink) && p.mention->channel.has_value();
  }
  return false;
}

void MessageBody::activate(const BodyPiece& p) {
  if (p.spoiler >= 0 && !model_.spoilers[size_t(p.spoiler)].revealed) {
    revealSpoiler(p.spoiler);
    return;
  }
  if (p.link >= 0 && props_.onLink) {
    // The link is copied before the callback runs, since the callback may bind this body anew and
    // replace the model that p points into. The mention below is copied for the same reason.
    const std::string uri = model_.links[size_t(p.link)];
    props_.onLink(uri);
    return;
  }
  if (p.kind == BodyPieceKind::pill && p.mention) {
    const MentionRef ref = *p.mention;
    if (ref.kind == MentionKind::user && props_.onOpenProfile) props_.onOpenProfile(ref.userId);
    if (ref.kind == MentionKind::channel && ref.channel && props_.onLink) props_.onLink(roomLink(ref.channel->roomId));
  }
}

void MessageBody::updateHover(double x, double y) {
  const BodyPiece* p = pieceAt(x, y);
  int spoiler = -1;
  if (p && p->spoiler >= 0 && !model_.spoilers[size_t(p->spoiler)].revealed) spoiler = p->spoiler;
  // Motion events are frequent, so a redraw is asked for only when the hovered spoiler changes.
  if (spoiler != hoveredSpoiler_) {
    hoveredSpoiler_ = spoiler;
    queue_draw();
  }
  if (!window_) return;
  // A preview sets no cursor of its own away from clickable pieces and so shows the one of the
  // window around it.
  const char* name = p && clickable(*p) ? "pointer" : preview_ ? nullptr : "text";
  // One cursor object per name for every body: moving the pointer makes none.
  static std::map<std::string, Glib::RefPtr<Gdk::Cursor>> cursors;
  Glib::RefPtr<Gdk::Cursor> cursor;
  if (name) {
    auto& slot = cursors[name];
    if (!slot) slot = Gdk::Cursor::create(get_display(), name);
    cursor = slot;
  }
  if (window_->get_cursor() != cursor) window_->set_cursor(cursor);
}

// ---- pointer and keys ----

bool MessageBody::on_button_press_event(GdkEventButton* event) {
  // GDK sends extra events for double and triple clicks besides the ordinary presses; those are
  // left unhandled here.
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return false;
  if (!preview_) {
    if (!has_focus()) grab_focus();
    anchor_ = positionAt(event->x, event->y, true);
    // Anchor and focus start out equal, which counts as no selection until the pointer reaches
    // another position.
    focus_ = anchor_;
    dragging_ = true;
    dragged_ = false;
    queue_draw();
  }
  return true;
}

bool MessageBody::on_motion_notify_event(GdkEventMotion* event) {
  if (dragging_) {
    auto p = positionAt(event->x, event->y, true);
    if (p && !(p == focus_)) {
      focus_ = p;
      dragged_ = true;
      queue_draw();
    }
  }
  updateHover(event->x, event->y);
  return true;
}

bool MessageBody::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1) return false;
  // This is worked out before the flags are reset. A drag that ends where it began counts as a
  // click, while a real drag keeps its selection and opens nothing.
  const bool wasDrag = dragged_ && anchor_ && focus_ && !(*anchor_ == *focus_);
  dragging_ = false;
  dragged_ = false;
  if (wasDrag) return true;
  anchor_.reset();
  focus_.reset();
  queue_draw();
  // Activation comes last because it may rebuild the model and end the life of p.
  if (const BodyPiece* p = pieceAt(event->x, event->y); p && clickable(*p)) activate(*p);
  return true;
}

bool MessageBody::on_leave_notify_event(GdkEventCrossing*) {
  if (hoveredSpoiler_ != -1) {
    hoveredSpoiler_ = -1;
    queue_draw();
  }
  return false;
}

bool MessageBody::on_key_press_event(GdkEventKey* event) {
  const bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  // Without a selection the copy keys are passed on, so the clipboard is not overwritten with
  // empty text.
  if (ctrl && (event->keyval == GDK_KEY_c || event->keyval == GDK_KEY_C || event->keyval == GDK_KEY_Insert) &&
      hasSelection()) {
    Gtk::Clipboard::get()->set_text(selectedText());
    return true;
  }
  if (ctrl && (event->keyval == GDK_KEY_a || event->keyval == GDK_KEY_A)) {
    selectAll();
    return true;
  }
  return Gtk::Container::on_key_press_event(event);
}

// Tab visits the body first and then its stops in reading order; Shift+Tab goes the other way and
// ends on the body. Returning false hands the focus on to the next widget outside. Other
// directions and previews use the container's default.
bool MessageBody::on_focus(Gtk::DirectionType direction) {
  const bool forward = direction == Gtk::DIR_TAB_FORWARD;
  if (preview_ || (!forward && direction != Gtk::DIR_TAB_BACKWARD)) return Gtk::Container::on_focus(direction);
  // The stops after the body itself, in reading order: code blocks and hidden spoilers.
  std::vector<std::pair<std::pair<size_t, size_t>, Gtk::Widget*>> order;
  for (size_t bi = 0; bi < codeOf_.size(); ++bi)
    if (codeOf_[bi]) order.push_back({{bi, 0}, codeOf_[bi]});
  for (const SpoilerStop& sp : spoilerStops_) order.push_back({{sp.block, sp.start}, sp.button.get()});
  // Stops are ordered by block, then by byte. A code block in block 1 and spoilers in block 0 at
  // byte 12 and block 2 at byte 3 are visited as spoiler, code, spoiler.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const int n = int(order.size());
  // Where the keyboard is: -1 on the body itself, an index when inside a stop, none when outside.
  std::optional<int> at;
  if (has_focus()) {
    at = -1;
  } else if (Gtk::Widget* inside = get_focus_child()) {
    for (int i = 0; i < n; ++i)
      if (order[size_t(i)].second == inside) at = i;
  }
  if (forward) {
    if (!at) {
      grab_focus();
      return true;
    }
    // A stop may have several places for the focus inside it, so the current one is asked first
    // and the next ones only if it declines. From the body, at is -1 and the loop begins with stop
    // 0.
    if (*at >= 0 && order[size_t(*at)].second->child_focus(direction)) return true;
    for (int i = *at + 1; i < n; ++i)
      if (order[size_t(i)].second->child_focus(direction)) return true;
    return false;
  }
  if (at && *at == -1) return false;
  // Coming from outside, the search starts behind the last stop, so Shift+Tab enters at the end of
  // the message.
  const int from = at ? *at : n;
  if (from < n && order[size_t(from)].second->child_focus(direction)) return true;
  for (int i = from - 1; i >= 0; --i)
    if (order[size_t(i)].second->child_focus(direction)) return true;
  grab_focus();
  return true;
}

// ---- selection ----

bool MessageBody::hasSelection() const { return anchor_ && focus_ && !(*anchor_ == *focus_); }

void MessageBody::clearSelection() {
  anchor_.reset();
  focus_.reset();
  queue_draw();
}

void MessageBody::selectAll() {
  if (model_.blocks.empty()) return;
  anchor_ = Position{0, 0};
  const size_t last = model_.blocks.size() - 1;
  // Index 0 is enough when the last block is code, since selectedText() takes code blocks whole.
  focus_ = Position{last, texts_[last] ? int(texts_[last]->text().size()) : 0};
  queue_draw();
}

// Joins the selected parts with a line break between blocks. What is copied is each piece's copy
// text and not the text of the layout, so pills and emotes yield their own wording.
std::string MessageBody::selectedText() const {
  if (!hasSelection()) return "";
  const Position a = std::min(*anchor_, *focus_), b = std::max(*anchor_, *focus_);
  std::string out;
  for (size_t bi = a.block; bi <= b.block && bi < model_.blocks.size(); ++bi) {
    const BodyBlock& block = model_.blocks[bi];
    if (bi != a.block) out += "\n";
    if (block.kind == BodyBlockKind::code) {
      out += block.code;
      continue;
    }
    const BodyTextBlock& t = *texts_[bi];
    const size_t s = bi == a.block ? size_t(a.index) : 0;
    const size_t e = bi == b.block ? size_t(b.index) : std::string::npos;
    for (size_t pi = 0; pi < block.pieces.size(); ++pi) {
      const BodyPiece& p = block.pieces[pi];
      // Pieces that only touch the selection's edge are left out, as ends are exclusive.
      if (t.ends[pi] <= s || t.starts[pi] >= e) continue;
      if (p.kind == BodyPieceKind::text && !p.copy.empty()) {
        // The selection is cut to the piece and made relative to its start. A piece from 10 to 20
        // with 12 to 17 selected copies 5 bytes from offset 2. This relies on a text piece's copy
        // matching its shown text byte for byte.
        const size_t from = std::max(s, t.starts[pi]) - t.starts[pi];
        const size_t to = std::min(e, t.ends[pi]) - t.starts[pi];
        out += p.copy.substr(from, to - from);
      } else {
        // Other pieces cannot be split: touching any part of one copies all of it.
        out += p.copy;
      }
    }
  }
  return out;
}

// ---- the preview ----

MessagePreview::MessagePreview(MessageBodyProps props) : MessageBody(std::move(props), true) {}

}  // namespace tolvek
