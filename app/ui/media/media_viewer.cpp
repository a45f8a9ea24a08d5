/*
 * Shows a picture or a video full size in an overlay layer, with a header, paging buttons,
 * download progress and errors on top. The open functions turn a gallery, a list of attachments or
 * a video file into a MediaViewerState, which holds the current item and the zoom, and put a
 * MediaViewer in the layer. Changes in the library, arriving media files and paging lead to
 * rebuild(), which hands the pictures to the Stage and makes the chrome anew. Images are decoded
 * on a worker and kept in the shared ImageCache, so rebuild() first draws without a missing
 * picture and runs again once it is there. For a video, a VideoStage lies over the Stage and
 * shares its session with other holders of the same player key.
 */
#include "ui/media/media_viewer.h"

#include <gdkmm/general.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/spinner.h>
#include <glibmm/main.h>

#include <cmath>

#include "core/client/tolvek_client.h"
#include "core/media/media_library.h"
#include "core/model/room.h"
#include "l10n/l10n_choice.h"
#include "ui/components/button.h"
#include "ui/components/icon.h"
#include "ui/components/icon_button.h"
#include "ui/components/image_cache.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/small_elements.h"
#include "ui/components/ui_scale.h"
#include "ui/media/show_in_folder.h"
#include "ui/media/video_player_card.h"
#include "platform/video_session.h"
#include "tolvek_embedder/client/host.h"
#include "tolvek_embedder/client/texture_view.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include "ui/theme/theme.h"

namespace tolvek {

namespace {

constexpr const char* kTag = "viewer";
// Height of the header before px() scales it. Stage::box and the VideoStage margin both subtract
// it, so the header never covers a picture at rest.
constexpr double kHeader = 52;

// The size goes through px() when the text is built, so a label keeps that scale until it is made
// again.
std::string labelCss(double size, uint32_t colour, int weight = 400) {
  return "label { font-family: Vimo; font-size: " + std::to_string(px(size)) + "px; font-weight: " +
         std::to_string(weight) + "; color: " + palette::css(colour) + "; }";
}

// Decoders that run on a worker: plain GdkPixbuf calls, no wrappers; none on failure.
std::function<GdkPixbuf*()> fileDecoder(std::filesystem::path file) {
  // The path is captured by value because the decoder runs later on another thread, when the
  // caller's copy may be gone. A failure gives null, and the error details are dropped.
  return [file] { return gdk_pixbuf_new_from_file(file.c_str(), nullptr); };
}

// The attachment is held by the decoder, so its bytes are not copied.
std::function<GdkPixbuf*()> bytesDecoder(Attachment::Ptr attachment) {
  return [attachment]() -> GdkPixbuf* {
    // The attachment must have bytes here; rebuild() checks that before it asks for this decoder.
    const std::string* bytes = &*attachment->bytes;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* out = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      // The loader owns its pixbuf, so an extra reference is taken before the loader is released
      // below. The caller receives that reference and must release it.
      if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader)) out = GDK_PIXBUF(g_object_ref(p));
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return out;
  };
}

}  // namespace

// The picture area: the thumbnail covering the box and the full picture fitted over it, under
// the zoom; a click outside the picture closes the viewer.
class MediaViewer::Stage : public Gtk::DrawingArea {
 public:
  explicit Stage(MediaViewer& viewer) : viewer_(viewer) {
    set_name("media-viewer-stage");
    // A drawing area gets no button, scroll or drag events unless it asks for them. Motion is
    // asked for with button 1 only, so plain pointer movement does not reach the handler.
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK |
               Gdk::BUTTON1_MOTION_MASK);
  }
  ~Stage() override {
    // The tick callback captures this, so a fade that is still running must end with the stage.
    if (fadeTick_) remove_tick_callback(fadeTick_);
  }
  void setPictures(Glib::RefPtr<Gdk::Pixbuf> thumb, Glib::RefPtr<Gdk::Pixbuf> full) {
    // Compared before full_ is replaced. rebuild() passes the same cached pixbuf again on each
    // library change, and without this test every progress step would restart the fade.
    const bool newFull = full && full != full_;
    thumb_ = std::move(thumb);
    full_ = std::move(full);
    // A full picture that was not shown before fades in over the thumbnail.
    if (newFull && thumb_) startFade();
    else if (newFull) fade_ = 1;
    queue_draw();
  }
  double fade() const { return fade_; }
  bool hasFull() const { return bool(full_); }
  // The box and where it sits, in the stage's coordinates.
  BoxSize box(double& x, double& y) const {
    // The box comes from the media's declared size when there is a MediaRef, so it does not jump
    // when the full picture arrives. An attachment has no such size and uses the decoded
    // picture's, which is unknown until then.
    const double w = get_allocated_width(), h = get_allocated_height();
    const MediaViewerState& s = viewer_.state_;
    std::optional<double> pw, ph;
    if (auto* m = s.media()) {
      if (m->width) pw = double(*m->width);
      if (m->height) ph = double(*m->height);
    } else if (full_) {
      pw = full_->get_width();
      ph = full_->get_height();
    }
    // pictureBox works in unscaled units, so the room is divided by px(1) and the result scaled
    // back. At scale 1, a stage of 1000 by 800 leaves 968 by 716 after the header and 32 of
    // margin.
    BoxSize b = MediaViewerState::pictureBox(pw, ph, (w - px(32)) / px(1), (h - px(kHeader) - px(32)) / px(1));
    b.width = px(b.width);
    b.height = px(b.height);
    x = (w - b.width) / 2;
    // Centred in the space below the header, not in the whole stage: with a height of 800 and a
    // box 500 high, y is 52 + (748 - 500) / 2 = 176.
    y = px(kHeader) + (h - px(kHeader) - b.height) / 2;
    return b;
  }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    double x = 0, y = 0;
    const BoxSize b = box(x, y);
    const ViewerZoom& z = viewer_.state_.zoom();
    // A point p of the unzoomed layout lands at d + scale * p. The click handlers below invert
    // exactly this, so the order of translate and scale must stay the same as theirs.
    cr->translate(z.dx, z.dy);
    cr->scale(z.scale, z.scale);
    auto paint = [&](const Glib::RefPtr<Gdk::Pixbuf>& p, bool cover) {
      const double pw = p->get_width(), ph = p->get_height();
      // Cover takes the larger ratio and crops, fit takes the smaller and leaves bands. A 320 by
      // 320 picture in a 300 by 200 box is drawn 300 by 300 and clipped when covering, 200 by 200
      // with bands of 50 when fitted.
      const double s = cover ? std::max(b.width / pw, b.height / ph) : std::min(b.width / pw, b.height / ph);
      cr->save();
      cr->rectangle(x, y, b.width, b.height);
      cr->clip();
      cr->translate(x + (b.width - pw * s) / 2, y + (b.height - ph * s) / 2);
      cr->scale(s, s);
      Gdk::Cairo::set_source_pixbuf(cr, p, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr->cobj()), CAIRO_FILTER_GOOD);
      cr->paint();
      cr->restore();
    };
    if (thumb_) paint(thumb_, true);
    if (full_) {
      // The group lets the background and the picture fade as one image. Painted separately with
      // alpha, each would let the thumbnail through by a different amount.
      cr->push_group();
      if (thumb_) {
        // The fill hides the thumbnail where the fitted picture leaves bands or is transparent.
        setSourceArgb(cr, palette::kBase);
        cr->rectangle(x, y, b.width, b.height);
        cr->fill();
      }
      paint(full_, false);
      cr->pop_group_to_source();
      cr->paint_with_alpha(fade_);
    }
    return true;
  }
  void startFade() {
    fade_ = 0;
    fadeStart_ = 0;
    // A fade that is already running keeps its callback; with fadeStart_ back at 0 it simply
    // starts over from the next frame.
    if (fadeTick_) return;
    fadeTick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
      const int64_t now = clock->get_frame_time();
      if (!fadeStart_) fadeStart_ = now;
      // Frame time is in microseconds, hence the factor 1000: 90 ms after the first frame gives
      // 90000 / 180000 = 0.5.
      fade_ = std::min(1.0, double(now - fadeStart_) / (kFadeMs * 1000.0));
      queue_draw();
      if (fade_ < 1) return true;
      // Returning false removes the callback, so the id is cleared first; the destructor must not
      // remove it a second time.
      fadeTick_ = 0;
      return false;
    });
    // Without animations the picture shows at once.
    if (!get_settings()->property_gtk_enable_animations()) {
      remove_tick_callback(fadeTick_);
      fadeTick_ = 0;
      fade_ = 1;
    }
  }
  bool on_scroll_event(GdkEventScroll* e) override {
    double delta = 0;
    if (e->direction == GDK_SCROLL_UP) delta = -1;
    else if (e->direction == GDK_SCROLL_DOWN) delta = 1;
    else if (e->direction == GDK_SCROLL_SMOOTH) delta = e->delta_y;
    // Sideways scrolling, and smooth events without a vertical part, are passed on unhandled.
    if (delta == 0) return false;
    // The pointer's position goes along with the factor so that the zoom can be anchored there.
    viewer_.state_.zoomAt(MediaViewerState::wheelFactor(delta), e->x, e->y, get_allocated_width(),
                          get_allocated_height());
    queue_draw();
    return true;
  }
  bool on_motion_notify_event(GdkEventMotion* e) override {
    if (!(e->state & GDK_BUTTON1_MASK) || !dragFrom_) return false;
    const double dx = e->x - dragFrom_->first, dy = e->y - dragFrom_->second;
    // Small movements still count as a click. From a press at (100, 100), a move to (102, 102) is
    // about 2.8 away and ignored; (104, 103) is 5 away and starts the drag. Once dragged_ is set,
    // shorter steps count too.
    if (!dragged_ && std::hypot(dx, dy) < 4) return false;
    dragged_ = true;
    viewer_.state_.panBy(dx, dy, get_allocated_width(), get_allocated_height());
    // The start point moves along, so panBy receives the step since the last pan and not the whole
    // distance from the press.
    dragFrom_ = {e->x, e->y};
    queue_draw();
    return true;
  }
  bool on_button_press_event(GdkEventButton* e) override {
    if (e->type == GDK_BUTTON_PRESS && e->button == 1) {
      dragFrom_ = {e->x, e->y};
      dragged_ = false;
    }
    if (e->type == GDK_2BUTTON_PRESS && e->button == 1) {
      const ViewerZoom& z = viewer_.state_.zoom();
      // The point is given in unzoomed coordinates: with scale 2 and dx -100, a pointer at 300 is
      // (300 + 100) / 2 = 200. It must be set before toggleZoom, which takes no position itself.
      viewer_.state_.doubleTapDown((e->x - z.dx) / z.scale, (e->y - z.dy) / z.scale);
      viewer_.state_.toggleZoom();
      queue_draw();
      // GDK sends the release of the second click after this event; the flag keeps that release
      // from being taken as a click that closes the viewer.
      doubled_ = true;
      return true;
    }
    return false;
  }
  bool on_button_release_event(GdkEventButton* e) override {
    if (e->button != 1) return false;
    dragFrom_.reset();
    // The release that ends a drag or a double click is used up here, so letting go beside the
    // picture does not close the viewer.
    if (doubled_ || dragged_) {
      doubled_ = dragged_ = false;
      return true;
    }
    double x = 0, y = 0;
    const BoxSize b = box(x, y);
    const ViewerZoom& z = viewer_.state_.zoom();
    const double px0 = (e->x - z.dx) / z.scale, py0 = (e->y - z.dy) / z.scale;
    // The whole box counts as the picture, including its edges and the bands around a fitted
    // picture.
    const bool onPicture = px0 >= x && px0 <= x + b.width && py0 >= y && py0 <= y + b.height;
    if (!onPicture) viewer_.close();
    return true;
  }
  static constexpr double kFadeMs = 180;
  MediaViewer& viewer_;
  Glib::RefPtr<Gdk::Pixbuf> thumb_, full_;
  bool doubled_ = false;
  std::optional<std::pair<double, double>> dragFrom_;
  bool dragged_ = false;
  double fade_ = 1;
  // Frame time of the fade's first frame; 0 means that no frame has come yet.
  int64_t fadeStart_ = 0;
  // Id of the running tick callback, 0 when there is none.
  guint fadeTick_ = 0;
};

// Video mode: the video session of the inline card, its picture at the video's aspect ratio in
// the room below the header, a click on it to play or pause, and the controls along its bottom.
// A click beside the picture closes the viewer.
class MediaViewer::VideoStage : public Gtk::EventBox {
 public:
  VideoStage(MediaViewer& viewer, const std::filesystem::path& file, const ViewerVideo& video)
      : viewer_(viewer), video_(video) {
    set_name("media-viewer-video");
    set_visible_window(false);
    set_margin_top(px(kHeader));
    add_events(Gdk::BUTTON_RELEASE_MASK);
    // Each acquire is matched by the release in the destructor, under the same key, so
    // video_.playerKey must not change in between.
    session_ = VideoSession::acquire(video_.playerKey, file, video_.loop);
    sub_ = session_->listen([this] { rebuild(); });
    // A session that already has a controller, such as one the inline card opened, is used as it
    // is and not opened again.
    if (!session_->controller()) spawn(kTag, session_->open(true));
    add(overlay_);
    signal_size_allocate().connect([this](Gtk::Allocation&) { place(); });
    rebuild();
  }
  ~VideoStage() override {
    // The subscription goes first so that no change made during the release can call rebuild() on
    // a stage being destroyed.
    sub_.reset();
    VideoSession::release(video_.playerKey);
  }
  VideoSession& session() { return *session_; }
  void toggle() {
    if (session_->controller()) session_->toggle();
  }

 private:
  // The picture's size in the room left around it.
  BoxSize pictureSize() const {
    const double scale = UiScale::current().factor();
    // The floor of 120 matters before the first allocation, when the widget has almost no size and
    // the subtraction would go negative.
    const double roomW = std::max(120.0, get_allocated_width() / scale - 32);
    const double roomH = std::max(120.0, get_allocated_height() / scale - 32);
    double aspect = 16.0 / 9.0;
    // The opened video's own aspect is preferred, then the declared size, then 16:9. The check on
    // the height avoids a division by zero.
    if (const auto& c = session_->controller(); c && c->aspect() > 0) aspect = c->aspect();
    else if (video_.width && video_.height && *video_.height >= 1) aspect = double(*video_.width) / double(*video_.height);
    // Limited by width or height, whichever is reached first: a room of 968 by 716 at 16:9 could
    // be 1273 wide by its height, so the width of 968 wins and the height is 544.5.
    const double w = std::min(roomW, roomH * aspect);
    return {w, w / aspect};
  }
  void place() {
    if (!box_) return;
    const BoxSize b = pictureSize();
    const int w = int(std::round(px(b.width))), h = int(std::round(px(b.height)));
    int cw = 0, ch = 0;
    box_->get_size_request(cw, ch);
    // Runs during size allocation, where a new size request must not be made directly, so it is
    // left to an idle call. Skipping an unchanged size keeps the request and the allocation from
    // triggering each other for ever.
    if (cw != w || ch != h) {
      Glib::signal_idle().connect_once([box = box_, w, h, alive = std::weak_ptr<const char>(life_)] {
        if (!alive.expired()) box->set_size_request(w, h);
      });
    }
  }
  bool on_button_release_event(GdkEventButton* e) override {
    if (e->button != 1) return false;
    viewer_.close();
    return true;
  }
  void rebuild() {
    const auto& c = session_->controller();
    // The shape sums up what decides the widgets: controller, playing, failed. A playing video is
    // "cp-", a failed one without a controller "--f". Other notifications leave the shape alone,
    // so the texture and controls are not torn down for them.
    const std::string shape = std::string(c ? "c" : "-") + (session_->playing() ? "p" : "-") +
                              (session_->failed() ? "f" : "-");
    if (shape == shape_) return;
    shape_ = shape;
    if (box_) {
      overlay_.remove();
      // gtkmm keeps a managed widget alive when it is taken out of its container, so the old box
      // has to be deleted by hand.
      delete box_;
    }
    box_ = Gtk::manage(new Gtk::Overlay);
    box_->set_name("media-viewer-video-box");
    box_->set_halign(Gtk::ALIGN_CENTER);
    box_->set_valign(Gtk::ALIGN_CENTER);
    auto* black = Gtk::manage(new Gtk::EventBox);
    styleWidget(*black, "eventbox { background-color: #000000; }");
    box_->add(*black);
    auto* host = embed::AppHost::current();
    if (c && host && host->textureRegistrar) {
      auto* picture = Gtk::manage(new embed::TextureView(host->textureRegistrar, c->textureId));
      picture->set_name("video-picture");
      box_->add_overlay(*picture);
      // Clicks go through the texture to the widgets around it; the toggle target added later
      // covers the picture and takes them.
      box_->set_overlay_pass_through(*picture, true);
    }
    if (!c) {
      Gtk::Widget* middle = session_->failed() ? static_cast<Gtk::Widget*>(Gtk::manage(new Icon(icon::kError, 28, palette::kDanger)))
                                               : static_cast<Gtk::Widget*>(Gtk::manage(new Gtk::Spinner));
      if (auto* spinner = dynamic_cast<Gtk::Spinner*>(middle)) {
        spinner->set_size_request(px(18), px(18));
        spinner->start();
      }
      middle->set_name(session_->failed() ? "media-viewer-video-error" : "media-viewer-video-spinner");
      middle->set_halign(Gtk::ALIGN_CENTER);
      middle->set_valign(Gtk::ALIGN_CENTER);
      box_->add_overlay(*middle);
    } else {
      // The target is added before the controls, so the controls lie above it and get the clicks
      // along the bottom edge first.
      auto* target = Gtk::manage(new Gtk::EventBox);
      target->set_name("media-viewer-video-toggle");
      target->set_visible_window(false);
      target->add_events(Gdk::BUTTON_RELEASE_MASK);
      target->signal_button_release_event().connect([this](GdkEventButton* e) {
        if (e->button != 1) return false;
        toggle();
        return true;  // not a click beside the picture
      });
      if (!session_->playing()) target->add(*makePlayBadge());
      box_->add_overlay(*target);
      auto* controls = Gtk::manage(new VideoControls(*session_, [this] { viewer_.close(); }, {}, true));
      controls->set_valign(Gtk::ALIGN_END);
      box_->add_overlay(*controls);
    }
    overlay_.add(*box_);
    // The size is set at once here, since an unchanged allocation of the stage would give place()
    // no reason to run.
    const BoxSize b = pictureSize();
    box_->set_size_request(int(std::round(px(b.width))), int(std::round(px(b.height))));
    show_all();
  }

  MediaViewer& viewer_;
  ViewerVideo video_;
  std::shared_ptr<VideoSession> session_;
  Gtk::Overlay overlay_;
  Gtk::Overlay* box_ = nullptr;
  std::string shape_;
  Subscription sub_;
  std::shared_ptr<const char> life_ = std::make_shared<const char>(0);
};

Gtk::Widget* MediaViewer::videoStage() const { return videoStage_; }

MediaViewer::MediaViewer(MediaViewerState state, TolvekClient& client)
    : state_(std::move(state)), client_(client) {
  set_name("media-viewer");
  get_accessible()->set_name(state_.title());
  set_can_focus(true);
  styleWidget(*this, "#media-viewer { background-color: " + palette::css(palette::kOldBackground) + "; }");
  auto* overlay = Gtk::manage(new Gtk::Overlay);
  stage_ = Gtk::manage(new Stage(*this));
  overlay->add(*stage_);
  // Needs a video and an attachment with a path, so state.video has to be set before the viewer is
  // constructed. Without them the pointer stays null, which the key handling and header read as
  // picture mode.
  if (state_.video && state_.attachment() && state_.attachment()->path) {
    videoStage_ = Gtk::manage(new VideoStage(*this, *state_.attachment()->path, *state_.video));
    overlay->add_overlay(*videoStage_);
  }
  add(*overlay);
  // Connected ahead of the default handler, so arrows and space reach the viewer before GTK uses
  // them for focus or for pressing a button.
  signal_key_press_event().connect([this](GdkEventKey* e) { return onKey(e); }, false);
  librarySub_ = client_.library().listen([this] { rebuild(); });
  readySub_ = client_.mediaReady().listen([this](const std::string&) { rebuild(); });
  fetch();
  rebuild();
}

MediaViewer::~MediaViewer() = default;

BoxSize MediaViewer::pictureBox() const {
  double x, y;
  return stage_->box(x, y);
}

void MediaViewer::fadeIn() {
  // Transparent before the animation's first step, so no frame shows the viewer at full strength.
  set_opacity(0);
  fade_.start(*this, motion::kDialogFade, 0, 1, [this](double v) { set_opacity(v); });
}

double MediaViewer::pictureFade() const { return stage_->fade(); }
bool MediaViewer::fullPictureShown() const { return stage_->hasFull(); }

void MediaViewer::close() {
  if (auto* layer = OverlayLayer::of(*this)) layer->removeLayer(this);
}

void MediaViewer::fetch() {
  const MediaRef* m = state_.media();
  // Attachments have no MediaRef and nothing to download, and a file already in the library is not
  // fetched again.
  if (!m || client_.library().fileFor(*m)) return;
  MediaLibrary* library = &client_.library();
  // The library and the reference are parameters, not captures, because a coroutine keeps its
  // parameters while the lambda itself is gone after this statement. The task does not touch the
  // viewer, so the download may outlast it; rebuild() reads progress, file and error from the
  // library.
  spawn(kTag, [](MediaLibrary* l, MediaRef ref) -> Task<void> { co_await attempt(l->download(std::move(ref))); }(library, *m));
}

bool MediaViewer::onKey(GdkEventKey* e) {
  ViewerKey k = ViewerKey::other;
  if (e->keyval == GDK_KEY_Escape) k = ViewerKey::escape;
  if (e->keyval == GDK_KEY_space) k = ViewerKey::space;
  if (e->keyval == GDK_KEY_Left) k = ViewerKey::left;
  if (e->keyval == GDK_KEY_Right) k = ViewerKey::right;
  // state_.key may move to another picture, so the index is noted first; a handled key that left
  // it unchanged needs no fetch or rebuild.
  const size_t before = state_.index();
  if (e->type != GDK_KEY_PRESS) return false;
  switch (state_.key(k, videoStage_ != nullptr)) {
    case ViewerKeyResult::close: close(); return true;
    case ViewerKeyResult::handled:
      // The state only reports that space was handled; playing and pausing is done here, because
      // the session belongs to the video stage.
      if (k == ViewerKey::space && videoStage_) {
        videoStage_->toggle();
        return true;
      }
      if (state_.index() != before) {
        fetch();
        rebuild();
      }
      return true;
    case ViewerKeyResult::passed: return false;
  }
  return false;
}

Glib::RefPtr<Gdk::Pixbuf> MediaViewer::picture(const std::string& key, std::function<GdkPixbuf*()> load) {
  if (auto cached = ImageCache::instance().get(key)) return cached;
  // decoding_ holds the keys in progress, so several rebuilds during one decode start only one
  // worker. The empty result means "not yet": decode() calls rebuild() when done, and the cache
  // then answers.
  if (decoding_.insert(key).second) spawn("media-viewer", decode(key, std::move(load)));
  return {};
}

Task<void> MediaViewer::decode(std::string key, std::function<GdkPixbuf*()> load) {
  // Taken before the wait, because the viewer may be closed meanwhile and no member may be read
  // until this has been checked.
  const std::weak_ptr<const char> alive = alive_;
  GdkPixbuf* decoded = co_await runOnWorker(std::move(load));
  // Wrapped before the check so that the pixbuf has an owner and is freed even when the viewer is
  // gone.
  Glib::RefPtr<Gdk::Pixbuf> p = decoded ? Glib::wrap(decoded) : Glib::RefPtr<Gdk::Pixbuf>();
  if (alive.expired()) co_return;
  // Erased on failure as well, so a later rebuild can try the same picture again.
  decoding_.erase(key);
  // A picture that cannot be decoded draws nothing; the other one stays visible.
  if (!p) co_return;
  ImageCache::instance().put(key, p);
  // Shown only while it is still the viewer's picture.
  if (key.ends_with(":" + state_.imageKey())) rebuild();
}

void MediaViewer::rebuild() {
  auto* overlay = static_cast<Gtk::Overlay*>(get_child());
  if (chrome_) {
    // Named through Container because the overlay's own remove(), which takes no argument, hides
    // this one and would take out the stage instead.
    overlay->Gtk::Container::remove(*chrome_);
    delete chrome_;
    chrome_ = nullptr;
  }
  MediaLibrary& library = client_.library();
  const MediaRef* m = state_.media();
  const Attachment::Ptr a = state_.attachment();
  // For a message's media the library decides whether there is a file; an attachment brings its
  // own path, if it has one.
  std::optional<std::filesystem::path> file = m ? library.fileFor(*m) : (a ? a->path : std::nullopt);
  const std::string key = state_.imageKey();
  Glib::RefPtr<Gdk::Pixbuf> full, thumb;
  // Bytes in memory win over a file. A video's file is not given to the image decoder; the
  // VideoStage shows it.
  if (a && a->bytes) {
    full = picture("full:" + key, bytesDecoder(a));
  } else if (file && !state_.video) {
    full = picture("full:" + key, fileDecoder(*file));
  }
  if (m) {
    // Only media with a server address has a thumbnail. When its file is not there yet, the
    // mediaReady subscription runs this again.
    if (auto t = client_.mediaFile(m->url, 320, true)) thumb = picture("thumb:" + key, fileDecoder(*t));
  }
  // The stage is kept across rebuilds and only gets new pictures, so a running fade or drag
  // survives a change of the chrome.
  stage_->setPictures(thumb, full);

  auto* chrome = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  chrome->set_valign(Gtk::ALIGN_FILL);
  // Header.
  auto* header = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(8)));
  header->set_name("media-viewer-header");
  header->set_size_request(-1, px(kHeader));
  header->set_margin_start(0);
  styleWidget(*header,
              "#media-viewer-header { background-color: rgba(0,0,0,0.4); padding: 0 " + std::to_string(px(10)) +
                     "px; }");
  header->pack_start(*Gtk::manage(new Icon(videoStage_ ? icon::kVideoFile : icon::kPictureFile, 18, palette::kMuted)),
                     Gtk::PACK_SHRINK);
  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  texts->set_valign(Gtk::ALIGN_CENTER);
  auto* title = Gtk::manage(new Gtk::Label(state_.title()));
  title->set_name("media-viewer-title");
  title->set_xalign(0);
  title->set_ellipsize(Pango::ELLIPSIZE_END);
  styleWidget(*title, labelCss(13, palette::kText, 600));
  auto* detail = Gtk::manage(new Gtk::Label(state_.detail()));
  detail->set_name("media-viewer-detail");
  detail->set_xalign(0);
  styleWidget(*detail, labelCss(11, palette::kMuted));
  texts->pack_start(*title, Gtk::PACK_SHRINK);
  texts->pack_start(*detail, Gtk::PACK_SHRINK);
  header->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  auto* actions = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(6)));
  actions->set_valign(Gtk::ALIGN_CENTER);
  // A video shows the button only when it is marked revealable; a picture needs a media reference
  // or a file.
  if ((m || file) && (!state_.video || state_.video->revealable))
    actions->pack_start(*Gtk::manage(new ShowInFolderButton(file, m ? std::optional<MediaRef>(*m) : std::nullopt,
                                                            m ? &library : nullptr, 34, palette::kText)),
                        Gtk::PACK_SHRINK);
  auto* closeBtn = Gtk::manage(new IconBtn(icon::kClose, [this] { close(); },
                                           {.tooltip = tr("Fechar (Esc)", "Close (Esc)"), .size = 34}));
  closeBtn->set_name("media-viewer-close");
  actions->pack_start(*closeBtn, Gtk::PACK_SHRINK);
  header->pack_end(*actions, Gtk::PACK_SHRINK);
  chrome->pack_start(*header, Gtk::PACK_SHRINK);
  header_ = header;
  // Progress under the header.
  if (m)
    if (const auto* progress = library.progressOf(m->url)) {
      auto* line = Gtk::manage(new ProgressLine(progress->value(), 2, palette::kAccent, false));
      line->set_name("media-viewer-progress");
      chrome->pack_start(*line, Gtk::PACK_SHRINK);
    }
  // Paging buttons and the error panel share the middle.
  auto* middle = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
  middle->set_vexpand(true);
  if (state_.count() > 1) {
    auto nav = [&](char32_t glyph, const std::string& tip, bool enabled, int delta, const char* name) {
      auto* b = Gtk::manage(new IconBtn(glyph, [this, delta] {
        // go() tells whether the index moved, so a click at either end neither downloads nor
        // rebuilds.
        if (state_.go(delta)) {
          fetch();
          rebuild();
        }
      }, {.tooltip = tip, .size = 40, .iconColour = palette::kText, .enabled = enabled}));
      b->set_name(name);
      b->set_valign(Gtk::ALIGN_CENTER);
      styleWidget(*b, "button { background-color: rgba(0,0,0,0.45); border-radius: " + std::to_string(px(6)) + "px; }");
      return b;
    };
    auto* prev = nav(icon::kPrevious, tr("Anterior (seta para a esquerda)", "Previous (left arrow)"), state_.canGoBack(),
                     -1, "media-viewer-previous");
    prev->set_margin_start(px(12));
    middle->pack_start(*prev, Gtk::PACK_SHRINK);
    auto* next = nav(icon::kNext, tr("Próxima (seta para a direita)", "Next (right arrow)"), state_.canGoOn(), 1,
                     "media-viewer-next");
    next->set_margin_end(px(12));
    middle->pack_end(*next, Gtk::PACK_SHRINK);
  }
  chrome->pack_start(*middle, Gtk::PACK_EXPAND_WIDGET);
  // An error is shown only while there is no file, so one left from an earlier attempt does not
  // cover a picture that has since arrived.
  if (m && !file)
    if (auto error = library.errorOf(m->url)) {
      auto* panel = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(8)));
      panel->set_name("media-viewer-error");
      panel->set_halign(Gtk::ALIGN_CENTER);
      panel->set_margin_bottom(px(24));
      styleWidget(*panel, "#media-viewer-error { background-color: " + palette::css(palette::kPanel) +
                        "; border-radius: " + std::to_string(px(6)) + "px; padding: " + std::to_string(px(8)) + "px; }");
      panel->pack_start(*Gtk::manage(new Icon(icon::kError, 16, palette::kDanger)), Gtk::PACK_SHRINK);
      auto* sentence = Gtk::manage(new Gtk::Label(*error));
      styleWidget(*sentence, labelCss(12, palette::kText));
      panel->pack_start(*sentence, Gtk::PACK_SHRINK);
      panel->pack_start(*Gtk::manage(new AppButton(tr("Tentar de novo", "Try again"), [this] { fetch(); },
                                                   ButtonKind::text)),
                        Gtk::PACK_SHRINK);
      chrome->pack_end(*panel, Gtk::PACK_SHRINK);
    }
  chrome_ = chrome;
  overlay->add_overlay(*chrome_);
  // The chrome fills the viewer and lies over the stages. Passing events through lets a click or
  // scroll in its empty middle reach the picture, while its buttons still work.
  overlay->set_overlay_pass_through(*chrome_, true);
  chrome_->show_all();
  // Set again here because paging changes the title after the constructor has set it.
  get_accessible()->set_name(state_.title());
}

MediaViewer* openMediaViewerWith(Gtk::Widget& context, MediaViewerState state, TolvekClient& client) {
  auto* layer = OverlayLayer::of(context);
  // Checked before the viewer is made, so nothing is created when there is no layer; callers must
  // expect null.
  if (!layer) return nullptr;
  auto* viewer = Gtk::manage(new MediaViewer(std::move(state), client));
  layer->addLayer(viewer, placement::fill, &context);
  viewer->show_all();
  viewer->fadeIn();
  // Focus can only be taken once the viewer is inside the window and shown, and without it the
  // keys would not arrive here.
  viewer->grab_focus();
  return viewer;
}

MediaViewer* openVideoViewer(Gtk::Widget& context, TolvekClient& client, std::filesystem::path file,
                             std::string title, ViewerVideo video, std::optional<int64_t> size) {
  // The file is wrapped as the only attachment of the state, so a video runs through the same
  // viewer as pictures, with no paging buttons. An unknown size is stored as 0.
  auto item = std::make_shared<Attachment>();
  item->name = std::move(title);
  item->size = size.value_or(0);
  item->mimeType = "video/mp4";
  item->path = std::move(file);
  MediaViewerState state(std::vector<Attachment::Ptr>{item}, 0);
  state.video = std::move(video);
  return openMediaViewerWith(context, std::move(state), client);
}

MediaViewer* openMediaViewer(Gtk::Widget& context, size_t index, TolvekClient& client, std::vector<MediaRef> gallery) {
  if (gallery.empty()) return nullptr;
  return openMediaViewerWith(context, MediaViewerState(std::move(gallery), index), client);
}

MediaViewer* openAttachmentViewer(Gtk::Widget& context, size_t index, TolvekClient& client,
                                  const std::vector<Attachment::Ptr>& attachments) {
  // The index counts in the list passed in, while start counts in the returned pictures, so the
  // two must not be mixed up. With no pictures nothing opens.
  auto [pictures, start] = MediaViewerState::attachmentPictures(attachments, index);
  if (pictures.empty()) return nullptr;
  return openMediaViewerWith(context, MediaViewerState(std::move(pictures), start), client);
}

MediaViewer* openRoomPictures(Gtk::Widget& context, TolvekClient& client, const std::string& roomId,
                              const MediaRef& media) {
  std::vector<MediaRef> gallery;
  // Without the room the gallery stays empty, and the picture that was asked for is still shown on
  // its own.
  if (auto room = client.room(roomId))
    for (const auto& m : room->timeline)
      if (!m.redacted && m.media && mediaCategoryOfRef(*m.media) == MediaCategory::image) gallery.push_back(*m.media);
  size_t index = 0;
  // Found by address, and with duplicates the first one wins. In a gallery A, B, C, asking for B
  // opens index 1; asking for D, which is not in it, gives D, A, B, C at index 0.
  auto at = std::find_if(gallery.begin(), gallery.end(), [&](const MediaRef& r) { return r.url == media.url; });
  if (at == gallery.end())
    gallery.insert(gallery.begin(), media);
  else
    index = size_t(at - gallery.begin());
  return openMediaViewer(context, index, client, std::move(gallery));
}

}  // namespace tolvek
