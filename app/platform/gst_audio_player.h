// GstAudioPlayer: the platform audio player of MediaPlayback, a GStreamer playbin on a local
// file. Position is polled every 200 ms while playing; the end of the file, errors, state
// changes and the duration come from the pipeline's bus on the main loop.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/task.h"
#include "core/media/media_playback.h"

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;

namespace tolvek {

class GstAudioPlayer final : public AudioPlayer {
 public:
  // audioSink: an element name for the output ("fakesink" in tests); none for the default.
  explicit GstAudioPlayer(std::optional<std::string> audioSink = std::nullopt);
  ~GstAudioPlayer() override;

  Task<void> release() override;
  Task<void> setSource(std::string path) override;
  Task<void> resume() override;
  Task<void> pause() override;
  Task<void> stop() override;
  Task<void> seek(int64_t ms) override;
  Task<void> setVolume(double volume) override;

  // A factory for MediaPlayback.
  static AudioPlayerFactory factory(std::optional<std::string> audioSink = std::nullopt);

 private:
  static int onBus(GstBus* bus, GstMessage* message, void* self);
  void handle(GstMessage* message);
  void poll();
  void queryDuration();

  GstElement* playbin_ = nullptr;
  unsigned busWatch_ = 0;
  Timer poller_;
  std::shared_ptr<Completion<void>> preroll_;  // the running setSource
  int64_t lastPosition_ = -1;
};

}  // namespace tolvek
