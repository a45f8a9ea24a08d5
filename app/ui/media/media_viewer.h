// The media viewer: one picture over the whole window with its header (name, size, position,
// show in folder, close), paging buttons and arrow keys, a double click that zooms by 2 and back,
// the download's progress line and an error panel with a retry.
#pragma once

#include <gtkmm/eventbox.h>

#include <filesystem>
#include <memory>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/notifier.h"
#include "base/task.h"
#include "chat/media_viewer_state.h"
#include "ui/components/tween.h"

namespace tolvek {

class TolvekClient;

class MediaViewer : public Gtk::EventBox {
 public:
  MediaViewer(MediaViewerState state, TolvekClient& client);
  ~MediaViewer() override;
  MediaViewerState& state() { return state_; }
  void close();
  // The opening fade over the window.
  void fadeIn();
  // The full picture's opacity while it fades in over the thumbnail (tests).
  double pictureFade() const;
  // A full-size picture is decoded and drawn (tests).
  bool fullPictureShown() const;
  // The video stage in video mode (tests), else nullptr.
  Gtk::Widget* videoStage() const;
  // The picture's box in the viewer, as drawn (tests).
  BoxSize pictureBox() const;

 private:
  class Stage;
  class VideoStage;
  void rebuild();
  void fetch();
  bool onKey(GdkEventKey* event);
  // The decoded picture of key from the image cache; when it is not there, it is decoded off the
  // UI thread (load runs on a worker) and the viewer is rebuilt once it is.
  Glib::RefPtr<Gdk::Pixbuf> picture(const std::string& key, std::function<GdkPixbuf*()> load);
  Task<void> decode(std::string key, std::function<GdkPixbuf*()> load);

  MediaViewerState state_;
  TolvekClient& client_;
  Stage* stage_ = nullptr;
  VideoStage* videoStage_ = nullptr;
  Gtk::Widget* header_ = nullptr;
  Gtk::Widget* chrome_ = nullptr;
  Subscription librarySub_;
  Subscription readySub_;
  Tween fade_;
  std::set<std::string> decoding_;
  std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

// Opens one video file full size over the window of context, continuing the player of playerKey.
MediaViewer* openVideoViewer(Gtk::Widget& context, TolvekClient& client, std::filesystem::path file,
                             std::string title, ViewerVideo video, std::optional<int64_t> size = std::nullopt);
// Opens the viewer over the window of context; nothing when the list is empty.
MediaViewer* openMediaViewer(Gtk::Widget& context, size_t index, TolvekClient& client, std::vector<MediaRef> gallery);
// Over the tray's pictures, starting at attachments[index] (or the first picture).
MediaViewer* openAttachmentViewer(Gtk::Widget& context, size_t index, TolvekClient& client,
                                  const std::vector<Attachment::Ptr>& attachments);
// The room's pictures in timeline order, opened at this one (put first when it is not among them).
MediaViewer* openRoomPictures(Gtk::Widget& context, TolvekClient& client, const std::string& roomId,
                              const MediaRef& media);

}  // namespace tolvek
