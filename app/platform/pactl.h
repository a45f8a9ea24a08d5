// What the recorder learns of the sound server through `pactl` (always in the C locale, whose
// field labels PulseAudio and PipeWire's PulseAudio interface share): the microphones to offer,
// the names of the capture sources, and the route monitor that follows `pactl subscribe` during
// a take and reports when the source feeding the capture stream disappears.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/life_guard.h"
#include "base/process.h"
#include "base/task.h"
#include "platform/record_types.h"

namespace tolvek {

class ChildProcess;
class StreamReader;

// pactl failed: its arguments, the trimmed error output and the exit code.
class PactlError : public ProcessError {
 public:
  PactlError(std::vector<std::string> args, std::string message, int code);
  const std::vector<std::string>& args() const { return args_; }
  int exitCode() const { return code_; }

 private:
  std::vector<std::string> args_;
  int code_;
};

using PactlRunner = std::function<Task<std::vector<std::string>>(std::vector<std::string>)>;

// Runs pactl with args (LC_ALL=C) and gives its output lines. Succeeds only with exit code 0 and
// an empty error output; throws PactlError otherwise, ProcessError when it cannot start.
Task<std::vector<std::string>> runPactl(std::vector<std::string> args);

std::vector<InputDevice> parsePactlSources(const std::vector<std::string>& lines);
std::set<std::string> parseShortSourceNames(const std::vector<std::string>& lines);
struct PactlEvent {
  std::string kind;      // "new", "change", "remove"
  std::string facility;  // "source", "source-output"
  int64_t index = 0;
  bool operator==(const PactlEvent&) const = default;
};
std::optional<PactlEvent> parsePactlEvent(const std::string& line);
// The source index feeding the stream of process pid; none when absent or not connected.
std::optional<int64_t> parseStreamSource(const std::vector<std::string>& lines, int64_t pid);
std::set<int64_t> parseShortIndexes(const std::vector<std::string>& lines);

Task<std::vector<InputDevice>> listPactlInputDevices(PactlRunner run = runPactl);
Task<std::set<std::string>> listPactlSourceNames(PactlRunner run = runPactl);

class RouteMonitor {
 public:
  explicit RouteMonitor(std::string program = "pactl", PactlRunner run = runPactl);
  ~RouteMonitor();
  RouteMonitor(const RouteMonitor&) = delete;
  RouteMonitor& operator=(const RouteMonitor&) = delete;

  // Follows the capture stream of pid through `pactl subscribe`; onLost is called at most once.
  // Throws ProcessError when pactl cannot be started.
  void start(int64_t pid, std::function<void()> onLost);
  // Remembers pid and callback without a subscription (events come through handleEvent).
  void watch(int64_t pid, std::function<void()> onLost);
  void stop();
  Task<void> handleEvent(std::string line);

  std::optional<int64_t> sourceIndex() const { return source_; }
  bool subscribed() const { return bool(proc_); }
  // Resolves when every queued event has been handled (tests).
  bool idle() const { return !draining_ && queue_.empty(); }

 private:
  void enqueue(std::string line);
  Task<void> drain();
  Task<void> refreshSource();
  void routeLost();

  std::string program_;
  PactlRunner run_;
  std::shared_ptr<ChildProcess> proc_;
  std::unique_ptr<StreamReader> reader_;
  std::optional<int64_t> pid_;
  std::optional<int64_t> source_;
  uint64_t generation_ = 0;
  std::function<void()> onLost_;
  std::deque<std::string> queue_;
  bool draining_ = false;
  LifeGuard life_;
};

}  // namespace tolvek
