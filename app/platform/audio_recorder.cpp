/*
 * Puts the operations of one recorder id in line before a replaceable platform. The constructor
 * spawns the creation, which settles created_; each public operation wraps its platform call in a
 * closure for safeCall, which waits for created_ and then for the semaphore. The event streams are
 * made by the first start or listener, and dispose takes them down within its own turn.
 */
#include "platform/audio_recorder.h"

#include <glib.h>

#include <exception>
#include <type_traits>
#include <utility>

namespace tolvek {

namespace {

// What runs before a platform is installed: every operation says so.
class NoRecordPlatform final : public RecordPlatform {
 public:
  [[noreturn]] static void fail() { throw RecordError("record", "No recorder platform is installed."); }
  // Apart from start, the operations give neutral results, so a recorder can be created, queried
  // and disposed with no platform installed.
  Task<void> create(std::string) override { co_return; }
  Task<void> start(std::string, RecordConfig, std::string) override {
    fail();
    // Never reached, but it makes this function a coroutine, so the error travels in the task
    // instead of being thrown at the call.
    co_return;
  }
  Task<std::optional<std::string>> stop(std::string) override { co_return std::nullopt; }
  Task<void> cancel(std::string) override { co_return; }
  Task<bool> isRecording(std::string) override { co_return false; }
  Task<bool> hasPermission(std::string) override { co_return false; }
  Task<Amplitude> getAmplitude(std::string) override { co_return Amplitude{}; }
  Task<std::vector<InputDevice>> listInputDevices(std::string) override { co_return std::vector<InputDevice>{}; }
  Task<void> dispose(std::string) override { co_return; }
  Subscription onStateChanged(const std::string&, std::function<void(RecordState)>) override { return {}; }
  Subscription onStopped(const std::string&, std::function<void(const RecordStop&)>) override { return {}; }
};

std::unique_ptr<RecordPlatform>& installed() {
  static std::unique_ptr<RecordPlatform> platform;
  return platform;
}

}  // namespace

RecordPlatform& RecordPlatform::instance() {
  auto& p = installed();
  if (!p) p = std::make_unique<NoRecordPlatform>();
  return *p;
}

// Destroys the previous platform. Recorders hold a plain reference to theirs, so this has to
// happen before any recorder is built on it.
void RecordPlatform::setInstance(std::unique_ptr<RecordPlatform> platform) { installed() = std::move(platform); }

// ---- AudioRecorder ----

AudioRecorder::AudioRecorder(RecordPlatform& platform) : platform_(platform), id_(uuidV4()) {
  spawn("print", createOnPlatform());
}

AudioRecorder::~AudioRecorder() = default;

Task<void> AudioRecorder::createOnPlatform() {
  co_await semaphore_.acquire();
  std::exception_ptr failure;
  try {
    co_await platform_.create(id_);
  } catch (...) {
    // A failed creation is kept in created_, where each operation that waits for it meets the same
    // error.
    failure = std::current_exception();
  }
  semaphore_.release();
  if (failure)
    created_.setError(failure);
  else
    created_.setValue(true);
}

template <typename T>
Task<T> AudioRecorder::safeCall(std::function<Task<T>()> action) {
  co_await created_;
  co_await semaphore_.acquire();
  std::exception_ptr failure;
  // A void action stores a bool, so one optional serves both cases; it also spares T a default
  // constructor.
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> out;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await action();
      out.emplace(true);
    } else {
      out.emplace(co_await action());
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The exception is held back until here because leaving with the semaphore taken would block
  // every later operation.
  semaphore_.release();
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<T>) co_return std::move(*out);
}

void AudioRecorder::prepareChannels() {
  if (disposed_ || streamsInitialised_) return;
  // Set before the spawn and never cleared, so the platform is subscribed to once, however many
  // listeners and starts follow.
  streamsInitialised_ = true;
  states_ = std::make_unique<Broadcast<RecordState>>();
  stops_ = std::make_unique<Broadcast<RecordStop>>();
  spawn("print", initStateStream());
}

Task<void> AudioRecorder::initStateStream() {
  // Queued behind a running operation but ahead of the one that asked for the streams.
  co_await semaphore_.acquire();
  try {
    // Both streams are null if dispose had its turn first; nothing is subscribed then.
    if (states_)
      stateSub_ = platform_.onStateChanged(id_, [this](RecordState s) {
        if (states_) states_->emit(s);
      });
    if (stops_)
      stopSub_ = platform_.onStopped(id_, [this](const RecordStop& s) {
        if (stops_) stops_->emit(s);
      });
  } catch (const std::exception& e) {
    g_print("voz: eventos do gravador: %s\n", e.what());
  }
  semaphore_.release();
}

Task<bool> AudioRecorder::hasPermission() {
  std::function<Task<bool>()> action = [this] { return platform_.hasPermission(id_); };
  co_return co_await safeCall(std::move(action));
}

Task<void> AudioRecorder::start(RecordConfig config, std::string path) {
  prepareChannels();
  std::function<Task<void>()> action = [this, config = std::move(config), path = std::move(path)] {
    return platform_.start(id_, config, path);
  };
  co_await safeCall(std::move(action));
}

Task<std::optional<std::string>> AudioRecorder::stop() {
  std::function<Task<std::optional<std::string>>()> action = [this] { return platform_.stop(id_); };
  co_return co_await safeCall(std::move(action));
}

Task<void> AudioRecorder::cancel() {
  std::function<Task<void>()> action = [this] { return platform_.cancel(id_); };
  co_await safeCall(std::move(action));
}

Task<Amplitude> AudioRecorder::getAmplitude() {
  std::function<Task<Amplitude>()> action = [this] { return platform_.getAmplitude(id_); };
  co_return co_await safeCall(std::move(action));
}

Task<std::vector<InputDevice>> AudioRecorder::listInputDevices() {
  std::function<Task<std::vector<InputDevice>>()> action = [this] { return platform_.listInputDevices(id_); };
  co_return co_await safeCall(std::move(action));
}

Task<void> AudioRecorder::dispose() {
  // A coroutine lambda reads its captures through the closure object. safeCall holds that object
  // in its own frame until the action ends, which keeps this usable across the awaits below.
  std::function<Task<void>()> action = [this]() -> Task<void> {
    std::exception_ptr failure;
    try {
      if (co_await platform_.isRecording(id_)) co_await platform_.stop(id_);
    } catch (...) {
      failure = std::current_exception();
    }
    // Always, also after a failure above.
    stateSub_.reset();
    stopSub_.reset();
    states_.reset();
    stops_.reset();
    // From now on prepareChannels does nothing, so a later listener finds no stream and gets an
    // empty subscription.
    disposed_ = true;
    co_await platform_.dispose(id_);
    // A failed isRecording or stop surfaces only after the platform has been told to dispose; if
    // that call throws too, its error is the one the caller sees.
    if (failure) std::rethrow_exception(failure);
  };
  co_await safeCall(std::move(action));
}

Subscription AudioRecorder::onStateChanged(std::function<void(RecordState)> fn) {
  prepareChannels();
  if (!states_) return {};
  return states_->listen([fn = std::move(fn)](const RecordState& s) { fn(s); });
}

Subscription AudioRecorder::onStopped(std::function<void(const RecordStop&)> fn) {
  prepareChannels();
  if (!stops_) return {};
  return stops_->listen(std::move(fn));
}

}  // namespace tolvek
