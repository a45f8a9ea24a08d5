// Media files made on the spot with gst-launch-1.0, in a temporary folder of the test.
#pragma once

#include <glib.h>
#include <glib/gstdio.h>

#include <string>
#include <vector>

namespace tolvek::testing {

class MediaFolder {
 public:
  MediaFolder() {
    gchar* dir = g_dir_make_tmp("tolvek-media-XXXXXX", nullptr);
    path_ = dir ? dir : "/tmp";
    g_free(dir);
  }
  ~MediaFolder() {
    std::string cmd = "rm -rf '" + path_ + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Runs gst-launch-1.0 with the pipeline description split into words; returns the output
  // file's path, or "" when the tool failed.
  std::string make(const std::string& name, const std::string& pipeline) const {
    std::string out = file(name);
    std::string cmd = "gst-launch-1.0 -q " + pipeline + " ! filesink location='" + out + "'";
    gint status = -1;
    g_autoptr(GError) error = nullptr;
    const gchar* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                      nullptr, nullptr, nullptr, &status, &error) ||
        !g_spawn_check_wait_status(status, nullptr))
      return "";
    return out;
  }

  // A VP8 video in WebM of frames frames at fps, width by height, optional pixel aspect ratio.
  std::string webm(const std::string& name, int frames, int fps, int width, int height,
                   const std::string& par = "") const {
    return make(name, "videotestsrc num-buffers=" + std::to_string(frames) +
                          " ! video/x-raw,width=" + std::to_string(width) +
                          ",height=" + std::to_string(height) + ",framerate=" +
                          std::to_string(fps) + "/1" +
                          (par.empty() ? "" : ",pixel-aspect-ratio=" + par) +
                          " ! vp8enc deadline=1 ! webmmux");
  }
  // Motion-JPEG in AVI: every frame a key frame, cheap to make at any size.
  std::string mjpeg(const std::string& name, int frames, int fps, int width, int height,
                    const std::string& par = "") const {
    return make(name, "videotestsrc num-buffers=" + std::to_string(frames) +
                          " ! video/x-raw,width=" + std::to_string(width) +
                          ",height=" + std::to_string(height) + ",framerate=" +
                          std::to_string(fps) + "/1" +
                          (par.empty() ? "" : ",pixel-aspect-ratio=" + par) + " ! jpegenc ! avimux");
  }
  // Motion-JPEG whose consecutive runs of frames have one solid pattern each ("black",
  // "white", "red", ...), 64 by 48 pixels at fps.
  std::string runs(const std::string& name, int fps,
                   const std::vector<std::pair<std::string, int>>& parts) const {
    std::string pipeline = "concat name=c ! videoconvert ! jpegenc ! avimux";
    std::string tail;
    for (const auto& [pattern, frames] : parts)
      tail += " videotestsrc num-buffers=" + std::to_string(frames) + " pattern=" + pattern +
              " ! video/x-raw,width=64,height=48,framerate=" + std::to_string(fps) + "/1 ! c.";
    // filesink goes after the muxer, so the sources come at the end of the description.
    std::string out = file(name);
    std::string cmd = "gst-launch-1.0 -q " + pipeline + " ! filesink location='" + out + "'" + tail;
    gint status = -1;
    const gchar* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                      nullptr, nullptr, nullptr, &status, nullptr) ||
        !g_spawn_check_wait_status(status, nullptr))
      return "";
    return out;
  }
  // Sound only.
  std::string audioOnly(const std::string& name) const {
    return make(name, "audiotestsrc num-buffers=20 ! wavenc");
  }

 private:
  std::string path_;
};

}  // namespace tolvek::testing
