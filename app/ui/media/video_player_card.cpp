/*
 * Builds the inline video card, its control bar, the volume controls and the play badge. The card
 * acquires a session shared by player key and listens to it; each notification passes through
 * onSession, which reports the outcome once, updates the hold on the list row and rebuilds the
 * widget tree if its shape changed. Clicks go to the session and come back as notifications, so
 * the widgets hold little state of their own. The control bar and the volume widgets listen for
 * themselves, which lets the clock and sliders move without a rebuild of the card. The acquire in
 * the constructor is paired with the release in the destructor.
 */
#include "ui/media/video_player_card.h"

#include <gdkmm/general.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <algorithm>
#include <cmath>

#include "core/media/media_playback.h"
#include "l10n/formatters.h"
#include "l10n/l10n_choice.h"
#include "platform/video_frames.h"
#include "platform/video_session.h"
#include "tolvek_embedder/client/host.h"
#include "tolvek_embedder/client/texture_view.h"
#include "ui/components/icon.h"
#include "ui/components/icon_button.h"
#include "ui/components/popover.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include "ui/theme/theme.h"

namespace tolvek {

namespace {

constexpr uint32_t kStageColour = 0xFF0E0F11;
// Colours are ARGB: the alpha 0x99 is 153 of 255, so the badge covers the picture at 60 %.
constexpr uint32_t kBadgeColour = 0x99000000;

// The tnum feature gives all digits one width, so a running clock or percentage does not shift its
// neighbours.
std::string labelCss(double size, uint32_t colour) {
  return "label { font-family: Vimo; font-size: " + std::to_string(px(size)) + "px; color: " + palette::css(colour) +
         "; font-feature-settings: \"tnum\"; }";
}

// Poster frames come from the runner's frame grabber; without one (tests, other hosts) none.
VideoFrames* posterFrames() {
  // Decided once, at the first call, and kept for the life of the process, a null result included.
  static VideoFrames* frames = [] {
    auto* host = embed::AppHost::current();
    return host && host->messenger ? new VideoFrames(host->messenger) : nullptr;
  }();
  return frames;
}

// The area clicks anywhere, transparent parts included, under the hand cursor.
Gtk::EventBox* clickTarget(std::function<void()> onTap) {
  auto* area = Gtk::manage(new Gtk::EventBox);
  // Without a visible window the box paints nothing of its own, so the video under it shows
  // through while it still takes events.
  area->set_visible_window(false);
  area->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  area->signal_button_release_event().connect([onTap](GdkEventButton* e) {
    if (e->button != 1) return false;
    onTap();
    return true;
  });
  // The GdkWindow exists from realize on, so the cursor cannot be set earlier.
  area->signal_realize().connect([area] {
    if (auto w = area->get_window()) w->set_cursor(Gdk::Cursor::create(area->get_display(), "pointer"));
  });
  return area;
}

// The dark rounded stage with the poster drawn to fit.
class PosterArea : public Gtk::DrawingArea {
 public:
  explicit PosterArea(Glib::RefPtr<Gdk::Pixbuf> poster) : poster_(std::move(poster)) {}

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    // The clip comes first so that both the stage colour and the poster get the rounded corners.
    roundedRect(cr, 0, 0, w, h, px(6));
    cr->clip();
    setSourceArgb(cr, kStageColour);
    cr->paint();
    if (!poster_) return true;
    const double pw = poster_->get_width(), ph = poster_->get_height();
    // The smaller ratio fits the whole poster. On a 480x270 stage a 480x360 poster gets min(1,
    // 0.75) = 0.75, is drawn 360x270 and starts 60 pixels in. The translation precedes the scale,
    // so that offset is in widget pixels.
    const double scale = std::min(w / pw, h / ph);
    cr->translate((w - pw * scale) / 2, (h - ph * scale) / 2);
    cr->scale(scale, scale);
    Gdk::Cairo::set_source_pixbuf(cr, poster_, 0, 0);
    cr->paint();
    return true;
  }

 private:
  Glib::RefPtr<Gdk::Pixbuf> poster_;
};

// A view of the shared volume: slider and mute button write to the playback, and its notification
// brings the new value back through refresh, so changes made elsewhere show here too.
class VolumePopover : public Gtk::Box {
 public:
  explicit VolumePopover(MediaPlayback& playback)
      : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0), playback_(playback),
        slider_(Gtk::Adjustment::create(playback.volume.value(), 0, 1, 0.01, 0.1, 0)) {
    set_name("volume-popover");
    styleWidget(*this,
                "box { background-color: " + palette::css(0xFF111214) + "; border: 1px solid rgba(255,255,255,0.08);"
                 " border-radius: " + std::to_string(px(6)) + "px; padding: " + std::to_string(px(6)) + "px " +
                 std::to_string(px(10)) + "px " + std::to_string(px(6)) + "px " + std::to_string(px(6)) + "px; }");
    mute_ = Gtk::manage(new IconBtn(icon::kVolume, [this] { toggleMute(); }, {.size = 26}));
    mute_->set_name("volume-mute");
    pack_start(*mute_, Gtk::PACK_SHRINK);
    slider_.set_draw_value(false);
    slider_.set_size_request(px(120), -1);
    slider_.set_margin_start(px(6));
    slider_.set_name("volume-slider");
    slider_.signal_value_changed().connect([this] {
      // refresh also moves the slider, which raises this signal; syncing_ keeps that from being
      // written back as a user's change.
      if (!syncing_) playback_.setVolume(slider_.get_value(), false);
    });
    // While the value changes it is sent with false; letting go sends the final one with true. The
    // handler runs ahead of the scale's own and returns false, so the scale still ends its drag.
    slider_.signal_button_release_event().connect(
        [this](GdkEventButton*) {
          playback_.setVolume(slider_.get_value(), true);
          return false;
        },
        false);
    pack_start(slider_, Gtk::PACK_SHRINK);
    percent_.set_size_request(px(36), -1);
    percent_.set_xalign(1);
    percent_.set_margin_start(px(8));
    styleWidget(percent_, labelCss(11, palette::kMuted));
    pack_start(percent_, Gtk::PACK_SHRINK);
    sub_ = playback_.volume.listen([this] { refresh(); });
    refresh();
    show_all();
  }

 private:
  // Muting at 0.4 remembers 0.4 and the next click restores it. A popover built while the volume
  // is already 0 has nothing remembered and goes to the initial 1.
  void toggleMute() {
    const double v = playback_.volume.value();
    if (v > 0) {
      lastVolume_ = v;
      playback_.setVolume(0, true);
    } else {
      playback_.setVolume(lastVolume_ > 0 ? lastVolume_ : 1, true);
    }
  }
  void refresh() {
    const double v = playback_.volume.value();
    auto* mute = static_cast<IconBtn*>(mute_);
    mute->setGlyph(v > 0 ? icon::kVolume : icon::kVolumeOff);
    mute->setTooltip(v > 0 ? tr("Sem som", "Mute") : tr("Com som", "Unmute"));
    syncing_ = true;
    slider_.set_value(v);
    syncing_ = false;
    percent_.set_text(formatPercent(L10n::current(), v));
  }

  MediaPlayback& playback_;
  Gtk::Widget* mute_ = nullptr;
  Gtk::Scale slider_;
  Gtk::Label percent_;
  double lastVolume_ = 1;
  bool syncing_ = false;
  Subscription sub_;
};

// The glyph follows the shared volume through its own subscription, whether or not the popover is
// open.
class VolumeButton : public IconBtn {
 public:
  VolumeButton(MediaPlayback& playback, double size, uint32_t colour)
      : IconBtn(icon::kVolume, {}, {.tooltip = "Volume", .size = size, .iconColour = colour}), playback_(playback) {
    set_name("volume-button");
    setAction([this] {
      // The popover is built by the closure when it is called, so it starts from the volume of
      // that moment.
      showPopover(*this, [this] { return static_cast<Gtk::Widget*>(Gtk::manage(new VolumePopover(playback_))); },
                  PopoverSide::above);
    });
    sub_ = playback_.volume.listen([this] { setGlyph(playback_.volume.value() > 0 ? icon::kVolume : icon::kVolumeOff); });
    setGlyph(playback_.volume.value() > 0 ? icon::kVolume : icon::kVolumeOff);
  }

 private:
  MediaPlayback& playback_;
  Subscription sub_;
};

}  // namespace

Gtk::Widget* makeVolumeButton(MediaPlayback& playback, double size, uint32_t colour) {
  return Gtk::manage(new VolumeButton(playback, size, colour));
}

Gtk::Widget* makeVolumePopover(MediaPlayback& playback) { return Gtk::manage(new VolumePopover(playback)); }

Gtk::Widget* makePlayBadge(Gtk::Widget* child) {
  auto* box = Gtk::manage(new Gtk::Box);
  box->set_name("play-badge");
  box->set_size_request(px(40), px(40));
  box->set_halign(Gtk::ALIGN_CENTER);
  box->set_valign(Gtk::ALIGN_CENTER);
  // Connected ahead of the default draw handler, so the square is painted first; returning false
  // lets the box go on to draw the child over it.
  box->signal_draw().connect(
      [box](const Cairo::RefPtr<Cairo::Context>& cr) {
        roundedRect(cr, 0, 0, box->get_allocated_width(), box->get_allocated_height(), px(6));
        setSourceArgb(cr, kBadgeColour);
        cr->fill();
        return false;
      },
      false);
  if (!child) child = Gtk::manage(new Icon(icon::kPlay, 24, palette::kText));
  child->set_halign(Gtk::ALIGN_CENTER);
  child->set_valign(Gtk::ALIGN_CENTER);
  box->pack_start(*child, Gtk::PACK_EXPAND_WIDGET);
  return box;
}

// ---- controls ----

VideoControls::VideoControls(VideoSession& session, std::function<void()> onFullscreen,
                             std::function<void()> onShowInFolder, bool inViewer)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0), session_(session),
      slider_(Gtk::Adjustment::create(0, 0, 1, 100, 1000, 0)) {
  // Folder and full-screen buttons exist only when their callbacks are given. inViewer changes
  // just the last button's icon and tooltip, so the caller's callback must do the matching thing.
  set_name("video-controls");
  styleWidget(*this, "box { background-color: rgba(0,0,0,0.6); padding: " + std::to_string(px(2)) + "px " +
                   std::to_string(px(6)) + "px; }");
  auto* play = Gtk::manage(new IconBtn(icon::kPlay, [this] { session_.toggle(); }, {.size = 26, .iconColour = palette::kText}));
  play->set_name("video-play");
  playButton_ = play;
  pack_start(*play, Gtk::PACK_SHRINK);
  clockLabel_ = Gtk::manage(new Gtk::Label);
  clockLabel_->set_name("video-clock");
  clockLabel_->set_margin_start(px(6));
  styleWidget(*clockLabel_, labelCss(11, palette::kText));
  pack_start(*clockLabel_, Gtk::PACK_SHRINK);
  slider_.set_draw_value(false);
  slider_.set_name("video-slider");
  slider_.set_margin_start(px(8));
  // From press to release the slider belongs to the user: refresh leaves it alone, or each session
  // notification would pull the thumb back to the playing position.
  slider_.signal_button_press_event().connect(
      [this](GdkEventButton*) {
        dragging_ = true;
        return false;
      },
      false);
  slider_.signal_button_release_event().connect(
      [this](GdkEventButton*) {
        dragging_ = false;
        // The slider counts in milliseconds, so its value is rounded straight to the seek
        // position. The drag flag is cleared first, so a refresh caused by the seek may move the
        // slider again.
        session_.seek(int64_t(std::llround(slider_.get_value())));
        return false;
      },
      false);
  pack_start(slider_, Gtk::PACK_EXPAND_WIDGET);
  auto* actions = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(6)));
  actions->set_margin_start(px(6));
  actions->pack_start(*makeVolumeButton(MediaPlayback::instance(), 26, palette::kText), Gtk::PACK_SHRINK);
  if (onShowInFolder) {
    auto* folder = Gtk::manage(new IconBtn(icon::kFolder, onShowInFolder,
                                           {.tooltip = tr("Abrir pasta", "Show in folder"), .size = 26,
                                            .iconColour = palette::kText}));
    folder->set_name("video-folder");
    actions->pack_start(*folder, Gtk::PACK_SHRINK);
  }
  if (onFullscreen) {
    auto* last = Gtk::manage(new IconBtn(inViewer ? icon::kExitFullScreen : icon::kFullScreen, onFullscreen,
                                         {.tooltip = inViewer ? tr("Fechar (Esc)", "Close (Esc)")
                                                              : tr("Tela cheia", "Full screen"),
                                          .size = 26, .iconColour = palette::kText}));
    last->set_name("video-fullscreen");
    actions->pack_start(*last, Gtk::PACK_SHRINK);
  }
  pack_start(*actions, Gtk::PACK_SHRINK);
  sub_ = session_.listen([this] { refresh(); });
  refresh();
  show_all();
}

// Copies the session's state into the bar. It runs on each notification and does not touch the
// card's widget tree.
void VideoControls::refresh() {
  const auto& c = session_.controller();
  const bool playing = session_.playing();
  auto* play = static_cast<IconBtn*>(playButton_);
  play->setGlyph(playing ? icon::kPause : icon::kPlay);
  play->setTooltip(playing ? tr("Pausar", "Pause") : tr("Tocar", "Play"));
  const int64_t duration = c ? c->durationMs : 0;
  // Without a controller both times are 0. Otherwise the position is held within the clip: 5200 ms
  // reported for a 5000 ms video shows as 5000, and a negative duration counts as 0 here.
  const int64_t position = c ? std::clamp<int64_t>(c->positionMs, 0, std::max<int64_t>(duration, 0)) : 0;
  clock_ = formatClock(position) + " / " + formatClock(duration);
  clockLabel_->set_text(clock_);
  if (!dragging_) {
    // The range goes first because the adjustment clamps its value: with the initial upper bound
    // of 1, a position of 40000 would end up as 1. A duration of 0 still gets the range 0 to 1.
    slider_.set_range(0, double(std::max<int64_t>(duration, 1)));
    slider_.set_value(double(position));
  }
}

// ---- the inline card ----

VideoPlayerCard::VideoPlayerCard(VideoPlayerCardOptions options) : options_(std::move(options)) {
  set_name("video-player");
  set_visible_window(false);
  set_halign(Gtk::ALIGN_START);
  add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
  // The session is shared by key, so it may already be open, playing or failed when this card
  // joins it.
  session_ = VideoSession::acquire(options_.playerKey, options_.file, options_.loop);
  sub_ = session_->listen([this] { onSession(); });
  // Autoplay opens the video at once and needs no poster; neither does a session that already has
  // a controller, since rebuild draws the poster only without one.
  if (options_.autoplay) spawn("video", session_->open(true));
  else if (!session_->controller()) spawn("video", loadPoster());
  // Reports and draws the state the session is in already, for which no notification need follow.
  onSession();
  rebuild();
}

// The row hold and the subscription go before the release, so a notification raised by it cannot
// reach a card that is being torn down.
VideoPlayerCard::~VideoPlayerCard() {
  keep_.reset();
  sub_.reset();
  VideoSession::release(options_.playerKey);
}

Task<void> VideoPlayerCard::loadPoster() {
  VideoFrames* frames = posterFrames();
  if (!frames) co_return;
  std::weak_ptr<const char> watch = life_;
  const std::string path = options_.file.string();
  VideoFrames::Frame frame = co_await frames->of(path, 480);
  // The card may have been destroyed during the wait, so the watch is tested first and members are
  // read only after it. A null frame leaves the plain stage.
  if (watch.expired() || !frame || path != options_.file.string()) co_return;
  poster_ = frame;
  rebuild();
}

void VideoPlayerCard::onSession() {
  const VideoSession& s = *session_;
  if (!reported_ && (s.controller() || s.failed())) {
    // Set before the callback runs, so a notification raised inside it cannot report a second
    // time.
    reported_ = true;
    if (options_.onResult) {
      std::optional<std::string> kind;
      // A failure that names a decoder is "missing_plugin" with that name as the detail; one
      // without a name is "player". With no failure, kind stays empty.
      if (s.failed()) kind = s.failure() ? "missing_plugin" : "player";
      // The owner may drop this card when told (a link preview shows its failure instead).
      std::weak_ptr<const char> watch = life_;
      options_.onResult(kind, s.failure());
      if (watch.expired()) return;
    }
  }
  keepRowAlive();
  rebuild();
}

// May be called as often as wanted: an existing hold is kept while the video plays and dropped
// once it does not.
void VideoPlayerCard::keepRowAlive() {
  if (!session_->playing()) keep_.reset();
  else if (!keep_) keep_ = LazyList::keepAlive(*this);
}

void VideoPlayerCard::on_hierarchy_changed(Gtk::Widget* previous) {
  Gtk::EventBox::on_hierarchy_changed(previous);
  // Put into another row (or a list for the first time): the hold follows.
  keep_.reset();
  keepRowAlive();
}

bool VideoPlayerCard::on_enter_notify_event(GdkEventCrossing* event) {
  // An inferior crossing is the pointer moving between the card and a window inside it, such as
  // the control bar. Counting it as a leave would remove the bar under the pointer.
  if (event->detail != GDK_NOTIFY_INFERIOR && !hovered_) {
    hovered_ = true;
    rebuild();
  }
  return false;
}

bool VideoPlayerCard::on_leave_notify_event(GdkEventCrossing* event) {
  if (event->detail != GDK_NOTIFY_INFERIOR && hovered_) {
    hovered_ = false;
    rebuild();
  }
  return false;
}

// Computes the box and a key of the visible state, and replaces the whole child tree when the key
// differs from the last one. The branches in order are: failed, open, opening, and waiting for a
// click.
void VideoPlayerCard::rebuild() {
  const VideoSession& s = *session_;
  const auto& c = s.controller();
  VideoAspectSources sources{.width = options_.width, .height = options_.height};
  if (c && c->aspect() > 0) sources.player = c->aspect();
  if (poster_) sources.poster = std::make_pair(poster_->get_width(), poster_->get_height());
  // Stored before the early return below, so box() is current even when nothing is rebuilt.
  // Without a row width, 480 is assumed.
  box_ = videoBox(videoAspect(sources), options_.available.value_or(480));
  // Only a change of what shows rebuilds; the clock and slider follow by themselves.
  const std::string shape = std::string(s.failed() ? "f" : "-") + (c ? "c" : "-") + (s.playing() ? "p" : "-") +
                            (s.opening() ? "o" : "-") + (hovered_ ? "h" : "-") + (poster_ ? "i" : "-") +
                            std::to_string(int(box_.width)) + "x" + std::to_string(int(box_.height));
  if (shape == shape_) return;
  shape_ = shape;
  if (Gtk::Widget* child = get_child()) {
    remove();
    delete child;
  }
  // The bar went with the old tree, and not every branch below makes a new one.
  controls_ = nullptr;

  if (s.failed()) {
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(4)));
    if (options_.fallback)
      if (Gtk::Widget* fallback = options_.fallback()) column->pack_start(*fallback, Gtk::PACK_SHRINK);
    // The note appears only for a failure that names a decoder; otherwise the fallback, if there
    // is one, stands alone.
    if (s.failure()) {
      auto* note = Gtk::manage(new Gtk::Label(
          tr("Falta no sistema o decodificador deste vídeo (", "This video's decoder is missing on your system (") +
          *s.failure() + tr("). Instale o gst-libav e abra de novo.", "). Install gst-libav and open it again.")));
      note->set_name("video-missing-decoder");
      note->set_line_wrap(true);
      note->set_xalign(0);
      // Makes the label's natural width tiny, so the size request below sets the width at which
      // the text wraps.
      note->set_max_width_chars(1);
      note->set_size_request(px(320), -1);
      styleWidget(*note, labelCss(11, palette::kDanger));
      column->pack_start(*note, Gtk::PACK_SHRINK);
    }
    add(*column);
    show_all();
    return;
  }

  auto* overlay = Gtk::manage(new Gtk::Overlay);
  overlay->set_size_request(int(std::round(px(box_.width))), int(std::round(px(box_.height))));
  // Once a controller exists the stage stays plain, or the poster would show around a live picture
  // of another shape.
  overlay->add(*Gtk::manage(new PosterArea(c ? Glib::RefPtr<Gdk::Pixbuf>() : poster_)));
  auto* host = embed::AppHost::current();
  // Without a host or texture registrar no picture is added, but the click area and controls still
  // are.
  if (c && host && host->textureRegistrar) {
    auto* picture = Gtk::manage(new embed::TextureView(host->textureRegistrar, c->textureId));
    picture->set_name("video-picture");
    const double aspect = c->aspect() > 0 ? c->aspect() : box_.width / box_.height;
    // The largest size of the video's aspect that fits the box: for 4:3 in 480x270, min(480, 360)
    // = 360 wide and 360 / (4/3) = 270 high.
    const double w = std::min(box_.width, box_.height * aspect);
    picture->set_size_request(int(std::round(px(w))), int(std::round(px(w / aspect))));
    picture->set_halign(Gtk::ALIGN_CENTER);
    picture->set_valign(Gtk::ALIGN_CENTER);
    overlay->add_overlay(*picture);
    overlay->set_overlay_pass_through(*picture, true);
  }
  // The click handlers hold the session through this copy rather than through the card.
  auto session = session_;
  if (c) {
    const bool playing = s.playing();
    // The captured playing flag cannot go stale: it is part of the shape key, so a change of it
    // builds a new click area.
    auto* target = clickTarget([session, playing] { playing ? session->pause() : session->play(); });
    target->set_name(playing ? "video-pause-area" : "video-play-area");
    if (!playing) target->add(*makePlayBadge());
    overlay->add_overlay(*target);
    if (hovered_ || !playing) {
      // Added after the click area, so the bar lies above it.
      auto* controls = Gtk::manage(new VideoControls(*session_, options_.onFullscreen, options_.onShowInFolder, false));
      controls->set_valign(Gtk::ALIGN_END);
      overlay->add_overlay(*controls);
      controls_ = controls;
    }
  } else if (s.opening()) {
    // No click area while opening, so a second click cannot start another open.
    auto* glyph = Gtk::manage(new Icon(icon::kPlay, 28, palette::kMuted));
    glyph->set_halign(Gtk::ALIGN_CENTER);
    glyph->set_valign(Gtk::ALIGN_CENTER);
    overlay->add_overlay(*glyph);
  } else {
    auto* target = clickTarget([session] { spawn("video", session->open(true)); });
    target->set_name("video-open-area");
    target->set_tooltip_text(tr("Tocar", "Play"));
    target->add(*makePlayBadge());
    overlay->add_overlay(*target);
  }
  add(*overlay);
  show_all();
}

}  // namespace tolvek
