// The pictures of users, rooms and communities.
//
// Avatar: a rounded square (radius 6) with a picture file cropped to fill it, or the name's
// initial in white bold on the id's colour. A picture that cannot be decoded falls back to the
// initial.
// MxcAvatar: an Avatar over a content URI. It asks a media source (by default the client's media
// cache, found through the Scope) for the thumbnail (96 px up to 48 px, else 192), redraws when
// the source announces that thumbnail (or the full picture) and keeps the last picture while a
// new one downloads. With animate, an animated full-size picture plays while hovered.
// UserAvatar: a user's MxcAvatar with the name and picture the client knows, the presence dot in
// a cut-out, the speaking ring and, with a call status, no dot (the call marks stand there).
// RoomAvatar: a direct room shows its peer's UserAvatar, any other room its own picture and name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gdkmm/pixbuf.h>
#include <gdkmm/pixbufanimation.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>

#include "base/notifier.h"
#include "call/call_controller.h"
#include "core/model/presence.h"

namespace tolvek {

class TolvekClient;

// Where an avatar's files come from: the lookup gives the cached file of a URI at a thumbnail size
// (none: the full picture) or nothing, and then its owner fetches it; ready carries the media key
// of each download that ended.
struct MediaSource {
  std::function<std::optional<std::filesystem::path>(const std::string& uri, std::optional<int> thumb)> lookup;
  const Broadcast<std::string>* ready = nullptr;
};

// The client's media cache as a source, for the client in the Scope above widget; none outside.
std::optional<MediaSource> clientMedia(const Gtk::Widget& widget);
MediaSource mediaSourceOf(TolvekClient& client);

struct AvatarLook {
  std::string name{};
  std::string id{};
  double size = 40;
  std::optional<std::filesystem::path> picture{};
  std::optional<uint32_t> colour{};
};

class Avatar : public Gtk::DrawingArea {
 public:
  explicit Avatar(AvatarLook look);
  void setLook(AvatarLook look);
  const AvatarLook& look() const { return look_; }
  // True while a decoded picture (not the initial) is drawn.
  bool showsPicture() const { return bool(image_) || bool(frame_); }
  // The fill colour behind the initial.
  uint32_t colour() const;
  double size() const { return look_.size; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  // The rounded square with its picture or initial, in logical units (the context is scaled).
  void paintBase(const Cairo::RefPtr<Cairo::Context>& cr);
  // What a subclass draws over (and around) the base; by default the base alone.
  virtual void paintAll(const Cairo::RefPtr<Cairo::Context>& cr) { paintBase(cr); }
  // A frame of an animation to draw instead of the picture (none: the picture).
  void setFrame(Glib::RefPtr<Gdk::Pixbuf> frame);

 private:
  void loadPicture();
  AvatarLook look_;
  Glib::RefPtr<Gdk::Pixbuf> image_;
  Glib::RefPtr<Gdk::Pixbuf> frame_;
  std::string loadedPath_;
};

struct MxcAvatarOptions {
  std::optional<std::string> uri{};
  std::string name{};
  std::string id{};
  double size = 40;
  std::optional<uint32_t> colour{};
  std::optional<MediaSource> source{};  // none: the client's media cache
  bool animate = false;
};

class MxcAvatar : public Avatar {
 public:
  explicit MxcAvatar(MxcAvatarOptions options);
  ~MxcAvatar() override;
  void setOptions(MxcAvatarOptions options);
  const MxcAvatarOptions& options() const { return options_; }
  // The media keys that redraw this avatar (none without a URI).
  std::optional<std::string> thumbKey() const;
  std::optional<std::string> fullKey() const;
  // How often the source was asked for a file, by thumbnail size (0 for the full picture).
  int lookups(int thumb) const;
  bool hoveredNow() const { return hovered_; }

 protected:
  void on_hierarchy_changed(Gtk::Widget* previous) override;
  bool on_enter_notify_event(GdkEventCrossing* e) override;
  bool on_leave_notify_event(GdkEventCrossing* e) override;
  // Resolves the picture again from the source (after a ready key or new options).
  void resolve();

 private:
  void listen();
  void stopAnimation();
  void startAnimation(const std::filesystem::path& file);
  MxcAvatarOptions options_;
  std::optional<MediaSource> source_;
  const Broadcast<std::string>* listenedTo_ = nullptr;
  Subscription readySub_;
  std::optional<std::filesystem::path> last_;
  bool hovered_ = false;
  int thumbLookups_[3] = {0, 0, 0};  // full, 96, 192
  Glib::RefPtr<Gdk::PixbufAnimation> animation_;
  Glib::RefPtr<Gdk::PixbufAnimationIter> animationIter_;
  sigc::connection animationTimer_;
};

struct UserAvatarOptions {
  std::string userId{};
  double size = 40;
  std::optional<std::string> roomId{};  // that room's member data is preferred
  std::optional<std::string> name{};    // replaces the looked-up name
  std::optional<std::string> hint{};    // a picture URI used when none is known
  bool speaking = false;
  std::optional<CallPresence> callStatus{};
  bool showPresence = false;
};

class UserAvatar : public MxcAvatar {
 public:
  explicit UserAvatar(UserAvatarOptions options);
  void setUserOptions(UserAvatarOptions options);
  const UserAvatarOptions& userOptions() const { return user_; }
  // What is drawn now: the presence dot (none when hidden) and whether call marks replace it.
  std::optional<Presence> presenceShown() const { return presenceShown_; }
  bool callMarksShown() const;
  double dotSize() const;

 protected:
  void on_hierarchy_changed(Gtk::Widget* previous) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void paintAll(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  void refresh();
  UserAvatarOptions user_;
  TolvekClient* client_ = nullptr;
  Subscription profileSub_, presenceSub_;
  std::optional<Presence> presenceShown_;
};

struct RoomAvatarOptions {
  std::string roomId{};
  double size = 40;
  std::optional<std::string> fallbackName{};
  std::optional<std::string> fallbackUri{};
  bool showPresence = false;
};

class RoomAvatar : public Gtk::EventBox {
 public:
  explicit RoomAvatar(RoomAvatarOptions options);
  void setRoomOptions(RoomAvatarOptions options);
  // The element shown now: a UserAvatar for a direct room with a peer, else an MxcAvatar.
  MxcAvatar* shown() const { return shown_; }
  UserAvatar* userAvatar() const { return dynamic_cast<UserAvatar*>(shown_); }

 protected:
  void on_hierarchy_changed(Gtk::Widget* previous) override;

 private:
  void refresh();
  RoomAvatarOptions options_;
  TolvekClient* client_ = nullptr;
  Subscription roomSub_;
  MxcAvatar* shown_ = nullptr;
};

}  // namespace tolvek
