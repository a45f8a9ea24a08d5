// VideoFrames: poster frames of video files from the runner's frame grabber on the channel
// "zentor/video_frame", kept for the 24 most recently used (width, path) pairs. A request that
// gave no frame stays cached as none, so a failing video is not asked for again until its entry
// leaves the cache.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gdkmm/pixbuf.h>

#include "base/task.h"
#include "core/media/shared_future.h"

typedef struct _FlBinaryMessenger FlBinaryMessenger;

namespace tolvek {

namespace embed {
class MethodChannel;
class Value;
}  // namespace embed

class VideoFrames {
 public:
  static constexpr size_t kCapacity = 24;
  using Frame = Glib::RefPtr<Gdk::Pixbuf>;  // null: no frame

  explicit VideoFrames(FlBinaryMessenger* messenger);
  ~VideoFrames();

  // The poster frame at about that width; calls with the same path and width share one request.
  Task<Frame> of(std::string path, int width);
  // The frame of one answer of the grabber: none unless "w" and "h" are above 0 and "rgba" holds
  // at least w × h × 4 bytes.
  static Frame decode(const embed::Value& answer);
  // Keys from least to most recently used (tests).
  std::vector<std::string> keys() const;

 private:
  Task<void> load(std::string path, int width, SharedFuture<Frame> result);
  std::unique_ptr<embed::MethodChannel> channel_;
  std::list<std::pair<std::string, SharedFuture<Frame>>> cache_;
};

}  // namespace tolvek
