// TolvekVideoPlayerLinux: the application's side of the video-player plug-in, spoken over the
// method channel "zentor/video_player". The plug-in decodes into a texture and sends its events
// back as "event" calls on the same channel; they are routed to a per-player stream by id.
// Events that arrive before anybody listens wait for the listener.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "base/task.h"

typedef struct _FlBinaryMessenger FlBinaryMessenger;

namespace tolvek {

namespace embed {
class MethodChannel;
class Value;
}  // namespace embed

struct VideoDataSource {
  enum class Kind { file, network, asset, contentUri };
  Kind kind = Kind::file;
  std::string uri;  // a path for files; may be empty for the others
};

struct VideoEvent {
  enum class Kind { initialized, completed, bufferingStart, bufferingEnd, isPlayingStateUpdate };
  Kind kind = Kind::completed;
  int64_t width = 0, height = 0;
  int64_t durationMs = 0;
  bool playing = false;
};

// An error of the native player: code "missing_plugin" (message: the element) or "gstreamer".
struct VideoPlatformError {
  std::string code;
  std::string message;  // code + ": " + the native text
};

using VideoEventItem = std::variant<VideoEvent, VideoPlatformError>;

class TolvekVideoPlayerLinux {
 public:
  explicit TolvekVideoPlayerLinux(FlBinaryMessenger* messenger);
  ~TolvekVideoPlayerLinux();

  // Installs an instance on the messenger as the one the video players use.
  static void registerWith(FlBinaryMessenger* messenger);
  static TolvekVideoPlayerLinux* instance();

  // The URI the plug-in gets: a file path as a percent-encoded file: URI (a text already
  // beginning with "file:" as it is), any other source its URI or "".
  static std::string gstUriFor(const VideoDataSource& source);

  Task<void> init();
  // The texture id, or none when the plug-in answered nothing. Fails with embed::MethodError.
  Task<std::optional<int64_t>> create(VideoDataSource source);
  Task<void> play(int64_t id);
  Task<void> pause(int64_t id);
  Task<void> seekTo(int64_t id, int64_t ms);
  Task<void> setVolume(int64_t id, double volume);
  Task<void> setLooping(int64_t id, bool looping);
  Task<int64_t> getPosition(int64_t id);
  Task<void> dispose(int64_t id);

  // Listens to the id's events (buffered ones first); false when the id has no stream.
  bool listen(int64_t id, std::function<void(const VideoEventItem&)> fn);

 private:
  struct Stream {
    std::deque<VideoEventItem> waiting;
    std::function<void(const VideoEventItem&)> listener;
  };
  void listenToNative();
  void onNative(const std::string& method, const embed::Value& args);
  void deliver(int64_t id, VideoEventItem item);

  std::unique_ptr<embed::MethodChannel> channel_;
  bool listening_ = false;
  std::map<int64_t, std::shared_ptr<Stream>> controllers_;
  std::set<int64_t> closed_;  // disposed ids: their late events are dropped
};

}  // namespace tolvek
