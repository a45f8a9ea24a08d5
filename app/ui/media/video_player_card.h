// The players' pieces: the inline video card over a shared VideoSession (poster frame, play
// badge, the control bar under the pointer, the fallback when the video cannot play), the control
// bar itself, the volume button with its popover, and the play badge.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/scale.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/notifier.h"
#include "base/task.h"
#include "core/media/video_layout.h"
#include "ui/components/lazy_list.h"

namespace tolvek {

class MediaPlayback;
class VideoSession;

struct VideoPlayerCardOptions {
  std::filesystem::path file;
  std::string playerKey;
  std::optional<int64_t> width{}, height{};  // from the message
  std::optional<double> available{};          // the row's width
  bool autoplay = false;
  bool loop = false;
  // What shows when the video cannot play.
  std::function<Gtk::Widget*()> fallback{};
  std::function<void()> onFullscreen{};
  std::function<void()> onShowInFolder{};
  // Told once: no kind when it opened, else "missing_plugin" (detail: the decoder) or "player".
  std::function<void(std::optional<std::string> kind, std::optional<std::string> detail)> onResult{};
};

class VideoPlayerCard : public Gtk::EventBox {
 public:
  explicit VideoPlayerCard(VideoPlayerCardOptions options);
  ~VideoPlayerCard() override;

  VideoSession& session() { return *session_; }
  BoxSize box() const { return box_; }
  // The control bar while shown, else nullptr (tests).
  Gtk::Widget* controls() const { return controls_; }
  // Whether the card holds its list's row live (it does exactly while its video plays).
  bool keepsRowAlive() const { return bool(keep_); }

 protected:
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  void on_hierarchy_changed(Gtk::Widget* previous) override;

 private:
  void rebuild();
  void onSession();
  // A playing video asks the list around it to keep its row when scrolled away, so it plays on.
  void keepRowAlive();
  Task<void> loadPoster();

  VideoPlayerCardOptions options_;
  std::shared_ptr<VideoSession> session_;
  Glib::RefPtr<Gdk::Pixbuf> poster_;
  bool hovered_ = false;
  bool reported_ = false;
  BoxSize box_;
  std::string shape_;  // what the last rebuild showed
  Gtk::Widget* controls_ = nullptr;
  LazyList::KeepAlive keep_;
  Subscription sub_;
  std::shared_ptr<const char> life_ = std::make_shared<const char>(0);
};

// The control bar: play or pause, the clock, the position slider, the volume, show in folder and
// full screen (or close, in the viewer).
class VideoControls : public Gtk::Box {
 public:
  VideoControls(VideoSession& session, std::function<void()> onFullscreen, std::function<void()> onShowInFolder,
                bool inViewer);
  void refresh();
  const std::string& clockText() const { return clock_; }

 private:
  VideoSession& session_;
  Gtk::Widget* playButton_ = nullptr;
  Gtk::Label* clockLabel_ = nullptr;
  Gtk::Scale slider_;
  bool dragging_ = false;
  std::string clock_;
  Subscription sub_;
};

// The volume glyph of the program's one volume; a click opens the volume popover above it.
Gtk::Widget* makeVolumeButton(MediaPlayback& playback, double size, uint32_t colour);
// The popover's row: mute, the slider and the percentage.
Gtk::Widget* makeVolumePopover(MediaPlayback& playback);
// A dark rounded square with child centred, the play glyph when child is null.
Gtk::Widget* makePlayBadge(Gtk::Widget* child = nullptr);

}  // namespace tolvek
