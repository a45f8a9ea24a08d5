/*
 * Draws square avatars in layers. Avatar paints a picture or a coloured initial, MxcAvatar finds
 * the picture for an address and animates it on hover, UserAvatar adds presence and the speaking
 * ring, and RoomAvatar chooses between the last two. Data flows down through option structs: each
 * refresh builds a complete set, setOptions() resolves the file and setLook() redraws. The client
 * is found through the Scope above the widget, so it is looked up again whenever the hierarchy
 * changes; until then names and pictures come from the options given or from People.
 */
#include "ui/components/avatar.h"

#include <cmath>

#include <gdkmm/general.h>
#include <pangomm/layout.h>

#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "core/model/people.h"
#include "core/store/app_dirs.h"
#include "ui/components/avatar_rules.h"
#include "ui/components/image_cache.h"
#include "ui/components/presence_dot.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/scope.h"
#include "ui/components/ui_scale.h"

namespace tolvek {

namespace {

// In the avatar's own units, which on_draw() scales to the screen.
constexpr double kRadius = 6;
constexpr uint32_t kSpeakingGreen = 0xFF23A559;

// Slot of the look-up counters: 0 for the full picture, 1 for the 96 thumbnail, 2 for another
// thumbnail size.
int thumbIndex(std::optional<int> thumb) {
  if (!thumb) return 0;
  return *thumb == 96 ? 1 : 2;
}

// The decoded picture of a file, shared through the image cache; empty when it cannot be read.
Glib::RefPtr<Gdk::Pixbuf> decode(const std::filesystem::path& file) {
  // Only successful reads are cached, so a file that cannot be read yet is tried again next time.
  const std::string key = "avatar:" + file.string();
  if (auto hit = ImageCache::instance().get(key)) return hit;
  try {
    auto image = Gdk::Pixbuf::create_from_file(file.string());
    if (image) ImageCache::instance().put(key, image);
    return image;
  } catch (const Glib::Error&) {
    return {};
  }
}

}  // namespace

// The source refers to the client and its notifier without owning them, so the client must outlive
// it.
MediaSource mediaSourceOf(TolvekClient& client) {
  MediaSource source;
  source.lookup = [&client](const std::string& uri, std::optional<int> thumb) { return client.mediaFile(uri, thumb); };
  source.ready = &client.mediaReady();
  return source;
}

std::optional<MediaSource> clientMedia(const Gtk::Widget& widget) {
  Scope* scope = Scope::maybeOf(widget);
  if (!scope) return std::nullopt;
  return mediaSourceOf(scope->client);
}

// ---- Avatar ----

Avatar::Avatar(AvatarLook look) : look_(std::move(look)) {
  get_style_context()->add_class("avatar");
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  loadPicture();
}

// The size is compared before the old look is replaced; only a change of size needs a new layout,
// while a redraw is always queued.
void Avatar::setLook(AvatarLook look) {
  const bool resize = look.size != look_.size;
  look_ = std::move(look);
  loadPicture();
  if (resize) queue_resize();
  queue_draw();
}

uint32_t Avatar::colour() const { return look_.colour ? *look_.colour : avatarColourOf(look_.id); }

void Avatar::loadPicture() {
  if (!look_.picture) {
    image_.reset();
    loadedPath_.clear();
    return;
  }
  // Skips decoding when the same file is already shown. A failed decode clears loadedPath_, so the
  // next call tries again.
  if (look_.picture->string() == loadedPath_ && image_) return;
  image_ = decode(*look_.picture);
  loadedPath_ = image_ ? look_.picture->string() : std::string();
}

void Avatar::setFrame(Glib::RefPtr<Gdk::Pixbuf> frame) {
  frame_ = std::move(frame);
  queue_draw();
}

void Avatar::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = px(look_.size); }
void Avatar::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = px(look_.size); }

bool Avatar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Subclasses paint in units of look_.size: a 40 avatar allocated 60 pixels is drawn at a scale
  // of 1.5.
  const double scale = get_allocated_width() / std::max(1.0, look_.size);
  cr->save();
  cr->scale(scale, scale);
  paintAll(cr);
  cr->restore();
  return true;
}

void Avatar::paintBase(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double s = look_.size;
  cr->save();
  roundedRect(cr, 0, 0, s, s, kRadius);
  cr->clip();
  // An animation frame takes precedence over the still picture, which stays loaded for when the
  // animation stops.
  const Glib::RefPtr<Gdk::Pixbuf>& picture = frame_ ? frame_ : image_;
  if (picture) {
    // Cropped to fill the square.
    const double iw = picture->get_width(), ih = picture->get_height();
    // The larger ratio fills the square and the excess is cut evenly. A 200 by 100 picture in a 40
    // square gets max(0.2, 0.4) = 0.4, becomes 80 by 40 and is shifted left by 20.
    const double k = std::max(s / iw, s / ih);
    cr->save();
    cr->translate((s - iw * k) / 2, (s - ih * k) / 2);
    cr->scale(k, k);
    Gdk::Cairo::set_source_pixbuf(cr, picture, 0, 0);
    cr->paint();
    cr->restore();
  } else {
    setSourceArgb(cr, colour());
    cr->paint();
    auto layout = create_pango_layout(initialOf(look_.name));
    Pango::FontDescription font = layout->get_context()->get_font_description();
    font.set_weight(Pango::WEIGHT_BOLD);
    font.set_absolute_size(0.42 * s * PANGO_SCALE);
    layout->set_font_description(font);
    int w = 0, h = 0;
    layout->get_pixel_size(w, h);
    setSourceArgb(cr, 0xFFFFFFFF);
    cr->move_to((s - w) / 2.0, (s - h) / 2.0);
    layout->show_in_cairo_context(cr);
  }
  cr->restore();
}

// ---- MxcAvatar ----

MxcAvatar::MxcAvatar(MxcAvatarOptions options)
    : Avatar(AvatarLook{options.name, options.id, options.size, std::nullopt, options.colour}),
      options_(std::move(options)) {
  add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
  listen();
  resolve();
}

MxcAvatar::~MxcAvatar() { stopAnimation(); }

void MxcAvatar::setOptions(MxcAvatarOptions options) {
  // Looks at the old and the new options, so that adding, replacing or removing an explicit source
  // each leads to listen().
  const bool sourceGiven = bool(options.source) || bool(options_.source);
  options_ = std::move(options);
  if (!options_.uri) last_.reset();  // nothing to keep while no picture is set
  if (sourceGiven) listen();
  resolve();
}

std::optional<std::string> MxcAvatar::thumbKey() const {
  if (!options_.uri) return std::nullopt;
  return TolvekClient::mediaKey(*options_.uri, avatarThumbSize(options_.size));
}

std::optional<std::string> MxcAvatar::fullKey() const {
  if (!options_.uri) return std::nullopt;
  return fnv64Hex(*options_.uri);
}

// Zero asks for the full picture's counter and is handled apart, since thumbIndex() would count it
// as a thumbnail size.
int MxcAvatar::lookups(int thumb) const { return thumbLookups_[thumb == 0 ? 0 : thumbIndex(thumb)]; }

void MxcAvatar::on_hierarchy_changed(Gtk::Widget* previous) {
  Avatar::on_hierarchy_changed(previous);
  listen();
  resolve();
}

// Chooses the source, an explicit one before the client's, and follows its ready notifier. With
// the same notifier still connected only the source is replaced; otherwise the old subscription is
// dropped before the new one is made. A key that matches the thumbnail or the full picture leads
// back to resolve().
void MxcAvatar::listen() {
  std::optional<MediaSource> next = options_.source ? options_.source : clientMedia(*this);
  if (next && next->ready == listenedTo_ && readySub_.connected()) {
    source_ = std::move(next);
    return;
  }
  readySub_.reset();
  listenedTo_ = nullptr;
  source_ = std::move(next);
  if (source_ && source_->ready) {
    listenedTo_ = source_->ready;
    readySub_ = source_->ready->listen([this](const std::string& key) {
      if (key == thumbKey() || key == fullKey()) resolve();
    });
  }
}

// Asks the source for the thumbnail and hands the result to setLook(). When the file is not there
// yet, the ready notifier calls this again once it is.
void MxcAvatar::resolve() {
  std::optional<std::filesystem::path> found;
  if (options_.uri && source_ && source_->lookup) {
    const int thumb = avatarThumbSize(options_.size);
    ++thumbLookups_[thumbIndex(thumb)];
    found = source_->lookup(*options_.uri, thumb);
  }
  // The last picture found stays up while a new one is missing, so changing from one address to
  // another does not flash the initial.
  if (found) last_ = found;
  std::optional<std::filesystem::path> picture = options_.uri ? (found ? found : last_) : std::nullopt;
  setLook(AvatarLook{options_.name, options_.id, options_.size, picture, options_.colour});
  // The full picture is asked for only while an animatable avatar is hovered.
  if (options_.animate && hovered_ && options_.uri && picture && source_ && source_->lookup) {
    ++thumbLookups_[0];
    if (auto full = source_->lookup(*options_.uri, std::nullopt)) {
      // Reached on the hover itself if the file is at hand, or later when the ready notifier
      // reports the full key.
      startAnimation(*full);
      return;
    }
  }
  stopAnimation();
}

void MxcAvatar::startAnimation(const std::filesystem::path& file) {
  // resolve() can run many times during one hover; a running animation is left to go on rather
  // than restarted.
  if (animation_) return;
  try {
    auto animation = Gdk::PixbufAnimation::create_from_file(file.string());
    if (!animation || animation->is_static_image()) return;
    animation_ = animation;
  } catch (const Glib::Error&) {
    return;
  }
  animationIter_ = animation_->get_iter(nullptr);
  setFrame(animationIter_->get_pixbuf());
  const int delay = animationIter_->get_delay_time();
  // A negative delay means the frame stays for good, so no timer is needed. Otherwise the first
  // frame's delay sets the interval, at least 20 ms: 10 becomes 20 and 100 stays 100.
  if (delay >= 0)
    animationTimer_ = Glib::signal_timeout().connect(
        [this]() {
          if (!animationIter_) return false;
          animationIter_->advance();
          setFrame(animationIter_->get_pixbuf());
          return true;
        },
        unsigned(std::max(20, delay)));
}

void MxcAvatar::stopAnimation() {
  animationTimer_.disconnect();
  animationIter_.reset();
  // The frame is cleared only if an animation ran, which spares a redraw on the many calls from
  // resolve() that find none.
  if (animation_) {
    animation_.reset();
    setFrame({});
  }
}

bool MxcAvatar::on_enter_notify_event(GdkEventCrossing* e) {
  if (options_.animate && !hovered_) {
    hovered_ = true;
    resolve();
  }
  return Avatar::on_enter_notify_event(e);
}

bool MxcAvatar::on_leave_notify_event(GdkEventCrossing* e) {
  if (hovered_) {
    hovered_ = false;
    resolve();
  }
  return Avatar::on_leave_notify_event(e);
}

// ---- UserAvatar ----

UserAvatar::UserAvatar(UserAvatarOptions options)
    : MxcAvatar(MxcAvatarOptions{std::nullopt, options.name.value_or(""), options.userId, options.size}),
      user_(std::move(options)) {
  refresh();
}

void UserAvatar::setUserOptions(UserAvatarOptions options) {
  user_ = std::move(options);
  refresh();
}

bool UserAvatar::callMarksShown() const {
  const auto& c = user_.callStatus;
  return c && (c->muted || c->deafened || c->mutedForMe || c->sharingScreen);
}

double UserAvatar::dotSize() const { return presenceDotSize(user_.size); }

void UserAvatar::on_hierarchy_changed(Gtk::Widget* previous) {
  MxcAvatar::on_hierarchy_changed(previous);
  Scope* scope = Scope::maybeOf(*this);
  TolvekClient* client = scope ? &scope->client : nullptr;
  // Moves within the same client keep the subscriptions and skip the refresh.
  if (client == client_) return;
  client_ = client;
  profileSub_.reset();
  presenceSub_.reset();
  if (client_) {
    profileSub_ = client_->profileRev().listen([this] { refresh(); });
    presenceSub_ = client_->presenceRev().listen([this] {
      // Presence changes matter only to avatars that show the dot.
      if (user_.showPresence) refresh();
    });
  }
  refresh();
}

void UserAvatar::refresh() {
  const Room* room = nullptr;
  std::shared_ptr<Room> held;
  if (client_ && user_.roomId) {
    // held keeps the room alive while the plain pointer is used below.
    held = client_->room(*user_.roomId);
    room = held.get();
  }
  // A name given in the options wins, then the client's name for the user in this room, then the
  // one People knows.
  std::string name = user_.name ? *user_.name
                     : client_  ? client_->nameOf(user_.userId, room)
                                : People::instance().nameOf(user_.userId);
  std::optional<std::string> uri = client_ ? client_->avatarOf(user_.userId, room, user_.hint) : user_.hint;
  const bool animate = client_ ? client_->isPlusOf(user_.userId, room) : false;
  presenceShown_.reset();
  // Call marks take the place of the presence dot, so it is left out while one of them applies.
  if (user_.showPresence && !callMarksShown() && client_) presenceShown_ = client_->presenceOf(user_.userId);
  MxcAvatarOptions next{uri, name, user_.userId, user_.size, std::nullopt, std::nullopt, animate};
  setOptions(std::move(next));
  queue_draw();
}

void UserAvatar::on_size_allocate(Gtk::Allocation& allocation) {
  MxcAvatar::on_size_allocate(allocation);
  // The speaking ring reaches 3 px beyond the square: widen the clip so it is drawn.
  Gtk::Allocation clip = allocation;
  const int out = px(4);
  clip.set_x(allocation.get_x() - out);
  clip.set_y(allocation.get_y() - out);
  clip.set_width(allocation.get_width() + 2 * out);
  clip.set_height(allocation.get_height() + 2 * out);
  set_clip(clip);
}

void UserAvatar::paintAll(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double s = user_.size;
  if (presenceShown_) {
    const double dot = dotSize();
    const double cx = s - dot / 2, cy = s - dot / 2;
    cr->save();
    // The square minus a circle around the dot: a 2 px ring of whatever lies behind.
    cr->set_fill_rule(Cairo::FILL_RULE_EVEN_ODD);
    cr->rectangle(0, 0, s, s);
    // The circle reaches 2 beyond the square's right and bottom edges, where the even-odd rule
    // lets paint through, but paintBase() clips to the square. With a size of 40 and a dot of 12,
    // the centre is at 34 and the cut has a radius of 8.
    cr->arc(cx, cy, dot / 2 + 2, 0, 2 * M_PI);
    cr->clip();
    paintBase(cr);
    cr->restore();
    paintPresenceDot(cr, *presenceShown_, dot, cx, cy);
  } else {
    paintBase(cr);
  }
  if (user_.speaking) {
    cr->save();
    setSourceArgb(cr, kSpeakingGreen);
    cr->set_line_width(2);
    // The path lies 2 outside the square and the line is 2 wide, so the ring covers 1 to 3 beyond
    // the edge and leaves a gap of 1.
    roundedRect(cr, -3 + 1, -3 + 1, s + 6 - 2, s + 6 - 2, 9);
    cr->stroke();
    cr->restore();
  }
}

// ---- RoomAvatar ----

RoomAvatar::RoomAvatar(RoomAvatarOptions options) : options_(std::move(options)) {
  // Without a visible window the event box paints no background, so the ring cut around a presence
  // dot shows what lies behind.
  set_visible_window(false);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  refresh();
}

void RoomAvatar::setRoomOptions(RoomAvatarOptions options) {
  options_ = std::move(options);
  refresh();
}

void RoomAvatar::on_hierarchy_changed(Gtk::Widget* previous) {
  Gtk::EventBox::on_hierarchy_changed(previous);
  Scope* scope = Scope::maybeOf(*this);
  TolvekClient* client = scope ? &scope->client : nullptr;
  if (client == client_) return;
  client_ = client;
  roomSub_.reset();
  if (client_)
    roomSub_ = client_->roomChanged().listen([this](const std::string& id) {
      if (id == options_.roomId) refresh();
    });
  refresh();
}

// A direct room with another member shows that person; anything else shows the room's own picture
// and name, or the fallbacks while the room is unknown. The present child is reused when it is of
// the right kind and replaced when the kind changes.
void RoomAvatar::refresh() {
  std::shared_ptr<Room> room = client_ ? client_->room(options_.roomId) : nullptr;
  const std::string me = client_ ? client_->myUserId() : std::string();
  const Member* peer = room && room->isDirect ? room->other(me) : nullptr;
  if (peer) {
    UserAvatarOptions next{peer->userId, options_.size, options_.roomId};
    next.showPresence = options_.showPresence;
    if (auto* user = userAvatar()) {
      user->setUserOptions(std::move(next));
      return;
    }
    shown_ = Gtk::manage(new UserAvatar(std::move(next)));
  } else {
    MxcAvatarOptions next;
    next.id = options_.roomId;
    next.size = options_.size;
    if (room) {
      next.uri = room->displayAvatar(me);
      next.name = room->displayName(me);
    } else {
      next.uri = options_.fallbackUri;
      next.name = options_.fallbackName.value_or("");
    }
    // A UserAvatar is also an MxcAvatar, but its own refresh would overwrite options set from
    // here, so it must be replaced instead.
    if (shown_ && !userAvatar()) {
      shown_->setOptions(std::move(next));
      return;
    }
    shown_ = Gtk::manage(new MxcAvatar(std::move(next)));
  }
  // The event box holds one child, so the old avatar has to leave before the new one is added.
  if (get_child()) remove();
  add(*shown_);
  shown_->show();
}

}  // namespace tolvek
