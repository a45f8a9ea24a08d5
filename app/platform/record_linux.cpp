/*
 * Runs takes as coroutines over a capture pipeline and keeps the recorders in a map by id. start()
 * ends the earlier take, launches the new one and only then fills path_, take_ and the state;
 * stop(), cancel() and a program's failure all pass through end(), which clears them. The pipeline
 * and the route monitor call back at moments of their own, so take_ tells them whether a take is
 * on and takeNumber_ tells which one. The recorder may be destroyed while a coroutine is
 * suspended, so a life_ watch is checked before members are used after a co_await.
 */
#include "platform/record_linux.h"

#include <glib.h>

#include <filesystem>
#include <system_error>

#include "platform/child_process.h"

namespace tolvek {

namespace {

const char* kNoRecorder = "Record has not yet been created or has already been disposed.";

// The error code overload keeps a missing or locked file from throwing, so deleting a file cannot
// stop a take from starting or ending.
void removeQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// With no device chosen, one source of any name is enough; a chosen device must be listed by its
// id. For device "mic1" and sources {"mic2"} the result is false.
bool available(const std::optional<InputDevice>& device, const std::set<std::string>& sources) {
  return device ? sources.count(device->id) > 0 : !sources.empty();
}

}  // namespace

// ---- LinuxRecorder ----

LinuxRecorder::LinuxRecorder(std::unique_ptr<CapturePipeline> pipeline, SourceLister listSources,
                             std::unique_ptr<RouteMonitor> monitor)
    : pipeline_(std::move(pipeline)), listSources_(std::move(listSources)), monitor_(std::move(monitor)) {
  // onExit is a plain callback and cannot await, so the coroutine is spawned.
  pipeline_->onExit = [this](const std::string& message, bool capture) {
    spawn("print", onPipelineExited(message, capture));
  };
}

LinuxRecorder::LinuxRecorder()
    : LinuxRecorder(std::make_unique<CapturePipeline>(), [] { return listPactlSourceNames(); },
                    std::make_unique<RouteMonitor>()) {}

// Ending life_ first makes suspended coroutines return without touching members; clearing onExit
// stops the pipeline, which is still to be destroyed, from calling into a half-destroyed recorder.
LinuxRecorder::~LinuxRecorder() {
  life_.end();
  pipeline_->onExit = nullptr;
}

Subscription LinuxRecorder::onStateChanged(std::function<void(RecordState)> fn) {
  if (!states_) states_ = std::make_unique<Broadcast<RecordState>>();
  return states_->listen([fn = std::move(fn)](const RecordState& s) { fn(s); });
}

Subscription LinuxRecorder::onStopped(std::function<void(const RecordStop&)> fn) {
  if (!stops_) stops_ = std::make_unique<Broadcast<RecordStop>>();
  return stops_->listen(std::move(fn));
}

// Repeated states are swallowed, so listeners hear changes only.
void LinuxRecorder::updateState(RecordState s) {
  if (s == state_) return;
  state_ = s;
  if (states_) states_->emit(s);
}

Task<void> LinuxRecorder::start(RecordConfig config, std::string path) {
  auto alive = life_.watch();
  // Two takes cannot share the pipeline, so the earlier one is closed, with its events, before the
  // new file's path is cleared.
  co_await stop();
  if (!alive) co_return;
  removeQuietly(path);
  const RecordConfig take = adjustConfig(config);
  co_await launch(take, path);
  if (!alive) co_return;
  // Reached only after a successful launch: a failed one throws above and leaves the recorder
  // stopped, with no path for a later stop() to return.
  path_ = path;
  take_ = take;
  ++takeNumber_;
  watchRoute();
  updateState(RecordState::record);
}

Task<void> LinuxRecorder::launch(const RecordConfig& take, const std::string& path) {
  auto alive = life_.watch();
  co_await deviceOrThrow(take.device);
  if (!alive) co_return;
  // Cleared before the programs start, because an exit reported while no take is on is stored
  // here, including one from the previous shutdown.
  launchError_.reset();
  auto failure = co_await attempt(pipeline_->startFile(take, path));
  if (!alive) co_return;
  // The start may succeed and a program still die before take_ is set; the message kept by
  // onPipelineExited() then becomes the failure.
  if (!failure && launchError_) failure = std::make_exception_ptr(RecordError("record", *launchError_));
  if (failure) {
    // One program may be running although the other failed, so the pipeline is stopped before the
    // error goes on to the caller.
    co_await pipeline_->stop();
    std::rethrow_exception(failure);
  }
}

Task<std::optional<InputDevice>> LinuxRecorder::deviceOrThrow(std::optional<InputDevice> device) {
  auto listed = co_await attempt(listSources_());
  if (listed.failure) co_return device;  // the check is skipped when the server cannot be asked
  if (!available(device, *listed.value))
    throw RecordError("record", device ? "Input device " + device->id + " not found." : "No input device.");
  co_return device;
}

// A failed listing counts as "not gone", so the exit is then treated as an error and ends the
// take.
Task<bool> LinuxRecorder::sourceGone(RecordConfig take) {
  auto listed = co_await attempt(listSources_());
  if (listed.failure) co_return false;
  co_return !available(take.device, *listed.value);
}

// Monitoring is optional: without a capture process, or when the monitor cannot start, the take
// goes on unwatched.
void LinuxRecorder::watchRoute() {
  auto pid = pipeline_->capturePid();
  if (!pid) return;
  try {
    monitor_->start(*pid, [this] { onRouteLost(); });
  } catch (const std::exception& e) {
    g_print("voz: sem monitor de rota: %s\n", e.what());
  }
}

void LinuxRecorder::onRouteLost() {
  if (!take_) return;
  try {
    // Suspending comes first, so if it throws the state stays as it was and listeners are not told
    // of a pause that did not happen.
    pipeline_->suspendCapture();
    updateState(RecordState::pause);
  } catch (const std::exception& e) {
    g_print("voz: suspender captura: %s\n", e.what());
  }
}

Task<void> LinuxRecorder::onPipelineExited(std::string message, bool capture) {
  auto alive = life_.watch();
  try {
    if (!take_) {
      // The first message is kept, since later exits are often a consequence of the first.
      if (!launchError_) launchError_ = message;
      co_return;
    }
    // The source listing below suspends, and meanwhile the user may stop this take and start
    // another. Comparing the number afterwards keeps an old exit from ending the new take.
    const uint64_t take = takeNumber_;
    if (capture) {
      const bool gone = co_await sourceGone(*take_);
      if (!alive) co_return;
      // The microphone went away: the take goes on without capture until it is stopped.
      if (gone) co_return;
    }
    if (take_ && takeNumber_ == take) co_await end(false, RecordStopReason::error, message);
  } catch (const std::exception& e) {
    g_print("voz: fim do pipeline: %s\n", e.what());
  }
}

Task<std::optional<std::string>> LinuxRecorder::stop() { co_return co_await end(false); }

Task<void> LinuxRecorder::cancel() { co_await end(true); }

Task<std::optional<std::string>> LinuxRecorder::end(bool cancelling, RecordStopReason reason,
                                                    std::optional<std::string> error) {
  auto alive = life_.watch();
  const std::optional<std::string> path = path_;
  const bool wasActive = state_ != RecordState::stop;
  // State and take_ change before the first suspension, so exits and route notices that arrive
  // during the shutdown find no take and cannot end it a second time.
  state_ = RecordState::stop;
  take_.reset();
  monitor_->stop();
  const std::optional<std::string> killed = co_await pipeline_->stop();
  if (!alive) co_return path;
  // A message from the pipeline's own stop turns a normal stop into an error, but does not replace
  // an error already given or disturb a cancel.
  if (killed && reason == RecordStopReason::stop && !cancelling) {
    reason = RecordStopReason::error;
    error = killed;
  }
  path_.reset();
  if (cancelling && path) removeQuietly(*path);
  if (wasActive) {
    // Emitted directly, because state_ is already stop and updateState() would see no change. A
    // stop() without a running take emits nothing.
    if (states_) states_->emit(RecordState::stop);
    if (stops_ && stops_->listenerCount() > 0)
      stops_->emit(RecordStop{reason, cancelling ? std::nullopt : path, error});
  }
  co_return path;
}

Task<void> LinuxRecorder::dispose() {
  auto alive = life_.watch();
  // The take is ended while the broadcasters still exist, so listeners get the final stop.
  co_await stop();
  if (!alive) co_return;
  states_.reset();
  stops_.reset();
}

// ---- RecordLinux ----

RecordLinux::RecordLinux(Factory factory, PactlRunner pactl) : factory_(std::move(factory)), pactl_(std::move(pactl)) {
  if (!factory_) factory_ = [] { return std::make_unique<LinuxRecorder>(); };
}

void RecordLinux::registerWith() { RecordPlatform::setInstance(std::make_unique<RecordLinux>()); }

LinuxRecorder& RecordLinux::get(const std::string& id) const {
  auto it = recorders_.find(id);
  if (it == recorders_.end()) throw RecordError("record", kNoRecorder);
  return *it->second;
}

LinuxRecorder* RecordLinux::recorder(const std::string& id) const {
  auto it = recorders_.find(id);
  return it == recorders_.end() ? nullptr : it->second.get();
}

Task<void> RecordLinux::create(std::string id) {
  // The right side is evaluated first, so a throwing factory adds no entry.
  recorders_[id] = factory_();
  co_return;
}

Task<void> RecordLinux::start(std::string id, RecordConfig config, std::string path) {
  LinuxRecorder& r = get(id);
  try {
    co_await r.start(std::move(config), std::move(path));
  } catch (const ProcessStartError& e) {
    // A program that cannot be run is reported under the recorder's own error type; other
    // exceptions pass through unchanged.
    throw RecordError("record", "Cannot run " + e.program() + ": " + e.what());
  }
}

Task<std::optional<std::string>> RecordLinux::stop(std::string id) { co_return co_await get(id).stop(); }
Task<void> RecordLinux::cancel(std::string id) { co_await get(id).cancel(); }
// A paused take counts as recording.
Task<bool> RecordLinux::isRecording(std::string id) { co_return get(id).state() != RecordState::stop; }
Task<bool> RecordLinux::hasPermission(std::string id) {
  get(id);
  co_return true;
}
Task<Amplitude> RecordLinux::getAmplitude(std::string id) { co_return get(id).getAmplitude(); }
Task<std::vector<InputDevice>> RecordLinux::listInputDevices(std::string id) {
  get(id);
  co_return co_await listPactlInputDevices(pactl_);
}

Task<void> RecordLinux::dispose(std::string id) {
  LinuxRecorder& r = get(id);
  co_await r.dispose();
  recorders_.erase(id);
}

Subscription RecordLinux::onStateChanged(const std::string& id, std::function<void(RecordState)> fn) {
  return get(id).onStateChanged(std::move(fn));
}

Subscription RecordLinux::onStopped(const std::string& id, std::function<void(const RecordStop&)> fn) {
  return get(id).onStopped(std::move(fn));
}

}  // namespace tolvek
