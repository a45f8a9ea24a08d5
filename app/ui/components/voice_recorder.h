// The voice recorder bar: the composer's voice-message mode. It records one take into a private
// temporary WAV file (16 kHz, mono), shows a status dot, the clock, a level meter and in the
// last 30 s a countdown, stops by itself at 180 s, and on Send hands the bytes, their duration
// and a file name to the composer. VoiceBarController holds what the bar decides; the widget
// only reflects it. RecordBackend wraps one AudioRecorder of the recorder platform.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "call/voice_setup.h"
#include "platform/record_types.h"

namespace tolvek {

class AppButton;
class AudioRecorder;
class LevelMeter;

inline constexpr int64_t kVoiceLimitMs = 180000;
inline constexpr int64_t kVoiceTickMs = 100;

// The device that best matches the call's microphone: the same id, else the same label (case
// ignored), else a label containing the wanted one or contained in it.
std::optional<InputDevice> pickInputDevice(const std::vector<InputDevice>& devices, const std::string& id,
                                           const std::string& label);
// Milliseconds of audio in a PCM WAV, or fallback.
int64_t voiceDurationMs(std::string_view bytes, int64_t fallback);
// The file that holds the take after stop: the recorder's, else the requested one when it holds
// more than a bare header, else none.
std::optional<std::string> recordedFile(const std::optional<std::string>& result,
                                        const std::optional<std::string>& requested);
// "voz-YYYY-MM-DD-HHMM.wav" in local time.
std::string voiceFileName(int64_t epochMs);
bool isMicAccessDenied(const std::string& message);
// The private folder for takes (0700, ours), made when missing. Throws FileError.
std::string voiceTakeFolder();

// What the bar needs of a recorder.
class VoiceBackend {
 public:
  virtual ~VoiceBackend() = default;
  virtual Task<bool> hasPermission() = 0;
  // A new take file, created empty and exclusively in the private folder.
  virtual std::string newPath() = 0;
  // "<reason>: <error>" of takes that ended by a failure.
  virtual Subscription failures(std::function<void(const std::string&)> fn) = 0;
  virtual Task<void> start(std::string path, VoiceCapture setup) = 0;
  virtual Task<std::optional<std::string>> stop() = 0;
  virtual Task<void> cancel() = 0;
  virtual Task<void> dispose() = 0;
  // 0..1 from the level in dBFS: -60 and below is 0, 0 is 1.
  virtual Task<double> level() = 0;
};

class RecordBackend final : public VoiceBackend {
 public:
  RecordBackend();
  ~RecordBackend() override;
  Task<bool> hasPermission() override;
  std::string newPath() override;
  Subscription failures(std::function<void(const std::string&)> fn) override;
  Task<void> start(std::string path, VoiceCapture setup) override;
  Task<std::optional<std::string>> stop() override;
  Task<void> cancel() override;
  Task<void> dispose() override;
  Task<double> level() override;
  static double levelOf(double dbfs);
  // The recording settings of a take.
  static RecordConfig configFor(std::optional<InputDevice> device, const VoiceCapture& setup);

 private:
  Task<std::optional<InputDevice>> device(const VoiceCapture& setup);
  std::unique_ptr<AudioRecorder> rec_;
};

using VoiceSend = std::function<void(std::string bytes, int64_t durationMs, std::string fileName, std::string takePath)>;

class VoiceBarController : public ChangeNotifier {
 public:
  VoiceBarController(std::shared_ptr<VoiceBackend> backend, VoiceCapture setup, VoiceFilter filter,
                     VoiceSend onSend, std::function<void()> onCancel);
  // The bar is gone: the tick stops and the recorder is disposed (after a start still running),
  // then the take's file is deleted unless it was handed over.
  ~VoiceBarController() override;
  VoiceBarController(const VoiceBarController&) = delete;
  VoiceBarController& operator=(const VoiceBarController&) = delete;

  // Opens the microphone (once, when the bar is first shown).
  void open();
  void send();
  void cancel();

  bool started() const { return started_; }
  bool stopped() const { return stopped_; }
  bool sending() const { return sending_; }
  const std::optional<std::string>& errorText() const { return error_; }
  double level() const { return level_; }
  int64_t clockMs() const;
  // Whole seconds left, shown from 30 down to 0 while recording.
  std::optional<int> countdown() const;
  // The line beside the dot: the error, "Abrindo o microfone…", the clock or "Gravado · " + clock.
  std::string statusText() const;
  bool capturing() const { return started_ && !stopped_; }
  bool sendShown() const { return started_ && !error_; }
  const std::optional<std::string>& path() const { return path_; }

  // Asks the widget for the keyboard focus.
  std::function<void()> onFocus;

 private:
  Task<void> start();
  Task<void> tick();
  Task<void> stopTake();
  Task<void> sendTake();
  Task<void> cancelTake();
  void onFailure(const std::string& message);
  void startTicks();
  void stopTicks();
  void stopClock();

  std::shared_ptr<VoiceBackend> backend_;
  VoiceCapture setup_;
  VoiceFilter filter_;
  VoiceSend onSend_;
  std::function<void()> onCancel_;
  bool opened_ = false;
  bool started_ = false, stopped_ = false, sending_ = false, handedOver_ = false;
  bool firstSound_ = false;
  std::optional<std::string> error_;
  std::optional<std::string> path_;
  double level_ = 0;
  int64_t clockAccum_ = 0;
  std::optional<int64_t> clockSince_;
  int64_t openedAt_ = 0;
  std::optional<TimerId> ticker_;
  Subscription failureSub_;
  LifeGuard life_;
};

class VoiceRecorderBar : public Gtk::EventBox {
 public:
  VoiceRecorderBar(std::shared_ptr<VoiceBackend> backend, VoiceCapture setup, VoiceFilter filter, VoiceSend onSend,
                   std::function<void()> onCancel);
  ~VoiceRecorderBar() override;

  VoiceBarController& controller() { return *controller_; }
  Gtk::Label& status() { return status_; }
  Gtk::Label& countdownLabel() { return countdown_; }
  AppButton& cancelButton() { return *cancel_; }
  AppButton& sendButton() { return *send_; }
  LevelMeter& meter() { return *meter_; }

 protected:
  bool on_key_press_event(GdkEventKey* event) override;
  void on_map() override;

 private:
  void refresh();

  std::unique_ptr<VoiceBarController> controller_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::DrawingArea dot_;
  Gtk::Label status_;
  LevelMeter* meter_ = nullptr;
  Gtk::Label countdown_;
  AppButton* cancel_ = nullptr;
  AppButton* send_ = nullptr;
  Subscription sub_;
  bool redDot_ = false;
  std::string statusStyle_;
};

}  // namespace tolvek
