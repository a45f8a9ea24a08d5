// The two programs of a take, joined by the application: `parecord` captures raw PCM from the
// sound server, we measure each chunk's level and write it into the standard input of `ffmpeg`,
// which writes the WAV file. When ffmpeg reads more slowly, reading parecord's output pauses
// instead of buffering without bound. Late events of replaced processes are dropped by identity.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/life_guard.h"
#include "base/task.h"
#include "core/media/shared_future.h"
#include "platform/record_types.h"

typedef struct _GInputStream GInputStream;

namespace tolvek {

class ByteSink;
class ChildProcess;
class StreamReader;

// The arguments of the capture program and of the encoder (without the program names).
std::vector<std::string> parecordArgs(const RecordConfig& config);
std::vector<std::string> ffmpegEncoderArgs(const std::string& path);
std::vector<std::string> ffmpegArgs(const RecordConfig& config, const std::string& path);
// What the pipeline can honour: one or two channels.
RecordConfig adjustConfig(const RecordConfig& config);
// "<program> exited (<code>): <tail>", or "... exited (<code>)." without a tail.
std::string exitError(std::string_view program, int code, const std::string& tail);

// The peak of the latest chunk of 16-bit little-endian PCM, in dBFS.
class AmplitudeTracker {
 public:
  void update(std::string_view chunk);
  void reset() { current_ = max_ = -160; }
  Amplitude amplitude() const { return {current_, max_}; }

 private:
  double current_ = -160, max_ = -160;
};

// The end of a program's error output: the last 1024 bytes, read until the stream ends.
class OutputTail {
 public:
  static constexpr size_t kKeep = 1024;
  static constexpr int64_t kGraceMs = 500;

  explicit OutputTail(GInputStream* stream);
  OutputTail();  // fed by hand (tests)
  ~OutputTail();
  void add(std::string_view chunk);
  void end();
  // The last three non-empty trimmed lines, waiting at most the grace time for the end.
  Task<std::string> text();
  // The same of what is held now.
  std::string textNow() const;

 private:
  std::string kept_;
  bool midLine_ = false;
  SharedFuture<bool> done_;
  std::unique_ptr<StreamReader> reader_;
};

class CapturePipeline {
 public:
  // How long stop waits for the encoder to write the file before it is killed.
  static constexpr int64_t kEncoderWaitMs = 5000;

  explicit CapturePipeline(std::string captureProgram = "parecord", std::string encoderProgram = "ffmpeg");
  ~CapturePipeline();
  CapturePipeline(const CapturePipeline&) = delete;
  CapturePipeline& operator=(const CapturePipeline&) = delete;

  // (message, capture): a program ended by itself; capture is true for the capture program.
  std::function<void(const std::string&, bool)> onExit;

  // Starts both programs for a take into path. Throws ProcessStartError when one cannot start.
  Task<void> startFile(RecordConfig config, std::string path);
  // Ends the capture program; the encoder and its input stay.
  void suspendCapture();
  // Ends capture, closes the encoder's input and waits for it to finish the file. Gives the
  // failure text when the encoder had to be killed (it did not finish in time).
  Task<std::optional<std::string>> stop();
  std::optional<int> capturePid() const;
  Amplitude amplitude() const { return tracker_.amplitude(); }
  AmplitudeTracker& tracker() { return tracker_; }

 private:
  void openPcm();
  void startParecord(const RecordConfig& config);
  Task<void> watchCapture(std::shared_ptr<ChildProcess> proc, std::shared_ptr<OutputTail> tail);
  Task<void> watchEncoder(std::shared_ptr<ChildProcess> proc, std::shared_ptr<OutputTail> tail);

  std::string captureProgram_, encoderProgram_;
  AmplitudeTracker tracker_;
  std::shared_ptr<ChildProcess> capture_;
  std::unique_ptr<StreamReader> captureReader_;
  std::shared_ptr<ChildProcess> encoder_;
  std::shared_ptr<ByteSink> pcm_;
  std::optional<SharedFuture<bool>> piping_;
  LifeGuard life_;
};

}  // namespace tolvek
