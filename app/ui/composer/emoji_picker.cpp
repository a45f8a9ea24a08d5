/*
 * Shows a searchable panel of emoji and runs it as a popover in the window's overlay layer. Each
 * edit of the search text goes to the picker state, and rebuild replaces the whole list with grids
 * made from the sections that state returns. A pick comes from a grid or from Enter in the search
 * field, and both reach the host through the panel's onPick_. The host puts a click-catching
 * barrier and the panel into the layer, and a pick, an outside click and Escape all go through one
 * close function that fades out, removes both and then reports the result.
 */
#include "ui/composer/emoji_picker.h"

#include <atkmm/object.h>
#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <cmath>
#include <memory>

#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/route_scopes.h"
#include "ui/components/tween.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/palette.h"
#include "ui/theme/stylesheet.h"

namespace tolvek {

namespace {
constexpr double kCorner = 6;

void roundedPanel(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
  // Without a new sub path cairo would draw a line from the current point to the first arc. The
  // arcs run clockwise from the top right corner, and cairo joins them with the straight sides.
  cr->begin_new_sub_path();
  cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
  cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
  cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
  cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cr->close_path();
}

void setColour(const Cairo::RefPtr<Cairo::Context>& cr, uint32_t argb) {
  auto c = palette::rgba(argb);
  cr->set_source_rgba(c.r, c.g, c.b, c.a);
}

Gtk::Label* sectionHeader(const std::string& title) {
  auto* label = Gtk::manage(new Gtk::Label);
  // Uppercase first, then escape: the other way round, "&" would become "&amp;" and then "&AMP;",
  // which is not valid markup. The label's plain text is thus the uppercase title, which
  // scrollToSection compares with.
  label->set_markup("<b>" + Glib::Markup::escape_text(Glib::ustring(title).uppercase()) + "</b>");
  label->set_xalign(0);
  label->get_style_context()->add_class(textstyle::kLabelSmall);
  label->get_style_context()->add_class(textstyle::kMuted);
  label->get_style_context()->add_class("emoji-section-title");
  label->set_margin_start(px(12));
  label->set_margin_end(px(12));
  label->set_margin_top(px(8));
  label->set_margin_bottom(px(4));
  return label;
}
}  // namespace

EmojiPickerPanel::EmojiPickerPanel(std::vector<std::string> recent, EmotePack emotes,
                                   std::function<void(EmojiPick)> onPick, EmoteImageSource images)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      state_(std::move(recent), std::move(emotes)),
      onPick_(std::move(onPick)),
      images_(std::move(images)) {
  set_name("emoji-picker");
  get_style_context()->add_class("emoji-picker");
  set_size_request(px(kEmojiPickerWidth), px(kEmojiPickerHeight));
  set_app_paintable(true);

  const std::string hint = l10n().tr("Buscar emoji", "Search emoji");
  search_.set_name("emoji-search");
  search_.get_accessible()->set_name(hint);
  hint_.set_text(hint);
  hint_.set_name("emoji-search-hint");
  hint_.get_style_context()->add_class(textstyle::kMuted);
  hint_.set_halign(Gtk::ALIGN_START);
  hint_.set_valign(Gtk::ALIGN_CENTER);
  hint_.set_margin_start(px(13));  // the entry's border and padding
  searchBox_.add(search_);
  searchBox_.add_overlay(hint_);
  // The hint lies over the entry, so clicks on it have to fall through to place the caret.
  searchBox_.set_overlay_pass_through(hint_, true);
  searchBox_.set_margin_start(px(10));
  searchBox_.set_margin_end(px(10));
  searchBox_.set_margin_top(px(10));
  searchBox_.set_margin_bottom(px(6));
  search_.signal_changed().connect([this] {
    hint_.set_visible(search_.get_text().empty());
    state_.setQuery(search_.get_text());
    rebuild();
  });
  search_.signal_activate().connect([this] {
    if (auto pick = state_.enterPick(); pick && onPick_) {
      // The callback may close the panel and destroy onPick_ while it runs, so a copy is called.
      auto onPick = onPick_;
      onPick(*pick);
    }
  });
  pack_start(searchBox_, Gtk::PACK_SHRINK);

  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_ALWAYS);
  scroll_.set_vexpand(true);
  scroll_.add(list_);
  pack_start(scroll_, Gtk::PACK_EXPAND_WIDGET);

  empty_.set_text(l10n().tr("Nenhum emoji encontrado", "No emoji found"));
  empty_.set_name("emoji-empty");
  empty_.get_style_context()->add_class(textstyle::kBodySmall);
  empty_.get_style_context()->add_class(textstyle::kMuted);
  empty_.set_vexpand(true);
  // Keeps the show_all below from revealing the message; only rebuild decides when it is visible.
  empty_.set_no_show_all(true);
  pack_start(empty_, Gtk::PACK_EXPAND_WIDGET);

  signal_map().connect([this] { search_.grab_focus(); });
  rebuild();
  show_all();
  // show_all has just shown the hint whatever the text is, so its visibility is set again.
  hint_.set_visible(search_.get_text().empty());
}

const AppLocalizations& EmojiPickerPanel::l10n() const { return L10n::current(); }

void EmojiPickerPanel::rebuild() {
  for (Gtk::Widget* child : list_.get_children()) list_.remove(*child);
  auto sections = state_.sections(l10n());
  // Only a query that matches nothing brings up the message. Without a query the list stays
  // visible even if it has no sections.
  const bool nothing = state_.queryActive() && sections.empty();
  scroll_.set_visible(!nothing);
  empty_.set_visible(nothing);
  for (auto& section : sections) {
    if (!section.title.empty()) list_.pack_start(*sectionHeader(section.title), Gtk::PACK_SHRINK);
    auto pick = [this](EmojiPick p) {
      if (onPick_) {
        auto onPick = onPick_;
        onPick(std::move(p));
      }
    };
    // A section with no glyphs is taken as one of emotes. The list is moved into the grid, so
    // section.glyphs and section.emotes must not be read after this.
    EmojiGrid* grid = section.glyphs.empty() ? Gtk::manage(new EmojiGrid(std::move(section.emotes), images_, pick))
                                             : Gtk::manage(new EmojiGrid(std::move(section.glyphs), pick));
    // A section without a title has no header, so its grid is announced by the search text
    // instead.
    grid->get_accessible()->set_name(section.title.empty() ? search_.get_text() : Glib::ustring(section.title));
    list_.pack_start(*grid, Gtk::PACK_SHRINK);
  }
  if (!state_.queryActive()) {
    auto* end = Gtk::manage(new Gtk::Box);
    end->set_size_request(-1, px(8));
    list_.pack_start(*end, Gtk::PACK_SHRINK);
  }
  list_.show_all();
  // A new result starts at the top; the old offset would point into a list that no longer exists.
  scroll_.get_vadjustment()->set_value(0);
}

std::vector<EmojiGrid*> EmojiPickerPanel::grids() {
  std::vector<EmojiGrid*> out;
  for (Gtk::Widget* child : list_.get_children()) {
    // Headers and the spacer at the end are children of the same list, and the cast leaves them
    // out.
    if (auto* grid = dynamic_cast<EmojiGrid*>(child)) out.push_back(grid);
  }
  return out;
}

bool EmojiPickerPanel::scrollToSection(const std::string& title) {
  const Glib::ustring upper = Glib::ustring(title).uppercase();
  for (Gtk::Widget* child : list_.get_children()) {
    auto* label = dynamic_cast<Gtk::Label*>(child);
    if (!label || label->get_text() != upper) continue;
    // The label's position is known only after the list has been laid out. The adjustment limits
    // the value to its range, so a short last section may end up below the top.
    scroll_.get_vadjustment()->set_value(label->get_allocation().get_y());
    return true;
  }
  return false;
}

bool EmojiPickerPanel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height(), r = pxf(kCorner);
  // A soft shadow, the panel and its faint border.
  for (int i = 3; i >= 1; --i) {
    // Three layers from the widest in: i = 3 reaches 3 pixels out at alpha 0.06, i = 1 reaches 1
    // pixel at 0.18. Each is moved down by 1, so more of the shadow falls below the panel.
    cr->set_source_rgba(0, 0, 0, 0.06 * (4 - i));
    roundedPanel(cr, -i, -i + 1, w + 2 * i, h + 2 * i, r + i);
    cr->fill();
  }
  setColour(cr, palette::kRaised);
  roundedPanel(cr, 0, 0, w, h, r);
  cr->fill_preserve();
  setColour(cr, palette::kHairline);
  cr->set_line_width(1);
  cr->stroke();
  cr->save();
  // The path was used up by the stroke. It is drawn again as a clip, so the children cannot paint
  // over the rounded corners.
  roundedPanel(cr, 0, 0, w, h, r);
  cr->clip();
  Gtk::Box::on_draw(cr);
  cr->restore();
  return true;
}

PickerRect anchorOf(Gtk::Widget& widget) {
  int x = 0, y = 0;
  if (auto* top = widget.get_toplevel()) widget.translate_coordinates(*top, 0, 0, x, y);
  return {double(x), double(y), double(x + widget.get_allocated_width()), double(y + widget.get_allocated_height())};
}

bool showEmojiPickerFull(Gtk::Widget& opener, PickerRect anchor, std::vector<std::string> recent,
                         std::function<void(std::optional<EmojiPick>)> done, EmotePack emotes, EmoteImageSource images) {
  OverlayLayer* layer = OverlayLayer::of(opener);
  // Nothing has been opened and done will not be called, so the caller has to look at the result.
  if (!layer) return false;
  struct Open {
    OverlayLayer* layer = nullptr;
    Gtk::EventBox* barrier = nullptr;
    EmojiPickerPanel* panel = nullptr;
    Tween fade;
    bool closing = false;
    std::function<void(std::optional<EmojiPick>)> done;
  };
  auto open = std::make_shared<Open>();
  open->layer = layer;
  open->done = std::move(done);

  // Fades the panel out, then takes both layers away and reports the result. Never runs twice.
  auto close = [weak = std::weak_ptr<Open>(open)](std::optional<EmojiPick> result) {
    // The widgets' handlers hold this function and the panel owns the state, so a strong pointer
    // here would keep both alive in a circle. If the panel has already been destroyed, nothing
    // happens and done is not called.
    auto o = weak.lock();
    if (!o || o->closing) return;
    o->closing = true;
    // Starts from the present opacity, so closing halfway through the fade-in does not jump to
    // full first.
    o->fade.start(*o->panel, motion::kPopoverFade, o->panel->get_opacity(), 0,
                  [p = o->panel](double v) { p->set_opacity(v); },
                  [weak, result] {
                    // Removing the panel destroys the Open state with the tween in it, which must
                    // not happen inside the tween's own callback, so it waits for the idle loop.
                    Glib::signal_idle().connect_once([weak, result] {
                      auto o = weak.lock();
                      if (!o) return;
                      auto keep = o;  // the layers own the last references
                      // Copied out before the layers go, and called after them, so the receiver
                      // finds the picker already closed.
                      auto finish = o->done;
                      o->layer->removeLayer(o->panel);
                      o->layer->removeLayer(o->barrier);
                      if (finish) finish(result);
                    });
                  });
  };

  auto* barrier = Gtk::manage(new Gtk::EventBox);
  barrier->set_visible_window(false);
  barrier->set_name("emoji-picker-barrier");
  barrier->get_accessible()->set_name(L10n::current().tr("Fechar", "Close"));
  barrier->add_events(Gdk::BUTTON_PRESS_MASK);
  // Returning true uses up the click: it closes the picker and does nothing to what lies beneath.
  barrier->signal_button_press_event().connect([close](GdkEventButton*) {
    close(std::nullopt);
    return true;
  });
  open->barrier = barrier;

  auto* panel = Gtk::manage(new EmojiPickerPanel(std::move(recent), std::move(emotes),
                                                 [close](EmojiPick pick) { close(std::move(pick)); }, std::move(images)));
  // The false at the end connects this ahead of the panel's default key handler, so Escape is
  // caught before it.
  panel->signal_key_press_event().connect(
      [close](GdkEventKey* event) {
        if (event->keyval != GDK_KEY_Escape) return false;
        close(std::nullopt);
        return true;
      },
      false);
  // Hidden until the fade-in begins, so the panel does not flash at full strength first.
  panel->set_opacity(0);
  open->panel = panel;
  // The layers hold the state: it lives as long as the panel does.
  panel->set_data("emoji-picker-open", new std::shared_ptr<Open>(open),
                  [](void* p) { delete static_cast<std::shared_ptr<Open>*>(p); });

  // The origin is worked out in unscaled units and then scaled back: at scale 1.5 an area 1500
  // wide is passed as 1000, and a left of 200 comes back as 300. The scale is read on each call,
  // not stored when the picker opens.
  Placement place = [layer, anchor](const PlacementInput& in) {
    const double scale = UiScale::of(*layer);
    const PickerRect a = scaledAnchor(anchor, scale);
    auto [left, top] = emojiPickerOrigin(a, in.areaWidth / scale, in.areaHeight / scale);
    return Placed{int(std::lround(left * scale)), int(std::lround(top * scale)), px(kEmojiPickerWidth),
                  px(kEmojiPickerHeight)};
  };
  layer->addLayer(barrier, placement::fill, &opener);
  layer->addLayer(panel, place, &opener);
  // The panel sees the providers of the place it was opened from, even once that is gone.
  captureRouteScopes(opener).wrap(*panel);
  barrier->show();
  panel->show();
  open->fade.start(*panel, motion::kPopoverFade, 0, 1,
                   [panel](double v) { panel->set_opacity(v); });
  return true;
}

bool showEmojiPicker(Gtk::Widget& opener, PickerRect anchor, std::vector<std::string> recent,
                     std::function<void(std::optional<std::string>)> done) {
  // This call passes no emotes, so the text of a pick is a glyph here.
  return showEmojiPickerFull(opener, anchor, std::move(recent), [done = std::move(done)](std::optional<EmojiPick> pick) {
    if (done) done(pick ? std::optional<std::string>(pick->text) : std::nullopt);
  });
}

}  // namespace tolvek
