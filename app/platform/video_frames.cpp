/*
 * Asks the native side over a method channel for a picture of a video and turns the raw RGBA
 * answer into a pixbuf. A request first searches a list ordered by use; a miss stores an
 * unfinished shared result there, starts the load in the background and waits on it. The load
 * settles that result on each of its paths, so waiting callers get a frame, a null frame or the
 * error.
 */
#include "platform/video_frames.h"

#include <exception>
#include <utility>

#include <gdkmm/wrap_init.h>
#include <giomm/init.h>

#include "tolvek_embedder/client/channel.h"
#include "tolvek_embedder/client/value.h"

namespace tolvek {

VideoFrames::VideoFrames(FlBinaryMessenger* messenger)
    : channel_(std::make_unique<embed::MethodChannel>(messenger, "zentor/video_frame")) {
  // The pixbuf wrappers need gdkmm's types, also where no window was ever opened.
  static const bool wrapped = (Gio::init(), Gdk::wrap_init(), true);
  (void)wrapped;
}

VideoFrames::~VideoFrames() = default;

std::vector<std::string> VideoFrames::keys() const {
  std::vector<std::string> out;
  for (const auto& [key, frame] : cache_) out.push_back(key);
  return out;
}

Task<VideoFrames::Frame> VideoFrames::of(std::string path, int width) {
  // The width comes first, as digits, so the first "|" ends it and a path holding "|" cannot
  // collide: 320 and "/a|b" give "320|/a|b".
  const std::string key = std::to_string(width) + "|" + path;
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->first != key) continue;
    SharedFuture<Frame> found = it->second;
    cache_.splice(cache_.end(), cache_, it);  // most recently used last
    co_return co_await found;
  }
  SharedFuture<Frame> result;
  // Stored before the load starts, so a second call in the meantime finds it and waits too. The
  // new entry sits at the back, where trimming from the front cannot reach it.
  cache_.emplace_back(key, result);
  while (cache_.size() > kCapacity) cache_.pop_front();
  spawn("video", load(std::move(path), width, result));
  co_return co_await result;
}

Task<void> VideoFrames::load(std::string path, int width, SharedFuture<Frame> result) {
  try {
    const std::string method = "frame";
    embed::Value args = embed::Value::map({{"path", embed::Value::string(path)}, {"width", embed::Value::integer(width)}});
    Task<embed::Value> call = channel_->invoke(method, args);
    embed::Value answer = co_await call;
    result.setValue(decode(answer));
  } catch (const embed::MethodNotImplemented&) {
    result.setValue(Frame());  // no grabber: the card keeps its placeholder
  } catch (const embed::MethodError&) {
    result.setValue(Frame());
  } catch (...) {
    result.setError(std::current_exception());
  }
}

VideoFrames::Frame VideoFrames::decode(const embed::Value& answer) {
  if (answer.type() != FL_VALUE_TYPE_MAP) return Frame();
  std::optional<int64_t> w = answer["w"].asInt(), h = answer["h"].asInt();
  std::optional<std::vector<uint8_t>> rgba = answer["rgba"].asBytes();
  if (!w || !h || *w <= 0 || *h <= 0 || !rgba) return Frame();
  // With both sides at most 16384, a row takes at most 65536 bytes and the whole 1073741824, so
  // the casts to int below cannot overflow.
  if (*w > 16384 || *h > 16384) return Frame();
  const size_t need = static_cast<size_t>(*w) * static_cast<size_t>(*h) * 4;
  if (rgba->size() < need) return Frame();
  // g_bytes_new copies the pixels, since the vector dies on return; 320 × 180 takes 230400 bytes,
  // and a longer buffer is cut there.
  GBytes* bytes = g_bytes_new(rgba->data(), need);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(*w),
                                                static_cast<int>(*h), static_cast<int>(*w * 4));
  g_bytes_unref(bytes);
  return Glib::wrap(pixbuf);
}

}  // namespace tolvek
