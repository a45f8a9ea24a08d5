/*
 * Shows a picked picture as a rounded square and sets it beside text links that change or remove
 * it. Bytes are decoded once, when they are set, and drawing reads only the decoded pixbuf. The
 * row takes a ready-made preview widget, so a new picture goes to that widget and not through the
 * row. Whether the row is busy is read only while it is built.
 */
#include "ui/media/avatar_edit_row.h"

#include <algorithm>
#include <utility>

#include <gtkmm/label.h>

#include "ui/components/hover_tile.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/ui_scale.h"
#include "ui/media/avatar_crop.h"
#include "ui/media/media_styles.h"
#include "ui/theme/palette.h"

namespace tolvek {

AvatarPreview::AvatarPreview(const std::string& bytes) {
  set_name("avatar-preview");
  set_size_request(px(64), px(64));
  setBytes(bytes);
}

void AvatarPreview::setBytes(const std::string& bytes) {
  try {
    image_ = decodeImage(bytes);
  } catch (const ImageFormatError&) {
    return;  // the old picture stays
  }
  queue_draw();
}

bool AvatarPreview::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double side = px(64);
  roundedRect(cr, 0, 0, side, side, px(6));
  cr->clip();
  // The background goes down before the image, so it fills the square while there is no picture
  // and shows through transparent pixels.
  const auto bg = palette::rgba(palette::kRaisedHigh);
  cr->set_source_rgba(bg.r, bg.g, bg.b, bg.a);
  cr->paint();
  if (!image_) return true;
  // Covering the square, centred.
  const double scale = side / std::min(image_->get_width(), image_->get_height());
  // With a side of 64, a 200 by 100 image gets scale 0.64 and becomes 128 by 64. It starts at x =
  // -32, so the clip cuts 32 off each side.
  cr->translate((side - image_->get_width() * scale) / 2, (side - image_->get_height() * scale) / 2);
  cr->scale(scale, scale);
  Gdk::Cairo::set_source_pixbuf(cr, image_, 0, 0);
  cr->paint();
  return true;
}

namespace {

// A text link: 12 px semi-bold, the light accent when enabled, grey when not, in a hover tile.
Gtk::Widget* link(const std::string& text, std::function<void()> action, bool enabled, const std::string& name) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->get_style_context()->add_class(enabled ? "media-link" : "media-link-off");
  label->set_margin_start(px(2));
  label->set_margin_end(px(2));
  label->set_margin_top(px(2));
  label->set_margin_bottom(px(2));
  // A disabled link gets an empty function, so the tile has nothing to call.
  auto* tile = Gtk::manage(new HoverTile(label, {.onTap = enabled ? std::move(action) : std::function<void()>()}));
  tile->set_name(name);
  return tile;
}

}  // namespace

AvatarEditRow::AvatarEditRow(Gtk::Widget* preview, const std::string& label, std::function<void()> onChange,
                             Options options)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(12)) {
  ensureMediaStyles();
  set_name("avatar-edit-row");
  const bool enabled = !options.busy;
  auto* tile = Gtk::manage(new HoverTile(preview, {.onTap = enabled ? onChange : std::function<void()>()}));
  tile->set_name("avatar-edit-preview");
  tile->set_tooltip_text(label);
  tile->set_valign(Gtk::ALIGN_CENTER);
  pack_start(*tile, Gtk::PACK_SHRINK);
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(4)));
  column->set_valign(Gtk::ALIGN_CENTER);
  if (options.caption) column->pack_start(*options.caption, Gtk::PACK_SHRINK);
  auto* links = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(12)));
  links->pack_start(*link(label, onChange, enabled, "avatar-edit-change"), Gtk::PACK_SHRINK);
  // The remove link needs both its handler and its text; with either one missing, only the change
  // link appears.
  if (options.onRemove && options.removeLabel)
    links->pack_start(*link(*options.removeLabel, options.onRemove, enabled, "avatar-edit-remove"), Gtk::PACK_SHRINK);
  column->pack_start(*links, Gtk::PACK_SHRINK);
  pack_start(*column, Gtk::PACK_SHRINK);
}

}  // namespace tolvek
