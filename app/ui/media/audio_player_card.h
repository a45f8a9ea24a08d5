// The inline audio player of an audio file or voice message in the library, over the program's
// one audio playback, and the mini player that the sidebar shows while audio of another room plays.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/scale.h>

#include <functional>
#include <optional>
#include <string>

#include "base/notifier.h"
#include "core/media/media_playback.h"

namespace tolvek {

class AudioPlayerCard : public Gtk::Box {
 public:
  AudioPlayerCard(PlaybackItem item, std::function<void()> onShowInFolder, std::string title, double width = 320,
                  MediaPlayback& playback = MediaPlayback::instance());

  // What the card shows now (tests).
  const std::string& clockText() const { return clock_; }
  const std::string& failureText() const { return failure_; }
  bool playingShown() const { return playingShown_; }

 private:
  void rebuild();
  void refreshPosition();
  std::optional<int64_t> duration() const;

  PlaybackItem item_;
  std::function<void()> onShowInFolder_;
  std::string title_;
  double width_;
  MediaPlayback& playback_;
  Gtk::Box* lineSlot_ = nullptr;
  Gtk::Scale* slider_ = nullptr;
  Gtk::Label* clockLabel_ = nullptr;
  bool dragging_ = false;
  bool playingShown_ = false;
  std::string clock_;
  std::string failure_;
  Subscription playbackSub_;
  Subscription positionSub_;
};

// Takes no space without a current item, or while the current item's room is the open one.
class AudioMiniPlayer : public Gtk::Box {
 public:
  AudioMiniPlayer(std::function<void(const PlaybackItem&)> onOpen,
                  std::function<std::string(const std::string& roomId)> roomLabel,
                  MediaPlayback& playback = MediaPlayback::instance());
  void setOpenRoom(std::optional<std::string> roomId);
  // Follows the open room: openRoom is read again whenever source changes.
  void followOpenRoom(const ChangeNotifier& source, std::function<std::optional<std::string>()> openRoom);
  const std::string& titleText() const { return title_; }

 private:
  void rebuild();
  std::function<void(const PlaybackItem&)> onOpen_;
  std::function<std::string(const std::string&)> roomLabel_;
  MediaPlayback& playback_;
  std::optional<std::string> openRoom_;
  std::string title_;
  Gtk::Widget* progress_ = nullptr;
  Subscription playbackSub_;
  Subscription positionSub_;
  Subscription roomSub_;
};

}  // namespace tolvek
