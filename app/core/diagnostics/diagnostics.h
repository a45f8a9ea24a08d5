// Diagnostics: the health of the running app. Keeps the two switches in <data>/logs/settings.json,
// marks in session.json whether the run ends cleanly, catches uncaught errors, builds reports,
// keeps automatic ones in <data>/logs/queue until the server has them, and starts Telemetry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"

namespace tolvek {

class Telemetry;
class ToolkitHooks;

enum class ReportKind { crash, previousSession, manual, freeze, userReport };
std::string_view reportKindName(ReportKind kind);

enum class ReportCategory { call, messages, update, visual, other };
std::string_view reportCategoryName(ReportCategory category);

// A screenshot attached to a user report.
struct ReportImage {
  std::string name;
  std::string mime;
  std::string bytes;
};

// What the platform's package information says about this build.
struct PackageInfo {
  std::string version;
  std::string build;
};

class Diagnostics : public ChangeNotifier {
 public:
  using JsonSender = std::function<Task<void>(Json)>;

  // toolkit: where the error hooks go (none in tests that do not need them); telemetry: the
  // Telemetry this object starts (Telemetry::instance() when none).
  explicit Diagnostics(std::filesystem::path dataDir, ToolkitHooks* toolkit = nullptr, Telemetry* telemetry = nullptr);
  ~Diagnostics() override;
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;
  // Ends when this object goes: what holds on to it (Telemetry) checks before each call.
  LifeGuard::Watch lifetime() const { return life_.watch(); }

  // Hooks set by the start-up code once the chat client is open.
  JsonSender reportSender;
  JsonSender telemetrySender;
  // Gives the call map or a null value; may throw.
  std::function<Json()> callSnapshot;
  // Sends a user report and gives the server's report number.
  std::function<Task<std::string>(Json)> userReportSender;
  // Opens a URL with the desktop's handler (a file URL of the logs folder).
  std::function<void(const std::string&)> urlOpener;
  // The package information; a throw gives "?" for version and build.
  std::function<PackageInfo()> packageInfo;

  JsonObject appInfo;
  bool sendReports = true;
  bool previousCrash = false;
  std::optional<int64_t> startedAt;

  Task<void> start();
  void installErrorHandlers();
  void onZoneError(const std::string& error, const std::string& stackTrace);
  // Number of reports delivered by this flush.
  Task<int> flushQueue();
  Json buildReport(ReportKind kind, std::optional<std::string> log = std::nullopt,
                   std::optional<JsonObject> extra = std::nullopt);
  Task<void> reportFreeze(std::string screen, int64_t stallMs);
  std::vector<std::filesystem::path> queued() const;
  std::filesystem::path logsDir() const { return dataDir_ / "logs"; }
  Task<void> setVerbose(bool on);
  Task<void> setSendReports(bool on);
  Task<void> sendNow();
  Task<std::string> submitUserReport(ReportCategory category, std::string description, std::vector<ReportImage> images,
                                     bool includeDiagnostics);
  std::string summaryText();
  Task<void> openLogsFolder();
  void markCleanExit();
  void dispose();

  Task<JsonObject> collectAppInfo();
  const JsonObject& settings() const { return settings_; }
  Telemetry& telemetry() { return *telemetry_; }

  static constexpr int64_t kQueueFlushMs = 60000;
  static constexpr int64_t kCrashSpacingMs = 300000;
  static constexpr int64_t kPreviousReportSpacingMs = 86400000;
  static constexpr size_t kMaxImages = 5;
  static constexpr size_t kMaxImageBytes = 20971520;

 private:
  Task<void> maybeReportCrash();
  Task<void> enqueue(Json report);
  Task<int> flushPass();
  Task<void> saveSettings();
  Task<void> writeSession(bool clean);
  Json sessionJson(bool clean) const;
  Task<void> sendTelemetryBatch(Json batch);
  void scheduleQueueTimer();

  std::filesystem::path dataDir_;
  ToolkitHooks* toolkit_;
  Telemetry* telemetry_;
  JsonObject settings_;
  std::optional<int64_t> lastCrashReport_;
  Timer queueTimer_;
  bool flushing_ = false;
  std::vector<Completion<int>> flushWaiters_;
  std::set<std::string> pendingNames_;
  LifeGuard life_;
};

// Local ISO time of ms since the epoch ("2025-03-04T09:05:07.042").
std::string localIsoTime(int64_t ms);
// The ms of a local ISO time; none when it cannot be read.
std::optional<int64_t> parseLocalIsoTime(const std::string& text);

}  // namespace tolvek
