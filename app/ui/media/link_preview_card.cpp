/*
 * Builds the card of a link's preview: provider, title, author, description and a media area that
 * can play in place. The card watches the preview of its address and replaces its whole tile when
 * a different one arrives, while a change of the active player only toggles two widgets. The media
 * area turns the stage of its PreviewMediaState into widgets; a play click goes to that state,
 * whose notification brings the view up to date. Pictures pass through one cached download and are
 * decoded on a worker, and a weak pointer to life_ tells the waiting coroutine whether its widget
 * still exists.
 */
#include "ui/media/link_preview_card.h"

#include <gdkmm/general.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <algorithm>
#include <cmath>

#include "chat/preview_media.h"
#include "core/api/api.h"
#include "core/client/tolvek_client.h"
#include "core/media/video_layout.h"
#include "l10n/l10n_choice.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon.h"
#include "ui/components/icon_button.h"
#include "ui/components/image_cache.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/small_elements.h"
#include "ui/components/ui_scale.h"
#include "ui/media/embed_player.h"
#include "ui/media/media_viewer.h"
#include "ui/media/video_player_card.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include "ui/theme/theme.h"

namespace tolvek {

namespace {

constexpr double kCardWidth = 400;
// Both values are ARGB with alpha in the top byte: the tile is opaque, and the badge is black at
// 0x99 / 0xFF = 0.6.
constexpr uint32_t kTileColour = 0xFF2B2D31;
constexpr uint32_t kBadgeColour = 0x99000000;

// The extra declarations land after a semicolon and before the closing brace, so they are written
// as plain declarations inside the same rule.
std::string labelCss(double size, uint32_t colour, int weight = 400, const std::string& extra = {}) {
  return "label { font-family: Vimo; font-size: " + std::to_string(px(size)) + "px; font-weight: " +
         std::to_string(weight) + "; color: " + palette::css(colour) + ";" + extra + " }";
}

Gtk::Label* textLabel(const std::string& text, double size, uint32_t colour, int weight, int lines) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_xalign(0);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  // A natural width of one character keeps a long text from widening the card; the label takes the
  // width its parent gives it and ellipsizes the rest. Callers that want the text's own width set
  // this back to -1.
  label->set_max_width_chars(1);
  if (lines > 1) {
    label->set_line_wrap(true);
    // Breaking inside words as well lets a long unbroken text, such as an address, wrap instead of
    // overflowing the line.
    label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    label->set_lines(lines);
  } else {
    label->set_single_line_mode(true);
  }
  styleWidget(*label, labelCss(size, colour, weight));
  return label;
}

// A text that opens the card's link, lit under the pointer.
Gtk::Widget* cardLink(const std::string& text, double size, uint32_t colour, int weight, int lines,
                      std::function<void()> onTap) {
  auto* label = textLabel(text, size, colour, weight, lines);
  auto* tile = Gtk::manage(new HoverTile(label, {.onTap = std::move(onTap), .look = {.radius = 4}}));
  tile->get_style_context()->add_class("preview-link");
  tile->set_halign(Gtk::ALIGN_FILL);
  return tile;
}

// The whole area clicks, transparent parts included, under the hand cursor.
Gtk::Widget* clickTarget(Gtk::Widget* child, std::function<void()> onTap) {
  auto* area = Gtk::manage(new Gtk::EventBox);
  // Without a visible window the box paints nothing of its own but still receives the button
  // events, so it can lie over a thumbnail.
  area->set_visible_window(false);
  area->set_above_child(false);
  area->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  area->signal_button_release_event().connect([onTap](GdkEventButton* e) {
    // Other buttons return false, so their events travel on to the parent widgets; a handled left
    // click stops here.
    if (e->button != 1) return false;
    onTap();
    return true;
  });
  // The cursor belongs to the GDK window, which exists only from realize onwards.
  area->signal_realize().connect([area] {
    if (auto w = area->get_window()) w->set_cursor(Gdk::Cursor::create(area->get_display(), "pointer"));
  });
  if (child) area->add(*child);
  return area;
}

// A picture drawn to cover (the thumbnail) or to fit at the left (the still picture), in rounded
// corners; a previous picture stays until the next one is there.
class PreviewPicture : public Gtk::DrawingArea {
 public:
  PreviewPicture(bool cover, bool black) : cover_(cover), black_(black) {}
  // A null picture is how a failed load arrives, so it is ignored and what is on screen stays.
  void setPicture(Glib::RefPtr<Gdk::Pixbuf> picture) {
    if (!picture) return;
    picture_ = std::move(picture);
    queue_draw();
  }
  void load(TolvekClient& client, std::string path, int side) {
    // The lambda captures nothing and takes all it needs as parameters. Parameters live in the
    // coroutine frame, while captures would die with the temporary lambda at the first suspension.
    // The watch is tested after the await, before self is touched.
    spawn("preview", [](TolvekClient& client, std::string path, int side, std::weak_ptr<const char> watch,
                        PreviewPicture* self) -> Task<void> {
      auto picture = co_await loadPreviewPicture(client, path, side);
      if (!watch.expired()) self->setPicture(picture);
    }(client, std::move(path), side, life_, this));
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    roundedRect(cr, 0, 0, w, h, px(6));
    cr->clip();
    if (black_) {
      cr->set_source_rgb(0, 0, 0);
      cr->paint();
    }
    if (!picture_) return true;
    const double pw = picture_->get_width(), ph = picture_->get_height();
    // Take a 200 by 100 picture in a 100 by 100 area. Covering uses max(0.5, 1) = 1 and x = -50,
    // so both sides are cut. Fitting uses min(0.5, 1, 1) = 0.5 and draws 100 by 50 from the top
    // left corner; the 1.0 keeps small pictures from being enlarged.
    const double scale = cover_ ? std::max(w / pw, h / ph) : std::min({w / pw, h / ph, 1.0});
    const double x = cover_ ? (w - pw * scale) / 2 : 0, y = cover_ ? (h - ph * scale) / 2 : 0;
    cr->translate(x, y);
    cr->scale(scale, scale);
    Gdk::Cairo::set_source_pixbuf(cr, picture_, 0, 0);
    cr->paint();
    return true;
  }

 private:
  bool cover_;
  bool black_;
  Glib::RefPtr<Gdk::Pixbuf> picture_;
  std::shared_ptr<const char> life_ = std::make_shared<const char>(0);
};

// The media area of a card: a still picture, or the player box with its thumbnail, badges and
// the inline player, and the failure line under it.
class PreviewMediaView : public Gtk::Box {
 public:
  PreviewMediaView(LinkPreviewPtr preview, std::string key, TolvekClient& client, LinkPreviews& previews,
                   std::function<void()> onOpen, double available)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(6)), preview_(std::move(preview)), client_(client),
        onOpen_(onOpen), available_(available) {
    set_name("preview-media");
    set_halign(Gtk::ALIGN_START);
    // The state has to exist before the listener is attached and before rebuild() reads its stage.
    // The handler is moved only here, after onOpen_ took its copy.
    state_ = std::make_unique<PreviewMediaState>(preview_, std::move(key), previews, std::move(onOpen));
    sub_ = state_->listen([this] {
      // While loading only the share moves: the badge's ring follows it in place.
      if (loading_ && state_->stage() == PreviewStage::loading) loading_->setValue(state_->progress());
      else rebuild();
    });
    // A still picture has no widget until load() has set picture_; for a playable preview the box
    // appears at once and its thumbnail is filled in later.
    if (auto path = picturePath()) spawn("preview", load(*path));
    rebuild();
  }
  PreviewMediaState& state() { return *state_; }

 private:
  // The preview's own image wins over an image embed. With neither there is nothing to load, and a
  // playable preview keeps a plain black box.
  std::optional<std::string> picturePath() const {
    if (preview_->image) return preview_->image;
    if (preview_->embed && preview_->embed->kind == LinkEmbedKind::image) return preview_->embed->src;
    return std::nullopt;
  }

  Task<void> load(std::string path) {
    std::weak_ptr<const char> watch = life_;
    Glib::RefPtr<Gdk::Pixbuf> picture = co_await loadPreviewPicture(client_, path, 800);
    // The view may have been deleted during the await, so the watch is checked before any member
    // is used.
    if (watch.expired() || !picture) co_return;
    picture_ = picture;
    // A visible thumbnail takes the picture in place. Without one, the rebuild hands it to the
    // still picture or to the video's fallback.
    if (thumb_) thumb_->setPicture(picture_);
    else rebuild();
  }

  void clear() {
    for (Gtk::Widget* child : get_children()) {
      remove(*child);
      delete child;
    }
    // Both pointers refer to widgets just deleted. load() and the state's listener test them for
    // null, so they must be reset together with the children.
    thumb_ = nullptr;
    loading_ = nullptr;
  }

  // Recreates all children from the stage, the preview and picture_. A playable preview gets the
  // player box: while playing, an embed with an iframe address comes first, then a video file; in
  // every other case the box holds the thumbnail with a loading badge, a browser label or a play
  // badge on top. A preview that is not playable shows its picture once loaded, and nothing before
  // that.
  void rebuild() {
    clear();
    const PreviewMediaState& s = *state_;
    if (preview_->playable()) {
      const BoxSize size = previewPlayerBox(*preview_, available_);
      box_ = size;
      auto* overlay = Gtk::manage(new Gtk::Overlay);
      overlay->set_name("preview-player-box");
      overlay->set_size_request(int(std::round(px(size.width))), int(std::round(px(size.height))));
      overlay->set_halign(Gtk::ALIGN_START);
      const std::optional<std::string> iframe = preview_->embed ? preview_->embed->iframeSrc() : std::nullopt;
      if (s.stage() == PreviewStage::playing && iframe) {
        // The address the player wants to leave for is ignored here; leaving opens the card's own
        // link.
        auto* player = Gtk::manage(new EmbedPlayer(*iframe, preview_->embed->navigate, preview_->url, s.key(),
                                                   [this](const std::string&) { onOpen_(); }));
        overlay->add(*player);
      } else if (s.stage() == PreviewStage::playing && s.file()) {
        // A PreviewPicture that never gets a picture serves as the black, rounded ground. As the
        // overlay's main child it fills the box, and the player is centred above it.
        auto* black = Gtk::manage(new PreviewPicture(true, true));
        overlay->add(*black);
        // The player key is "preview|" plus the state's key, and the fullscreen handler builds the
        // same string. Changing only one of them would give the card and the viewer different
        // keys.
        VideoPlayerCardOptions options{
            .file = *s.file(),
            .playerKey = "preview|" + s.key(),
            .width = preview_->width,
            .height = preview_->height,
            .available = size.width,
            .autoplay = true,
            .loop = preview_->loop,
            .fallback = [picture = picture_] {
              // The picture is captured by value when the box is built, so this callback needs
              // nothing from the view. If it was still null, the fallback is just black.
              auto* still = Gtk::manage(new PreviewPicture(true, true));
              still->setPicture(picture);
              return static_cast<Gtk::Widget*>(still);
            },
            .onFullscreen =
                [this, file = *s.file(), key = "preview|" + s.key()] {
                  const LinkPreview& p = *preview_;
                  // The address comes last as the one field that needs no check, so the viewer
                  // gets a title even when the page supplied no names.
                  const std::string title = p.title          ? *p.title
                                            : p.embed && p.embed->providerName ? *p.embed->providerName
                                            : p.provider     ? *p.provider
                                            : p.site         ? *p.site
                                                             : p.url;
                  openVideoViewer(*this, client_, file, title,
                                  {.playerKey = key, .width = p.width, .height = p.height, .loop = p.loop,
                                   .revealable = false});
                },
            .onResult = [this](std::optional<std::string> code, std::optional<std::string> detail) {
              // The outcome goes to the state and not to the widgets; the box changes when the
              // state notifies the listener from the constructor.
              state_->onVideoResult(std::move(code), std::move(detail));
            }};
        auto* player = Gtk::manage(new VideoPlayerCard(std::move(options)));
        player->set_halign(Gtk::ALIGN_CENTER);
        player->set_valign(Gtk::ALIGN_CENTER);
        overlay->add_overlay(*player);
      } else {
        // picture_ may still be null here. The box then stays black until load() finds thumb_ set
        // and passes the picture on.
        thumb_ = Gtk::manage(new PreviewPicture(true, true));
        thumb_->setPicture(picture_);
        overlay->add(*thumb_);
        const bool failed = s.stage() == PreviewStage::failed;
        if (s.stage() == PreviewStage::loading) {
          // The download's share once the server told its length, turning until then.
          auto* spinner = Gtk::manage(new Spinner(18, s.progress()));
          spinner->set_name("preview-loading");
          // Keeping the spinner lets the listener move its ring without a rebuild for every step
          // of the download.
          loading_ = spinner;
          auto* badge = makePlayBadge(spinner);
          badge->set_tooltip_text(tr("Carregando o vídeo", "Loading video"));
          overlay->add_overlay(*badge);
        } else if (!failed && !s.isInline()) {
          auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(8)));
          row->set_name("open-in-browser");
          row->set_size_request(-1, px(40));
          row->set_halign(Gtk::ALIGN_CENTER);
          row->set_valign(Gtk::ALIGN_CENTER);
          row->set_margin_start(0);
          auto* glyph = Gtk::manage(new Icon(icon::kGlobe, 18, palette::kText));
          glyph->set_margin_start(px(12));
          row->pack_start(*glyph, Gtk::PACK_SHRINK);
          auto* label = textLabel(tr("Abrir no navegador", "Open in browser"), 13, palette::kText, 600, 1);
          // Undoes the one-character width from textLabel(), as this row is centred and has to be
          // as wide as its text.
          label->set_max_width_chars(-1);
          label->set_margin_end(px(12));
          row->pack_start(*label, Gtk::PACK_SHRINK);
          // Connecting with after = false runs this before the row's own drawing, so the dark
          // ground lies under the icon and text. Returning false lets that drawing go on.
          row->signal_draw().connect(
              [row](const Cairo::RefPtr<Cairo::Context>& cr) {
                roundedRect(cr, 0, 0, row->get_allocated_width(), row->get_allocated_height(), px(6));
                setSourceArgb(cr, kBadgeColour);
                cr->fill();
                return false;
              },
              false);
          // The empty target covers the whole box, so a click anywhere on it counts. Later
          // overlays lie above earlier ones, and the pass-through on the row lets clicks on it
          // reach this target.
          auto* target = clickTarget(nullptr, [this] { state_->play(); });
          overlay->add_overlay(*target);
          overlay->add_overlay(*row);
          overlay->set_overlay_pass_through(*row, true);
        } else if (!failed) {
          auto* target = clickTarget(nullptr, [this] { state_->play(); });
          target->set_name("preview-play");
          target->set_tooltip_text(tr("Tocar aqui", "Play here"));
          overlay->add_overlay(*target);
          auto* badge = makePlayBadge();
          overlay->add_overlay(*badge);
          overlay->set_overlay_pass_through(*badge, true);
        }
        // The duration shows over the thumbnail, after a failure too, but not while loading or
        // playing.
        if (preview_->durationMs && s.stage() != PreviewStage::loading) {
          auto* chip = textLabel(formatClock(*preview_->durationMs), 11, palette::kText, 400, 1);
          chip->set_name("preview-duration");
          chip->set_max_width_chars(-1);
          styleWidget(*chip, "label { font-feature-settings: \"tnum\"; padding: " + std::to_string(px(2)) + "px " +
                           std::to_string(px(4)) + "px; background-color: rgba(0,0,0,0.6); border-radius: " +
                           std::to_string(px(4)) + "px; }");
          chip->set_halign(Gtk::ALIGN_END);
          chip->set_valign(Gtk::ALIGN_END);
          chip->set_margin_end(px(6));
          chip->set_margin_bottom(px(6));
          overlay->add_overlay(*chip);
          overlay->set_overlay_pass_through(*chip, true);
        }
      }
      pack_start(*overlay, Gtk::PACK_SHRINK);
      if (s.stage() == PreviewStage::failed) {
        Gtk::Widget* line = nullptr;
        // For a missing decoder the line names the element and is plain text, since the user has
        // to install something. Any other failure becomes a link that opens the page.
        if (s.missingElement()) {
          line = textLabel(tr("Falta no sistema o decodificador deste vídeo (", "This video's decoder is missing on your system (") +
                               *s.missingElement() +
                               tr("). Instale o gst-libav e abra de novo.", "). Install gst-libav and open it again."),
                           12, palette::kDanger, 400, 3);
        } else {
          line = cardLink(tr("Não deu para tocar aqui. Abrir o link", "Could not play it here. Open the link"), 12,
                          palette::kDanger, 400, 2, onOpen_);
        }
        line->set_name("preview-failure");
        line->set_size_request(int(px(size.width)), -1);
        pack_start(*line, Gtk::PACK_SHRINK);
      }
    } else if (picture_) {
      const double w = picture_->get_width(), h = picture_->get_height();
      // Limits the width to available_ and the height to 300, and never enlarges. With 400
      // available, an 800 by 800 picture gets min(0.5, 0.375, 1) = 0.375 and is shown at 300 by
      // 300, before px().
      const double scale = std::min({available_ / w, 300.0 / h, 1.0});
      auto* still = Gtk::manage(new PreviewPicture(false, false));
      still->set_name("preview-picture");
      still->setPicture(picture_);
      still->set_size_request(int(std::round(px(w * scale))), int(std::round(px(h * scale))));
      still->set_halign(Gtk::ALIGN_START);
      auto* target = clickTarget(still, onOpen_);
      target->set_halign(Gtk::ALIGN_START);
      pack_start(*target, Gtk::PACK_SHRINK);
    }
    show_all();
  }

  LinkPreviewPtr preview_;
  TolvekClient& client_;
  std::function<void()> onOpen_;
  double available_;
  BoxSize box_;
  std::unique_ptr<PreviewMediaState> state_;
  Glib::RefPtr<Gdk::Pixbuf> picture_;
  // Borrowed pointers into the current children, null whenever rebuild() showed something else.
  PreviewPicture* thumb_ = nullptr;
  Spinner* loading_ = nullptr;
  // Members are destroyed in reverse order, so the subscription, declared after state_, ends
  // before the state it listens to.
  Subscription sub_;
  std::shared_ptr<const char> life_ = std::make_shared<const char>(0);
};

}  // namespace

// Returns null for every failure: no Api, no address for the path, a failed download or bytes that
// do not decode. Only successes are cached, so a later call tries a failed picture again.
Task<Glib::RefPtr<Gdk::Pixbuf>> loadPreviewPicture(TolvekClient& client, std::string path, int maxSide) {
  // The size is part of the key, so the same path wanted at 24 and at 800 gives two entries and a
  // small copy never stands in for a large one.
  const std::string key = "preview:" + path + ":" + std::to_string(maxSide);
  if (auto cached = ImageCache::instance().get(key)) co_return cached;
  std::shared_ptr<Api> api = client.currentApi();
  std::optional<std::string> uri = api ? api->previewMediaUri(path) : std::nullopt;
  if (!uri) co_return Glib::RefPtr<Gdk::Pixbuf>();
  std::string bytes;
  try {
    bytes = co_await api->download(*uri);
  } catch (const std::exception&) {
    co_return Glib::RefPtr<Gdk::Pixbuf>();  // a picture that does not load is left out
  }
  // Sharing the bytes means that copying the work function copies a pointer and not the whole
  // download.
  auto shared = std::make_shared<std::string>(std::move(bytes));
  std::function<GdkPixbuf*()> work = [shared, maxSide]() -> GdkPixbuf* {
    GError* error = nullptr;
    GdkPixbuf* out = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer side) {
                       const int max = GPOINTER_TO_INT(side);
                       if (w > max || h > max) {
                         // Scaling during decoding avoids a full-size pixbuf. At a limit of 800, a
                         // 1600 by 1 image gets s = 0.5; its height of 0.5 truncates to 0 and is
                         // raised to 1, as a size of 0 would be no image.
                         const double s = double(max) / std::max(w, h);
                         gdk_pixbuf_loader_set_size(l, std::max(1, int(w * s)), std::max(1, int(h * s)));
                       }
                     }),
                     GINT_TO_POINTER(maxSide));
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(shared->data()), shared->size(), &error) &&
        gdk_pixbuf_loader_close(loader, &error)) {
      // The loader owns the pixbuf it returns, so a reference is taken before the loader is
      // released. Glib::wrap() later takes over that reference.
      if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader)) out = GDK_PIXBUF(g_object_ref(p));
    } else {
      // A loader must be closed before its last reference goes. Null is passed so that the first
      // error stays the only one to free.
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    if (error) g_error_free(error);
    return out;
  };
  GdkPixbuf* decoded = co_await runOnWorker(std::move(work));
  if (!decoded) co_return Glib::RefPtr<Gdk::Pixbuf>();
  auto picture = Glib::wrap(decoded);
  ImageCache::instance().put(key, picture);
  co_return picture;
}

// key_ is built from uri_, so uri_ has to be declared before it in the class. Adding the address
// gives two links under one playerKey separate keys, such as "a|x" and "a|y".
LinkPreviewCard::LinkPreviewCard(std::string uri, std::string playerKey, TolvekClient& client,
                                 std::function<void(const std::string&)> openLink)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), uri_(std::move(uri)), key_(std::move(playerKey) + "|" + uri_),
      client_(client), previews_(linkPreviewsOf(client)), openLink_(std::move(openLink)) {
  set_name("link-preview");
  set_halign(Gtk::ALIGN_START);
  previewSub_ = previews_.watch(uri_).listen([this] { rebuild(); });
  activeSub_ = PreviewPlayers::instance().active.listen([this] { followActive(); });
  rebuild();
}

LinkPreviewCard::~LinkPreviewCard() = default;

// media_ is kept as a plain widget pointer, so the cast recovers the view; the result is null for
// a card without a media area.
PreviewMediaState* LinkPreviewCard::mediaState() const {
  auto* view = dynamic_cast<PreviewMediaView*>(media_);
  return view ? &view->state() : nullptr;
}

// Toggles visibility in place, because a rebuild would delete the player that has just become
// active.
void LinkPreviewCard::followActive() {
  const bool active = PreviewPlayers::instance().active.value() == key_;
  if (close_) close_->set_visible(active);
  if (description_) description_->set_visible(!active);
}

void LinkPreviewCard::rebuild() {
  const LinkPreviewState state = previews_.watch(uri_).value();
  // A notification that brings the same preview leaves the tile alone, and with it any running
  // player.
  if (state.preview == shown_ && tile_) return;
  if (tile_) {
    remove(*tile_);
    delete tile_;
  }
  // All four point at the deleted tile or into it, and followActive() and mediaState() read them,
  // so they are cleared before any early return.
  tile_ = close_ = description_ = media_ = nullptr;
  shown_ = state.loaded ? state.preview : nullptr;
  if (!shown_) {
    hide();
    return;
  }
  const LinkPreview& p = *shown_;
  auto open = [this] {
    if (openLink_) openLink_(uri_);
  };
  auto* tile = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  tile->set_name("link-preview-card");
  tile->set_size_request(int(px(kCardWidth)), -1);
  tile->set_margin_top(px(6));
  // Runs before the tile's children draw. The clip rounds the accent bar along with the ground,
  // and save and restore keep that clip from reaching the children.
  tile->signal_draw().connect(
      [tile](const Cairo::RefPtr<Cairo::Context>& cr) {
        const double w = tile->get_allocated_width(), h = tile->get_allocated_height();
        cr->save();
        roundedRect(cr, 0, 0, w, h, px(6));
        cr->clip();
        setSourceArgb(cr, kTileColour);
        cr->paint();
        setSourceArgb(cr, palette::kAccent);
        cr->rectangle(0, 0, px(3), h);
        cr->fill();
        cr->restore();
        return false;
      },
      false);
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  column->set_margin_start(px(3 + 12));
  column->set_margin_end(px(12));
  column->set_margin_top(px(10));
  column->set_margin_bottom(px(10));
  tile->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);

  std::optional<std::string> provider = p.embed && p.embed->providerName ? p.embed->providerName
                                        : p.provider                     ? p.provider
                                                                         : p.site;
  // followActive() runs only on a change, so a card rebuilt while its player is active has to set
  // the right visibility itself.
  const bool active = PreviewPlayers::instance().active.value() == key_;
  if (provider) {
    auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(6)));
    line->set_name("preview-provider");
    if (p.embed && p.embed->providerIcon) {
      auto* icon = Gtk::manage(new PreviewPicture(true, false));
      icon->set_size_request(px(12), px(12));
      icon->set_valign(Gtk::ALIGN_CENTER);
      line->pack_start(*icon, Gtk::PACK_SHRINK);
      icon->load(client_, *p.embed->providerIcon, 24);
    }
    auto* name = textLabel(*provider, 11, palette::kMuted, 400, 1);
    line->pack_start(*name, Gtk::PACK_EXPAND_WIDGET);
    auto* close = Gtk::manage(new IconBtn(icon::kClose, [this] {
      // The active player is cleared only while it is still this card's, so the button cannot stop
      // another card's player.
      if (PreviewPlayers::instance().active.value() == key_) PreviewPlayers::instance().active.set(std::nullopt);
    }, {.tooltip = tr("Fechar o vídeo", "Close video"), .size = 26, .iconColour = palette::kMuted}));
    close->set_name("preview-close");
    // Without this the show_all() at the end would reveal the button on cards that are not
    // playing; the description has the same guard for the opposite case.
    close->set_no_show_all(true);
    close->set_visible(active);
    line->pack_start(*close, Gtk::PACK_SHRINK);
    close_ = close;
    column->pack_start(*line, Gtk::PACK_SHRINK);
  }
  if (p.title) {
    auto* title = cardLink(*p.title, 14, palette::kAccentLight, 700, 2, open);
    title->set_name("preview-title");
    if (provider) title->set_margin_top(px(2));
    column->pack_start(*title, Gtk::PACK_SHRINK);
  }
  if (p.author) {
    Gtk::Widget* author = nullptr;
    // Without a title the author, joined by the handle, becomes the card's link; under a title it
    // is plain muted text.
    if (!p.title) {
      author = cardLink(*p.author + (p.authorHandle ? "  " + *p.authorHandle : ""), 13, palette::kText, 600, 1, open);
    } else {
      author = textLabel(*p.author, 12, palette::kMuted, 400, 1);
    }
    author->set_name("preview-author");
    author->set_margin_top(px(2));
    column->pack_start(*author, Gtk::PACK_SHRINK);
  }
  if (p.description) {
    auto* description = textLabel(*p.description, 13, palette::kText, 400, previewDescriptionLines(p));
    description->set_name("preview-description");
    description->set_margin_top(px(4));
    description->set_no_show_all(true);
    description->set_visible(!active);
    column->pack_start(*description, Gtk::PACK_SHRINK);
    description_ = description;
  }
  // The same test as picturePath(), so a media area is made only when it has a picture to load or
  // something to play. The two must change together.
  const bool hasPicture = p.image || (p.embed && p.embed->kind == LinkEmbedKind::image);
  if (hasPicture || p.playable()) {
    auto* media = Gtk::manage(new PreviewMediaView(shown_, key_, client_, previews_, open, kPreviewContentWidth));
    if (p.title || p.description || p.author) media->set_margin_top(px(8));
    column->pack_start(*media, Gtk::PACK_SHRINK);
    media_ = media;
  }
  tile_ = tile;
  pack_start(*tile, Gtk::PACK_SHRINK);
  show_all();
  show();
}

}  // namespace tolvek
