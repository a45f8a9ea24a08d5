// AudioRecorder: one recorder of the recording UI, identified by a random id. Every operation
// runs through one semaphore behind the recorder's creation, so start, level reads, stop,
// cancel and dispose never interleave inside the platform. RecordPlatform is the exchangeable
// implementation underneath (the Linux capture pipeline is installed at start-up).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/notifier.h"
#include "base/task.h"
#include "core/media/shared_future.h"
#include "platform/record_types.h"

namespace tolvek {

class RecordPlatform {
 public:
  virtual ~RecordPlatform() = default;

  // The installed platform; without one, a platform whose every operation fails with "record".
  static RecordPlatform& instance();
  static void setInstance(std::unique_ptr<RecordPlatform> platform);

  virtual Task<void> create(std::string id) = 0;
  virtual Task<void> start(std::string id, RecordConfig config, std::string path) = 0;
  virtual Task<std::optional<std::string>> stop(std::string id) = 0;
  virtual Task<void> cancel(std::string id) = 0;
  virtual Task<bool> isRecording(std::string id) = 0;
  virtual Task<bool> hasPermission(std::string id) = 0;
  virtual Task<Amplitude> getAmplitude(std::string id) = 0;
  virtual Task<std::vector<InputDevice>> listInputDevices(std::string id) = 0;
  virtual Task<void> dispose(std::string id) = 0;
  // The recorder's streams; listening to an unknown id fails like its operations.
  virtual Subscription onStateChanged(const std::string& id, std::function<void(RecordState)> fn) = 0;
  virtual Subscription onStopped(const std::string& id, std::function<void(const RecordStop&)> fn) = 0;
};

class AudioRecorder {
 public:
  // The recorder is created on the platform at once (in the background); operations wait for it.
  explicit AudioRecorder(RecordPlatform& platform = RecordPlatform::instance());
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;
  ~AudioRecorder();

  const std::string& id() const { return id_; }

  Task<bool> hasPermission();
  Task<void> start(RecordConfig config, std::string path);
  // The kept file, or none.
  Task<std::optional<std::string>> stop();
  Task<void> cancel();
  Task<Amplitude> getAmplitude();
  Task<std::vector<InputDevice>> listInputDevices();
  // Stops a running take (the file stays), then frees the recorder on the platform.
  Task<void> dispose();

  // Events of this recorder; nothing after dispose.
  Subscription onStateChanged(std::function<void(RecordState)> fn);
  Subscription onStopped(std::function<void(const RecordStop&)> fn);

  // For tests: the semaphore that keeps the operations in line.
  const Semaphore& semaphore() const { return semaphore_; }

 private:
  Task<void> createOnPlatform();
  Task<void> initStateStream();
  void prepareChannels();
  // Waits for the creation, then runs action holding the semaphore; released whatever happens.
  template <typename T>
  Task<T> safeCall(std::function<Task<T>()> action);

  RecordPlatform& platform_;
  std::string id_;
  Semaphore semaphore_;
  SharedFuture<bool> created_;
  std::unique_ptr<Broadcast<RecordState>> states_;
  std::unique_ptr<Broadcast<RecordStop>> stops_;
  bool streamsInitialised_ = false;
  bool disposed_ = false;
  Subscription stateSub_, stopSub_;
  std::shared_ptr<const char> life_ = std::make_shared<const char>(0);
};

}  // namespace tolvek
