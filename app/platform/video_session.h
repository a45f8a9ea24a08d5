// VideoSession: one video player for one file, shared by key between the views that show it (the
// inline card and the media viewer). It is kept by PlayerKeeper under "video|" + key while any
// view holds it, so a view rebuilt in the same turn, or the viewer opened over a playing card,
// keeps the same player and its position. A video that starts playing pauses every other video
// and the audio playback; the volume follows the program's one volume.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"

namespace tolvek {

class MediaPlayback;
class TolvekVideoPlayerLinux;

// What the player reports: its picture, its length and where it is.
struct VideoController {
  int64_t textureId = 0;
  int64_t width = 0, height = 0;
  int64_t durationMs = 0;
  int64_t positionMs = 0;
  bool playing = false;
  double aspect() const { return width > 0 && height > 0 ? double(width) / double(height) : 0; }
};

class VideoSession : public ChangeNotifier {
 public:
  static constexpr int64_t kOpenTimeoutMs = 20000;

  static std::shared_ptr<VideoSession> acquire(const std::string& key, std::filesystem::path file, bool looping);
  static void release(const std::string& key);

  VideoSession(std::filesystem::path file, bool looping, MediaPlayback& playback);
  ~VideoSession() override;

  // Opens the player (once; nothing while opening, once open or after a failure) and plays it
  // when play is set.
  Task<void> open(bool play);
  void play();
  void pause();
  void toggle() { playing() ? pause() : play(); }
  void seek(int64_t ms);
  void close();

  const std::filesystem::path& file() const { return file_; }
  const std::optional<VideoController>& controller() const { return controller_; }
  bool playing() const { return controller_ && controller_->playing; }
  bool opening() const { return opening_; }
  bool failed() const { return failed_; }
  // The missing decoder the platform named, when it named one.
  const std::optional<std::string>& failure() const { return failure_; }
  bool closed() const { return closed_; }

 private:
  void tick();
  void pollPosition();

  std::filesystem::path file_;
  bool looping_;
  MediaPlayback& playback_;
  TolvekVideoPlayerLinux* player_ = nullptr;
  std::optional<VideoController> controller_;
  std::optional<VideoController> pending_;  // while opening
  std::optional<int64_t> id_;
  bool failed_ = false;
  std::optional<std::string> failure_;
  bool opening_ = false;
  bool wasPlaying_ = false;
  bool closed_ = false;
  unsigned poll_ = 0;
  Subscription volumeSub_;
  LifeGuard life_;
};

}  // namespace tolvek
