/*
 * Records audio with two child processes, a capture program and an encoder, and carries the raw
 * PCM between them. startFile opens a ByteSink, lets the capture reader push chunks into it and
 * attaches the encoder's input; the tracker measures each chunk on the way. stop() works from the
 * front: it ends the capture, closes the sink, then gives the encoder time to complete the file. A
 * watcher per process reports an exit only while that process still counts as current, so stop()
 * clears capture_ and pcm_ before it waits.
 */
#include "platform/capture_pipeline.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>

#include "base/clock.h"
#include "base/text.h"
#include "platform/child_process.h"

namespace tolvek {

std::vector<std::string> parecordArgs(const RecordConfig& config) {
  std::vector<std::string> args = {"--raw", "--format=s16le", "--rate=" + std::to_string(config.sampleRate),
                                   "--channels=" + std::to_string(config.numChannels), "--latency-msec=100"};
  if (config.device) args.push_back("--device=" + config.device->id);
  if (config.autoGain) args.push_back("--property=auto_gain_control=1");
  if (config.echoCancel) args.push_back("--property=echo_cancellation=1");
  return args;
}

std::vector<std::string> ffmpegEncoderArgs(const std::string& path) {
  return {"-c:a", "pcm_s16le", "-f", "wav", path};
}

std::vector<std::string> ffmpegArgs(const RecordConfig& config, const std::string& path) {
  // Raw PCM has no header, so format, rate and channels must match parecordArgs. ffmpeg applies
  // options to the file named after them, hence the input's come before -i and the encoder's
  // before the path.
  std::vector<std::string> args = {"-loglevel", "error", "-nostats", "-f", "s16le",
                                   "-ar", std::to_string(config.sampleRate),
                                   "-ac", std::to_string(config.numChannels), "-i", "-"};
  for (auto& a : ffmpegEncoderArgs(path)) args.push_back(std::move(a));
  return args;
}

RecordConfig adjustConfig(const RecordConfig& config) {
  // Limits the count to mono or stereo: 0 becomes 1, 6 becomes 2.
  const int channels = std::clamp(config.numChannels, 1, 2);
  if (channels == config.numChannels) return config;
  return config.copyWith(std::nullopt, channels);
}

std::string exitError(std::string_view program, int code, const std::string& tail) {
  std::string head = std::string(program) + " exited (" + std::to_string(code) + ")";
  return tail.empty() ? head + "." : head + ": " + tail;
}

// ---- AmplitudeTracker ----

void AmplitudeTracker::update(std::string_view chunk) {
  if (chunk.empty()) return;
  int peak = 0;
  // Reads little-endian 16-bit samples of all channels together; an odd last byte is ignored.
  for (size_t i = 0; i + 1 < chunk.size(); i += 2) {
    int v = int(uint8_t(chunk[i])) | (int(uint8_t(chunk[i + 1])) << 8);
    // Restores the sign: bytes 00 80 read as 32768 and become -32768.
    if (v > 32767) v -= 65536;
    peak = std::max(peak, std::abs(v));
  }
  // Decibels relative to full scale: a peak of 32767 gives 0, 16384 about -6. Silence gets a fixed
  // floor because the logarithm of 0 is minus infinity.
  current_ = peak > 0 ? 20 * std::log10(double(peak) / 32767.0) : -160;
  if (current_ > max_) max_ = current_;
}

// ---- OutputTail ----

OutputTail::OutputTail() = default;

OutputTail::OutputTail(GInputStream* stream) {
  reader_ = std::make_unique<StreamReader>(
      stream, [this](std::string chunk) { add(chunk); }, [this](bool) { end(); });
}

OutputTail::~OutputTail() {
  reader_.reset();
  done_.setValue(true);
}

void OutputTail::add(std::string_view chunk) {
  kept_.append(chunk);
  if (kept_.size() > kKeep) {
    // Looks at the last byte about to be erased. With kKeep + 5 bytes, five go and index 4 is
    // checked; unless it is a newline, the kept text begins inside a line.
    midLine_ = kept_[kept_.size() - kKeep - 1] != '\n';
    kept_.erase(0, kept_.size() - kKeep);
  }
}

void OutputTail::end() { done_.setValue(true); }

Task<std::string> OutputTail::text() {
  // A process can exit before its last output has been read, so the text waits for the stream's
  // end, but only for a limited time.
  co_await waitAtMost(done_, kGraceMs);
  co_return textNow();
}

std::string OutputTail::textNow() const {
  // Cutting by bytes can split a UTF-8 character; the invalid remains are replaced here.
  gchar* valid = g_utf8_make_valid(kept_.data(), gssize(kept_.size()));
  std::string decoded(valid);
  g_free(valid);
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t nl = decoded.find('\n', start);
    lines.push_back(decoded.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // The cut-off first line is dropped only if a later line has text, so a single overlong line is
  // still reported in part.
  if (midLine_ && lines.size() > 1 &&
      std::any_of(lines.begin() + 1, lines.end(), [](const std::string& l) { return !trimmed(l).empty(); }))
    lines.erase(lines.begin());
  std::vector<std::string> kept;
  for (const auto& l : lines)
    if (auto t = trimmed(l); !t.empty()) kept.push_back(std::move(t));
  if (kept.size() > 3) kept.erase(kept.begin(), kept.end() - 3);
  std::string out;
  for (const auto& l : kept) out += (out.empty() ? "" : "\n") + l;
  return out;
}

// ---- CapturePipeline ----

CapturePipeline::CapturePipeline(std::string captureProgram, std::string encoderProgram)
    : captureProgram_(std::move(captureProgram)), encoderProgram_(std::move(encoderProgram)) {}

CapturePipeline::~CapturePipeline() {
  // Ended first, so a watcher that resumes later sees the pipeline gone and leaves its members
  // alone.
  life_.end();
  captureReader_.reset();
  if (capture_) capture_->terminate();
  if (encoder_) encoder_->terminate();
}

std::optional<int> CapturePipeline::capturePid() const {
  if (!capture_) return std::nullopt;
  return capture_->pid();
}

void CapturePipeline::openPcm() {
  pcm_ = std::make_shared<ByteSink>();
  pcm_->setBacklogListener([this](bool high) {
    // The backlog can change while no reader exists; startParecord therefore checks backlogHigh()
    // itself when it makes one.
    if (!captureReader_) return;
    if (high)
      captureReader_->pause();
    else
      captureReader_->resume();
  });
}

Task<void> CapturePipeline::startFile(RecordConfig config, std::string path) {
  openPcm();
  startParecord(config);
  std::vector<std::string> argv = {encoderProgram_};
  for (auto& a : ffmpegArgs(config, path)) argv.push_back(std::move(a));
  auto encoder = ChildProcess::start(argv);
  encoder_ = encoder;
  discardStream(encoder->stdoutStream());
  auto tail = std::make_shared<OutputTail>(encoder->stderrStream());
  spawn("print", watchEncoder(encoder, tail));
  pcm_->attach(encoder->stdinStream());
  piping_ = pcm_->finished();
  co_return;
}

void CapturePipeline::startParecord(const RecordConfig& config) {
  // This copy also identifies the take: if pcm_ differs after the process has started, the capture
  // is no longer wanted.
  const std::shared_ptr<ByteSink> channel = pcm_;
  std::vector<std::string> argv = {captureProgram_};
  for (auto& a : parecordArgs(config)) argv.push_back(std::move(a));
  auto proc = ChildProcess::start(argv);
  if (pcm_ != channel || !pcm_) {
    // Stopped or started again meanwhile: this capture belongs to nobody.
    discardStream(proc->stdoutStream());
    discardStream(proc->stderrStream());
    proc->terminate();
    return;
  }
  suspendCapture();
  capture_ = proc;
  auto tail = std::make_shared<OutputTail>(proc->stderrStream());
  const bool startPaused = channel->backlogHigh();
  captureReader_ = std::make_unique<StreamReader>(proc->stdoutStream(), [this, channel](std::string chunk) {
    // The lambda holds its own sink, so a chunk can't end up in the sink of a later take.
    tracker_.update(chunk);
    if (!channel->closed()) channel->push(std::move(chunk));
  });
  if (startPaused) captureReader_->pause();
  spawn("print", watchCapture(proc, tail));
}

Task<void> CapturePipeline::watchCapture(std::shared_ptr<ChildProcess> proc, std::shared_ptr<OutputTail> tail) {
  auto alive = life_.watch();
  const int code = co_await proc->exitCode();
  const std::string text = co_await tail->text();
  // alive is tested first because capture_ may not be read once the pipeline is gone. A capture
  // ended by suspendCapture no longer matches and stays unreported; any other exit is reported,
  // even with code 0.
  if (!alive || capture_ != proc) co_return;
  if (onExit) onExit(exitError(proc->program(), code, text), true);
}

Task<void> CapturePipeline::watchEncoder(std::shared_ptr<ChildProcess> proc, std::shared_ptr<OutputTail> tail) {
  auto alive = life_.watch();
  const int code = co_await proc->exitCode();
  const std::string text = co_await tail->text();
  // stop() keeps encoder_ while the file is completed but has already cleared pcm_, so that
  // expected exit is not reported.
  if (!alive || encoder_ != proc || !pcm_) co_return;
  if (onExit) onExit(exitError(proc->program(), code, text), false);
}

void CapturePipeline::suspendCapture() {
  captureReader_.reset();
  if (capture_) capture_->terminate();
  capture_.reset();
}

Task<std::optional<std::string>> CapturePipeline::stop() {
  auto alive = life_.watch();
  suspendCapture();
  std::shared_ptr<ByteSink> pcm = std::move(pcm_);
  pcm_.reset();
  if (pcm) pcm->close();
  std::optional<std::string> failure;
  if (auto encoder = encoder_) {
    // Closing its input is what makes the encoder finish and write the final WAV header.
    if (piping_) co_await waitAtMost(*piping_, kEncoderWaitMs);
    SharedFuture<bool> exited;
    auto code = encoder->exitCode();
    if (!code.ready()) {
      // The futures are passed as parameters, which the coroutine frame copies; captures would die
      // with the temporary lambda while the coroutine still waits.
      spawn("print", [](SharedFuture<int> c, SharedFuture<bool> e) -> Task<void> {
        co_await c;
        e.setValue(true);
      }(code, exited));
      // This is a second full wait, so a stuck encoder can hold stop() for up to twice
      // kEncoderWaitMs.
      co_await waitAtMost(exited, kEncoderWaitMs);
    }
    if (!code.ready()) {
      encoder->terminate();
      encoder->sendSignal(SIGKILL);
      failure = encoderProgram_ + " did not finish the file within " + std::to_string(kEncoderWaitMs / 1000) +
                " s and was stopped.";
    }
    // A startFile during the waits may have installed a new encoder, which must stay.
    if (alive && encoder_ == encoder) encoder_.reset();
  }
  piping_.reset();
  if (alive) tracker_.reset();
  co_return failure;
}

}  // namespace tolvek
