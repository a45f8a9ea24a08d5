// Telemetry: usage and health events, cleaned, buffered in memory, written as batch files under
// <data>/logs/telemetry and sent oldest first while the automatic-reports switch is on.
// Aggregates (request timings, error counts, process samples) live in telemetry_aggregates.cpp,
// the watchers (first frame, focus, screens, calls, updates, freezes, frames, displays, audio)
// in telemetry_watchers.cpp.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "core/diagnostics/app_state_sources.h"
#include "core/diagnostics/toolkit_hooks.h"

namespace tolvek {

class Diagnostics;
class HardwareHost;

struct TelemetryEvent {
  int64_t ts = 0;
  std::string event;
  JsonObject props;
  Json toJson() const;
};

class Telemetry {
 public:
  using Sender = std::function<Task<void>(Json)>;

  static Telemetry& instance();
  Telemetry();
  ~Telemetry();
  Telemetry(const Telemetry&) = delete;
  Telemetry& operator=(const Telemetry&) = delete;

  // Hooks set by the start-up code; an empty or failing hook counts as giving none.
  std::function<bool()> isSignedIn;
  std::function<int()> roomCount;
  std::function<std::optional<std::string>()> callStatusName;
  std::function<std::optional<std::string>()> callRoomKind;
  std::function<bool()> isSharingScreen;
  std::function<std::optional<std::string>()> updatePhaseName;
  std::function<std::optional<std::string>()> currentScreen;
  std::function<std::optional<std::string>()> runningVersion;
  HardwareHost* hardwareHost = nullptr;
  std::function<std::optional<CallAudioDevices>()> callAudioDevices;
  std::function<std::optional<int>()> callSampleRate;
  // Process figures: the text of /proc/self/stat and the resident-set size in bytes.
  std::function<std::optional<std::string>()> readProcStat;
  std::function<std::optional<int64_t>()> residentBytes;

  void record(std::string_view name, const JsonObject& props = {});
  static JsonObject sanitize(const JsonObject& props, size_t keyLimit);
  static JsonObject fitProps(const JsonObject& props);
  static std::string cleanName(std::string_view name, bool cut = true);

  Task<void> start(std::filesystem::path dataDir, Diagnostics* diagnostics, Sender sender,
                   std::optional<int64_t> startMs, ToolkitHooks* toolkit = nullptr);
  Task<void> flush();
  void stop();

  // Aggregates.
  void apiCall(const std::string& method, const std::string& path, int64_t durationMs, int status);
  static std::string normalizeRoute(std::string_view path);

  // Watchers.
  void attach(Listenable& call, Listenable& client, Listenable& windowAttached, Listenable& update);
  void flushFrames();
  Task<void> collectHardware();
  Task<void> checkDisplays(std::string reason = "change");
  Task<void> checkAudio(std::string reason);
  void checkWatchdog(int64_t nowMs);
  void onFrameTimings(const std::vector<FrameTiming>& timings);

  bool started() const { return started_; }
  bool enabled() const { return enabled_; }
  const std::deque<TelemetryEvent>& buffer() const { return buffer_; }
  int64_t droppedCount() const { return dropped_; }
  std::optional<std::filesystem::path> folder() const { return folder_; }
  std::vector<std::filesystem::path> batchFiles() const;
  const std::optional<std::string>& lastVersion() const { return lastVersion_; }
  // A flush or a file write handed to a worker is still under way.
  bool busy() const { return flushing_ || workersInFlight_ > 0; }

  static constexpr size_t kBufferLimit = 400;
  static constexpr size_t kMaxBatchFiles = 48;
  static constexpr size_t kFitBytes = 2000;
  static constexpr int64_t kFlushEveryMs = 300000;
  static constexpr int64_t kSampleEveryMs = 60000;
  static constexpr int64_t kWatchdogMs = 500;

 private:
  friend class TelemetryTestAccess;
  struct RouteStats {
    std::vector<int64_t> durations;
    int64_t f4xx = 0, f5xx = 0, fnet = 0;
  };

  Task<void> flushSteps();
  Task<void> writeBatch(Json batch);
  // Trims the folder to the newest 47 batch files and writes one more; throws on failure.
  static void writeBatchNow(const std::filesystem::path& folder, const Json& batch);
  static std::vector<std::filesystem::path> batchFilesIn(const std::filesystem::path& folder);
  // Removes every batch file (the switch went off), each failure ignored.
  void removeBatchFiles();
  Task<void> onWorker(std::function<void()> work);
  Task<void> sendBatches();
  void onDiagChanged();
  void onLogError(const std::string& tag);
  void flushAggregates();
  void flushRoutes();
  void flushErrors();
  void flushProcess();
  void sample();
  std::optional<std::string> appVersion() const;
  void scheduleRepeating(Timer& timer, int64_t everyMs, std::function<void()> fn);

  // Watchers.
  void installToolkitWatchers();
  void firstFrame();
  std::string screenKind();
  void closeScreenSpan();
  void onScreenChanged();
  void onClientChanged();
  void onCallChanged();
  void onUpdateChanged();
  void onLifecycle(const std::string& state);
  void onMetricsChanged();
  void maybeAudioChanged(const std::string& status);
  std::string roomKindNow();

  bool started_ = false;
  bool enabled_ = true;
  // The diagnostics object given to start(), while it lives (it may go first).
  Diagnostics* liveDiagnostics() const { return diagnosticsLife_ ? diagnostics_ : nullptr; }
  Diagnostics* diagnostics_ = nullptr;
  LifeGuard::Watch diagnosticsLife_;
  ToolkitHooks* toolkit_ = nullptr;
  Sender sender_;
  std::optional<int64_t> startMs_;
  JsonObject appInfo_;
  std::optional<std::filesystem::path> folder_;
  std::deque<TelemetryEvent> buffer_;
  int64_t dropped_ = 0;
  std::optional<std::string> lastVersion_;
  bool flushing_ = false;
  int workersInFlight_ = 0;
  std::vector<Completion<void>> flushWaiters_;
  Subscription diagSub_;
  Subscriptions attachSubs_;
  Timer flushTimer_, sampleTimer_, watchdogTimer_;

  // Aggregates.
  std::vector<std::pair<std::string, RouteStats>> routes_;
  std::vector<std::pair<std::string, int64_t>> errorsByTag_;
  std::vector<int64_t> rssSamples_;
  std::vector<double> cpuSamples_;
  std::optional<int64_t> prevCpuTicks_;
  std::optional<int64_t> prevCpuMs_;

  // Watchers.
  std::optional<int64_t> lastTick_;
  std::optional<int64_t> lastFreezeReport_;
  int64_t frames_ = 0, slow32_ = 0, slow100_ = 0, worstMs_ = 0;
  std::optional<int64_t> frameWindowStart_;
  std::string lifecycle_ = "resumed";
  std::optional<int64_t> lifecycleChangedAt_;
  bool firstFrameSeen_ = false, syncInitialRecorded_ = false, hardwareCollected_ = false;
  std::string screen_ = "other";
  std::optional<int64_t> screenSpanStart_;
  std::string lastCallStatus_ = "idle";
  std::optional<int64_t> callJoinedAt_;
  bool screenShareSeen_ = false;
  std::optional<std::string> lastUpdatePhase_;
  std::optional<std::string> displaysSig_, audioSig_, callDevicesSig_;
  Timer displayCheck_, audioCheck_, hardwareTimer_;
  LifeGuard life_;
};

}  // namespace tolvek
