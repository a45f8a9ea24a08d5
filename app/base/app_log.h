// AppLog: the one log of the process. Lines are masked for secrets, kept in a ring of the last
// 600, batched for 250 ms and appended to one file per local day under <data>/logs, at most
// 5 MiB a day, seven days kept. The file appends run on a writer thread, in order, so the UI
// thread never waits for the disk.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/task.h"

namespace tolvek {

enum class LogLevel { debug, info, error };

class AppLog {
 public:
  static AppLog& instance();

  // Debug lines are written only while verbose is true.
  bool verbose = false;
  // Called with the tag of every error line (telemetry counts them).
  static std::function<void(const std::string& tag)> errorHook;

  void d(std::string_view tag, std::string_view message);
  void i(std::string_view tag, std::string_view message);
  void e(std::string_view tag, std::string_view message);

  // Creates <dataDir>/logs, remembers it and runs the rotation. Throws FileError when the
  // folder cannot be created.
  void open(const std::filesystem::path& dataDir);
  // Writes the pending lines now (the append itself runs on the writer thread).
  void flush();
  // flush(), then waits until every queued append has reached the file (crash and exit paths,
  // tests).
  void flushAndWait();

  // The last 300 lines of the ring, joined by "\n".
  std::string recent() const;
  // The last 300 non-empty lines of the newest log file, joined by "\n".
  std::string tailOfPreviousRun() const;
  // Log files of the folder in ascending path order (date order).
  std::vector<std::filesystem::path> files() const;
  // Today's log file, or none before open().
  std::optional<std::filesystem::path> currentFile() const;
  std::optional<std::filesystem::path> folder() const { return folder_; }

  // The text with its secrets masked: bearer tokens, the values of secret keys (a JSON string
  // value whole, whatever it holds), syt_ tokens, message bodies, the password of a URL's
  // user-info. Never throws: when a pattern cannot run on the text, the whole text is masked.
  static std::string redact(std::string_view text);
  // The stamp of a line for the local time of ms since the epoch ("2025-03-04T09:05:07.042").
  static std::string stamp(int64_t ms);
  // The local date of ms as "YYYY-MM-DD".
  static std::string localDate(int64_t ms);
  // Routes GLib's g_print output to the log under "print".
  void capturePrints();

  // Tests: forget everything (folder, ring, buffer, day) as if the process had just started.
  void resetForTests();
  size_t ringSize() const { return ring_.size(); }
  const std::string& pendingText() const { return pending_; }

 private:
  AppLog();
  void write(LogLevel level, std::string_view tag, std::string_view message);
  void rotate();
  void scheduleFlush();

  std::optional<std::filesystem::path> folder_;
  std::string pending_;
  std::deque<std::string> ring_;
  std::optional<std::string> day_;
  int64_t dayCounter_ = 0;
  bool capped_ = false;
  Timer flushTimer_;
  struct Writer;
  Writer* writer_;
};

// Shorthands: logD("tag", "text") and so on.
inline void logD(std::string_view tag, std::string_view m) { AppLog::instance().d(tag, m); }
inline void logI(std::string_view tag, std::string_view m) { AppLog::instance().i(tag, m); }
inline void logE(std::string_view tag, std::string_view m) { AppLog::instance().e(tag, m); }

}  // namespace tolvek
