/*
 * Builds the strip of pending attachments and keeps it in step with the list given to show(). A
 * call whose attachments and failure flags equal the last ones changes nothing; otherwise the old
 * tiles are deleted and makeAttachmentTile() builds one per attachment, in list order. A tile
 * starts with a file icon and changes to a picture once a worker has decoded it, with the shared
 * image cache sparing a rebuilt tile that work. Buttons and taps hold their own copies of the
 * callbacks, so a click goes straight to the caller's functions and not back through the tray.
 */
#include "ui/composer/attachment_tray.h"

#include <gdkmm/general.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <cmath>

#include "base/task.h"
#include "core/media/media_library.h"
#include "core/model/media_policy.h"
#include "l10n/l10n_choice.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon.h"
#include "ui/components/icon_button.h"
#include "ui/components/image_cache.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include "ui/theme/theme.h"

namespace tolvek {

namespace {

std::string labelCss(double size, uint32_t colour) {
  return "label { font-family: Vimo; font-size: " + std::to_string(px(size)) + "px; color: " + palette::css(colour) +
         "; }";
}

// The 64 px square: the picture (cover for files, fit for bytes) once decoded, else the icon.
class Thumb : public Gtk::DrawingArea {
 public:
  // The icon is chosen before loading starts, so on_draw() has something to show while the picture
  // is decoded, and for good if decoding fails. Images with neither a path nor bytes never start a
  // load.
  explicit Thumb(Attachment::Ptr a) : a_(std::move(a)) {
    set_size_request(px(64), px(64));
    set_valign(Gtk::ALIGN_CENTER);
    icon_ = iconForFile(a_->mimeType, a_->name);
    if (a_->isImage() && (a_->path || a_->bytes)) load();
  }
  bool showsPicture() const { return bool(picture_); }

 private:
  std::string key() const {
    // load() and decode() must agree on this key, or a decoded picture would never be found again.
    // A file goes by its path; an in-memory item has none, so the address of its Attachment takes
    // that place.
    return "tray:" + (a_->path ? a_->path->string() : std::to_string(reinterpret_cast<uintptr_t>(a_.get())));
  }
  void load() {
    if (auto cached = ImageCache::instance().get(key())) {
      picture_ = cached;
      return;
    }
    spawn("tray", decode());
  }
  // Runs as a coroutine that may outlive the widget, since the tray can delete the tile while the
  // worker is busy. Whatever the worker needs is therefore captured by value, and no member is
  // touched after the wait until the watch has been checked.
  Task<void> decode() {
    std::weak_ptr<const char> watch = life_;
    Attachment::Ptr a = a_;
    // Decoding a large picture is long file work: off the UI thread, 128 px wide.
    std::function<GdkPixbuf*()> work = [a]() -> GdkPixbuf* {
      GError* error = nullptr;
      GdkPixbuf* out = nullptr;
      if (a->path) {
        // A height of -1 leaves the height to the aspect ratio: a 4000 by 3000 photo comes out as
        // 128 by 96.
        out = gdk_pixbuf_new_from_file_at_scale(a->path->c_str(), 128, -1, TRUE, &error);
      } else {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        gdk_pixbuf_loader_set_size(loader, 128, 128);
        if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(a->bytes->data()), a->bytes->size(),
                                    &error) &&
            gdk_pixbuf_loader_close(loader, &error)) {
          // The loader owns the pixbuf it returns, so a reference of our own is taken before the
          // loader is released below.
          if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader)) out = GDK_PIXBUF(g_object_ref(p));
        } else {
          gdk_pixbuf_loader_close(loader, nullptr);
        }
        g_object_unref(loader);
      }
      if (error) g_error_free(error);
      return out;
    };
    GdkPixbuf* decoded = co_await runOnWorker(std::move(work));
    if (!decoded) co_return;  // the icon stays
    // Wrapping comes before the watch is checked: the wrapper takes over the worker's reference
    // and drops it if the coroutine returns early.
    auto picture = Glib::wrap(decoded);
    // life_ dies with the widget, so an expired watch means that key(), picture_ and queue_draw()
    // would all reach into a deleted object.
    if (watch.expired()) co_return;
    ImageCache::instance().put(key(), picture);
    picture_ = picture;
    queue_draw();
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    roundedRect(cr, 0, 0, w, h, px(6));
    cr->clip();
    if (picture_) {
      const double pw = picture_->get_width(), ph = picture_->get_height();
      // A file covers the square by taking the larger ratio: 128 by 96 in a 64 px square gives
      // max(0.5, 0.667), so it is drawn about 85 by 64 with the sides clipped. In-memory pictures
      // take the smaller ratio, capped at 1 so that they are never enlarged.
      const double scale = a_->path ? std::max(w / pw, h / ph) : std::min(std::min(w / pw, h / ph), 1.0);
      // The offset is negative along a side that overflows, which centres the part that stays
      // visible.
      cr->translate((w - pw * scale) / 2, (h - ph * scale) / 2);
      cr->scale(scale, scale);
      Gdk::Cairo::set_source_pixbuf(cr, picture_, 0, 0);
      cr->paint();
      return true;
    }
    setSourceArgb(cr, palette::kRaisedHigh);
    cr->paint();
    auto layout = create_pango_layout(iconText(icon_));
    Pango::FontDescription font("Material Icons");
    font.set_absolute_size(px(28) * PANGO_SCALE);
    layout->set_font_description(font);
    int lw = 0, lh = 0;
    layout->get_pixel_size(lw, lh);
    setSourceArgb(cr, palette::kMuted);
    cr->move_to((w - lw) / 2, (h - lh) / 2);
    layout->show_in_cairo_context(cr);
    return true;
  }

  Attachment::Ptr a_;
  char32_t icon_;
  Glib::RefPtr<Gdk::Pixbuf> picture_;
  // Holds no data of interest; it exists so that decode() can tell through a weak pointer whether
  // the widget is still there.
  std::shared_ptr<const char> life_ = std::make_shared<const char>(0);
};

}  // namespace

// Both texts stay empty when the attachment has no keep time or is too big, and the tile then
// leaves the line out. Hours are cut, not rounded: 90 minutes would read as 1 h.
KeepLine keepLineFor(const Attachment& a) {
  const auto keep = a.keep();
  if (!keep || a.tooBig()) return {};
  const std::string hours = std::to_string(std::chrono::duration_cast<std::chrono::hours>(*keep).count());
  const std::string limit = MediaLibrary::humanSize(MediaPolicy::current.keptLimit(), L10n::current());
  return {tr("fica " + hours + " h", hours + " h"),
          tr("Acima de " + limit + ", o arquivo fica " + hours + " h no servidor",
             "Over " + limit + ", the file stays on the server for " + hours + " h")};
}

// Too big and failed are separate states that share the danger border and size colour, but only a
// failed item gets the retry button. The callbacks are tested when clicked, so an unset one makes
// its button do nothing.
Gtk::Widget* makeAttachmentTile(const Attachment::Ptr& a, bool failed, const AttachmentTrayCallbacks& cb) {
  const bool big = a->tooBig();
  auto* body = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(6)));
  auto* thumb = Gtk::manage(new Thumb(a));
  thumb->set_name("attachment-thumb");
  body->pack_start(*thumb, Gtk::PACK_SHRINK);

  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  auto* buttons = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
  buttons->set_halign(Gtk::ALIGN_END);
  if (failed) {
    auto* retry = Gtk::manage(new IconBtn(icon::kRefresh, [cb, a] { if (cb.onRetry) cb.onRetry(a); },
                                          {.tooltip = tr("Tentar de novo", "Try again"), .size = 24,
                                           .iconColour = palette::kDanger}));
    retry->set_name("attachment-retry");
    buttons->pack_start(*retry, Gtk::PACK_SHRINK);
  }
  auto* remove = Gtk::manage(new IconBtn(icon::kClose, [cb, a] { if (cb.onRemove) cb.onRemove(a); },
                                         {.tooltip = tr("Remover", "Remove"), .size = 24,
                                          .iconColour = palette::kMuted}));
  remove->set_name("attachment-remove");
  buttons->pack_start(*remove, Gtk::PACK_SHRINK);
  column->pack_start(*buttons, Gtk::PACK_SHRINK);

  const KeepLine keep = keepLineFor(*a);
  auto* name = Gtk::manage(new Gtk::Label(a->name));
  name->set_name("attachment-name");
  name->set_tooltip_text(a->name);
  name->set_xalign(1);
  name->set_justify(Gtk::JUSTIFY_RIGHT);
  // One line in the narrow column beside the thumbnail, cut in the middle so that the extension
  // stays readable; the tooltip holds the whole name.
  name->set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
  name->set_single_line_mode(true);
  // Keeps the label's natural width tiny, so a long name is ellipsized to the column's width
  // instead of widening the tile.
  name->set_max_width_chars(1);
  styleWidget(*name, labelCss(11, palette::kText));
  // From the bottom up: the keep line, the size, then the name above them.
  auto* size = Gtk::manage(new Gtk::Label(MediaLibrary::humanSize(a->size, L10n::current())));
  size->set_name("attachment-size");
  size->set_xalign(1);
  styleWidget(*size, labelCss(10, big || failed ? palette::kDanger : palette::kMuted));
  if (failed) size->set_text(tr("Falhou", "Failed") + std::string(" · ") + size->get_text());
  if (!keep.text.empty()) {
    auto* keepLabel = Gtk::manage(new Gtk::Label(keep.text));
    keepLabel->set_name("attachment-keep");
    keepLabel->set_tooltip_text(keep.tooltip);
    keepLabel->set_xalign(1);
    styleWidget(*keepLabel, labelCss(10, palette::kMuted));
    column->pack_end(*keepLabel, Gtk::PACK_SHRINK);
  }
  column->pack_end(*size, Gtk::PACK_SHRINK);
  column->pack_end(*name, Gtk::PACK_SHRINK);
  body->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);

  auto* tile = Gtk::manage(new HoverTile(body, {.onTap = [cb, a] { if (cb.onOpen) cb.onOpen(a); }}));
  tile->set_name("attachment-tile");
  tile->get_style_context()->add_class("attachment-tile");
  if (big || failed) tile->get_style_context()->add_class("too-big");
  tile->set_size_request(px(132), -1);
  styleWidget(*tile,
              ".attachment-tile { padding: " + std::to_string(px(8)) + "px; border-radius: " + std::to_string(px(6)) +
                   "px; border: 1px solid " + palette::css(big || failed ? palette::kDanger : palette::kOutlineBorder) +
                   "; }");
  tile->get_accessible()->set_name(a->name);
  tile->show_all();
  return tile;
}

AttachmentTray::AttachmentTray(AttachmentTrayCallbacks callbacks) : callbacks_(std::move(callbacks)) {
  set_name("attachment-tray");
  set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  set_size_request(-1, px(112));
  row_.set_spacing(px(8));
  row_.set_margin_start(px(2));
  row_.set_margin_end(px(2));
  row_.set_margin_top(px(6));
  row_.set_margin_bottom(px(8));
  add(row_);
  // The tray is set to be ignored by show_all() just below, so that a parent showing all its
  // children cannot reveal an empty tray. The row must therefore be shown by hand here, as the
  // tiles are when they are made.
  row_.show();
  set_no_show_all(true);
}

void AttachmentTray::show(const std::vector<Attachment::Ptr>& attachments) {
  std::vector<bool> failed;
  // An unset failed callback counts as not failed. The flags are collected before the comparison
  // so that an upload that fails or recovers rebuilds the tiles even when the attachments are the
  // same.
  for (const auto& a : attachments) failed.push_back(callbacks_.failed && callbacks_.failed(a));
  if (attachments == shown_ && failed == shownFailed_) return;
  shown_ = attachments;
  shownFailed_ = failed;
  // Pointers obtained earlier from tiles() are dead after this loop.
  for (Gtk::Widget* tile : tiles_) {
    row_.remove(*tile);
    delete tile;
  }
  tiles_.clear();
  for (size_t i = 0; i < attachments.size(); ++i) {
    Gtk::Widget* tile = makeAttachmentTile(attachments[i], failed[i], callbacks_);
    row_.pack_start(*tile, Gtk::PACK_SHRINK);
    tiles_.push_back(tile);
  }
  set_visible(!attachments.empty());
  if (!attachments.empty()) show_all();
}

}  // namespace tolvek
