/*
 * Records one voice take and hands it to a callback. The bar widget passes its first mapping, keys
 * and buttons to the controller, which drives the recorder through an abstract backend and
 * notifies the widget, which then redraws itself from the controller's state. The controller's
 * work runs in coroutines that may still be suspended when the bar is destroyed, so they take a
 * life watch and test it after an await before touching members again. The take's file belongs to
 * the controller until the hand-over flag is set; until then its destructor has the file deleted.
 */
#include "ui/components/voice_recorder.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtkmm/cssprovider.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/files.h"
#include "base/text.h"
#include "core/media/video_layout.h"
#include "l10n/l10n_choice.h"
#include "platform/audio_recorder.h"
#include "ui/components/button.h"
#include "ui/components/level_meter.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include "ui/theme/theme.h"

namespace tolvek {

namespace fs = std::filesystem;

namespace {

// The RIFF header (12 bytes), a plain fmt chunk (24) and the data chunk's header (8): a file of
// this size holds no samples.
constexpr size_t kWavHeaderBytes = 44;

// Lowers ASCII letters only: bytes of multi-byte UTF-8 characters pass unchanged, so accented
// letters still compare with their case.
std::string lower(std::string s) {
  for (auto& c : s) c = char(g_ascii_tolower(c));
  return s;
}

// Uses the error_code overload, so a file that is already gone does not throw.
void deleteQuiet(const std::optional<std::string>& path) {
  if (!path || path->empty()) return;
  std::error_code ec;
  fs::remove(*path, ec);
}

std::string noSoundText() {
  return tr("Sem som do microfone. Confira nas Configurações.", "No sound from the microphone. Check Settings.");
}
std::string noPermissionText() { return tr("Sem permissão para usar o microfone", "No permission to use the microphone"); }

// A short description of the take for the trace lines.
Task<std::string> wavInfo(std::optional<std::string> path) {
  if (!path) co_return "nenhum";
  auto read = co_await attempt(readFile(*path));
  if (read.failure) co_return "ilegível (" + describeException(read.failure) + ")";
  // A duration of -1 in the trace means the bytes did not parse as a WAV.
  co_return std::to_string(read.value->size()) + " bytes, " + std::to_string(voiceDurationMs(*read.value, -1)) +
      " ms de áudio";
}

// After the bar is gone: the recorder is disposed once a start still running has finished (it
// waits in the recorder's line), then the take's file goes unless the composer has it.
Task<void> disposeLater(std::shared_ptr<VoiceBackend> backend, std::vector<std::string> files) {
  // Disposal comes first so that the recorder has let go of the file before it is deleted; a
  // failed disposal is logged and the files still go. The shared pointer keeps the backend alive
  // after the controller.
  if (auto failure = co_await attempt(backend->dispose()))
    g_print("voz: descartar gravador: %s\n", describeException(failure).c_str());
  for (const auto& f : files) deleteQuiet(f);
}

// The size goes through px(), so the string holds whole window pixels for the factor of this
// moment: 13 at a factor of 1.25 is 16.25 and becomes 16px.
std::string font(double size, int weight = 400) {
  return "font-family: Vimo; font-size: " + std::to_string(px(size)) + "px; font-weight: " + std::to_string(weight) +
         ";";
}

}  // namespace

// ---- pure helpers ----

std::optional<InputDevice> pickInputDevice(const std::vector<InputDevice>& devices, const std::string& id,
                                           const std::string& label) {
  // An id that is no longer listed is not an error: the search goes on by label.
  if (!id.empty())
    for (const auto& d : devices)
      if (d.id == id) return d;
  const std::string want = lower(trimmed(label));
  if (!want.empty()) {
    for (const auto& d : devices)
      if (lower(d.label) == want) return d;
    for (const auto& d : devices) {
      const std::string l = lower(d.label);
      // Works in both directions: "usb mic" finds "usb mic analog stereo" and the reverse, and the
      // first device in list order wins. Empty labels are left out because an empty string is
      // found in every string.
      if (!l.empty() && (l.find(want) != std::string::npos || want.find(l) != std::string::npos)) return d;
    }
  }
  return std::nullopt;
}

int64_t voiceDurationMs(std::string_view bytes, int64_t fallback) {
  auto wav = parseWav(bytes);
  if (!wav) return fallback;
  // Bytes per millisecond: 16000 Hz, one channel and 16 bits give 32, so 48000 bytes of data last
  // 1500 ms.
  const double perMs = double(wav->sampleRate) * wav->channels * (wav->bitsPerSample / 8) / 1000.0;
  // Zero when a header field is zero or a sample has fewer than 8 bits (the integer division drops
  // it); dividing by it would give no usable duration.
  if (perMs <= 0) return fallback;
  return int64_t(std::llround(double(wav->dataLength) / perMs));
}

std::optional<std::string> recordedFile(const std::optional<std::string>& result,
                                        const std::optional<std::string>& requested) {
  std::error_code ec;
  // The recorder's own answer needs only to exist as a regular file; the size test below is for
  // the requested path.
  if (result && !result->empty() && fs::is_regular_file(*result, ec)) return result;
  if (requested && !requested->empty() && fs::is_regular_file(*requested, ec)) {
    const auto size = fs::file_size(*requested, ec);
    // newPath() creates the file before recording starts, so its existence proves nothing: 0 or 44
    // bytes mean no take, 45 or more are accepted.
    if (!ec && size > kWavHeaderBytes) return requested;
  }
  return std::nullopt;
}

std::string voiceFileName(int64_t epochMs) {
  const time_t t = time_t(epochMs / 1000);
  struct tm local {};
  localtime_r(&t, &local);
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
  std::snprintf(buf, sizeof buf, "voz-%04d-%02d-%02d-%02d%02d.wav", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min);
  return buf;
}

bool isMicAccessDenied(const std::string& message) {
  std::string up = message;
  for (auto& c : up) c = char(g_ascii_toupper(c));
  // The needle has a capital X because the whole message was upper-cased, its "0x" included.
  return up.find("0X80070005") != std::string::npos;
}

std::string voiceTakeFolder() {
  const std::string folder = std::string(g_get_user_runtime_dir()) + "/tolvek-voz";
  // A folder left by an earlier take is fine here; the checks below decide whether it may be used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw FileError(folder + ": " + std::strerror(errno));
  struct stat st {};
  // Only a real folder of ours, never a link someone left in its place.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    throw FileError(folder + ": not a private folder of this user");
  // Brings a folder that already existed with other permissions back to 0700.
  if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
    throw FileError(folder + ": " + std::strerror(errno));
  return folder;
}

// ---- RecordBackend ----

RecordBackend::RecordBackend() : rec_(std::make_unique<AudioRecorder>()) {}
// Defined here, where AudioRecorder is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete it.
RecordBackend::~RecordBackend() = default;

Task<bool> RecordBackend::hasPermission() { co_return co_await rec_->hasPermission(); }

std::string RecordBackend::newPath() {
  const std::string folder = voiceTakeFolder();
  // A taken name moves on to the next millisecond, for at most 1000 names, so two takes begun in
  // the same millisecond get different files.
  for (int64_t ms = nowMs(), tries = 0; tries < 1000; ++ms, ++tries) {
    const std::string path = folder + "/tolvek-voz-" + std::to_string(ms) + ".wav";
    // O_EXCL makes creation fail when the name exists, so the returned path is always a file made
    // by this call.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Any other error, such as a full disk, would not go away with another name.
    if (errno != EEXIST) throw FileError(path + ": " + std::strerror(errno));
  }
  throw FileError(folder + ": no free name for a take");
}

Subscription RecordBackend::failures(std::function<void(const std::string&)> fn) {
  return rec_->onStopped([fn = std::move(fn)](const RecordStop& s) {
    // An ordinary stop is reported through the same callback and is not a failure.
    if (s.reason == RecordStopReason::stop) return;
    fn(std::string(recordStopReasonName(s.reason)) + ": " + s.error.value_or("-"));
  });
}

RecordConfig RecordBackend::configFor(std::optional<InputDevice> device, const VoiceCapture& setup) {
  RecordConfig c;
  c.encoder = AudioEncoder::wav;
  c.bitRate = 128000;
  c.sampleRate = 16000;
  c.numChannels = 1;
  c.device = std::move(device);
  c.autoGain = setup.autoGain;
  c.echoCancel = setup.echoCancel;
  c.noiseSuppress = false;
  c.audioInterruption = AudioInterruptionMode::pause;
  c.audioRouteChange = AudioRouteChangeMode::pause;
  return c;
}

// No device means the system default: that is the result when the setup names none, when the list
// cannot be read and when nothing matches, so a missing microphone does not by itself prevent a
// take.
Task<std::optional<InputDevice>> RecordBackend::device(const VoiceCapture& setup) {
  if (!setup.deviceId && !setup.deviceLabel) co_return std::nullopt;
  auto listed = co_await attempt(rec_->listInputDevices());
  if (listed.failure) {
    g_print("voz: lista de microfones: %s\n", describeException(listed.failure).c_str());
    co_return std::nullopt;
  }
  co_return pickInputDevice(*listed.value, setup.deviceId.value_or(""), setup.deviceLabel.value_or(""));
}

// Path and setup are taken by value because the coroutine still reads them after its first await,
// when the caller's own may be gone.
Task<void> RecordBackend::start(std::string path, VoiceCapture setup) {
  std::optional<InputDevice> chosen = co_await device(setup);
  g_print("voz: gravando com %s -> %s\n", setup.toString().c_str(),
          chosen ? chosen->id.c_str() : "padrão do sistema");
  co_await rec_->start(configFor(std::move(chosen), setup), std::move(path));
}

Task<std::optional<std::string>> RecordBackend::stop() { co_return co_await rec_->stop(); }
Task<void> RecordBackend::cancel() { co_await rec_->cancel(); }
Task<void> RecordBackend::dispose() { co_await rec_->dispose(); }

// Linear over 60 dB: -30 gives 0.5, -75 is clamped to 0 and +3 to 1.
double RecordBackend::levelOf(double dbfs) { return std::clamp((dbfs + 60) / 60, 0.0, 1.0); }

Task<double> RecordBackend::level() {
  const Amplitude a = co_await rec_->getAmplitude();
  co_return levelOf(a.current);
}

// ---- VoiceBarController ----

VoiceBarController::VoiceBarController(std::shared_ptr<VoiceBackend> backend, VoiceCapture setup,
                                       VoiceFilter filter, VoiceSend onSend, std::function<void()> onCancel)
    : backend_(std::move(backend)),
      setup_(std::move(setup)),
      filter_(std::move(filter)),
      onSend_(std::move(onSend)),
      onCancel_(std::move(onCancel)) {}

VoiceBarController::~VoiceBarController() {
  // Ended first, so that a coroutine resumed from here on sees the bar as gone and leaves the
  // members alone.
  life_.end();
  stopTicks();
  failureSub_.reset();
  std::vector<std::string> files;
  if (!handedOver_) {
    if (path_) files.push_back(*path_);
  }
  // The task gets its own hold on the backend and a copy of the path, since this object is gone
  // before it finishes.
  spawn("print", disposeLater(backend_, std::move(files)));
}

int64_t VoiceBarController::clockMs() const {
  // Time of the finished stretch plus the running one. Without a running stretch the value stands
  // still, which is what freezes the clock after a stop.
  return clockAccum_ + (clockSince_ ? appClock().monotonicMs() - *clockSince_ : 0);
}

void VoiceBarController::stopClock() {
  // Read before clockSince_ is cleared, or the running stretch would be lost. A second call
  // changes nothing, so several stop paths may each call it.
  clockAccum_ = clockMs();
  clockSince_.reset();
}

std::optional<int> VoiceBarController::countdown() const {
  if (error_ || stopped_ || !started_) return std::nullopt;
  // Whole seconds, rounded down: at 149000 ms 31 are left and nothing shows; at 149001 ms 30999 ms
  // are left and the countdown starts at 30. The max covers a clock that has run past the limit.
  const int64_t left = std::max<int64_t>(0, (kVoiceLimitMs - clockMs()) / 1000);
  if (left > 30) return std::nullopt;
  return int(left);
}

std::string VoiceBarController::statusText() const {
  // The error goes first because a failed start leaves started_ false and would otherwise still
  // read as opening.
  if (error_) return *error_;
  if (!started_) return tr("Abrindo o microfone…", "Opening the microphone…");
  if (stopped_) return tr("Gravado · ", "Recorded · ") + formatClock(clockMs());
  return formatClock(clockMs());
}

void VoiceBarController::open() {
  // The widget calls this at every mapping; later calls must not start a second take.
  if (opened_) return;
  opened_ = true;
  spawn("print", start());
}

void VoiceBarController::send() { spawn("print", sendTake()); }
void VoiceBarController::cancel() { spawn("print", cancelTake()); }

void VoiceBarController::startTicks() {
  // The timer fires once, so the callback forgets the spent id and arms the next one before it
  // reads the level: a slow read does not hold back the following tick.
  ticker_ = appClock().startTimer(kVoiceTickMs, [this] {
    ticker_.reset();
    startTicks();
    spawn("print", tick());
  });
}

void VoiceBarController::stopTicks() {
  if (ticker_) appClock().cancelTimer(*ticker_);
  ticker_.reset();
}

Task<void> VoiceBarController::start() {
  auto alive = life_.watch();
  openedAt_ = appClock().monotonicMs();
  try {
    const bool permitted = co_await backend_->hasPermission();
    if (!alive) co_return;  // nothing of ours is left to read after an await once the bar went away
    g_print("voz: permissão %s em %lld ms\n", permitted ? "sim" : "não",
            (long long)(appClock().monotonicMs() - openedAt_));
    if (!permitted) {
      error_ = noPermissionText();
      notifyListeners();
      co_return;
    }
    // Inside the try because it throws FileError when the folder or the file cannot be made; the
    // user then sees the microphone error.
    path_ = backend_->newPath();
    // Subscribed before the recorder starts, so a failure reported during the start already has a
    // listener.
    failureSub_ = backend_->failures([this](const std::string& m) { onFailure(m); });
    co_await backend_->start(*path_, setup_);
    if (!alive) co_return;  // the bar went away: the recorder's disposal, queued behind us, stops the take
    g_print("voz: gravando %lld ms depois de abrir a barra\n", (long long)(appClock().monotonicMs() - openedAt_));
    clockAccum_ = 0;
    // The clock begins once the recorder runs: the time spent on the permission and on opening the
    // device does not count towards the limit.
    clockSince_ = appClock().monotonicMs();
    firstSound_ = false;
    startTicks();
    started_ = true;
    notifyListeners();
    if (onFocus) onFocus();
  } catch (const std::exception& e) {
    g_print("voz: não gravou: %s\n", e.what());
    if (!alive) co_return;
    error_ = tr("O microfone não abriu. Confira nas Configurações.", "Couldn't open the microphone. Check Settings.");
    notifyListeners();
  }
}

Task<void> VoiceBarController::tick() {
  auto alive = life_.watch();
  // The take may have stopped since this tick was armed.
  if (!capturing()) co_return;
  auto read = co_await attempt(backend_->level());
  if (!alive) co_return;
  if (read.failure) co_return;
  const double level = *read.value;
  // 0.2 corresponds to -48 dBFS, as (-48 + 60) / 60; the moment is traced once per take.
  if (!firstSound_ && level > 0.2) {
    firstSound_ = true;
    g_print("voz: primeiro som %lld ms depois de abrir a barra\n", (long long)(appClock().monotonicMs() - openedAt_));
  }
  level_ = level;
  // This notification also moves the clock and the countdown on screen, as nothing else fires
  // while recording goes on.
  notifyListeners();
  // Tested again because the take may have been stopped during the await or by a listener. The
  // first tick at 180000 ms or later ends it.
  if (capturing() && clockMs() / 1000 >= kVoiceLimitMs / 1000) co_await stopTake();
}

Task<void> VoiceBarController::stopTake() {
  // Makes a repeated stop harmless: Send after the time limit finds the take already stopped and
  // goes on with its file.
  if (!started_ || stopped_) co_return;
  auto alive = life_.watch();
  stopTicks();
  stopClock();
  // Set before the await, so that a second call returns at once and a late failure report is
  // ignored.
  stopped_ = true;
  level_ = 0;
  notifyListeners();
  // Kept aside because path_ is overwritten with the file that was really found.
  const std::optional<std::string> requested = path_;
  auto result = co_await attempt(backend_->stop());
  if (!alive) co_return;
  if (result.failure) {
    g_print("voz: stop: %s\n", describeException(result.failure).c_str());
    // A failed stop may still have left audio in the requested file, so that file is examined too.
    path_ = recordedFile(std::nullopt, requested);
  } else {
    path_ = recordedFile(*result.value, requested);
  }
  // The requested file may stay behind even when another one was kept: it goes with the bar.
  if (requested && path_ != requested) deleteQuiet(requested);
  const std::string info = co_await wavInfo(path_);
  if (!alive) co_return;
  g_print("voz: parou com %lld ms no relógio; arquivo %s\n", (long long)clockMs(), info.c_str());
  notifyListeners();
}

Task<void> VoiceBarController::sendTake() {
  // A second click or Enter while the first is in progress does nothing.
  if (sending_) co_return;
  auto alive = life_.watch();
  sending_ = true;
  notifyListeners();
  co_await stopTake();
  if (!alive) co_return;
  if (!path_) {
    g_print("voz: o gravador não entregou arquivo (sem amostra do microfone)\n");
    error_ = noSoundText();
    // The error keeps the send button hidden, so clearing the flag does not offer this take again.
    sending_ = false;
    notifyListeners();
    co_return;
  }
  std::exception_ptr failure;
  try {
    std::string bytes = co_await readFile(*path_);
    if (!alive) co_return;
    if (filter_) {
      // A filter that fails does not cost the user the message: the unfiltered bytes are sent.
      auto filtered = co_await attempt(filter_(bytes));
      if (!alive) co_return;
      if (filtered.failure)
        g_print("voz: filtro: %s\n", describeException(filtered.failure).c_str());
      else
        bytes = std::move(*filtered.value);
    }
    // Measured on the bytes that are sent, after the filter; the clock serves when they do not
    // parse as a WAV.
    const int64_t duration = voiceDurationMs(bytes, clockMs());
    g_print("voz: enviando %zu bytes, %lld ms de áudio (relógio %lld ms)\n", bytes.size(), (long long)duration,
            (long long)clockMs());
    std::string name = voiceFileName(nowMs());
    // Set before the callback, which may destroy this object: the destructor would otherwise
    // delete the file just handed over.
    handedOver_ = true;
    // The composer closes the bar: nothing of this object is touched after the hand-over.
    auto onSend = onSend_;
    // The receiver gets a path string of its own, which stays valid when path_ goes away with the
    // bar.
    onSend(std::move(bytes), duration, std::move(name), *path_);
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  g_print("voz: ler: %s\n", describeException(failure).c_str());
  if (!alive) co_return;
  // Reached when reading or the callback throws: the file is ours again and the destructor must
  // delete it.
  handedOver_ = false;
  error_ = noSoundText();
  sending_ = false;
  notifyListeners();
}

Task<void> VoiceBarController::cancelTake() {
  auto alive = life_.watch();
  stopTicks();
  stopClock();
  // The outcome is ignored, because the file is deleted and the bar closed either way.
  co_await attempt(backend_->cancel());
  if (!alive) co_return;
  deleteQuiet(path_);
  path_.reset();
  // Called through a local copy, since the callback may destroy the controller and with it the
  // member function object.
  auto onCancel = onCancel_;
  if (onCancel) onCancel();
}

void VoiceBarController::onFailure(const std::string& message) {
  g_print("voz: o gravador encerrou sozinho: %s\n", message.c_str());
  // Once a stop has begun, stopTake() settles the outcome itself.
  if (stopped_) return;
  stopTicks();
  stopClock();
  // Ends capturing but leaves path_ set, so the partial file is deleted with the bar.
  stopped_ = true;
  error_ = isMicAccessDenied(message) ? noPermissionText() : noSoundText();
  notifyListeners();
}

// ---- VoiceRecorderBar ----

VoiceRecorderBar::VoiceRecorderBar(std::shared_ptr<VoiceBackend> backend, VoiceCapture setup, VoiceFilter filter,
                                   VoiceSend onSend, std::function<void()> onCancel)
    : controller_(std::make_unique<VoiceBarController>(std::move(backend), std::move(setup), std::move(filter),
                                                       std::move(onSend), std::move(onCancel))) {
  set_name("voice-recorder-bar");
  get_style_context()->add_class("voice-recorder-bar");
  set_can_focus(true);
  set_visible_window(false);
  get_accessible()->set_name(tr("Gravação de voz", "Voice recording"));
  row_.set_spacing(px(10));
  row_.set_size_request(-1, px(38));
  add(row_);

  dot_.set_size_request(px(8), px(8));
  dot_.set_valign(Gtk::ALIGN_CENTER);
  dot_.set_name("voice-dot");
  dot_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    const double w = dot_.get_allocated_width(), h = dot_.get_allocated_height();
    const uint32_t c = redDot_ ? palette::kDanger : palette::kMuted;
    // The palette packs a colour as 0xRRGGBB; each byte is scaled to cairo's 0 to 1.
    cr->set_source_rgb(((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
    cr->arc(w / 2, h / 2, std::min(w, h) / 2, 0, 2 * M_PI);
    cr->fill();
    return true;
  });
  row_.pack_start(dot_, Gtk::PACK_SHRINK);

  status_.set_name("voice-status");
  status_.set_xalign(0);
  status_.set_ellipsize(Pango::ELLIPSIZE_END);
  status_.set_single_line_mode(true);
  // Filled, so that an error text that takes the free width starts beside the dot.
  row_.pack_start(status_, false, true);

  meter_ = Gtk::manage(new LevelMeter);
  meter_->set_valign(Gtk::ALIGN_CENTER);
  row_.pack_start(*meter_, Gtk::PACK_EXPAND_WIDGET);

  countdown_.set_name("voice-countdown");
  styleWidget(countdown_, "label { " + font(12) + " color: " + palette::css(palette::kMuted) +
                        "; font-feature-settings: \"tnum\"; }");
  // Keeps a show_all() on a parent from revealing it; refresh() alone decides when it shows.
  countdown_.set_no_show_all(true);
  row_.pack_start(countdown_, Gtk::PACK_SHRINK);

  cancel_ = Gtk::manage(new AppButton(tr("Cancelar", "Cancel"), [this] { controller_->cancel(); }, ButtonKind::text,
                                      {.compact = true}));
  cancel_->set_name("voice-cancel");
  cancel_->set_valign(Gtk::ALIGN_CENTER);
  send_ = Gtk::manage(new AppButton(tr("Enviar", "Send"), [this] { controller_->send(); }, ButtonKind::primary,
                                    {.icon = icon::kSend, .compact = true}));
  // pack_end fills from the right edge inwards: Send, packed first, is outermost, and Cancel
  // stands to its left.
  row_.pack_end(*send_, Gtk::PACK_SHRINK);
  send_->set_name("voice-send");
  send_->set_valign(Gtk::ALIGN_CENTER);
  send_->set_no_show_all(true);
  row_.pack_end(*cancel_, Gtk::PACK_SHRINK);

  controller_->onFocus = [this] { grab_focus(); };
  // sub_ is declared after controller_ and so destroyed before it: the subscription ends while the
  // controller still exists.
  sub_ = controller_->listen([this] { refresh(); });
  refresh();
}

VoiceRecorderBar::~VoiceRecorderBar() = default;

void VoiceRecorderBar::on_map() {
  Gtk::EventBox::on_map();
  grab_focus();
  controller_->open();
}

bool VoiceRecorderBar::on_key_press_event(GdkEventKey* event) {
  const guint key = event->keyval;
  if (key == GDK_KEY_Escape) {
    controller_->cancel();
    return true;
  }
  // Enter counts only while Send is offered; before the start or after an error it goes to the
  // base class. Escape cancels in any state.
  if ((key == GDK_KEY_Return || key == GDK_KEY_KP_Enter) && controller_->sendShown()) {
    controller_->send();
    return true;
  }
  return Gtk::EventBox::on_key_press_event(event);
}

void VoiceRecorderBar::refresh() {
  const auto& c = *controller_;
  // refresh() runs about ten times a second while recording, so the dot is redrawn only when its
  // colour changes.
  if (redDot_ != c.capturing()) {
    redDot_ = c.capturing();
    dot_.queue_draw();
  }
  status_.set_text(c.statusText());
  // Still true for a stopped take without an error: the meter stays visible, at rest.
  const bool running = c.started() && !c.errorText();
  const uint32_t colour = c.errorText() ? palette::kDanger : running ? palette::kText : palette::kMuted;
  std::string css = "label { " + font(13, running ? 500 : 400) + " color: " + palette::css(colour) +
                    "; font-feature-settings: \"tnum\"; }";
  // Skips restyling the label on ticks that change nothing but the text.
  if (css != statusStyle_) {
    statusStyle_ = css;
    styleWidget(status_, css);
  }
  // An error text takes the width that the hidden meter leaves free.
  status_.set_hexpand(bool(c.errorText()));
  meter_->set_visible(running);
  meter_->setLevel(c.stopped() ? 0 : c.level(), c.stopped());
  if (auto left = c.countdown()) {
    countdown_.set_text(std::to_string(*left) + " s");
    countdown_.show();
  } else {
    countdown_.hide();
  }
  send_->set_visible(c.sendShown());
  // The button loses its action while a take is being sent and gets it back at the next refresh
  // after that.
  if (c.sending())
    send_->setAction({});
  else
    send_->setAction([this] { controller_->send(); });
}

}  // namespace tolvek
