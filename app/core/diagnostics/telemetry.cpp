/*
 * Carries events from record() to the sender by way of files on disk. record() cleans an event and
 * queues it in buffer_; flush() adds the aggregates, writes the queue as one batch file on a
 * worker, then sends the waiting files and deletes those delivered or refused for good. start()
 * has to run before batches can be written, since it sets the folder, the sender and the timers.
 * Coroutines take a watch on life_ and check it after an await before touching members. Switching
 * reports off empties the queue and the folder, and stop() writes the last batch synchronously.
 */
#include "core/diagnostics/telemetry.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>

#include "core/api/api_exception.h"
#include "base/app_log.h"
#include "base/files.h"
#include "base/regex.h"
#include "base/text.h"
#include "core/diagnostics/diagnostics.h"

namespace tolvek {

namespace fs = std::filesystem;

namespace {
// Matches the numbered audio device keys, such as "in0_name" or "out2_rate", which fitProps()
// gives up first.
const Regex& telemetryDeviceKey() {
  static const Regex r(R"(^(in|out)\d_)");
  return r;
}

const Regex& telemetrySpaces() {
  static const Regex r(R"(\s+)", Regex::UnicodeClasses);
  return r;
}

// Returns nothing for a value that should be left out: null, arrays, blank text, non-finite
// numbers and maps with no usable entry. Doubles are rounded to two decimals, so 3.14159 becomes
// 3.14.
std::optional<Json> telemetryCleanValue(const Json& v) {
  switch (v.kind()) {
    case boost::json::kind::null: return std::nullopt;
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::bool_: return v;
    case boost::json::kind::double_: {
      double d = v.get_double();
      if (!std::isfinite(d)) return std::nullopt;
      return Json(std::round(d * 100) / 100);
    }
    case boost::json::kind::string: {
      std::string t = trimmed(telemetrySpaces().replaceAll(sv(v.get_string()), " "));
      if (t.empty()) return std::nullopt;
      return Json(std::string(utf16Prefix(t, 64)));
    }
    // Nested maps are one level deep: only entries with numeric values survive, at most 32 of
    // them.
    case boost::json::kind::object: {
      JsonObject out;
      for (const auto& kv : v.get_object()) {
        if (out.size() >= 32) break;
        std::string key = Telemetry::cleanName(sv(kv.key()), false);
        if (key.empty() || !kv.value().is_number()) continue;
        out[key] = kv.value();
      }
      if (out.empty()) return std::nullopt;
      return Json(std::move(out));
    }
    default: return std::nullopt;
  }
}

size_t telemetryJsonBytes(const JsonObject& o) { return toJson(o).size(); }
}  // namespace

Json TelemetryEvent::toJson() const {
  JsonObject o;
  o["ts"] = ts;
  o["event"] = event;
  o["props"] = props;
  return o;
}

// The instance is never deleted, so its destructor does not run at exit and code running late in
// the shutdown can still reach it.
Telemetry& Telemetry::instance() {
  static Telemetry* t = new Telemetry();
  return *t;
}

// Default readers for the process figures; both are public hooks that can be replaced after
// construction.
Telemetry::Telemetry() {
  readProcStat = []() { return tryReadFileNow("/proc/self/stat"); };
  residentBytes = []() -> std::optional<int64_t> {
    auto text = tryReadFileNow("/proc/self/statm");
    if (!text) return std::nullopt;
    auto parts = split(trim(*text), " ");
    if (parts.size() < 2) return std::nullopt;
    try {
      // The second field of statm is the resident size in pages: 2500 pages of 4096 bytes give
      // 10240000 bytes. Text that is not a number makes stoll throw, which ends as no figure.
      return std::stoll(parts[1]) * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
    } catch (...) {
      return std::nullopt;
    }
  };
}

Telemetry::~Telemetry() {
  life_.end();
  // Flushes queued behind a running one end with this object instead of staying suspended (and
  // leaked) for good; they touch nothing once resumed.
  auto waiters = std::move(flushWaiters_);
  for (auto& w : waiters) w.setValue();
  // The hook is global and captures the started object. An object that was never started leaves it
  // alone, as it may belong to another one.
  if (AppLog::errorHook && started_) AppLog::errorHook = nullptr;
}

// Lowercases first, then drops what is not a-z, 0-9 or underscore: "App-Start 2" becomes
// "appstart2". The result is plain ASCII, so the cut at 64 cannot split a character.
std::string Telemetry::cleanName(std::string_view name, bool cut) {
  std::string lower = unicodeLower(name);
  std::string out;
  for (char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') out += c;
  }
  if (cut && out.size() > 64) out.resize(64);
  return out;
}

// The limit counts kept keys, so dropped values use up no room. If two names clean to the same
// key, the later value replaces the earlier one.
JsonObject Telemetry::sanitize(const JsonObject& props, size_t keyLimit) {
  JsonObject out;
  for (const auto& kv : props) {
    std::string key = cleanName(sv(kv.key()), false);
    if (key.empty() || out.size() >= keyLimit) continue;
    auto v = telemetryCleanValue(kv.value());
    if (!v) continue;
    out[key] = std::move(*v);
  }
  return out;
}

// Shrinks the properties until their JSON text is at most kFitBytes. Device keys go first, from
// the last one backwards, so the first devices listed survive longest. If that is not enough,
// other keys go from the end, but one is kept even when it alone is too large.
JsonObject Telemetry::fitProps(const JsonObject& props) {
  if (telemetryJsonBytes(props) <= kFitBytes) return props;
  JsonObject out = props;
  std::vector<std::string> keys;
  for (const auto& kv : out) keys.emplace_back(sv(kv.key()));
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    if (!telemetryDeviceKey().contains(*it)) continue;
    // stable_erase keeps the order of the remaining keys, which the loop below relies on when it
    // drops from the end.
    out.stable_erase(*it);
    if (telemetryJsonBytes(out) <= kFitBytes) return out;
  }
  while (out.size() > 1 && telemetryJsonBytes(out) > kFitBytes) {
    out.erase(std::prev(out.end()));
  }
  return out;
}

void Telemetry::record(std::string_view name, const JsonObject& props) {
  if (!enabled_) return;
  std::string event = cleanName(name);
  if (event.empty()) return;
  JsonObject clean;
  // These three describe whole sets of devices, so they may have 64 keys but are held to a byte
  // size; other events get 24 keys and no size check.
  if (event == "hardware" || event == "displays" || event == "audio_devices") {
    clean = fitProps(sanitize(props, 64));
  } else {
    clean = sanitize(props, 24);
  }
  buffer_.push_back({nowMs(), std::move(event), std::move(clean)});
  // When the buffer is full the oldest events give way, and their number is reported by the next
  // flush as telemetry_dropped.
  while (buffer_.size() > kBufferLimit) {
    buffer_.pop_front();
    ++dropped_;
  }
}

// Prefers the runningVersion hook; an empty or throwing one falls back to appInfo_. There "1.2.0"
// with build 45 gives "1.2.0+45", and a missing build gives "1.2.0+null".
std::optional<std::string> Telemetry::appVersion() const {
  if (runningVersion) {
    try {
      auto v = runningVersion();
      if (v && !v->empty()) return v;
    } catch (...) {
    }
  }
  const Json* version = appInfo_.if_contains("version");
  if (!version) return std::nullopt;
  auto text = [](const Json* j) {
    if (!j) return std::string("null");
    return j->is_string() ? std::string(sv(j->get_string())) : tolvek::toJson(*j);
  };
  return text(version) + "+" + text(appInfo_.if_contains("build"));
}

// The timer is armed again before fn runs, so a throwing fn does not end the repetition. The timer
// is held by reference and must live as long as this object.
void Telemetry::scheduleRepeating(Timer& timer, int64_t everyMs, std::function<void()> fn) {
  timer.start(everyMs, [this, &timer, everyMs, fn] {
    scheduleRepeating(timer, everyMs, fn);
    fn();
  });
}

Task<void> Telemetry::start(fs::path dataDir, Diagnostics* diagnostics, Sender sender, std::optional<int64_t> startMs,
                            ToolkitHooks* toolkit) {
  // Later calls return at once, so the hooks and timers are installed only once.
  if (started_) co_return;
  started_ = true;
  diagnostics_ = diagnostics;
  diagnosticsLife_ = diagnostics ? diagnostics->lifetime() : LifeGuard::Watch();
  sender_ = std::move(sender);
  startMs_ = startMs ? startMs : std::optional<int64_t>(nowMs());
  folder_ = dataDir / "logs" / "telemetry";
  if (toolkit) toolkit_ = toolkit;
  if (diagnostics_) {
    appInfo_ = diagnostics_->appInfo;
    enabled_ = diagnostics_->sendReports;
    diagSub_ = diagnostics_->listen([this] { onDiagChanged(); });
  }
  AppLog::errorHook = [this](const std::string& tag) { onLogError(tag); };
  if (auto text = tryReadFileNow(*folder_ / "last_version")) {
    lastVersion_ = trimmed(*text);
  }
  lastTick_ = nowMs();
  installToolkitWatchers();
  scheduleRepeating(watchdogTimer_, kWatchdogMs, [this] { checkWatchdog(nowMs()); });
  scheduleRepeating(flushTimer_, kFlushEveryMs, [this] {
    Task<void> f = flush();
    std::move(f).detach("telemetry");
  });
  scheduleRepeating(sampleTimer_, kSampleEveryMs, [this] { sample(); });
  // The first flush does not wait for the timer, so batches left in the folder by an earlier run
  // go out now.
  Task<void> f = flush();
  std::move(f).detach("telemetry");
  co_return;
}

// Reports count as on once the diagnostics object is gone. Only a real change of the switch has an
// effect, and switching off discards what was collected, in memory and on disk.
void Telemetry::onDiagChanged() {
  Diagnostics* diagnostics = liveDiagnostics();
  const bool now = diagnostics ? diagnostics->sendReports : true;
  if (now == enabled_) return;
  enabled_ = now;
  if (enabled_) return;
  buffer_.clear();
  routes_.clear();
  errorsByTag_.clear();
  removeBatchFiles();
}

void Telemetry::removeBatchFiles() {
  for (const auto& f : batchFiles()) {
    std::error_code ec;
    fs::remove(f, ec);
  }
}

// Only one round runs at a time. If B and C call while A is flushing, both wait, and a single
// further round after A's serves them together, including events recorded since A began.
Task<void> Telemetry::flush() {
  if (flushing_) {
    Completion<void> next;
    flushWaiters_.push_back(next);
    co_await next;
    co_return;
  }
  flushing_ = true;
  auto alive = life_.watch();
  Task<void> steps = flushSteps();
  co_await steps;
  if (!alive) co_return;
  while (!flushWaiters_.empty()) {
    auto waiters = std::move(flushWaiters_);
    // A moved-from vector has no guaranteed content; clearing it makes sure that calls arriving
    // during this round start a new list.
    flushWaiters_.clear();
    // The flushes that waited for this round end with it, also when it failed or this object
    // went meanwhile (they touch nothing once resumed); dropped unresumed, their frames would
    // stay suspended for good.
    Task<std::exception_ptr> round = attempt(flushSteps());
    std::exception_ptr failure = co_await round;
    for (auto& w : waiters) w.setValue();
    if (!alive) co_return;
    if (failure) std::rethrow_exception(failure);
  }
  flushing_ = false;
}

void Telemetry::flushAggregates() {
  flushRoutes();
  flushErrors();
  flushProcess();
}

Task<void> Telemetry::flushSteps() {
  if (!enabled_) co_return;
  // Aggregates become events first, so that they travel in the batch built below.
  flushAggregates();
  if (dropped_ > 0) {
    JsonObject p;
    p["count"] = dropped_;
    // Reset before record(), which may itself push out an event: with 400 events queued, this one
    // drops the oldest and leaves a count of 1 for the next flush.
    dropped_ = 0;
    record("telemetry_dropped", p);
  }
  auto alive = life_.watch();
  if (!buffer_.empty() && folder_) {
    JsonObject batch;
    batch["platform"] = "linux";
    batch["version"] = appVersion().value_or("");
    JsonArray events;
    for (const auto& e : buffer_) events.push_back(e.toJson());
    batch["events"] = std::move(events);
    // Emptied before the write suspends, so events recorded meanwhile collect for the next batch
    // and are not cleared with this one.
    buffer_.clear();
    Task<void> w = writeBatch(std::move(batch));
    co_await w;
    if (!alive) co_return;
    // Switched off while the batch was being written: it landed after the others were removed.
    if (!enabled_) {
      removeBatchFiles();
      co_return;
    }
  }
  Task<void> s = sendBatches();
  co_await s;
}

// Names are millisecond times with the same number of digits, so sorting by path puts the oldest
// first. Temporary files are skipped, and a folder that cannot be read gives the batches found so
// far, or none.
std::vector<fs::path> Telemetry::batchFilesIn(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (endsWith(name, ".json") && name.find(".tmp-") == std::string::npos) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<fs::path> Telemetry::batchFiles() const {
  if (!folder_) return {};
  return batchFilesIn(*folder_);
}

void Telemetry::writeBatchNow(const fs::path& folder, const Json& batch) {
  // A worker's write and the synchronous one at exit never pick the same free name.
  static std::mutex writing;
  std::lock_guard<std::mutex> lock(writing);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw FileError(folder.string() + ": " + ec.message());
  auto files = batchFilesIn(folder);
  // Leaves room for the new file: with 50 present, the three oldest are removed, 47 stay and the
  // write brings the total to 48.
  for (size_t k = 0; k + (kMaxBatchFiles - 1) < files.size(); ++k) fs::remove(files[k], ec);
  int64_t ms = nowMs();
  fs::path path;
  // A batch written in the same millisecond as the one before takes the next free name.
  do {
    path = folder / (std::to_string(ms++) + ".json");
  } while (fs::exists(path, ec));
  writeFileAtomicNow(path, tolvek::toJson(batch));
}

// Runs work off this thread and counts it for busy(). The exception is held until the watch is
// checked, because the counter may only be touched while this object lives; if it is gone, the
// failure is dropped too.
Task<void> Telemetry::onWorker(std::function<void()> work) {
  ++workersInFlight_;
  auto alive = life_.watch();
  std::exception_ptr failure;
  try {
    Task<void> w = runOnWorker(std::move(work));
    co_await w;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  --workersInFlight_;
  if (failure) std::rethrow_exception(failure);
}

// Needs folder_ to be set, which flushSteps() checks. A failed write is logged and loses this
// batch, but the flush goes on to send the older ones.
Task<void> Telemetry::writeBatch(Json batch) {
  // The trim, the name and the write run together on a worker, one batch after another; the
  // worker gets its own copies, never this object.
  auto shared = std::make_shared<Json>(std::move(batch));
  const fs::path folder = *folder_;
  std::function<void()> work = [folder, shared] { writeBatchNow(folder, *shared); };
  try {
    Task<void> w = onWorker(std::move(work));
    co_await w;
  } catch (const std::exception& e) {
    logE("telemetry", std::string("nao consegui guardar o lote: ") + e.what());
  }
}

Task<void> Telemetry::sendBatches() {
  if (!sender_) co_return;
  auto alive = life_.watch();
  for (const auto& file : batchFiles()) {
    if (!enabled_) co_return;  // switched off while the batch before was on its way
    std::optional<Json> batch;
    if (auto text = tryReadFileNow(file)) batch = tryParseJson(*text);
    std::error_code ec;
    // A file that is unreadable or not a JSON object can never be sent, so it is removed and does
    // not hold up those behind it.
    if (!batch || !batch->is_object()) {
      fs::remove(file, ec);
      continue;
    }
    std::exception_ptr failure;
    try {
      Task<void> t = sender_(std::move(*batch));
      co_await t;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!alive) co_return;
    if (!failure) {
      // The file goes only after the sender has finished, so a batch survives a crash during the
      // send and is tried again on a later run.
      fs::remove(file, ec);
      continue;
    }
    try {
      std::rethrow_exception(failure);
    } catch (const ApiException& e) {
      // A status such as 400 means that this batch will be refused again, so it is dropped and the
      // next one is tried. Status 0, 429 and 500 upwards may pass with time: the round ends and
      // the files stay for a later flush.
      if (e.status != 0 && e.status != 429 && e.status < 500) {
        fs::remove(file, ec);
        continue;
      }
      co_return;
    } catch (...) {
      co_return;
    }
  }
}

// Closes the open screen span and frame window before app_close is recorded, then gathers the
// aggregates, so that all of it lands in the last batch. Does nothing before start() or while
// reports are off.
void Telemetry::stop() {
  if (!started_ || !enabled_) return;
  closeScreenSpan();
  flushFrames();
  JsonObject p;
  // Whole seconds, rounded down: 90500 ms gives 90.
  if (startMs_) p["session_s"] = (nowMs() - *startMs_) / 1000;
  record("app_close", p);
  flushAggregates();
  if (!buffer_.empty() && folder_) {
    JsonObject batch;
    batch["platform"] = "linux";
    batch["version"] = appVersion().value_or("");
    JsonArray events;
    for (const auto& e : buffer_) events.push_back(e.toJson());
    batch["events"] = std::move(events);
    buffer_.clear();
    try {
      // Written on the calling thread, since the process may end before a worker or a coroutine
      // gets its turn. The flush started afterwards is only an early try at sending; what it does
      // not deliver waits on disk for the next start.
      writeBatchNow(*folder_, batch);
    } catch (...) {
      // The exit goes on; this batch is lost.
    }
    Task<void> f = flush();
    std::move(f).detach("telemetry");
  }
}

}  // namespace tolvek
