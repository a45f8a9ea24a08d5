/*
 * Takes log messages, masks the secrets in them and stores each line twice: in a memory ring for
 * quick reading and in a pending text bound for the day's file. A timer or an explicit flush hands
 * the pending text to a writer thread, which appends the batches in order; a failed append posts a
 * callback to the main loop that corrects the day's bookkeeping. Until open() has set the folder,
 * lines wait in the pending text. Old files are deleted when the folder is opened and at the first
 * flush of a day.
 */
#include "base/app_log.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <glib.h>

#include "base/files.h"
#include "base/regex.h"
#include "base/task.h"
#include "base/text.h"

namespace tolvek {

namespace fs = std::filesystem;

std::function<void(const std::string& tag)> AppLog::errorHook;

namespace {
constexpr size_t kRingSize = 600;
constexpr size_t kRecentLines = 300;
constexpr int64_t kFlushDelayMs = 250;
constexpr int64_t kDailyCap = 5242880;
constexpr int64_t kKeepSeconds = 518400;  // six days before today

const Regex& logFileDate() {
  static const Regex r(R"(^(\d{4})-(\d{2})-(\d{2})$)");
  return r;
}

// The local-midnight time (seconds) of a log file name, or none when the name is not ours.
std::optional<int64_t> logFileMidnight(const std::string& name) {
  // The prefix takes 7 characters and the suffix 4, so the 21 of "tolvek-2025-03-04.log" leave 10
  // for the date.
  if (!startsWith(name, "tolvek-") || !endsWith(name, ".log") || name.size() < 11) return std::nullopt;
  std::string mid = name.substr(7, name.size() - 11);
  auto m = logFileDate().search(mid);
  if (!m) return std::nullopt;
  GTimeZone* tz = g_time_zone_new_local();
  GDateTime* dt = g_date_time_new(tz, std::stoi(m->str(1)), std::stoi(m->str(2)), std::stoi(m->str(3)), 0, 0, 0);
  g_time_zone_unref(tz);
  // GLib gives null for a date that does not exist, such as 2025-02-30.
  if (!dt) return std::nullopt;
  int64_t s = g_date_time_to_unix(dt);
  g_date_time_unref(dt);
  return s;
}

// The caller must unref the result. The part below a second is added as microseconds, with its
// sign: ms = -1 gives 0 s and -1000 µs, the right instant.
GDateTime* localTime(int64_t ms) {
  GDateTime* utc = g_date_time_new_from_unix_utc(ms / 1000);
  GDateTime* withMs = g_date_time_add(utc, (ms % 1000) * 1000);
  GDateTime* local = g_date_time_to_local(withMs);
  g_date_time_unref(utc);
  g_date_time_unref(withMs);
  return local;
}
}  // namespace

// Appends run here, one after another, so the UI thread never waits on fdatasync.
struct AppLog::Writer {
  struct Job {
    fs::path path;
    std::string text;
    std::function<void()> onFailure;  // runs on the main loop
  };
  std::mutex mu;
  std::condition_variable cv;
  std::condition_variable idle;
  std::deque<Job> jobs;
  // True while a job already off the queue is being written; an empty queue alone does not mean
  // the work is done.
  bool busy = false;

  // The thread is never joined, so the Writer must live as long as the process.
  Writer() {
    std::thread([this] { loop(); }).detach();
  }
  void push(Job job) {
    std::lock_guard<std::mutex> lock(mu);
    jobs.push_back(std::move(job));
    cv.notify_one();
  }
  void waitIdle() {
    std::unique_lock<std::mutex> lock(mu);
    idle.wait(lock, [this] { return jobs.empty() && !busy; });
  }
  void loop() {
    while (true) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [this] { return !jobs.empty(); });
        job = std::move(jobs.front());
        jobs.pop_front();
        // Set under the same lock as the pop, or waitIdle() could return with this write still
        // ahead.
        busy = true;
      }
      try {
        appendFileNow(job.path, job.text, true);
      } catch (const std::exception& e) {
        std::printf("log: falha ao gravar: %s\n", e.what());
        std::fflush(stdout);
        // The callback changes AppLog fields that have no lock, so it goes to the main loop
        // instead of running on this thread.
        if (job.onFailure) {
          postToMainContext(std::move(job.onFailure));
        }
      }
      {
        std::lock_guard<std::mutex> lock(mu);
        // Cleared after a failure's callback is posted, not after it has run, so waitIdle() can
        // return before the callback takes effect.
        busy = false;
        if (jobs.empty()) idle.notify_all();
      }
    }
  }
};

AppLog& AppLog::instance() {
  // Lives until the process ends; never destroyed, so late lines at exit are safe.
  static AppLog* log = new AppLog();
  return *log;
}

AppLog::AppLog() : writer_(new Writer()) {
  // The sink may hold on to this because the one instance is never destroyed.
  setDetachedErrorSink([this](const std::string& tag, const std::string& what) { e(tag, what); });
}

std::string AppLog::stamp(int64_t ms) {
  GDateTime* t = localTime(ms);
  char buf[40];
  // The milliseconds stay within 0 to 999 even before the epoch: ms = -1 gives (-1 + 1000) % 1000
  // = 999.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", g_date_time_get_year(t),
                g_date_time_get_month(t), g_date_time_get_day_of_month(t), g_date_time_get_hour(t),
                g_date_time_get_minute(t), g_date_time_get_second(t), static_cast<int>(((ms % 1000) + 1000) % 1000));
  g_date_time_unref(t);
  return buf;
}

std::string AppLog::localDate(int64_t ms) {
  GDateTime* t = localTime(ms);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", g_date_time_get_year(t), g_date_time_get_month(t),
                g_date_time_get_day_of_month(t));
  g_date_time_unref(t);
  return buf;
}

namespace {
// Where the quoted value that opens at text[open] ends (just past its closing quote), or npos
// when the text ends first. A backslash escapes the character after it.
size_t quotedValueEnd(std::string_view text, size_t open) {
  const char quote = text[open];
  // In "a\"b" with the opening quote at 0, the backslash at 2 skips the quote at 3, and the quote
  // at 5 ends the value, giving 6.
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == quote) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Replaces with "***" the whole quoted value that follows every match of key (a pattern that
// ends on the value's opening quote). A value the text cuts off is masked to the end. The value
// is scanned by hand: a pattern for "a quoted string with escapes" backtracks once per
// character and runs out of stack on long values.
std::string maskQuotedValues(std::string_view text, const Regex& key) {
  std::string out;
  size_t done = 0;
  // Each round copies up to and including the opening quote, masks, puts the quote back and
  // resumes past the closing one, so a key inside a masked value is not matched again.
  while (auto m = key.search(text, done)) {
    const size_t open = m->end() - 1;
    out.append(text, done, m->end() - done);
    out += "***";
    const size_t end = quotedValueEnd(text, open);
    if (end == std::string_view::npos) return out;
    out += text[open];
    done = end;
  }
  out.append(text, done);
  return out;
}
}  // namespace

std::string AppLog::redact(std::string_view text) {
  if (text.empty()) return std::string(text);
  static const Regex bearer(R"re((bearer)\s+[A-Za-z0-9._~+/=-]+)re", Regex::CaseInsensitive);
  static const Regex secretKey(R"re((?:token|password|senha|api_key|secret)["']\s*:\s*["'])re", Regex::CaseInsensitive);
  static const Regex tokenField(
      R"re(((?:access_|login_|refresh_|registration_)?token|password|senha|api_key|secret)(["']?\s*[:=]\s*["']?)([^\s"',&}\]]+))re",
      Regex::CaseInsensitive);
  static const Regex syt(R"re(\bsyt_[A-Za-z0-9_]+)re");
  static const Regex bodyKey(R"re("(?:formatted_)?body"\s*:\s*")re");
  // The user-info of a URL, up to the last '@' before the authority ends (plain or JSON-escaped
  // slashes).
  static const Regex userInfo(R"re((?<=://|:\\/\\/)([^/\\?#\s"'<>]*)@)re");
  try {
    std::string s = bearer.replaceAll(text, "$1 ***");
    // Quoted values go before tokenField, which stops at the first space or quote and would leave
    // part of a longer value readable.
    s = maskQuotedValues(s, secretKey);
    // Catches unquoted forms too: access_token=abc&x=1 becomes access_token=***&x=1. A quoted
    // value already masked matches again and stays ***.
    s = tokenField.replaceAll(s, "$1$2***");
    s = syt.replaceAll(s, "syt_***");
    s = maskQuotedValues(s, bodyKey);
    // "user:pw@" becomes "user:***@". Without a colon the whole part may be a token, so "user@"
    // becomes "***@"; a bare "@" stays.
    return userInfo.replaceAll(s, [](const RegexMatch& m) {
      std::string_view info = m.group(1);
      if (info.empty()) return std::string(m.group());
      const size_t colon = info.find(':');
      return colon == std::string_view::npos ? std::string("***@") : std::string(info.substr(0, colon)) + ":***@";
    });
  } catch (const std::exception&) {
    // A pattern that cannot run on this text (an engine limit): nothing of it can be vouched for.
    return "***";
  }
}

void AppLog::d(std::string_view tag, std::string_view message) {
  if (!verbose) return;
  write(LogLevel::debug, tag, message);
}
void AppLog::i(std::string_view tag, std::string_view message) { write(LogLevel::info, tag, message); }
void AppLog::e(std::string_view tag, std::string_view message) {
  write(LogLevel::error, tag, message);
  // Runs after the line is stored, so a hook that reads recent() finds it there.
  if (errorHook) errorHook(std::string(tag));
}

void AppLog::write(LogLevel level, std::string_view tag, std::string_view message) {
  const char letter = level == LogLevel::debug ? 'D' : level == LogLevel::info ? 'I' : 'E';
  std::string line = stamp(appClock().nowMs());
  line += ' ';
  line += letter;
  line += " [";
  line += tag;
  line += "] ";
  // Masking comes before storing, so neither the ring nor the file gets the raw message. Further
  // lines of a message are indented to set them apart from new entries.
  line += replaceAll(redact(message), "\n", "\n    ");
  ring_.push_back(line);
  while (ring_.size() > kRingSize) ring_.pop_front();
  pending_ += line;
  pending_ += '\n';
  scheduleFlush();
}

void AppLog::scheduleFlush() {
  // A running timer is left alone; restarting it at each line would let a steady stream put the
  // flush off without end.
  if (flushTimer_.active()) return;
  flushTimer_.start(kFlushDelayMs, [this] { flush(); });
}

void AppLog::open(const fs::path& dataDir) {
  fs::path dir = dataDir / "logs";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir)) {
    throw FileError(dir.string() + ": " + (ec ? ec.message() : std::string("não é uma pasta")));
  }
  // Set only once the folder exists, and before rotate(), which does nothing without it.
  folder_ = dir;
  rotate();
  // Lines logged before open() ride on the next flush.
  if (!pending_.empty()) scheduleFlush();
}

void AppLog::flush() {
  flushTimer_.cancel();
  if (!folder_ || pending_.empty()) return;
  std::string text = std::move(pending_);
  // A moved-from string has no promised content, so it is emptied explicitly.
  pending_.clear();
  const int64_t now = appClock().nowMs();
  std::string today = localDate(now);
  fs::path file = *folder_ / ("tolvek-" + today + ".log");
  // The count starts from the size the file already has, so a restart gets no fresh allowance. The
  // flush time picks the file, so lines stamped just before midnight can land in the next day's.
  if (!day_ || *day_ != today) {
    day_ = today;
    rotate();
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    dayCounter_ = ec ? 0 : static_cast<int64_t>(size);
    capped_ = false;
  }
  // The batch has already left pending_ and is dropped here; its lines were also put in the ring.
  if (capped_) return;
  const int64_t len = static_cast<int64_t>(utf16Length(text));
  // From a count of 5242000 a batch of 880 just fits; one of 881 is dropped whole and a notice is
  // written instead.
  if (dayCounter_ + len <= kDailyCap) {
    dayCounter_ += len;
    // The batch is counted before it is written. A failed append gives the amount back, unless the
    // count now belongs to another day.
    writer_->push({file, std::move(text), [this, today, len] {
                     if (day_ && *day_ == today) dayCounter_ -= len;
                   }});
  } else {
    capped_ = true;
    std::string line = stamp(now) + " E [log] arquivo chegou a 5 MB; o resto do dia nao e gravado\n";
    // If the notice cannot be written, the cap is lifted so that a later flush can try again.
    writer_->push({file, std::move(line), [this, today] {
                     if (day_ && *day_ == today) capped_ = false;
                   }});
  }
}

void AppLog::flushAndWait() {
  flush();
  writer_->waitIdle();
}

void AppLog::rotate() {
  if (!folder_) return;
  GDateTime* now = localTime(appClock().nowMs());
  GDateTime* midnight = g_date_time_new(g_date_time_get_timezone(now), g_date_time_get_year(now),
                                        g_date_time_get_month(now), g_date_time_get_day_of_month(now), 0, 0, 0);
  // Counted from midnight, so the hour does not matter: in UTC on 10 March the cutoff is 4 March
  // 00:00, the file of the 4th stays and that of the 3rd goes.
  const int64_t cutoff = g_date_time_to_unix(midnight) - kKeepSeconds;
  g_date_time_unref(midnight);
  g_date_time_unref(now);
  for (const auto& f : files()) {
    auto day = logFileMidnight(f.filename().string());
    if (day && *day < cutoff) {
      std::error_code ec;
      fs::remove(f, ec);  // a failed delete is retried at the next rotation
    }
  }
}

std::vector<fs::path> AppLog::files() const {
  std::vector<fs::path> out;
  if (!folder_) return out;
  std::error_code ec;
  for (fs::directory_iterator it(*folder_, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    // Files with other names are left out, which also keeps rotate() from deleting them.
    if (logFileMidnight(it->path().filename().string())) out.push_back(it->path());
  }
  // Zero-padded dates make path order date order; tailOfPreviousRun() needs the newest last.
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<fs::path> AppLog::currentFile() const {
  if (!folder_) return std::nullopt;
  return *folder_ / ("tolvek-" + localDate(appClock().nowMs()) + ".log");
}

std::string AppLog::recent() const {
  // A full ring of 600 starts at 300; the test keeps the unsigned subtraction from wrapping on a
  // short one.
  size_t start = ring_.size() > kRecentLines ? ring_.size() - kRecentLines : 0;
  std::string out;
  for (size_t k = start; k < ring_.size(); ++k) {
    if (k > start) out += '\n';
    out += ring_[k];
  }
  return out;
}

std::string AppLog::tailOfPreviousRun() const {
  auto all = files();
  if (all.empty()) return {};
  // The newest file shows an earlier run only until this run's first append lands.
  auto text = tryReadFileNow(all.back());
  if (!text) return {};
  std::vector<std::string> lines;
  for (auto& l : split(*text, "\n"))
    if (!l.empty()) lines.push_back(std::move(l));
  if (lines.size() > kRecentLines) lines.erase(lines.begin(), lines.end() - kRecentLines);
  return join(lines, "\n");
}

void AppLog::capturePrints() {
  g_set_print_handler([](const gchar* s) {
    std::string_view text(s);
    // write() ends the line itself; a newline kept here would add a blank indented line.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    AppLog::instance().i("print", text);
  });
}

void AppLog::resetForTests() {
  // Queued appends finish first, or they would still write to the old folder after the reset.
  writer_->waitIdle();
  flushTimer_.cancel();
  folder_.reset();
  pending_.clear();
  ring_.clear();
  day_.reset();
  dayCounter_ = 0;
  capped_ = false;
  verbose = false;
  errorHook = nullptr;
}

}  // namespace tolvek
