/*
 * Lets the user pick an image, place it in a frame by drag, wheel or pinch, and returns the framed
 * part as PNG bytes. pickAndCrop gets the file's bytes, showImageCrop decodes them and opens the
 * dialog around a CropFrame, and the save button hands the frame's source rectangle to
 * renderCropPng, which draws on a worker. An empty result means that nothing was picked, the
 * dialog was dismissed or the opening widget was gone. Bytes that don't decode raise
 * ImageFormatError: pickAndCrop turns it into a toast, while direct callers of showImageCrop
 * receive it.
 */
#include "ui/media/avatar_crop.h"

#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include <gdk/gdk.h>
#include <gtkmm/box.h>
#include <gtkmm/gesturezoom.h>
#include <gtkmm/label.h>

#include "base/app_log.h"
#include "base/files.h"
#include "l10n/l10n_choice.h"
#include "platform/file_picker.h"
#include "ui/components/button.h"
#include "ui/components/dialog.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/system_pickers.h"
#include "ui/components/toast.h"
#include "ui/components/ui_scale.h"
#include "ui/components/weak_widget.h"
#include "ui/media/media_styles.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

// Cairo hands over the PNG in pieces, so each call appends to the string passed as closure.
cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Glib::RefPtr<Gdk::Pixbuf> decodeImage(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool wrote =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  // Closed even after a failed write, since a loader must be closed before its last reference
  // goes. Both results count: a file that is cut short may show only at the close.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* image = wrote && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns the pixbuf, so a reference of our own is taken before the loader is released.
  // Glib::wrap then takes over that reference without adding one.
  if (image) g_object_ref(image);
  g_object_unref(loader);
  if (!image) throw ImageFormatError();
  return Glib::wrap(image);
}

// Draws the source rectangle, given in image pixels, onto a surface of the output size.
Task<std::string> renderCropPng(Glib::RefPtr<Gdk::Pixbuf> image, CropRect source, CropSize output) {
  GdkPixbuf* pixbuf = image->gobj();
  std::function<std::string()> render = [pixbuf, source, output] {
    const int w = static_cast<int>(std::lround(output.width)), h = static_cast<int>(std::lround(output.height));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    // Points are moved first and scaled second, the reverse of the calls. With source.left 100,
    // source.width 256 and an output width of 512, the factor is 2: image column 100 lands at 0
    // and column 356 at 512.
    cairo_scale(cr, output.width / source.width, output.height / source.height);
    cairo_translate(cr, -source.left, -source.top);
    gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
    // Repeats the edge pixels beyond the image, so that filtering at its border doesn't mix in
    // transparency.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string png;
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendPng, &png);
    cairo_surface_destroy(surface);  // released also when encoding failed
    // Cairo keeps errors in the surface, so a surface that could not be created is also reported
    // here. The throw reaches whoever awaits the task.
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(cairo_status_to_string(status));
    return png;
  };
  // The image stays referenced by `image` until the worker is done.
  co_return co_await runOnWorker(std::move(render));
}

// ---- the frame ----

CropFrame::CropFrame(Glib::RefPtr<Gdk::Pixbuf> image, CropSize frame)
    : image_(std::move(image)), frame_(frame), state_(CropState::cover(imageSize(), frame)) {
  set_name("crop-frame");
  set_size_request(px(frame.width), px(frame.height));
  set_halign(Gtk::ALIGN_CENTER);
  // A drawing area doesn't get scroll, button and motion events unless it asks for them.
  add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK |
             Gdk::POINTER_MOTION_MASK);
  pinch_ = Gtk::GestureZoom::create(*this);
  pinch_->signal_begin().connect([this](GdkEventSequence*) {
    double x = 0, y = 0;
    // The centre is missing when the gesture has no active touch points; the call then does
    // nothing.
    if (pinch_->get_bounding_box_center(x, y)) beginGesture(toFrame(x, y));
  });
  pinch_->signal_scale_changed().connect([this](double scale) {
    double x = 0, y = 0;
    if (pinch_->get_bounding_box_center(x, y)) updateGesture(toFrame(x, y), scale);
  });
}

// In image pixels. The constructor calls this while it initialises state_, so image_ must be set
// before state_.
CropSize CropFrame::imageSize() const { return {double(image_->get_width()), double(image_->get_height())}; }

// Turns widget pixels into frame units, in which state_ and frame_ are kept: at a UI factor of
// 1.5, x 150 becomes 100. The crop thus doesn't depend on the UI scale.
CropPoint CropFrame::toFrame(double x, double y) const {
  const double f = UiScale::current().factor();
  return {x / f, y / f};
}

void CropFrame::set(CropState s) {
  if (s == state_) return;
  state_ = s;
  queue_draw();
}

// Zooms around the pointer, starting from the current state, so the notches of a wheel add up.
void CropFrame::wheel(CropPoint at, double deltaY) {
  set(state_.transformed(imageSize(), frame_, at, state_.scale * wheelZoomFactor(deltaY)));
}

// Drag and pinch share this starting point; it must be set before updateGesture is called.
void CropFrame::beginGesture(CropPoint focal) {
  gestureStart_ = state_;
  focalStart_ = focal;
}

// Both scale and movement are counted from the start of the gesture, so the new state is worked
// out from the saved one. Applying them to the current state would add them up at each event. From
// a start scale of 1.5, a pinch of 2 gives 3, and a focal point going from (100, 80) to (130, 70)
// moves the image by (30, -10).
void CropFrame::updateGesture(CropPoint focal, double scale) {
  set(gestureStart_.transformed(imageSize(), frame_, focalStart_, gestureStart_.scale * scale,
                                {focal.x - focalStart_.x, focal.y - focalStart_.y}));
}

void CropFrame::on_realize() {
  Gtk::DrawingArea::on_realize();
  // The cursor belongs to the GDK window, which exists only after the base class has realized the
  // widget.
  get_window()->set_cursor(Gdk::Cursor::create(get_display(), "grab"));
}

// Brings all scroll events to 100 per notch, positive for down: a smooth delta of 0.5 gives 50.
// Sideways scrolling leaves 0 and doesn't zoom, yet the event is still consumed, so it doesn't
// scroll something around the frame.
bool CropFrame::on_scroll_event(GdkEventScroll* e) {
  double dy = 0;
  if (e->direction == GDK_SCROLL_SMOOTH)
    dy = e->delta_y * 100;  // one wheel notch is one unit of the smooth delta
  else if (e->direction == GDK_SCROLL_DOWN)
    dy = 100;
  else if (e->direction == GDK_SCROLL_UP)
    dy = -100;
  if (dy != 0) wheel(toFrame(e->x, e->y), dy);
  return true;
}

bool CropFrame::on_button_press_event(GdkEventButton* e) {
  if (e->button != 1) return false;
  dragging_ = true;
  beginGesture(toFrame(e->x, e->y));
  return true;
}

bool CropFrame::on_motion_notify_event(GdkEventMotion* e) {
  // Motion events also come with no button held, because of the event mask.
  if (!dragging_) return false;
  updateGesture(toFrame(e->x, e->y), 1.0);  // a plain drag only moves
  return true;
}

bool CropFrame::on_button_release_event(GdkEventButton* e) {
  if (e->button != 1 || !dragging_) return false;
  dragging_ = false;
  return true;
}

// An image point p is drawn at (p * scale + offset) * f. With p 200, scale 0.5, offset -20 and f
// 1.5 that is (100 - 20) * 1.5 = 120.
bool CropFrame::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double f = UiScale::current().factor();
  const double w = frame_.width * f, h = frame_.height * f;
  cr->save();
  roundedRect(cr, 0, 0, w, h, 6 * f);
  cr->clip();
  // Painted below the image, so transparent parts show this colour.
  const auto base = palette::rgba(palette::kBase);
  cr->set_source_rgba(base.r, base.g, base.b, base.a);
  cr->paint();
  // The inner save holds the transform and the outer one the rounded clip. Both are undone before
  // the outline, which would otherwise be scaled and cut.
  cr->save();
  cr->scale(f, f);
  cr->translate(state_.offset.x, state_.offset.y);
  cr->scale(state_.scale, state_.scale);
  Gdk::Cairo::set_source_pixbuf(cr, image_, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr->cobj()), CAIRO_FILTER_GOOD);
  cr->paint();
  cr->restore();
  cr->restore();
  // Set in by half a pixel, so the line of width 1 fills whole pixels and isn't blurred over two.
  roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 6 * f);
  const auto line = palette::rgba(palette::kOutlineBorder);
  cr->set_source_rgba(line.r, line.g, line.b, line.a);
  cr->set_line_width(1);
  cr->stroke();
  return true;
}

// ---- the dialog ----

Task<std::optional<std::string>> showImageCrop(Gtk::Widget& context, std::string bytes, CropSize output,
                                               std::optional<CropSize> frame, std::optional<std::string> title) {
  // Decoded before anything is shown, so bytes that are no image throw without a dialog appearing.
  Glib::RefPtr<Gdk::Pixbuf> image = decodeImage(bytes);
  WeakWidget opener(context.gobj());
  if (!opener.mounted()) co_return std::nullopt;
  // Without a frame size from the caller it is derived from the output size.
  const CropSize shown = frame ? *frame : defaultCropFrame(output);
  const std::string heading = title ? *title : tr("Recortar foto", "Crop photo");
  ensureMediaStyles();

  std::function<Gtk::Widget*(DialogCloser<std::string>)> build = [image, shown, output,
                                                                  heading](DialogCloser<std::string> close) {
    auto* content = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(10)));
    auto* cropFrame = Gtk::manage(new CropFrame(image, shown));
    content->pack_start(*cropFrame, Gtk::PACK_SHRINK);
    auto* hint = Gtk::manage(new Gtk::Label(
        tr("Arraste para posicionar. Rolagem ou pinça para aproximar.", "Drag to position. Scroll or pinch to zoom.")));
    hint->set_name("crop-hint");
    hint->get_style_context()->add_class("crop-hint");
    hint->set_justify(Gtk::JUSTIFY_CENTER);
    hint->set_line_wrap(true);
    hint->set_size_request(px(shown.width), -1);
    hint->set_max_width_chars(1);
    hint->set_halign(Gtk::ALIGN_CENTER);
    content->pack_start(*hint, Gtk::PACK_SHRINK);

    auto* cancel = Gtk::manage(new AppButton(tr("Cancelar", "Cancel"), [close] { close.dismiss(); }, ButtonKind::text));
    cancel->set_name("crop-cancel");
    auto* save = Gtk::manage(new AppButton(tr("Salvar", "Save"), {}, ButtonKind::primary, {.icon = icon::kCheck}));
    save->set_name("crop-save");
    // Tells, after the rendering, whether the dialog's button still exists.
    auto alive = std::make_shared<WeakWidget>(GTK_WIDGET(save->gobj()));
    // Set after construction, because the action needs pointers to both buttons.
    save->setAction([save, cancel, cropFrame, image, output, close, alive] {
      // Busy: neither button acts until the PNG is made.
      save->setAction({});
      cancel->setAction({});
      const CropRect source = cropFrame->state().source(cropFrame->frameSize());
      // The values go in as parameters, which the coroutine copies into its own frame. Captures
      // would live in the lambda object, which is gone after this statement while the task is
      // still waiting.
      spawn("media", [](Glib::RefPtr<Gdk::Pixbuf> img, CropRect src, CropSize out, DialogCloser<std::string> done,
                        std::shared_ptr<WeakWidget> still) -> Task<void> {
        Task<std::string> rendering = renderCropPng(img, src, out);
        std::string png = co_await rendering;
        // If the dialog was closed during the rendering, the PNG is dropped and close is not
        // called a second time.
        if (still->get()) done(std::move(png));
      }(image, source, output, close, alive));
    });
    auto* dialog = Gtk::manage(new AppDialog(heading, content, {cancel, save}));
    dialog->set_name("crop-dialog");
    return dialog;
  };
  Task<std::optional<std::string>> shown_ = showDialog<std::string>(context, std::move(build), {.name = "crop-route"});
  co_return co_await shown_;
}

// Frame and output are both square, so a source of the frame's shape is scaled equally in both
// directions.
Task<std::optional<std::string>> showAvatarCrop(Gtk::Widget& context, std::string bytes) {
  return showImageCrop(context, std::move(bytes), {512, 512}, CropSize{320, 320});
}

namespace {

// Picks one image and returns its bytes; none when nothing was picked.
Task<std::optional<std::string>> pickImageBytes(Gtk::Widget& context) {
  Task<std::vector<PickedFile>> picking = pickSystemFiles(context, FileKind::image, {.withBytes = true});
  std::vector<PickedFile> files = co_await picking;
  if (files.empty()) co_return std::nullopt;
  // Bytes that came with the pick are used directly; otherwise the file is read from its path.
  // Only the first file counts.
  if (files.front().bytes) co_return *files.front().bytes;
  std::string bytes = co_await readFile(files.front().path);
  co_return bytes;
}

Task<std::optional<std::string>> pickAndCrop(Gtk::Widget& context, CropSize output, std::optional<CropSize> frame,
                                             std::optional<std::string> title) {
  // The widget can disappear while the picker or the dialog is open, so it is checked after each
  // wait before context is used again.
  WeakWidget view(context.gobj());
  Task<std::optional<std::string>> picking = pickImageBytes(context);
  std::optional<std::string> bytes = co_await picking;
  if (!bytes || !view.mounted()) co_return std::nullopt;
  bool notImage = false;
  std::optional<std::string> png;
  try {
    Task<std::optional<std::string>> cropping = showImageCrop(context, std::move(*bytes), output, frame, title);
    png = co_await cropping;
  } catch (const ImageFormatError&) {
    notImage = true;
  }
  if (notImage && view.mounted()) showToast(context, tr("Escolha um arquivo de imagem", "Choose an image file"));
  co_return png;
}

}  // namespace

// The missing title selects the default heading of showImageCrop.
Task<std::optional<AvatarPick>> pickAvatar(Gtk::Widget& context) {
  Task<std::optional<std::string>> cropping = pickAndCrop(context, {512, 512}, CropSize{320, 320}, std::nullopt);
  std::optional<std::string> png = co_await cropping;
  if (!png) co_return std::nullopt;
  co_return AvatarPick{std::move(*png)};
}

// Passes no frame, so showImageCrop works one out from output.
Task<std::optional<std::string>> pickCroppedImage(Gtk::Widget& context, CropSize output, std::string title) {
  return pickAndCrop(context, output, std::nullopt, std::move(title));
}

}  // namespace tolvek
