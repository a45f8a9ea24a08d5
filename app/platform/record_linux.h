// The recorder platform on Linux: one LinuxRecorder per recorder id, each running its takes
// through the capture pipeline (parecord into ffmpeg) with the route monitor watching the
// capture stream. A lost microphone suspends capture instead of failing the take; a program
// that ends by itself ends the take with reason error and the last lines it wrote.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/life_guard.h"
#include "base/notifier.h"
#include "platform/audio_recorder.h"
#include "platform/capture_pipeline.h"
#include "platform/pactl.h"

namespace tolvek {

class LinuxRecorder {
 public:
  using SourceLister = std::function<Task<std::set<std::string>>()>;

  LinuxRecorder(std::unique_ptr<CapturePipeline> pipeline, SourceLister listSources,
                std::unique_ptr<RouteMonitor> monitor);
  LinuxRecorder();  // parecord, ffmpeg and pactl from the search path
  ~LinuxRecorder();

  Task<void> start(RecordConfig config, std::string path);
  Task<std::optional<std::string>> stop();
  Task<void> cancel();
  Amplitude getAmplitude() const { return pipeline_->amplitude(); }
  Task<void> dispose();
  RecordState state() const { return state_; }
  Subscription onStateChanged(std::function<void(RecordState)> fn);
  Subscription onStopped(std::function<void(const RecordStop&)> fn);

  // The pipeline calls this when a program ended by itself.
  Task<void> onPipelineExited(std::string message, bool capture);
  // The route monitor calls this when the capture stream lost its source.
  void onRouteLost();

 private:
  Task<void> launch(const RecordConfig& take, const std::string& path);
  Task<std::optional<InputDevice>> deviceOrThrow(std::optional<InputDevice> device);
  Task<bool> sourceGone(RecordConfig take);
  void updateState(RecordState s);
  Task<std::optional<std::string>> end(bool cancelling, RecordStopReason reason = RecordStopReason::stop,
                                       std::optional<std::string> error = std::nullopt);
  void watchRoute();

  std::unique_ptr<CapturePipeline> pipeline_;
  SourceLister listSources_;
  std::unique_ptr<RouteMonitor> monitor_;
  RecordState state_ = RecordState::stop;
  std::optional<std::string> path_;
  std::optional<RecordConfig> take_;
  uint64_t takeNumber_ = 0;
  std::optional<std::string> launchError_;
  std::unique_ptr<Broadcast<RecordState>> states_;
  std::unique_ptr<Broadcast<RecordStop>> stops_;
  LifeGuard life_;
};

class RecordLinux final : public RecordPlatform {
 public:
  using Factory = std::function<std::unique_ptr<LinuxRecorder>()>;
  explicit RecordLinux(Factory factory = nullptr, PactlRunner pactl = runPactl);

  // Installs the Linux recorder as the program's recorder platform (once, at start-up).
  static void registerWith();

  Task<void> create(std::string id) override;
  Task<void> start(std::string id, RecordConfig config, std::string path) override;
  Task<std::optional<std::string>> stop(std::string id) override;
  Task<void> cancel(std::string id) override;
  Task<bool> isRecording(std::string id) override;
  Task<bool> hasPermission(std::string id) override;
  Task<Amplitude> getAmplitude(std::string id) override;
  Task<std::vector<InputDevice>> listInputDevices(std::string id) override;
  Task<void> dispose(std::string id) override;
  Subscription onStateChanged(const std::string& id, std::function<void(RecordState)> fn) override;
  Subscription onStopped(const std::string& id, std::function<void(const RecordStop&)> fn) override;

  LinuxRecorder* recorder(const std::string& id) const;

 private:
  LinuxRecorder& get(const std::string& id) const;

  Factory factory_;
  PactlRunner pactl_;
  std::map<std::string, std::unique_ptr<LinuxRecorder>> recorders_;
};

}  // namespace tolvek
