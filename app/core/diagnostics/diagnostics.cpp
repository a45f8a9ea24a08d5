/*
 * Builds diagnostic reports, keeps them as files in a queue folder and hands them to the sender
 * functions set from outside. start() reads the settings and the last session's record, marks the
 * new session as not clean, and sets off the queue timer, the first flush and telemetry;
 * markCleanExit() later replaces that mark. Crash and freeze reports go through buildReport,
 * enqueue and flushQueue, while reports the user sends by hand skip the queue. The object can be
 * destroyed while a write or a send is suspended, so coroutines take a watch on life_ and stop
 * when it has ended.
 */
#include "core/diagnostics/diagnostics.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>

#include <gio/gio.h>
#include <glib.h>

#include "core/api/api_exception.h"
#include "base/app_log.h"
#include "base/files.h"
#include "base/text.h"
#include "core/diagnostics/telemetry.h"
#include "core/diagnostics/toolkit_hooks.h"

namespace tolvek {

namespace fs = std::filesystem;

namespace {
// The language runtime as the start line, the summary and the app information name it.
constexpr const char* kRuntimeName = "gcc";
// Log tags that tell errors caught by onZoneError from those the toolkit's error hook passes on.
constexpr const char* kRuntimeTag = "runtime";
constexpr const char* kToolkitTag = "gtk";

std::string diagRuntimeVersion() {
#ifdef __VERSION__
  std::string v = __VERSION__;
  // Only the part before the first space is kept, which drops any build notes after the version
  // number.
  auto space = v.find(' ');
  return space == std::string::npos ? v : v.substr(0, space);
#else
  return "?";
#endif
}

// Gives the kernel's release and build text, not the name of a distribution, or "?" if uname
// fails.
std::string diagOsVersion() {
  struct utsname u {};
  if (::uname(&u) != 0) return "?";
  return std::string(u.release) + " " + u.version;
}

// Follows the usual precedence for the language of messages: LC_ALL overrides LC_MESSAGES, which
// overrides LANG. A variable that is set but empty is passed over.
std::string diagLocaleName() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  // With a null pointer setlocale only asks for the current value and changes nothing.
  const char* l = std::setlocale(LC_MESSAGES, nullptr);
  return l ? l : "C";
}

// The error for a missing sender. Its status 0 is one that flushPass treats as temporary, so a
// queued report survives it.
ApiException diagSignedOut() { return ApiException(0, "M_LOGGED_OUT", "sem sessao"); }

std::string diagOnOff(bool b) { return b ? "on" : "off"; }

// The plain text of a value in the summary's call line.
std::string diagPlain(const Json& v) {
  // Strings are returned bare because toJson would put quotes around them.
  if (v.is_string()) return std::string(sv(v.get_string()));
  return toJson(v);
}
}  // namespace

// The name goes into the report's "kind" and, through enqueue, into the queue file's name, so it
// must be fit for a file name. A value outside the enum counts as "manual".
std::string_view reportKindName(ReportKind kind) {
  switch (kind) {
    case ReportKind::crash: return "crash";
    case ReportKind::previousSession: return "previous_session";
    case ReportKind::manual: return "manual";
    case ReportKind::freeze: return "freeze";
    case ReportKind::userReport: return "user_report";
  }
  return "manual";
}

std::string_view reportCategoryName(ReportCategory category) {
  switch (category) {
    case ReportCategory::call: return "call";
    case ReportCategory::messages: return "messages";
    case ReportCategory::update: return "update";
    case ReportCategory::visual: return "visual";
    case ReportCategory::other: return "other";
  }
  return "other";
}

std::string localIsoTime(int64_t ms) { return AppLog::stamp(ms); }

// Reads back what localIsoTime wrote, in milliseconds since the epoch. Empty or malformed text
// gives nullopt.
std::optional<int64_t> parseLocalIsoTime(const std::string& text) {
  if (text.empty()) return std::nullopt;
  GTimeZone* local = g_time_zone_new_local();
  // The zone applies only if the text names no offset itself. The date keeps its own reference to
  // it, so the zone can be released at once.
  GDateTime* dt = g_date_time_new_from_iso8601(text.c_str(), local);
  g_time_zone_unref(local);
  if (!dt) return std::nullopt;
  // Whole seconds are scaled up and microseconds down: 5 s and 250000 microseconds give 5250 ms.
  int64_t ms = g_date_time_to_unix(dt) * 1000 + g_date_time_get_microsecond(dt) / 1000;
  g_date_time_unref(dt);
  return ms;
}

// The toolkit may be null, in which case installErrorHandlers only captures prints. A null
// telemetry means the shared instance.
Diagnostics::Diagnostics(fs::path dataDir, ToolkitHooks* toolkit, Telemetry* telemetry)
    : dataDir_(std::move(dataDir)), toolkit_(toolkit), telemetry_(telemetry ? telemetry : &Telemetry::instance()) {
  packageInfo = [] { return PackageInfo{TOLVEK_APP_VERSION, TOLVEK_APP_BUILD}; };
  // Turns a launch failure into an exception, which openLogsFolder lets through to its caller. The
  // message is copied before the GError that owns it is freed.
  urlOpener = [](const std::string& url) {
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) {
      std::string what = err ? err->message : "?";
      g_clear_error(&err);
      throw std::runtime_error(what);
    }
  };
}

// Ending life_ tells suspended coroutines, when they resume, not to touch this object. The timer
// is cancelled because its callback holds a plain `this`.
Diagnostics::~Diagnostics() {
  life_.end();
  queueTimer_.cancel();
}

// Gathers the values that reports, the session record and the summary read by key. If packageInfo
// throws, version and build are "?" and the rest is still collected.
Task<JsonObject> Diagnostics::collectAppInfo() {
  PackageInfo pkg{"?", "?"};
  try {
    if (packageInfo) pkg = packageInfo();
  } catch (...) {
    pkg = {"?", "?"};
  }
  JsonObject info;
  info["version"] = pkg.version;
  info["build"] = pkg.build;
  info["os"] = "linux";
  info["os_version"] = diagOsVersion();
  info[kRuntimeName] = diagRuntimeVersion();
  info["locale"] = diagLocaleName();
  info["cpus"] = static_cast<int64_t>(g_get_num_processors());
  info["mode"] = "release";
  co_return info;
}

// The order of the steps matters: the log is opened before anything is logged, the old session
// record is read before the new one overwrites it, and the app information is collected before the
// record that contains it.
Task<void> Diagnostics::start() {
  startedAt = nowMs();
  AppLog::instance().open(dataDir_);

  settings_ = {};
  if (auto text = tryReadFileNow(logsDir() / "settings.json")) {
    if (auto j = tryParseJson(*text); j && j->is_object()) settings_ = j->get_object();
  }
  // Reports are on unless the settings hold an explicit false, and verbose logging is off unless
  // they hold an explicit true, so a missing or unreadable file gives on and off.
  sendReports = !(optBool(settings_, "send_reports") == false);
  AppLog::instance().verbose = optBool(settings_, "verbose") == true;

  std::optional<JsonObject> previous;
  std::string previousLog;
  if (auto text = tryReadFileNow(logsDir() / "session.json")) {
    if (auto j = tryParseJson(*text); j && j->is_object()) previous = j->get_object();
  }
  // A record without "clean" counts as an unclean end. No record at all, as on a first run, does
  // not.
  if (previous && optBool(*previous, "clean") != true) {
    previousCrash = true;
    previousLog = AppLog::instance().tailOfPreviousRun();
  }

  Task<JsonObject> info = collectAppInfo();
  appInfo = co_await info;
  auto alive = life_.watch();
  // Written as not clean right at the start, so a run that dies at any later point leaves that
  // mark for the next one to find.
  Task<void> session = writeSession(false);
  co_await session;
  if (!alive) co_return;

  auto text = [&](const char* key) {
    const Json* v = appInfo.if_contains(key);
    return v ? diagPlain(*v) : std::string();
  };
  logI("app", "inicio " + text("version") + "+" + text("build") + " " + text("os") + " " + text("os_version") + " " +
                  kRuntimeName + " " + text(kRuntimeName) + " locale " + text("locale"));

  if (previousCrash) {
    const Json* started = previous->if_contains("started");
    logE("app", "sessao anterior (" + (started ? diagPlain(*started) : std::string("null")) +
                    ") terminou sem saida limpa");
    auto last = optString(settings_, "last_previous_report");
    auto lastMs = last ? parseLocalIsoTime(*last) : std::nullopt;
    const int64_t now = nowMs();
    // A missing or unreadable time does not hold the report back. While reports are switched off,
    // the time is not moved forward either.
    if (sendReports && (!lastMs || now - *lastMs > kPreviousReportSpacingMs)) {
      // The time is saved before the report is queued, so if this run dies in between, the next
      // start still keeps the spacing.
      settings_["last_previous_report"] = localIsoTime(now);
      Task<void> saved = saveSettings();
      co_await saved;
      JsonObject extra;
      extra["previous_session"] = *previous;
      // Carries the log of the run that died, not that of the current one.
      Task<void> queuedReport = enqueue(buildReport(ReportKind::previousSession, previousLog, extra));
      co_await queuedReport;
      if (!alive) co_return;
    }
  }

  scheduleQueueTimer();
  // Detached, so start() does not wait for the network.
  Task<int> firstFlush = flushQueue();
  std::move(firstFlush).detach("diag");

  // Telemetry may outlive this object: its sender checks first.
  Telemetry::Sender sender = [this, alive = life_.watch()](Json batch) -> Task<void> {
    if (!alive) throw diagSignedOut();
    return sendTelemetryBatch(std::move(batch));
  };
  Task<void> tel = telemetry_->start(dataDir_, this, std::move(sender), startedAt, toolkit_);
  std::move(tel).detach("telemetry");
}

// The callback arms the timer again before it flushes, so a slow send does not delay the next
// tick. A tick that falls into a running pass waits its turn in flushQueue.
void Diagnostics::scheduleQueueTimer() {
  queueTimer_.start(kQueueFlushMs, [this] {
    scheduleQueueTimer();
    Task<int> t = flushQueue();
    std::move(t).detach("diag");
  });
}

Task<void> Diagnostics::sendTelemetryBatch(Json batch) {
  if (!telemetrySender) throw diagSignedOut();
  Task<void> t = telemetrySender(std::move(batch));
  co_await t;
}

// Prints are captured even without a toolkit. The hooks hold a plain `this`, so the toolkit must
// not call them once this object is gone.
void Diagnostics::installErrorHandlers() {
  AppLog::instance().capturePrints();
  if (!toolkit_) return;
  toolkit_->setDebugPrint([](const std::optional<std::string>& message) {
    if (message) logI("print", *message);
  });
  toolkit_->setErrorHook([this](const std::string& description, const std::string& stack) {
    logE(kToolkitTag, description + "\n" + stack);
    // Waits until the log is on disk, since the process may not survive the error that was just
    // logged.
    AppLog::instance().flushAndWait();
    spawn("diag", maybeReportCrash());
  });
  toolkit_->setUncaughtErrorHandler([this](const std::string& error, const std::string& stack) {
    onZoneError(error, stack);
    return true;
  });
}

void Diagnostics::onZoneError(const std::string& error, const std::string& stackTrace) {
  logE(kRuntimeTag, error + "\n" + stackTrace);
  AppLog::instance().flushAndWait();
  spawn("diag", maybeReportCrash());
}

// Queues and sends a crash report, at most one per kCrashSpacingMs. The last time is kept in
// memory only, so a new run starts without it.
Task<void> Diagnostics::maybeReportCrash() {
  if (!sendReports) co_return;
  const int64_t now = nowMs();
  if (lastCrashReport_ && now - *lastCrashReport_ < kCrashSpacingMs) co_return;
  // Set before the first suspension, so further errors arriving while the report is being written
  // are already held back.
  lastCrashReport_ = now;
  auto alive = life_.watch();
  Task<void> q = enqueue(buildReport(ReportKind::crash));
  co_await q;
  if (!alive) co_return;
  Task<int> f = flushQueue();
  co_await f;
}

// Collects the state at the moment of the call, before any waiting. Without `log` the recent log
// is attached, while an empty string means no log text. appInfo is empty until start() has filled
// it.
Json Diagnostics::buildReport(ReportKind kind, std::optional<std::string> log, std::optional<JsonObject> extra) {
  JsonObject diag;
  const int64_t now = nowMs();
  diag["ts"] = localIsoTime(now);
  // Whole seconds, rounded down: 2999 ms gives 2. Null before start().
  diag["uptime_s"] = startedAt ? Json((now - *startedAt) / 1000) : Json(nullptr);
  diag["verbose"] = AppLog::instance().verbose;
  diag["send_reports"] = sendReports;
  if (callSnapshot) {
    try {
      Json call = callSnapshot();
      if (call.is_object()) diag["call"] = call;
    } catch (const std::exception& e) {
      // A failing snapshot must not cost the whole report, so its error text takes the place of
      // the call state.
      JsonObject err;
      err["error"] = e.what();
      diag["call"] = err;
    }
  }
  if (extra) {
    // Merged last, so an extra key replaces a standard one of the same name.
    for (const auto& kv : *extra) diag[kv.key()] = kv.value();
  }
  JsonObject report;
  report["kind"] = reportKindName(kind);
  report["platform"] = "linux";
  report["app"] = appInfo;
  report["diagnostics"] = diag;
  report["log"] = log ? *log : AppLog::instance().recent();
  return report;
}

// Writes the report to a file named by time and kind, such as "1000-crash.json". A second crash in
// that millisecond becomes "1001-crash.json". Failures are logged and not passed on, so callers go
// on to flush whatever else is queued.
Task<void> Diagnostics::enqueue(Json report) {
  const fs::path dir = logsDir() / "queue";
  std::string kind = optString(report, "kind").value_or("manual");
  std::string name;
  try {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw FileError(dir.string() + ": " + ec.message());
    // Two reports queued within the same millisecond keep their own files, in order.
    int64_t ms = nowMs();
    while (true) {
      name = std::to_string(ms) + "-" + kind + ".json";
      if (!pendingNames_.count(name) && !fs::exists(dir / name, ec)) break;
      ++ms;
    }
  } catch (const std::exception& e) {
    logE("diag", std::string("nao consegui guardar relatorio na fila: ") + e.what());
    co_return;
  }
  // Reserved before the write suspends, because the file may not exist yet. It keeps a second
  // enqueue from taking the name and flushPass from reading an unfinished file.
  pendingNames_.insert(name);
  auto alive = life_.watch();
  std::exception_ptr failure;
  try {
    Task<void> w = writeFileAtomic(dir / name, toJson(report));
    co_await w;
  } catch (...) {
    failure = std::current_exception();
  }
  // The members used below are gone if the object was destroyed during the write.
  if (!alive) co_return;
  pendingNames_.erase(name);
  if (failure) logE("diag", "nao consegui guardar relatorio na fila: " + describeException(failure));
}

// Lists the queue files in name order, which is oldest first as long as the millisecond counts
// have equally many digits. A missing folder gives an empty list.
std::vector<fs::path> Diagnostics::queued() const {
  std::vector<fs::path> out;
  std::error_code ec;
  const fs::path dir = logsDir() / "queue";
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (endsWith(it->path().string(), ".json")) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Lets one pass run at a time and returns how many reports were sent. A call made during a pass
// waits for the next one and gets that pass's count: three such calls share one pass and one
// number.
Task<int> Diagnostics::flushQueue() {
  if (flushing_) {
    Completion<int> next;
    flushWaiters_.push_back(next);
    co_return co_await next;
  }
  if (!reportSender || !sendReports) co_return 0;
  flushing_ = true;
  auto alive = life_.watch();
  Task<int> pass = flushPass();
  int n = co_await pass;
  if (!alive) co_return n;
  // Flushes asked for meanwhile share one further pass, which sees what was queued since.
  while (!flushWaiters_.empty()) {
    // Taken out of the member because more callers may join while the pass below is suspended;
    // they land in the emptied list and get another round.
    auto waiters = std::move(flushWaiters_);
    flushWaiters_.clear();
    int m = 0;
    // Sending may have been switched off since these callers joined; they then get 0.
    if (reportSender && sendReports) {
      Task<int> again = flushPass();
      m = co_await again;
      if (!alive) co_return n;
    }
    for (auto& w : waiters) w.setValue(m);
  }
  // Reached only with no waiters left, and nothing suspends between that check and this line, so
  // no caller is left waiting.
  flushing_ = false;
  co_return n;
}

// Sends the files found at its start, oldest first. A file is deleted once it is sent or refused
// for good; a temporary failure ends the pass and leaves the rest for later.
Task<int> Diagnostics::flushPass() {
  int sent = 0;
  std::vector<fs::path> files;
  {
    std::error_code ec;
    const fs::path dir = logsDir() / "queue";
    if (fs::exists(dir, ec)) {
      for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (endsWith(it->path().string(), ".json")) files.push_back(it->path());
      }
      if (ec) {
        logE("diag", "fila: " + ec.message());
        co_return 0;
      }
    }
    std::sort(files.begin(), files.end());
  }
  auto alive = life_.watch();
  for (const auto& file : files) {
    // Switched off while the report before was on its way: the rest stays queued.
    if (!sendReports) break;
    const std::string name = file.filename().string();
    if (pendingNames_.count(name)) continue;  // still being written
    std::optional<Json> report;
    if (auto text = tryReadFileNow(file)) report = tryParseJson(*text);
    // Content that is not a JSON object can never be sent, so the file is removed instead of being
    // tried again in each pass.
    if (!report || !report->is_object()) {
      std::error_code ec;
      fs::remove(file, ec);
      continue;
    }
    // Checked for each file, since the sender may have been taken away during the previous send.
    if (!reportSender) break;
    std::exception_ptr failure;
    try {
      Task<void> t = reportSender(std::move(*report));
      co_await t;
    } catch (...) {
      // Kept for later so that the life check comes before any logging or deleting.
      failure = std::current_exception();
    }
    if (!alive) co_return sent;
    std::error_code ec;
    if (!failure) {
      fs::remove(file, ec);
      logI("diag", "relatorio " + name + " enviado");
      ++sent;
      continue;
    }
    try {
      std::rethrow_exception(failure);
    } catch (const ApiException& e) {
      // A refusal such as 400 or 413 would come back the same on every try, so the report is
      // dropped. Status 0, 429 and 500 or above are taken as passing trouble: the file stays and
      // the pass stops, as the next report would probably fail too.
      if (e.status != 0 && e.status != 429 && e.status < 500) {
        logE("diag", "relatorio " + name + " recusado (" + std::to_string(e.status) + " " + e.errcode + "); descartado");
        fs::remove(file, ec);
        continue;
      }
      logI("diag", "relatorio " + name + " fica na fila (" + std::to_string(e.status) + " " + e.errcode + ")");
      break;
    } catch (...) {
      logI("diag", "relatorio " + name + " fica na fila (" + describeException(failure) + ")");
      break;
    }
  }
  co_return sent;
}

// Puts the stall length and the screen into the report's diagnostics. Unlike maybeReportCrash it
// keeps no spacing, so the caller decides how often a freeze is reported.
Task<void> Diagnostics::reportFreeze(std::string screen, int64_t stallMs) {
  if (!sendReports) co_return;
  JsonObject extra;
  extra["stall_ms"] = stallMs;
  extra["screen"] = screen;
  auto alive = life_.watch();
  Task<void> q = enqueue(buildReport(ReportKind::freeze, std::nullopt, extra));
  co_await q;
  if (!alive) co_return;
  Task<int> f = flushQueue();
  co_await f;
}

// Writes the whole map read at start, so keys this code does not know are kept. A failed write is
// only logged, and the new value still holds for this run.
Task<void> Diagnostics::saveSettings() {
  try {
    Task<void> w = writeFileAtomic(logsDir() / "settings.json", toJson(settings_));
    co_await w;
  } catch (const std::exception& e) {
    logE("diag", std::string("nao consegui gravar settings.json: ") + e.what());
  }
}

// Builds the record that the next start() reads. "ended" is present only for a clean exit, and
// before start() the current time stands in for "started".
Json Diagnostics::sessionJson(bool clean) const {
  JsonObject s;
  s["started"] = localIsoTime(startedAt.value_or(nowMs()));
  s["clean"] = clean;
  s["pid"] = static_cast<int64_t>(::getpid());
  const Json* version = appInfo.if_contains("version");
  const Json* build = appInfo.if_contains("build");
  s["version"] = version ? *version : Json(nullptr);
  s["build"] = build ? *build : Json(nullptr);
  if (clean) s["ended"] = localIsoTime(nowMs());
  return s;
}

Task<void> Diagnostics::writeSession(bool clean) {
  try {
    Task<void> w = writeFileAtomic(logsDir() / "session.json", toJson(sessionJson(clean)));
    co_await w;
  } catch (const std::exception& e) {
    logE("diag", std::string("nao consegui gravar session.json: ") + e.what());
  }
}

Task<void> Diagnostics::setVerbose(bool on) {
  AppLog::instance().verbose = on;
  settings_["verbose"] = on;
  logI("diag", std::string("log detalhado: ") + (on ? "true" : "false"));
  notifyListeners();
  Task<void> s = saveSettings();
  co_await s;
}

// Takes effect at once, even before it is saved: switching off stops a running pass before its
// next file. Switching on does not flush by itself; the queue waits for the timer or another
// flush.
Task<void> Diagnostics::setSendReports(bool on) {
  sendReports = on;
  settings_["send_reports"] = on;
  logI("diag", std::string("enviar relatorios: ") + (on ? "true" : "false"));
  notifyListeners();
  Task<void> s = saveSettings();
  co_await s;
}

// Sends directly, even when automatic reports are switched off. Nothing is queued, so a failed
// send reaches the caller as an exception.
Task<void> Diagnostics::sendNow() {
  if (!reportSender) throw diagSignedOut();
  logI("diag", "envio manual");
  Task<void> t = reportSender(buildReport(ReportKind::manual));
  co_await t;
}

// Sends a report the user wrote, whatever sendReports says and without the queue. Returns the text
// given by userReportSender, or an empty string when the plain reportSender has to do;
// reportSender must be set in both cases.
Task<std::string> Diagnostics::submitUserReport(ReportCategory category, std::string description,
                                                std::vector<ReportImage> images, bool includeDiagnostics) {
  if (!reportSender) throw diagSignedOut();
  if (images.size() > kMaxImages) throw std::invalid_argument("no máximo 5 capturas");
  size_t total = 0;
  // Counts the raw bytes. Base64 makes 4 characters of every 3 bytes, so the report itself grows
  // larger than this total.
  for (const auto& img : images) total += img.bytes.size();
  if (total > kMaxImageBytes) throw std::invalid_argument("capturas grandes demais");
  Json report;
  if (includeDiagnostics) {
    report = buildReport(ReportKind::userReport, AppLog::instance().recent());
  } else {
    // The empty string keeps the recent log out, and the diagnostics are then replaced by a time
    // and a flag. The app information stays in the report.
    report = buildReport(ReportKind::userReport, std::string());
    JsonObject diag;
    diag["ts"] = localIsoTime(nowMs());
    diag["without_diagnostics"] = true;
    report.as_object()["diagnostics"] = diag;
  }
  auto& o = report.as_object();
  o["description"] = trimmed(description);
  o["category"] = reportCategoryName(category);
  JsonArray list;
  for (const auto& img : images) {
    JsonObject i;
    i["name"] = img.name;
    i["mime"] = img.mime;
    i["data"] = base64Encode(img.bytes);
    list.push_back(std::move(i));
  }
  o["images"] = std::move(list);
  // Logs only the category and the number of images, not what the user wrote.
  logI("diag", "relatorio de problema (" + std::string(reportCategoryName(category)) + ", " +
                   std::to_string(images.size()) + " capturas)");
  if (userReportSender) {
    Task<std::string> t = userReportSender(std::move(report));
    co_return co_await t;
  }
  Task<void> t = reportSender(std::move(report));
  co_await t;
  co_return std::string();
}

// Formats a manual report, built without log text, as a few readable lines.
std::string Diagnostics::summaryText() {
  Json report = buildReport(ReportKind::manual, std::string());
  // These references point into `report`, which must outlive them.
  const Json& app = report.as_object()["app"];
  const Json& diag = report.as_object()["diagnostics"];
  auto text = [](const Json& o, const char* key) {
    const Json* v = field(o, key);
    return v ? diagPlain(*v) : std::string("null");
  };
  std::vector<std::string> lines;
  lines.push_back("Tolvek " + text(app, "version") + "+" + text(app, "build") + " (" + text(app, "mode") + ")");
  lines.push_back(text(app, "os") + " " + text(app, "os_version"));
  lines.push_back(std::string(kRuntimeName) + " " + text(app, kRuntimeName) + ", locale " + text(app, "locale") +
                  ", cpus " + text(app, "cpus"));
  lines.push_back("uptime " + text(diag, "uptime_s") + " s, log detalhado " +
                  diagOnOff(optBool(diag, "verbose").value_or(false)) + ", relatorios " +
                  diagOnOff(optBool(diag, "send_reports").value_or(false)));
  lines.push_back("logs: " + logsDir().string());
  if (const JsonObject* call = optObject(diag, "call")) {
    std::vector<std::string> parts;
    // Follows the order of the snapshot's keys, giving text like "status=idle, room=null".
    for (const auto& kv : *call) parts.push_back(std::string(kv.key()) + "=" + diagPlain(kv.value()));
    lines.push_back("chamada: " + join(parts, ", "));
  }
  return join(lines, "\n");
}

Task<void> Diagnostics::openLogsFolder() {
  std::error_code ec;
  fs::create_directories(logsDir(), ec);
  // Escapes characters such as spaces, which a plain path would leave invalid in a URI. If the
  // conversion fails, the path is used as it is.
  gchar* uri = g_filename_to_uri(logsDir().c_str(), nullptr, nullptr);
  std::string url = uri ? uri : ("file://" + logsDir().string());
  g_free(uri);
  if (urlOpener) urlOpener(url);
  co_return;
}

// Last step of an orderly exit. The log is flushed before the session is marked clean, and a
// process that dies before the mark is written counts as crashed at the next start.
void Diagnostics::markCleanExit() {
  logI("app", "saida limpa");
  telemetry_->stop();
  AppLog::instance().flushAndWait();
  try {
    // A blocking write, because the process may end before a coroutine could finish.
    writeFileAtomicNow(logsDir() / "session.json", toJson(sessionJson(true)));
  } catch (const std::exception& e) {
    logE("diag", std::string("nao consegui gravar session.json: ") + e.what());
  }
}

// Stops the timer and flushes the log, but does not mark the session as clean; that is left to
// markCleanExit.
void Diagnostics::dispose() {
  queueTimer_.cancel();
  AppLog::instance().flushAndWait();
}

}  // namespace tolvek
