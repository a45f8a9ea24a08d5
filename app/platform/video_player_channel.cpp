/*
 * Sends player commands to the native side as method calls that carry the player's id, and turns
 * the calls coming back into typed events. An incoming call is parsed, then handed to the stream
 * of its id, where it goes to the listener or waits in a queue. The stream map and the set of
 * disposed ids decide what happens to an event, so creating and disposing update both. Create has
 * to come first, since it installs the handler for incoming calls.
 */
#include "platform/video_player_channel.h"

#include <filesystem>
#include <utility>

#include <glib.h>

#include "tolvek_embedder/client/channel.h"
#include "tolvek_embedder/client/value.h"

namespace tolvek {

namespace {
TolvekVideoPlayerLinux*& registered() {
  static TolvekVideoPlayerLinux* one = nullptr;
  return one;
}
}  // namespace

TolvekVideoPlayerLinux::TolvekVideoPlayerLinux(FlBinaryMessenger* messenger)
    : channel_(std::make_unique<embed::MethodChannel>(messenger, "zentor/video_player")) {}

TolvekVideoPlayerLinux::~TolvekVideoPlayerLinux() {
  // The handler captures this, so it is taken off the channel first. The shared pointer is cleared
  // only if it still names this instance, as a newer one may have been registered.
  channel_->onCall({});
  if (registered() == this) registered() = nullptr;
}

void TolvekVideoPlayerLinux::registerWith(FlBinaryMessenger* messenger) {
  // Lives for the whole run, like the plug-ins it talks to.
  registered() = new TolvekVideoPlayerLinux(messenger);
}

TolvekVideoPlayerLinux* TolvekVideoPlayerLinux::instance() { return registered(); }

std::string TolvekVideoPlayerLinux::gstUriFor(const VideoDataSource& source) {
  if (source.kind != VideoDataSource::Kind::file) return source.uri;
  if (source.uri.rfind("file:", 0) == 0) return source.uri;
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(source.uri, ec);
  gchar* uri = g_filename_to_uri((ec ? std::filesystem::path(source.uri) : abs).c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

Task<void> TolvekVideoPlayerLinux::init() { co_return; }

void TolvekVideoPlayerLinux::listenToNative() {
  // One handler serves all ids, so later calls of create leave it alone.
  if (listening_) return;
  listening_ = true;
  channel_->onCall([this](const std::string& method, const embed::Value& args) {
    onNative(method, args);
    return embed::MethodChannel::Reply{};
  });
}

Task<std::optional<int64_t>> TolvekVideoPlayerLinux::create(VideoDataSource source) {
  // Installed before the request goes out, so that events sent ahead of the answer are not lost.
  listenToNative();
  const std::string method = "create";
  embed::Value args = embed::Value::map({{"uri", embed::Value::string(gstUriFor(source))}});
  Task<embed::Value> call = channel_->invoke(method, args);
  embed::Value answer = co_await call;
  std::optional<int64_t> id = answer.asInt();
  if (id) {
    // An id used before must leave the disposed set, or deliver would drop the new player's
    // events.
    closed_.erase(*id);
    // deliver may have made the stream already, with events waiting in it; replacing it would lose
    // them.
    if (!controllers_.count(*id)) controllers_[*id] = std::make_shared<Stream>();
  }
  co_return id;
}

Task<void> TolvekVideoPlayerLinux::play(int64_t id) {
  const std::string method = "play";
  embed::Value args = embed::Value::map({{"id", embed::Value::integer(id)}});
  Task<embed::Value> call = channel_->invoke(method, args);
  co_await call;
}

Task<void> TolvekVideoPlayerLinux::pause(int64_t id) {
  const std::string method = "pause";
  embed::Value args = embed::Value::map({{"id", embed::Value::integer(id)}});
  Task<embed::Value> call = channel_->invoke(method, args);
  co_await call;
}

Task<void> TolvekVideoPlayerLinux::seekTo(int64_t id, int64_t ms) {
  const std::string method = "seek";
  embed::Value args = embed::Value::map({{"id", embed::Value::integer(id)}, {"ms", embed::Value::integer(ms)}});
  Task<embed::Value> call = channel_->invoke(method, args);
  co_await call;
}

Task<void> TolvekVideoPlayerLinux::setVolume(int64_t id, double volume) {
  const std::string method = "volume";
  embed::Value args = embed::Value::map({{"id", embed::Value::integer(id)}, {"v", embed::Value::real(volume)}});
  Task<embed::Value> call = channel_->invoke(method, args);
  co_await call;
}

Task<void> TolvekVideoPlayerLinux::setLooping(int64_t id, bool looping) {
  const std::string method = "looping";
  embed::Value args = embed::Value::map({{"id", embed::Value::integer(id)}, {"on", embed::Value::boolean(looping)}});
  Task<embed::Value> call = channel_->invoke(method, args);
  co_await call;
}

Task<int64_t> TolvekVideoPlayerLinux::getPosition(int64_t id) {
  const std::string method = "position";
  embed::Value args = embed::Value::map({{"id", embed::Value::integer(id)}});
  Task<embed::Value> call = channel_->invoke(method, args);
  embed::Value answer = co_await call;
  // An answer that is not an integer counts as position 0.
  co_return answer.asInt().value_or(0);
}

Task<void> TolvekVideoPlayerLinux::dispose(int64_t id) {
  // Taken out first: events that arrive from now on are dropped.
  auto it = controllers_.find(id);
  std::shared_ptr<Stream> stream;
  // Marked before the wait below: without the mark, a late event would find no stream, and deliver
  // would make a new one for a dead player.
  closed_.insert(id);
  if (it != controllers_.end()) {
    stream = it->second;
    controllers_.erase(it);
  }
  const std::string method = "dispose";
  embed::Value args = embed::Value::map({{"id", embed::Value::integer(id)}});
  Task<embed::Value> call = channel_->invoke(method, args);
  co_await call;
  if (stream) {
    stream->listener = nullptr;
    stream->waiting.clear();
  }
}

bool TolvekVideoPlayerLinux::listen(int64_t id, std::function<void(const VideoEventItem&)> fn) {
  auto it = controllers_.find(id);
  if (it == controllers_.end()) return false;
  // This copy keeps the stream alive if a listener calls dispose while the loop runs.
  std::shared_ptr<Stream> stream = it->second;
  stream->listener = std::move(fn);
  while (!stream->waiting.empty() && stream->listener) {
    // Each item leaves the queue before it is handed over, so a listener that calls listen again
    // does not get it twice.
    VideoEventItem item = std::move(stream->waiting.front());
    stream->waiting.pop_front();
    stream->listener(item);
  }
  return true;
}

void TolvekVideoPlayerLinux::onNative(const std::string& method, const embed::Value& args) {
  if (method != "event") return;
  std::optional<int64_t> id = args["id"].asInt();
  if (!id) return;
  const std::string event = args["event"].asString().value_or("");
  VideoEvent e;
  if (event == "initialized") {
    e.kind = VideoEvent::Kind::initialized;
    // Missing numbers become 0, for which VideoController::aspect gives 0 rather than dividing.
    e.width = args["width"].asInt().value_or(0);
    e.height = args["height"].asInt().value_or(0);
    e.durationMs = args["duration"].asInt().value_or(0);
  } else if (event == "completed") {
    e.kind = VideoEvent::Kind::completed;
  } else if (event == "buffering") {
    e.kind = args["on"].asBool().value_or(false) ? VideoEvent::Kind::bufferingStart : VideoEvent::Kind::bufferingEnd;
  } else if (event == "playing") {
    e.kind = VideoEvent::Kind::isPlayingStateUpdate;
    e.playing = args["on"].asBool().value_or(false);
  } else if (event == "error") {
    const std::string code = args["code"].asString().value_or("gstreamer");
    // With code "missing_plugin" and text "x" the message is "missing_plugin: x"; VideoSession
    // cuts that prefix off again, so both places must keep the same form.
    deliver(*id, VideoPlatformError{code, code + ": " + args["message"].asString().value_or("")});
    return;
  } else {
    return;
  }
  deliver(*id, e);
}

void TolvekVideoPlayerLinux::deliver(int64_t id, VideoEventItem item) {
  // This test precedes the lookup, because an unknown id otherwise counts as a player whose create
  // has not answered yet.
  if (closed_.count(id)) return;
  auto it = controllers_.find(id);
  std::shared_ptr<Stream> stream;
  if (it == controllers_.end()) {
    // Events may come before create has answered with the id.
    stream = std::make_shared<Stream>();
    controllers_[id] = stream;
  } else {
    stream = it->second;
  }
  if (stream->listener)
    stream->listener(item);
  else
    stream->waiting.push_back(std::move(item));
}

}  // namespace tolvek
