// The watchers: first frame, lifecycle, screen spans, the first room list, calls, updates,
// freezes of the UI thread, frame times, and changes of displays and audio devices.
#include "base/app_log.h"
#include "base/files.h"
#include "base/text.h"
#include "core/diagnostics/audio_probe.h"
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/hardware_probe.h"
#include "core/diagnostics/telemetry.h"

namespace tolvek {

namespace {
// Both limits are inclusive: a stall below 2 s or above 60 s is neither logged nor recorded.
constexpr int64_t kWatchFreezeMinMs = 2000;
constexpr int64_t kWatchFreezeMaxMs = 60000;
// Spaces only the reports handed to Diagnostics; the freeze event itself is recorded each time.
constexpr int64_t kWatchFreezeReportSpacingMs = 300000;
constexpr int64_t kWatchFrameWindowMs = 60000;
constexpr int64_t kWatchHardwareDelayMs = 3000;
constexpr int64_t kWatchDisplayDelayMs = 3000;
constexpr int64_t kWatchAudioCallDelayMs = 8000;
constexpr int64_t kWatchAudioChangeDelayMs = 2000;

// A hook's answer, none when the hook is empty or fails.
template <typename T>
std::optional<T> watchAsk(const std::function<std::optional<T>()>& hook) {
  if (!hook) return std::nullopt;
  try {
    return hook();
  } catch (...) {
    return std::nullopt;
  }
}
// For hooks that return a bare value: the optional keeps "no answer" apart from a real false or 0.
template <typename T>
std::optional<T> watchAskPlain(const std::function<T()>& hook) {
  if (!hook) return std::nullopt;
  try {
    return hook();
  } catch (...) {
    return std::nullopt;
  }
}

// Wraps a member coroutine into a detached run that logs its failure.
void watchSpawn(Task<void> t) { std::move(t).detach("telemetry"); }
}  // namespace

// The callbacks hold a plain this pointer, so this object has to outlive their registration.
void Telemetry::installToolkitWatchers() {
  if (!toolkit_) return;
  toolkit_->setMetricsObserver([this] { onMetricsChanged(); });
  toolkit_->setFrameTimingsCallback([this](const std::vector<FrameTiming>& t) { onFrameTimings(t); });
  toolkit_->setLifecycleListener([this](const std::string& state) { onLifecycle(state); });
  toolkit_->addPostFrameCallback([this] { firstFrame(); });
}

// The subscriptions are gathered in attachSubs_. A change of windowAttached is handled as a
// possible change of screen.
void Telemetry::attach(Listenable& call, Listenable& client, Listenable& windowAttached, Listenable& update) {
  attachSubs_ += client.listen([this] { onClientChanged(); });
  attachSubs_ += call.listen([this] { onCallChanged(); });
  attachSubs_ += update.listen([this] { onUpdateChanged(); });
  attachSubs_ += windowAttached.listen([this] { onScreenChanged(); });
}

void Telemetry::firstFrame() {
  // The flag is set before any work, so the opening events are recorded once per object even if
  // the callback comes again.
  if (firstFrameSeen_) return;
  firstFrameSeen_ = true;
  const int64_t now = nowMs();
  JsonObject open;
  if (startMs_) open["startup_ms"] = now - *startMs_;
  Diagnostics* diagnostics = liveDiagnostics();
  open["previous_crash"] = diagnostics ? diagnostics->previousCrash : false;
  record("app_open", open);
  auto version = appVersion();
  // Both versions must be known and differ, so a start with no remembered version records no
  // update.
  if (lastVersion_ && version && *lastVersion_ != *version) {
    JsonObject p;
    p["from"] = *lastVersion_;
    p["to"] = *version;
    record("update_applied", p);
  }
  // The file is written on a worker, away from this thread. The job captures the path and the text
  // but not this, so it does not depend on the object's lifetime, and a failed write is ignored.
  if (version && folder_) {
    auto path = *folder_ / "last_version";
    auto text = std::make_shared<std::string>(*version);
    std::function<void()> work = [path, text] {
      try {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        writeFileAtomicNow(path, *text);
      } catch (...) {
      }
    };
    watchSpawn(onWorker(std::move(work)));
  }
  // The span begins at the first frame, so the start-up time before it is not counted for this
  // screen.
  screenSpanStart_ = now;
  screen_ = screenKind();
  if (hardwareHost) {
    hardwareTimer_.start(kWatchHardwareDelayMs, [this] { watchSpawn(collectHardware()); });
  }
}

Task<void> Telemetry::collectHardware() {
  if (!hardwareHost || !enabled_ || hardwareCollected_) co_return;
  // Set before the first suspension, so a second run returns at once. It also opens
  // onMetricsChanged and maybeAudioChanged, which ignore changes until then.
  hardwareCollected_ = true;
  // The object can be destroyed while the coroutine is suspended. The watch, taken beforehand,
  // tells after a co_await whether members may still be touched.
  auto alive = life_.watch();
  try {
    Task<JsonObject> t = hardwareProps(*hardwareHost);
    JsonObject hw = co_await t;
    if (!alive) co_return;
    JsonObject p;
    p["reason"] = "start";
    for (const auto& kv : hw) p[kv.key()] = kv.value();
    record("hardware", p);
  } catch (const std::exception& e) {
    hardwareMiss("evento hardware", e.what());
  }
  // The display and audio checks are awaited one after the other, so their start events are
  // recorded before the flush at the end begins.
  Task<void> displays = checkDisplays("start");
  co_await displays;
  if (!alive) co_return;
  Task<void> audio = checkAudio("start");
  co_await audio;
  if (!alive) co_return;
  watchSpawn(flush());
}

void Telemetry::onMetricsChanged() {
  if (!hardwareCollected_) return;
  // The check runs 3 s after the change, and displaysSig_ then drops it if the displays turn out
  // the same as last recorded.
  displayCheck_.start(kWatchDisplayDelayMs, [this] { watchSpawn(checkDisplays("change")); });
}

// The reason is taken by value because the coroutine may still need it after the caller's text is
// gone. An event is recorded only when the signature differs from the last one, whatever the
// reason.
Task<void> Telemetry::checkDisplays(std::string reason) {
  if (!hardwareHost || !enabled_) co_return;
  auto alive = life_.watch();
  try {
    Task<std::vector<ScreenInfo>> s = hardwareHost->screens();
    auto screens = co_await s;
    if (!alive) co_return;
    Task<std::optional<WindowInfo>> w = hardwareHost->window();
    auto window = co_await w;
    if (!alive) co_return;
    JsonObject props = displaysProps(screens, window);
    std::string sig = displaysSignature(props);
    if (displaysSig_ == sig) co_return;
    displaysSig_ = sig;
    JsonObject p;
    p["reason"] = reason;
    for (const auto& kv : props) p[kv.key()] = kv.value();
    record("displays", p);
  } catch (const std::exception& e) {
    hardwareMiss("evento displays", e.what());
  }
}

// Must run before onCallChanged updates lastCallStatus_, since the step to "connected" is
// recognised by comparing the new status with the old one.
void Telemetry::maybeAudioChanged(const std::string& status) {
  if (!hardwareCollected_) return;
  std::optional<CallAudioDevices> devices;
  try {
    if (callAudioDevices) devices = callAudioDevices();
  } catch (const std::exception& e) {
    hardwareMiss("lista de áudio da chamada", e.what());
  }
  std::optional<std::string> sig;
  if (devices) {
    auto ids = [](const std::vector<AudioDeviceInfo>& l) {
      std::vector<std::string> out;
      for (const auto& d : l) out.push_back(d.id);
      return join(out, ",");
    };
    // Order of devices counts too. Inputs a and b, output c, input a selected and no output
    // selected give "a,b|c|a|null". Without a device list the signature stays none, which equals
    // an earlier none.
    sig = ids(devices->inputs) + "|" + ids(devices->outputs) + "|" + devices->selectedInput.value_or("null") + "|" +
          devices->selectedOutput.value_or("null");
  }
  const bool justConnected = status == "connected" && lastCallStatus_ != "connected";
  // A new connection schedules a check even with the same devices; otherwise an unchanged list
  // ends here. The wait is 8 s after connecting and 2 s after a device change, on the same timer.
  if (sig == callDevicesSig_ && !justConnected) return;
  callDevicesSig_ = sig;
  if (justConnected) {
    audioCheck_.start(kWatchAudioCallDelayMs, [this] { watchSpawn(checkAudio("call")); });
  } else {
    audioCheck_.start(kWatchAudioChangeDelayMs, [this] { watchSpawn(checkAudio("change")); });
  }
}

Task<void> Telemetry::checkAudio(std::string reason) {
  if (!hardwareHost || !enabled_) co_return;
  std::optional<CallAudioDevices> devices;
  std::optional<int> rate;
  try {
    if (callAudioDevices) devices = callAudioDevices();
    // The inner try keeps the device list when only the sample rate fails; a failing device list
    // drops both. Either way the system's own audio is still collected below.
    try {
      if (callSampleRate) rate = callSampleRate();
    } catch (const std::exception& e) {
      rate.reset();
      hardwareMiss("áudio da chamada", e.what());
    }
  } catch (const std::exception& e) {
    devices.reset();
    rate.reset();
    hardwareMiss("áudio da chamada", e.what());
  }
  auto alive = life_.watch();
  try {
    Task<AudioSystem> t = collectAudioSystem(*hardwareHost);
    AudioSystem system = co_await t;
    if (!alive) co_return;
    std::optional<int64_t> rtcRate;
    if (rate) rtcRate = *rate;
    JsonObject props = audioDevicesProps(system, devices, rtcRate);
    std::string sig = propsSignature(props);
    // This also holds for the reason "call": connecting with the audio setup already recorded adds
    // no event.
    if (audioSig_ == sig) co_return;
    audioSig_ = sig;
    JsonObject p;
    p["reason"] = reason;
    for (const auto& kv : props) p[kv.key()] = kv.value();
    record("audio_devices", p);
  } catch (const std::exception& e) {
    hardwareMiss("evento audio_devices", e.what());
  }
}

std::string Telemetry::screenKind() {
  const std::string status = watchAsk(callStatusName).value_or("idle");
  auto screen = watchAsk(currentScreen);
  if (status != "idle" && screen == std::optional<std::string>("call")) return "call";
  return screen.value_or("other");
}

void Telemetry::closeScreenSpan() {
  if (!screenSpanStart_) return;
  const int64_t now = nowMs();
  // Whole seconds only: a span of 3900 ms gives 3, and one under a second gives no event. The
  // start moves on in both cases, so the rest is not carried over.
  const int64_t seconds = (now - *screenSpanStart_) / 1000;
  if (seconds > 0) {
    JsonObject p;
    p["screen"] = screen_;
    p["seconds"] = seconds;
    record("screen_time", p);
  }
  screenSpanStart_ = now;
}

void Telemetry::onScreenChanged() {
  std::string name = screenKind();
  if (name == screen_) return;
  // The span is closed while screen_ still holds the old name, because the event takes its screen
  // from there.
  closeScreenSpan();
  screen_ = name;
  screenSpanStart_ = nowMs();
}

void Telemetry::onClientChanged() {
  if (syncInitialRecorded_) return;
  // No answer and false both stop here. The handler is tried again at each client change until the
  // user is signed in, rooms exist and the start time is known; then it records once.
  if (watchAskPlain(isSignedIn) != std::optional<bool>(true)) return;
  auto rooms = watchAskPlain(roomCount);
  if (!rooms || *rooms <= 0 || !startMs_) return;
  syncInitialRecorded_ = true;
  JsonObject p;
  p["ms"] = nowMs() - *startMs_;
  p["rooms"] = static_cast<int64_t>(*rooms);
  record("sync_initial", p);
}

std::string Telemetry::roomKindNow() { return watchAsk(callRoomKind).value_or("unknown"); }

void Telemetry::onCallChanged() {
  const std::string status = watchAsk(callStatusName).value_or("idle");
  // Comes first because it needs the previous status, which is overwritten further down.
  maybeAudioChanged(status);
  const bool sharing = watchAskPlain(isSharingScreen).value_or(false);
  if (status != lastCallStatus_) {
    JsonObject p;
    p["room_kind"] = roomKindNow();
    // Any step away from "idle" is the join, so "idle" to "connecting" to "connected" records one
    // call_join, and the duration counts from leaving "idle".
    if (lastCallStatus_ == "idle") {
      callJoinedAt_ = nowMs();
      record("call_join", p);
    } else if (status == "idle") {
      p["duration_s"] = callJoinedAt_ ? (nowMs() - *callJoinedAt_) / 1000 : 0;
      record("call_leave", p);
      callJoinedAt_.reset();
      screenShareSeen_ = false;
    } else if (status == "reconnecting") {
      record("call_reconnect", p);
    }
    lastCallStatus_ = status;
  }
  // Only the start of sharing makes an event; the end just updates the flag, so the next start is
  // seen again.
  if (sharing != screenShareSeen_) {
    screenShareSeen_ = sharing;
    if (sharing) {
      JsonObject p;
      p["room_kind"] = roomKindNow();
      record("screen_share_start", p);
    }
  }
  onScreenChanged();
}

void Telemetry::onUpdateChanged() {
  auto phase = watchAsk(updatePhaseName);
  // Repeated notices of one phase are dropped, and a missing answer leaves the remembered phase
  // alone.
  if (!phase || phase == lastUpdatePhase_) return;
  lastUpdatePhase_ = phase;
  if (*phase == "installing") {
    JsonObject p;
    if (auto v = watchAsk(runningVersion)) p["to"] = *v;
    record("update_installing", p);
  } else if (*phase == "failed") {
    record("update_failed");
  }
}

void Telemetry::onLifecycle(const std::string& state) {
  const std::string previous = lifecycle_;
  lifecycle_ = state;
  const int64_t now = nowMs();
  if (lifecycleChangedAt_ && previous != state) {
    JsonObject p;
    p["from"] = previous;
    p["to"] = state;
    p["seconds"] = (now - *lifecycleChangedAt_) / 1000;
    record("app_focus", p);
  }
  lifecycleChangedAt_ = now;
  // The flush starts after app_focus is recorded, so that event is already pending when it runs.
  if (state == "hidden" || state == "paused") watchSpawn(flush());
}

void Telemetry::checkWatchdog(int64_t now) {
  auto last = lastTick_;
  // Updated even while telemetry is off, so the first tick after switching it on does not measure
  // the whole pause as a stall.
  lastTick_ = now;
  if (!last || !enabled_) return;
  // The normal tick interval is taken off, leaving the delay alone: a tick 3500 ms late gives
  // 3500.
  const int64_t stall = now - *last - kWatchdogMs;
  if (stall < kWatchFreezeMinMs || stall > kWatchFreezeMaxMs) return;
  const std::string screen = screenKind();
  logE("freeze", "interface parada por " + std::to_string(stall) + " ms em " + screen);
  JsonObject p;
  p["stall_ms"] = stall;
  p["screen"] = screen;
  p["lifecycle"] = lifecycle_;
  record("freeze", p);
  Diagnostics* diagnostics = liveDiagnostics();
  if (diagnostics && (!lastFreezeReport_ || now - *lastFreezeReport_ > kWatchFreezeReportSpacingMs)) {
    lastFreezeReport_ = now;
    watchSpawn(diagnostics->reportFreeze(screen, stall));
  }
}

void Telemetry::onFrameTimings(const std::vector<FrameTiming>& timings) {
  if (!enabled_) return;
  const int64_t now = nowMs();
  if (!frameWindowStart_) frameWindowStart_ = now;
  for (const auto& t : timings) {
    // Microseconds are cut to whole milliseconds, so 32900 gives 32 and is not slow. A frame over
    // 100 ms counts in both slow counters.
    const int64_t ms = (t.rasterFinishUs - t.vsyncStartUs) / 1000;
    ++frames_;
    if (ms > 32) ++slow32_;
    if (ms > 100) ++slow100_;
    worstMs_ = std::max(worstMs_, ms);
  }
  // Tested only when frames arrive, so a window can last longer than a minute if nothing is drawn.
  if (now - *frameWindowStart_ >= kWatchFrameWindowMs) flushFrames();
}

void Telemetry::flushFrames() {
  // A window without slow frames records nothing, yet its counters are cleared below. The screen
  // is the one shown at the flush, not at each frame.
  if (frames_ > 0 && slow32_ > 0) {
    JsonObject p;
    p["frames"] = frames_;
    p["slow_32"] = slow32_;
    p["slow_100"] = slow100_;
    p["worst_ms"] = worstMs_;
    p["screen"] = screenKind();
    record("frames", p);
  }
  frames_ = slow32_ = slow100_ = worstMs_ = 0;
  frameWindowStart_.reset();
}

}  // namespace tolvek
