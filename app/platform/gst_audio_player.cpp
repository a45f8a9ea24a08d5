/*
 * Drives one playbin element and turns what it reports into coroutine results and emitted events.
 * Bus messages reach handle() through onBus(); it settles the completion a running setSource()
 * awaits, or emits the end, an error, a state or a duration. Positions are asked for instead:
 * poll() rearms its own timer from resume() until a pause, stop, release, end or error cancels it.
 * setSource() comes first, since it gives playbin the file that resume() and seek() act on.
 */
#include "platform/gst_audio_player.h"

#include <stdexcept>
#include <utility>

#include <glib.h>
#include <gst/gst.h>

namespace tolvek {

namespace {

std::string errorText(GstMessage* message) {
  GError* err = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &err, &debug);
  std::string text = err ? err->message : "erro do GStreamer";
  if (err) g_error_free(err);
  g_free(debug);
  return text;
}

// Only an outright refusal throws. A change that GStreamer completes later also passes, so the
// state need not be reached on return.
void setState(GstElement* e, GstState state) {
  if (gst_element_set_state(e, state) == GST_STATE_CHANGE_FAILURE)
    throw std::runtime_error(std::string("GStreamer recusou o estado ") + gst_element_state_get_name(state));
}

}  // namespace

GstAudioPlayer::GstAudioPlayer(std::optional<std::string> audioSink) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  playbin_ = gst_element_factory_make("playbin", nullptr);
  if (!playbin_) throw std::runtime_error("playbin indisponível");
  gst_object_ref_sink(playbin_);
  // Audio only: no video window for a file that also carries pictures.
  if (GstElement* fake = gst_element_factory_make("fakesink", nullptr)) g_object_set(playbin_, "video-sink", fake, nullptr);
  if (audioSink) {
    GstElement* sink = gst_element_factory_make(audioSink->c_str(), nullptr);
    if (!sink) throw std::runtime_error(*audioSink + " indisponível");
    // fakesink by default ignores the clock and would swallow the file at once; sync makes it
    // consume the sound in real time.
    if (*audioSink == "fakesink") g_object_set(sink, "sync", TRUE, nullptr);
    g_object_set(playbin_, "audio-sink", sink, nullptr);
  }
  GstBus* bus = gst_element_get_bus(playbin_);
  busWatch_ = gst_bus_add_watch(bus, reinterpret_cast<GstBusFunc>(&GstAudioPlayer::onBus), this);
  gst_object_unref(bus);
}

// The timer and the watch go first, since both call into this object. A setSource() still waiting
// is woken with an error instead of hanging; from then on it touches only its own shared pointer.
GstAudioPlayer::~GstAudioPlayer() {
  poller_.cancel();
  if (busWatch_) g_source_remove(busWatch_);
  gst_element_set_state(playbin_, GST_STATE_NULL);
  gst_object_unref(playbin_);
  if (preroll_) preroll_->setError(std::make_exception_ptr(std::runtime_error("tocador fechado")));
}

AudioPlayerFactory GstAudioPlayer::factory(std::optional<std::string> audioSink) {
  return [audioSink] { return std::make_unique<GstAudioPlayer>(audioSink); };
}

int GstAudioPlayer::onBus(GstBus*, GstMessage* message, void* self) {
  static_cast<GstAudioPlayer*>(self)->handle(message);
  return TRUE;
}

void GstAudioPlayer::handle(GstMessage* message) {
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
      poller_.cancel();
      completions.emit(true);
      break;
    case GST_MESSAGE_ERROR: {
      std::string text = errorText(message);
      poller_.cancel();
      // preroll_ is emptied before the waiter is woken, so one failure is reported once: to
      // setSource() while it waits, otherwise through errors.
      if (auto waiting = std::exchange(preroll_, nullptr)) {
        waiting->setError(std::make_exception_ptr(std::runtime_error(text)));
      } else {
        errors.emit(text);
      }
      break;
    }
    // A flushing seek ends with this message too; with no setSource() waiting, only the duration
    // is asked for again.
    case GST_MESSAGE_ASYNC_DONE:
      queryDuration();
      if (auto waiting = std::exchange(preroll_, nullptr)) waiting->setValue();
      break;
    case GST_MESSAGE_DURATION_CHANGED:
      queryDuration();
      break;
    case GST_MESSAGE_STATE_CHANGED:
      if (GST_MESSAGE_SRC(message) == GST_OBJECT(playbin_)) {
        GstState old, now, pending;
        gst_message_parse_state_changed(message, &old, &now, &pending);
        states.emit(gst_element_state_get_name(now));
      }
      break;
    case GST_MESSAGE_WARNING: {
      GError* err = nullptr;
      gst_message_parse_warning(message, &err, nullptr);
      if (err) {
        log.emit(err->message);
        g_error_free(err);
      }
      break;
    }
    default:
      break;
  }
}

void GstAudioPlayer::queryDuration() {
  gint64 d = 0;
  if (gst_element_query_duration(playbin_, GST_FORMAT_TIME, &d) && d > 0) durations.emit(d / GST_MSECOND);
}

void GstAudioPlayer::poll() {
  gint64 p = 0;
  if (gst_element_query_position(playbin_, GST_FORMAT_TIME, &p) && p >= 0) {
    // GStreamer counts in nanoseconds: 1234567890 becomes 1234 ms. A position equal to the last
    // one is not emitted again.
    int64_t ms = p / GST_MSECOND;
    if (ms != lastPosition_) {
      lastPosition_ = ms;
      positions.emit(ms);
    }
  }
  poller_.start(200, [this] { poll(); });
}

Task<void> GstAudioPlayer::release() {
  poller_.cancel();
  setState(playbin_, GST_STATE_NULL);
  co_return;
}

Task<void> GstAudioPlayer::setSource(std::string path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) throw std::runtime_error(path + ": caminho inválido");
  g_object_set(playbin_, "uri", uri, nullptr);
  g_free(uri);
  lastPosition_ = -1;
  auto waiting = std::make_shared<Completion<void>>();
  // Set before the state change, because handle() finds the waiter through it. The local copy
  // keeps the completion alive after handle() empties preroll_.
  preroll_ = waiting;
  if (gst_element_set_state(playbin_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
    preroll_.reset();
    // The bus holds the reason; the message is enough here.
    throw std::runtime_error("GStreamer não abriu " + path);
  }
  co_await *waiting;
}

Task<void> GstAudioPlayer::resume() {
  setState(playbin_, GST_STATE_PLAYING);
  poll();
  co_return;
}

Task<void> GstAudioPlayer::pause() {
  poller_.cancel();
  setState(playbin_, GST_STATE_PAUSED);
  co_return;
}

Task<void> GstAudioPlayer::stop() {
  poller_.cancel();
  // READY gives up the stream position but playbin keeps its uri, so a later resume() starts from
  // the beginning.
  setState(playbin_, GST_STATE_READY);
  co_return;
}

Task<void> GstAudioPlayer::seek(int64_t ms) {
  // The flush drops sound already queued, so the jump is heard at once; 1500 ms is passed as
  // 1500000000 ns.
  if (!gst_element_seek_simple(playbin_, GST_FORMAT_TIME,
                               GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), ms * GST_MSECOND))
    throw std::runtime_error("GStreamer recusou o seek");
  co_return;
}

Task<void> GstAudioPlayer::setVolume(double volume) {
  g_object_set(playbin_, "volume", volume, nullptr);
  co_return;
}

}  // namespace tolvek
