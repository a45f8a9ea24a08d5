/*
 * Drives one native video player from opening to disposal and keeps a state that views can read.
 * Opening asks for a player, listens to its events and collects them in a pending state until the
 * picture is initialised, then publishes that state as the controller. From there events update
 * the controller, and a change to playing takes over the program's playback and starts a timer
 * that reads the position. Closing ends the life guard, which the coroutines test after a wait
 * before they touch the session again.
 */
#include "platform/video_session.h"

#include <glib.h>

#include <exception>
#include <stdexcept>
#include <utility>
#include <variant>

#include "base/app_log.h"
#include "base/clock.h"
#include "core/media/media_playback.h"
#include "platform/video_player_channel.h"

namespace tolvek {

namespace {

// The player's refusal of a file, carrying the platform's code.
struct VideoOpenError : std::runtime_error {
  VideoOpenError(std::string code, const std::string& message) : std::runtime_error(message), code(std::move(code)) {}
  std::string code;
};

}  // namespace

std::shared_ptr<VideoSession> VideoSession::acquire(const std::string& key, std::filesystem::path file, bool looping) {
  return PlayerKeeper::acquire<VideoSession>(
      "video|" + key,
      [&] { return std::make_shared<VideoSession>(file, looping, MediaPlayback::instance()); },
      [](VideoSession& s) { s.close(); });
}

void VideoSession::release(const std::string& key) { PlayerKeeper::release("video|" + key); }

VideoSession::VideoSession(std::filesystem::path file, bool looping, MediaPlayback& playback)
    : file_(std::move(file)), looping_(looping), playback_(playback) {
  // The claim hands the playback a way to pause this session; close releases it, since the
  // callback holds this.
  playback_.claim(this, [this] { pause(); });
  volumeSub_ = playback_.volume.listen([this] {
    if (player_ && id_) spawn("video", player_->setVolume(*id_, playback_.volume.value()));
  });
}

VideoSession::~VideoSession() { close(); }

Task<void> VideoSession::open(bool play) {
  if (opening_ || controller_ || failed_ || closed_) co_return;
  opening_ = true;
  notifyListeners();
  auto alive = life_.watch();
  // Kept in a local too, because after a wait the session, and player_ with it, may be gone.
  TolvekVideoPlayerLinux* player = TolvekVideoPlayerLinux::instance();
  player_ = player;
  std::optional<int64_t> id;
  pending_ = VideoController{};
  try {
    if (!player) throw std::runtime_error("no video player");
    // Named first: a braced temporary inside the co_await expression is destroyed twice.
    VideoDataSource source{VideoDataSource::Kind::file, file_.string()};
    Task<std::optional<int64_t>> created = player->create(std::move(source));
    id = co_await created;
    // The session may be gone now: nothing of it is touched before the check.
    if (!alive) {
      // close had no id to dispose while create was running, so the new player is disposed here.
      if (id) spawn("video", player->dispose(*id));
      co_return;
    }
    if (!id) throw std::runtime_error("the player made nothing");
    // From here on close can dispose the player itself, so the checks of alive below just return.
    id_ = id;
    pending_->textureId = *id;
    // Initialised, or refused, within the time-out.
    Completion<bool> ready;
    // listen may call this at once with buffered events, so pending_ and ready must exist by now.
    player_->listen(*id, [this, ready, alive](const VideoEventItem& item) {
      if (!alive || (!controller_ && !pending_)) return;
      if (const auto* error = std::get_if<VideoPlatformError>(&item)) {
        if (!ready.ready()) ready.setError(std::make_exception_ptr(VideoOpenError(error->code, error->message)));
        return;
      }
      const VideoEvent& e = std::get<VideoEvent>(item);
      VideoController& c = controller_ ? *controller_ : *pending_;
      switch (e.kind) {
        case VideoEvent::Kind::initialized:
          c.width = e.width;
          c.height = e.height;
          c.durationMs = e.durationMs;
          if (!ready.ready()) ready.setValue(true);
          break;
        case VideoEvent::Kind::isPlayingStateUpdate: c.playing = e.playing; break;
        case VideoEvent::Kind::completed:
          // A looping video starts over, so only a plain one stops at its end: with a length of
          // 5000 ms the position becomes 5000.
          if (!looping_) {
            c.playing = false;
            c.positionMs = c.durationMs;
          }
          break;
        default: return;
      }
      if (controller_) tick();
    });
    // On the program's clock, which tests move by hand.
    Clock& clock = appClock();
    auto timedOut = [ready] { ready.setError(std::make_exception_ptr(std::runtime_error("time-out"))); };
    const TimerId timer = clock.startTimer(kOpenTimeoutMs, timedOut, timedOut);
    std::weak_ptr<const void> clockLife = clock.lifetime();
    auto stopTimer = [&clock, clockLife, timer] {
      if (!clockLife.expired()) clock.cancelTimer(timer);
    };
    try {
      co_await ready;
    } catch (...) {
      stopTimer();
      throw;
    }
    // Runs before the check, which works even for a session that is gone, because the lambda
    // captures nothing of it.
    stopTimer();
    if (!alive) co_return;  // closed meanwhile: close() disposed the player
    const double volume = playback_.volume.value();
    co_await player->setLooping(*id, looping_);
    if (!alive) co_return;
    co_await player->setVolume(*id, volume);
  } catch (const std::exception& e) {
    if (!alive) co_return;
    logE("video", "não abriu " + file_.string() + ": " + e.what());
    if (id && id_) spawn("video", player->dispose(*id));
    id_.reset();
    pending_.reset();
    if (closed_) co_return;
    if (const auto* open = dynamic_cast<const VideoOpenError*>(&e); open && open->code == "missing_plugin") {
      // The channel writes code + ": " + text, so "missing_plugin: x" leaves "x"; a message
      // without the prefix gives an empty name.
      std::string message = open->what();
      const std::string prefix = "missing_plugin: ";
      failure_ = message.starts_with(prefix) ? message.substr(prefix.size()) : std::string();
    }
    failed_ = true;
    opening_ = false;
    notifyListeners();
    co_return;
  }
  if (!alive) co_return;
  if (closed_) {
    spawn("video", player_->dispose(*id));
    co_return;
  }
  controller_ = pending_;
  pending_.reset();
  opening_ = false;
  notifyListeners();
  if (play) this->play();
}

// Only sends the request: the playing flag changes when the player reports its new state, and tick
// reacts to that.
void VideoSession::play() {
  if (!controller_ || !player_) return;
  spawn("video", player_->play(controller_->textureId));
}

void VideoSession::pause() {
  if (!controller_ || !player_) return;
  spawn("video", player_->pause(controller_->textureId));
}

void VideoSession::seek(int64_t ms) {
  if (!controller_ || !player_) return;
  controller_->positionMs = ms;
  spawn("video", player_->seekTo(controller_->textureId, ms));
  notifyListeners();
}

void VideoSession::tick() {
  if (closed_ || !controller_) return;
  const bool now = controller_->playing;
  if (now && !wasPlaying_) playback_.takeOver(this);
  wasPlaying_ = now;
  // One source at a time, four reads a second. It holds a bare this, so close must remove it
  // before the session goes.
  if (now && !poll_) {
    poll_ = g_timeout_add(250, [](gpointer self) -> gboolean {
      static_cast<VideoSession*>(self)->pollPosition();
      return G_SOURCE_CONTINUE;
    }, this);
  } else if (!now && poll_) {
    g_source_remove(poll_);
    poll_ = 0;
  }
  notifyListeners();
}

void VideoSession::pollPosition() {
  if (!controller_ || !player_) return;
  // The values are passed as parameters, which the coroutine frame keeps; captures would die with
  // the lambda object at the end of this statement.
  spawn("video", [](VideoSession* self, LifeGuard::Watch alive, TolvekVideoPlayerLinux* player, int64_t id) -> Task<void> {
    const int64_t at = co_await player->getPosition(id);
    if (!alive || !self->controller_ || self->controller_->positionMs == at) co_return;
    self->controller_->positionMs = at;
    self->notifyListeners();
  }(this, life_.watch(), player_, controller_->textureId));
}

void VideoSession::close() {
  if (closed_) return;
  closed_ = true;
  // Ended before the rest, so that waiting coroutines and the event listener find the session dead
  // and leave its fields alone.
  life_.end();
  if (poll_) g_source_remove(poll_);
  poll_ = 0;
  playback_.release(this);
  volumeSub_.reset();
  if (player_ && id_) spawn("video", player_->dispose(*id_));
  controller_.reset();
  id_.reset();
}

}  // namespace tolvek
