/*
 * Shows message attachments as a picture, a file card or a grid of square pictures. Pictures and
 * cards ask the MediaLibrary for their attachment, then redraw from its current state whenever it
 * reports a change, so the widgets keep no download state of their own. A picture goes from
 * rebuild to showPicture, which takes a still from the ImageCache or starts decode on a worker.
 * The result reaches the screen only if the widget still exists and still wants that key. A card
 * turns into a player once its audio or video file is local, and the grid lays out pictures with a
 * fixed cell size.
 */
#include "ui/media/media_image.h"

#include <gdkmm/general.h>
#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <cmath>

#include "base/app_log.h"
#include "core/client/tolvek_client.h"
#include "core/media/attachment.h"
#include "core/media/media_library.h"
#include "core/media/mime_table.h"
#include "l10n/formatters.h"
#include "l10n/l10n_choice.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon.h"
#include "ui/components/icon_button.h"
#include "ui/components/image_cache.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/small_elements.h"
#include "ui/components/toast.h"
#include "ui/components/ui_scale.h"
#include "ui/media/expiry_badge.h"
#include "ui/media/media_viewer.h"
#include "ui/media/show_in_folder.h"
#include "ui/media/audio_player_card.h"
#include "ui/media/video_player_card.h"
#include "core/media/media_playback.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include "ui/theme/theme.h"

namespace tolvek {

namespace {

constexpr const char* kTag = "media";

std::string labelCss(double size, uint32_t colour, int weight = 400) {
  return "label { font-family: Vimo; font-size: " + std::to_string(px(size)) + "px; font-weight: " +
         std::to_string(weight) + "; color: " + palette::css(colour) + "; }";
}

// A declared MIME type wins over the file name: "image/png" with the name a.gif is not treated as
// a GIF. With neither type nor name the answer is false.
bool isGif(const MediaRef& m) {
  const std::string type = m.mimeType ? *m.mimeType : mimeForFileName(m.fileName.value_or("")).value_or("");
  return type == "image/gif";
}

void drawGlyph(Gtk::Widget& w, const Cairo::RefPtr<Cairo::Context>& cr, char32_t glyph, double size, uint32_t colour,
               double opacity) {
  auto layout = w.create_pango_layout(iconText(glyph));
  Pango::FontDescription font("Material Icons");
  font.set_absolute_size(px(size) * PANGO_SCALE);
  layout->set_font_description(font);
  int lw = 0, lh = 0;
  layout->get_pixel_size(lw, lh);
  setSourceArgb(cr, colour, opacity);
  // Centres by the measured text size: a glyph 28 wide in an area 100 wide starts at (100 - 28) /
  // 2 = 36.
  cr->move_to((w.get_allocated_width() - lw) / 2.0, (w.get_allocated_height() - lh) / 2.0);
  layout->show_in_cairo_context(cr);
}

}  // namespace

// The picture area: a still picture, the frames of an animation, or a glyph, inside rounded
// corners on a dark ground.
class MediaImage::Picture : public Gtk::DrawingArea {
 public:
  // A drawing area receives no button events unless its mask asks for them, and MediaImage opens
  // the viewer on button release.
  Picture(bool cover) : cover_(cover) { add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK); }
  // The timer callback holds a bare this, so a pending frame must be cancelled before the object
  // goes away.
  ~Picture() override { frame_.disconnect(); }
  // Stops the frame timer and clears the animation first, because on_draw prefers an animation
  // iterator over the still.
  void setStill(Glib::RefPtr<Gdk::Pixbuf> still) {
    frame_.disconnect();
    animation_.reset();
    iter_.reset();
    still_ = std::move(still);
    glyph_.reset();
    queue_draw();
  }
  // The argument must not be null, since it is used at once. An earlier still may stay in still_,
  // but it is not drawn while iter_ is set.
  void setAnimation(Glib::RefPtr<Gdk::PixbufAnimation> animation) {
    frame_.disconnect();
    animation_ = std::move(animation);
    iter_ = animation_->get_iter(nullptr);
    glyph_.reset();
    scheduleFrame();
    queue_draw();
  }
  void setGlyph(char32_t glyph, double opacity) {
    frame_.disconnect();
    animation_.reset();
    iter_.reset();
    still_.reset();
    glyph_ = glyph;
    glyphOpacity_ = opacity;
    queue_draw();
  }
  bool animating() const { return bool(animation_) && !animation_->is_static_image(); }

 private:
  // Arms a timer for one frame only, because each frame of an animation can have its own delay. A
  // negative delay means the current frame stays for good, so no timer is set. Very short delays
  // are raised to 20 ms, which caps redraws at about 50 a second.
  void scheduleFrame() {
    const int delay = iter_ ? iter_->get_delay_time() : -1;
    if (delay < 0) return;
    frame_ = Glib::signal_timeout().connect(
        [this] {
          iter_->advance();
          queue_draw();
          scheduleFrame();
          // scheduleFrame has already connected the next timer; returning true would keep this one
          // running beside it.
          return false;
        },
        std::max(delay, 20));
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    roundedRect(cr, 0, 0, w, h, px(6));
    // Clipping comes before any painting so that both the dark ground and the picture get the
    // rounded corners.
    cr->clip();
    setSourceArgb(cr, 0xFF1A1B1E);
    cr->paint();
    Glib::RefPtr<Gdk::Pixbuf> frame = iter_ ? iter_->get_pixbuf() : still_;
    if (frame) {
      const double pw = frame->get_width(), ph = frame->get_height();
      // Cover takes the larger ratio and crops, otherwise the smaller one fits the whole picture.
      // For a 400x200 picture in a 200x200 area the ratios are 0.5 and 1: cover draws at 1 and
      // cuts 100 from each side, fit draws 200x100 with 50 of ground above and below.
      const double s = cover_ ? std::max(w / pw, h / ph) : std::min(w / pw, h / ph);
      // The offset is in widget units, so it has to be applied before the scale. It is negative on
      // the side that cover crops.
      cr->translate((w - pw * s) / 2, (h - ph * s) / 2);
      cr->scale(s, s);
      Gdk::Cairo::set_source_pixbuf(cr, frame, 0, 0);
      // The filter belongs to the current source pattern, so it can only be set after the pixbuf
      // has become the source.
      cairo_pattern_set_filter(cairo_get_source(cr->cobj()), CAIRO_FILTER_GOOD);
      cr->paint();
    } else if (glyph_) {
      drawGlyph(*this, cr, *glyph_, 28, palette::kMuted, glyphOpacity_);
    }
    return true;
  }
  bool cover_;
  Glib::RefPtr<Gdk::Pixbuf> still_;
  Glib::RefPtr<Gdk::PixbufAnimation> animation_;
  Glib::RefPtr<Gdk::PixbufAnimationIter> iter_;
  std::optional<char32_t> glyph_;
  double glyphOpacity_ = 1;
  sigc::connection frame_;
};

MediaImage::MediaImage(MediaRef media, TolvekClient& client, MediaImageOptions options)
    : media_(std::move(media)), client_(client), library_(client.library()), options_(std::move(options)) {
  set_name("media-image");
  get_style_context()->add_class("media-image");
  // The box is settled before anything is loaded, from the given size or the attachment's stated
  // dimensions, so a picture arriving later does not change the requested size.
  box_ = options_.size ? *options_.size
                       : mediaBoxFor(media_.width ? std::optional<double>(double(*media_.width)) : std::nullopt,
                                     media_.height ? std::optional<double>(double(*media_.height)) : std::nullopt,
                                     inlineRoom(options_.available));
  set_size_request(int(std::round(px(box_.width))), int(std::round(px(box_.height))));
  set_halign(Gtk::ALIGN_START);
  set_valign(Gtk::ALIGN_START);
  // A caller that fixes the size, as the grid does, gets a cropped picture that fills the box;
  // otherwise the whole picture is fitted in.
  picture_ = Gtk::manage(new Picture(options_.size.has_value()));
  picture_->set_name("media-image-picture");
  picture_->set_can_focus(true);
  picture_->get_accessible()->set_name(media_.fileName.value_or(tr("Imagem", "Image")));
  picture_->signal_button_release_event().connect([this](GdkEventButton* e) {
    if (e->button == 1) open();
    // Other buttons are reported as unhandled, so the event can travel on to the parent widgets.
    return e->button == 1;
  });
  picture_->signal_key_press_event().connect([this](GdkEventKey* e) {
    if (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_space) {
      open();
      return true;
    }
    return false;
  });
  add(*picture_);
  add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
  signal_enter_notify_event().connect([this](GdkEventCrossing*) {
    hovered_ = true;
    rebuild();
    return false;
  });
  signal_leave_notify_event().connect([this](GdkEventCrossing* e) {
    // This detail means the pointer moved into a child window, not out of the picture. Without the
    // check, reaching for the folder button would count as leaving and remove the button.
    if (e->detail == GDK_NOTIFY_INFERIOR) return false;
    hovered_ = false;
    rebuild();
    return false;
  });
  // Nothing is listening yet, so whatever this call changes at once is picked up by the rebuild at
  // the end of the constructor.
  library_.ensure(media_);
  librarySub_ = library_.listen([this] { rebuild(); });
  // The announced string is ignored; rebuild looks the thumbnail up again, and showPicture returns
  // early if the same picture is already shown.
  readySub_ = client_.mediaReady().listen([this](const std::string&) { rebuild(); });
  show_all();
  rebuild();
}

MediaImage::~MediaImage() = default;

// A given onOpen takes precedence over the room's viewer. With neither onOpen nor a room id a
// click does nothing.
void MediaImage::open() {
  if (options_.onOpen) {
    options_.onOpen(media_);
  } else if (options_.roomId) {
    openRoomPictures(*this, client_, *options_.roomId, media_);
  }
}

// Recomputes everything from the library. The chip, the badge and the folder button are made anew
// on each call, while the picture and the expired box are kept where they still apply.
void MediaImage::rebuild() {
  auto drop = [this](Gtk::Widget*& w) {
    if (!w) return;
    Gtk::Container::remove(*w);
    // Taking a managed widget out of its container does not free it, so it is deleted here. The
    // pointer is then nulled, which makes a later drop a no-op.
    delete w;
    w = nullptr;
  };
  const std::optional<std::filesystem::path> file = library_.fileFor(media_);
  const bool expired = library_.isExpired(media_);
  drop(chip_);
  drop(badge_);
  drop(folder_);
  // An expired attachment that is still held locally is shown as usual; only one without a file
  // gets the expired box.
  if (expired && !file) {
    if (!expiredBox_) {
      auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(6)));
      column->set_name("media-expired");
      column->set_valign(Gtk::ALIGN_CENTER);
      column->set_halign(Gtk::ALIGN_CENTER);
      column->pack_start(*Gtk::manage(new Icon(icon::kExpired, 28, palette::kMuted)), Gtk::PACK_SHRINK);
      auto* label = Gtk::manage(new Gtk::Label(tr("Arquivo expirado", "File expired")));
      label->set_lines(2);
      label->set_ellipsize(Pango::ELLIPSIZE_END);
      label->set_justify(Gtk::JUSTIFY_CENTER);
      styleWidget(*label, labelCss(11, palette::kMuted));
      column->pack_start(*label, Gtk::PACK_SHRINK);
      expiredBox_ = column;
      add_overlay(*expiredBox_);
      expiredBox_->show_all();
    }
    // Opacity 0 draws no visible glyph and clears any picture, leaving the dark ground behind the
    // expired box.
    picture_->setGlyph(0, 0);
    shows_ = Shows::expired;
    return;
  }
  drop(expiredBox_);
  const bool gif = isGif(media_);
  const std::optional<std::filesystem::path> thumb =
      options_.size ? client_.mediaFile(media_.url, 320, true) : client_.mediaFile(media_.url, 640, false);
  // A thumbnail is preferred even when the full file is local, except for GIFs, whose frames come
  // from the file. Until a GIF's file is there, its thumbnail stands in.
  if (file && (gif || !thumb)) {
    showPicture(*file, true, gif);
  } else if (thumb) {
    showPicture(*thumb, false, false);
  } else if (shownKey_.empty()) {
    // Reached only if no picture has been requested so far; otherwise the earlier one is left in
    // place.
    picture_->setGlyph(icon::kImage, 0.6);
    shows_ = Shows::placeholder;
  }

  const MediaLibrary::Progress* progress = library_.progressOf(media_.url);
  // The chip appears while a download runs, or when the user has to start it. A file waiting for
  // its automatic download shows no chip.
  if (!file && (progress || !library_.shouldAutoDownload(media_))) {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(6)));
    std::string text;
    const auto error = library_.errorOf(media_.url);
    if (progress) {
      row->pack_start(*Gtk::manage(new Spinner(14, progress->value())), Gtk::PACK_SHRINK);
      text = tr("Baixando…", "Downloading…");
    } else if (error) {
      row->pack_start(*Gtk::manage(new Icon(icon::kRefresh, 14, palette::kDanger)), Gtk::PACK_SHRINK);
      text = tr("Tentar de novo", "Try again");
    } else {
      row->pack_start(*Gtk::manage(new Icon(icon::kDownload, 14, palette::kText)), Gtk::PACK_SHRINK);
      const std::string size = MediaLibrary::humanSize(media_.size, L10n::current());
      text = size.empty() ? tr("Baixar", "Download") : tr("Baixar · ", "Download · ") + size;
    }
    auto* label = Gtk::manage(new Gtk::Label(text));
    styleWidget(*label, labelCss(12, palette::kText, 600));
    row->pack_start(*label, Gtk::PACK_SHRINK);
    row->set_margin_start(px(8));
    row->set_margin_end(px(8));
    // Stays empty while a download is running, so a tap on the chip cannot start a second one.
    std::function<void()> tap;
    if (!progress) {
      MediaLibrary* library = &library_;
      MediaRef media = media_;
      // The library and the media are passed as coroutine parameters, which live in the
      // coroutine's own frame. Lambda captures would die with the chip, and the next rebuild
      // deletes the chip while the download may still be running.
      tap = [library, media] { spawn(kTag, [](MediaLibrary* l, MediaRef m) -> Task<void> {
                                 co_await attempt(l->download(std::move(m)));
                               }(library, media)); };
    }
    auto* chip = Gtk::manage(new HoverTile(row, {.onTap = tap, .look = {.colour = 0xB3000000}}));
    chip->set_name("media-download-chip");
    chip->set_size_request(-1, px(26));
    chip->set_halign(Gtk::ALIGN_END);
    chip->set_valign(Gtk::ALIGN_END);
    chip->set_margin_end(px(8));
    chip->set_margin_bottom(px(8));
    chip_ = chip;
    add_overlay(*chip_);
    chip_->show_all();
  }
  if (media_.expiresAt || expired) {
    badge_ = Gtk::manage(new ExpiryBadge(media_.expiresAt, expired, true));
    badge_->set_halign(Gtk::ALIGN_START);
    badge_->set_valign(Gtk::ALIGN_START);
    badge_->set_margin_start(px(8));
    badge_->set_margin_top(px(8));
    add_overlay(*badge_);
    // Clicks on the badge go through to the picture below it.
    set_overlay_pass_through(*badge_, true);
    badge_->show_all();
  }
  if (hovered_ && !expired) {
    // The file may be absent here, so the button is also given the attachment and the library.
    auto* folder = Gtk::manage(new ShowInFolderButton(file, media_, &library_, 26, palette::kText));
    styleWidget(*folder, "box { background-color: rgba(0,0,0,0.6); border-radius: " + std::to_string(px(6)) + "px; }");
    folder->set_halign(Gtk::ALIGN_END);
    folder->set_valign(Gtk::ALIGN_START);
    folder->set_margin_top(px(6));
    folder->set_margin_end(px(6));
    folder_ = folder;
    add_overlay(*folder_);
    folder_->show_all();
  }
}

// The path and the decode width form the key for both the cache and the current request. A box 320
// pixels wide at scale factor 2 gives a key ending in "@640"; GIFs are loaded unscaled and end in
// "@-1".
void MediaImage::showPicture(const std::filesystem::path& file, bool fromLibrary, bool gif) {
  const int width = gif ? -1 : int(std::round(px(box_.width) * get_scale_factor()));
  const std::string key = file.string() + "@" + std::to_string(width);
  if (key == shownKey_) return;
  // Set before decoding finishes, so further rebuilds do not start the same work again and decode
  // can tell whether its result is still wanted.
  shownKey_ = key;
  if (!gif) {
    if (auto cached = ImageCache::instance().get(key)) {
      picture_->setStill(cached);
      shows_ = fromLibrary ? Shows::file : Shows::thumbnail;
      return;
    }
  }
  // While the new picture decodes the previous one stays on screen.
  shows_ = gif ? Shows::animation : fromLibrary ? Shows::file : Shows::thumbnail;
  spawn(kTag, decode(file, gif, width));
}

Task<void> MediaImage::decode(std::filesystem::path file, bool gif, int width) {
  // Taken before the first suspension, while the widget certainly exists; afterwards it tells
  // whether the widget was destroyed in the meantime.
  std::weak_ptr<const char> alive = alive_;
  const std::string key = file.string() + "@" + std::to_string(width);
  struct Decoded {
    // Bare C pointers carry the result back from the worker. Loading errors are not reported in
    // detail: a failed load simply leaves its pointer null.
    GdkPixbuf* still = nullptr;
    GdkPixbufAnimation* animation = nullptr;
  };
  // Large photos are decoded off the UI thread, at the width they are shown.
  std::function<Decoded()> work = [file, gif, width] {
    Decoded d;
    if (gif) {
      d.animation = gdk_pixbuf_animation_new_from_file(file.c_str(), nullptr);
    } else {
      // A height of -1 with the aspect ratio kept lets the height follow from the width.
      d.still = gdk_pixbuf_new_from_file_at_scale(file.c_str(), width > 0 ? width : -1, -1, TRUE, nullptr);
    }
    return d;
  };
  Decoded d = co_await runOnWorker(std::move(work));
  // Wrapping takes over the references. It happens before the early return below, so an unwanted
  // result is released as well.
  auto still = d.still ? Glib::wrap(d.still) : Glib::RefPtr<Gdk::Pixbuf>();
  auto animation = d.animation ? Glib::wrap(d.animation) : Glib::RefPtr<Gdk::PixbufAnimation>();
  // The alive test must come first, because shownKey_ is a member of the widget. A different key
  // means a newer picture was requested during the decode.
  if (alive.expired() || key != shownKey_) co_return;
  if (animation) {
    picture_->setAnimation(animation);
  } else if (still) {
    ImageCache::instance().put(key, still);
    picture_->setStill(still);
  } else {
    picture_->setGlyph(icon::kPictureFile, 1);
    shows_ = Shows::broken;
  }
}

// ---- file card ----

MediaFileCard::MediaFileCard(MediaRef media, MediaLibrary& library, std::string fallbackName, double maxWidth,
                             std::optional<FilePlayerContext> player)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      playerContext_(std::move(player)),
      media_(std::move(media)),
      library_(library),
      fallbackName_(std::move(fallbackName)),
      maxWidth_(maxWidth) {
  set_name("media-file-card");
  set_halign(Gtk::ALIGN_START);
  library_.ensure(media_);
  librarySub_ = library_.listen([this] { rebuild(); });
  rebuild();
}

// The first matching state wins: expired without a file, downloading, failed, not yet fetched,
// local. An error is not looked up for an expired file, so "File expired" is not displaced by an
// old failure.
std::string MediaFileCard::statusText() const {
  auto& library = const_cast<MediaLibrary&>(library_);
  const auto file = library.fileFor(media_);
  const bool gone = library.isExpired(media_) && !file;
  const bool downloading = library.progressOf(media_.url) != nullptr;
  const auto error = gone ? std::nullopt : library.errorOf(media_.url);
  const std::string size = MediaLibrary::humanSize(media_.size, L10n::current());
  if (gone) return tr("Arquivo expirado", "File expired");
  if (downloading) return tr("Baixando…", "Downloading…");
  if (error) return *error;
  if (!file) return size.empty() ? tr("Baixar", "Download") : size + tr(" · Baixar", " · Download");
  return size.empty() ? tr("Na biblioteca", "In your library") : size;
}

void MediaFileCard::rebuild() {
  const auto file = library_.fileFor(media_);
  // playerFile_ is set only by a successful showPlayer, so files without a player are rebuilt on
  // each change.
  if (file && playerContext_ && playerFile_ == file) return;  // the player keeps playing
  for (Gtk::Widget* child : get_children()) {
    remove(*child);
    delete child;
  }
  // The player was among the children just deleted.
  player_ = nullptr;
  playerFile_.reset();
  // The progress callback holds plain pointers to the line and label just deleted, so the
  // subscription has to end with them.
  progressSub_ = Subscription();
  if (file && playerContext_ && showPlayer(*file)) return;
  pack_start(*buildCard(), Gtk::PACK_SHRINK);
  show_all();
}

// Needs playerContext_ to be set, which rebuild checks. Returns false without adding anything if
// the attachment is neither video nor audio, and rebuild then packs the plain card.
bool MediaFileCard::showPlayer(const std::filesystem::path& file) {
  const MediaCategory category = mediaCategoryOfRef(media_);
  if (category != MediaCategory::video && category != MediaCategory::audio) return false;
  const FilePlayerContext& context = *playerContext_;
  const std::string name = media_.fileName.value_or(fallbackName_);
  auto reveal = [this, file] { spawn(kTag, showInFolder(*this, file, &library_, media_)); };
  if (category == MediaCategory::video) {
    // The room and message ids keep the same file in two messages apart, and the address separates
    // attachments within one message.
    const std::string key = context.roomId + "|" + context.stableId + "|" + media_.url;
    // The room offered to a video is at least 480: a maxWidth_ of 320 becomes 480, while 600 stays
    // 600. The plain card serves as the fallback, and fullscreen does nothing without a client.
    player_ = Gtk::manage(new VideoPlayerCard({
        .file = file,
        .playerKey = key,
        .width = media_.width,
        .height = media_.height,
        .available = std::max(maxWidth_, 480.0),
        .fallback = [this] { return buildCard(); },
        .onFullscreen = [this, file, key, name, client = context.client] {
          if (client)
            openVideoViewer(*this, *client, file, name,
                            {.playerKey = key, .width = media_.width, .height = media_.height}, media_.size);
        },
        .onShowInFolder = reveal,
    }));
  } else {
    PlaybackItem item{.media = media_, .path = file.string(), .roomId = context.roomId, .eventId = context.eventId};
    player_ = Gtk::manage(new AudioPlayerCard(std::move(item), reveal, name, 320));
  }
  pack_start(*player_, Gtk::PACK_SHRINK);
  if (media_.expiresAt || library_.isExpired(media_)) {
    auto* badge = Gtk::manage(new ExpiryBadge(media_.expiresAt, library_.isExpired(media_)));
    badge->set_margin_top(px(2));
    badge->set_halign(Gtk::ALIGN_START);
    pack_start(*badge, Gtk::PACK_SHRINK);
  }
  // Recorded last, so that later rebuilds for the same file leave this player alone.
  playerFile_ = file;
  show_all();
  return true;
}

// Returns a managed tile without a parent; the caller must place it. It reads the library afresh
// because the video player may also call it later as its fallback.
Gtk::Widget* MediaFileCard::buildCard() {
  const auto file = library_.fileFor(media_);
  const bool gone = library_.isExpired(media_) && !file;
  const MediaLibrary::Progress* progress = library_.progressOf(media_.url);
  const auto error = gone ? std::nullopt : library_.errorOf(media_.url);
  const std::string name = media_.fileName.value_or(fallbackName_);

  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
  auto* square = Gtk::manage(new Gtk::Box);
  square->set_size_request(px(36), px(36));
  styleWidget(*square, "box { background-color: " + palette::css(palette::kRaisedHigh) + "; border-radius: " +
                     std::to_string(px(6)) + "px; }");
  const char32_t glyph = gone ? icon::kExpired : iconForFile(media_.mimeType, name);
  auto* icon = Gtk::manage(new Icon(glyph, 20, file ? palette::kText : palette::kMuted));
  icon->set_name("media-file-icon");
  square->set_center_widget(*icon);
  square->set_valign(Gtk::ALIGN_CENTER);
  row->pack_start(*square, Gtk::PACK_SHRINK);

  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(2)));
  column->set_margin_start(px(10));
  column->set_valign(Gtk::ALIGN_CENTER);
  auto* title = Gtk::manage(new Gtk::Label(name));
  title->set_name("media-file-name");
  title->set_xalign(0);
  title->set_ellipsize(Pango::ELLIPSIZE_END);
  styleWidget(*title, labelCss(13, palette::kText, 600));
  column->pack_start(*title, Gtk::PACK_SHRINK);
  auto* status = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(6)));
  if (progress) {
    auto* line = Gtk::manage(new ProgressLine(progress->value(), 3));
    line->set_valign(Gtk::ALIGN_CENTER);
    status->pack_start(*line, Gtk::PACK_EXPAND_WIDGET);
    auto* percent = Gtk::manage(new Gtk::Label(progress->value() ? formatPercent(L10n::current(), *progress->value())
                                                                 : tr("Baixando…", "Downloading…")));
    percent->set_name("media-file-status");
    styleWidget(*percent, labelCss(11, palette::kMuted));
    status->pack_start(*percent, Gtk::PACK_SHRINK);
    // Progress updates the line and the label in place, without a rebuild. The label keeps
    // "Downloading…" until a value is known.
    progressSub_ = progress->listen([line, percent, progress] {
      line->setValue(progress->value());
      if (progress->value()) percent->set_text(formatPercent(L10n::current(), *progress->value()));
    });
  } else {
    auto* text = Gtk::manage(new Gtk::Label(statusText()));
    text->set_name("media-file-status");
    text->set_xalign(0);
    text->set_ellipsize(Pango::ELLIPSIZE_END);
    styleWidget(*text, labelCss(11, error ? palette::kDanger : palette::kMuted));
    status->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
    // Left out when the file is gone, since the status text already says it has expired.
    if (!gone && (media_.expiresAt || library_.isExpired(media_)))
      status->pack_start(*Gtk::manage(new ExpiryBadge(media_.expiresAt, library_.isExpired(media_))), Gtk::PACK_SHRINK);
  }
  column->pack_start(*status, Gtk::PACK_SHRINK);
  row->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);

  // A local file gets the folder button, a missing one gets download or retry, and a running
  // download or an expired file gets neither.
  if (file) {
    auto* folder = Gtk::manage(new ShowInFolderButton(file, std::nullopt, nullptr, 26, palette::kMuted));
    folder->set_margin_start(px(6));
    folder->set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(*folder, Gtk::PACK_SHRINK);
  } else if (!progress && !gone) {
    auto* action = Gtk::manage(new IconBtn(error ? icon::kRefresh : icon::kDownload, [this] { primary(); },
                                           {.tooltip = error ? tr("Tentar de novo", "Try again") : tr("Baixar", "Download"),
                                            .size = 26,
                                            .iconColour = error ? palette::kDanger : palette::kMuted}));
    action->set_name("media-file-action");
    action->set_margin_start(px(6));
    action->set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(*action, Gtk::PACK_SHRINK);
  }
  row->set_margin_start(px(10));
  row->set_margin_end(px(6));
  row->set_margin_top(px(8));
  row->set_margin_bottom(px(8));
  std::function<void()> tap;
  // The whole tile acts like the button, under the same condition as the download action but also
  // for a local file, which it opens.
  if (!progress && !gone) tap = [this] { primary(); };
  auto* tile = Gtk::manage(new HoverTile(row, {.onTap = tap}));
  tile->set_name("media-file-tile");
  tile->get_style_context()->add_class("media-file-tile");
  tile->get_accessible()->set_name(name);
  tile->set_size_request(int(px(maxWidth_)), -1);
  styleWidget(*tile, ".media-file-tile { border: 1px solid " + palette::css(palette::kOutlineBorder) +
                   "; border-radius: " + std::to_string(px(6)) + "px; }");
  tile->set_halign(Gtk::ALIGN_START);
  return tile;
}

void MediaFileCard::primary() {
  // Asks the library again, since the file may have arrived after the card was built.
  const auto file = library_.fileFor(media_);
  if (!file) {
    // The coroutine holds the library and its own copy of the attachment, not the card, so the
    // download can outlast the card.
    spawn(kTag, [](MediaLibrary& l, MediaRef m) -> Task<void> { co_await attempt(l.download(std::move(m))); }(library_, media_));
    return;
  }
  library_.openFile(*file);
}

// ---- grid ----

MediaGrid::MediaGrid(std::vector<MediaRef> items, TolvekClient& client, std::optional<double> available,
                     std::function<void(const MediaRef&)> onOpen, std::optional<std::string> roomId)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, int(px(GridLayout::kGap))) {
  set_name("media-grid");
  set_halign(Gtk::ALIGN_START);
  layout_ = mediaGridLayout(items.size(), available);
  Gtk::Box* line = nullptr;
  for (size_t i = 0; i < items.size(); ++i) {
    // Starts a new row at each multiple of the column count: five items in three columns begin
    // rows at 0 and 3, leaving two in the second. Index 0 always opens a row, so line is set
    // before its first use.
    if (i % size_t(layout_.columns) == 0) {
      line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, int(px(GridLayout::kGap))));
      pack_start(*line, Gtk::PACK_SHRINK);
    }
    // The fixed size makes each cell crop its picture to a square and ask for the smaller
    // thumbnail.
    auto* cell = Gtk::manage(new MediaImage(
        items[i], client, {.size = BoxSize{double(layout_.cell), double(layout_.cell)}, .onOpen = onOpen, .roomId = roomId}));
    line->pack_start(*cell, Gtk::PACK_SHRINK);
    cells_.push_back(cell);
  }
  show_all();
}

}  // namespace tolvek
