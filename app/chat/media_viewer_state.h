// What the media viewer decides, apart from its widgets: which item of a gallery (or of the
// tray's pictures) is shown, moving between them, the zoom toggled by a double click, the detail
// line of the header, the box a picture takes, and what each key does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/media/attachment.h"
#include "core/media/inline_layout.h"
#include "core/model/message.h"

namespace tolvek {

// A zoom about a point: a point p of the picture is drawn at p * scale + offset.
struct ViewerZoom {
  double scale = 1;
  double dx = 0, dy = 0;
  bool operator==(const ViewerZoom&) const = default;
};

// Video mode: the one local item is a video file, shown through the video session of playerKey
// (the inline card's own, so the viewer continues its player).
struct ViewerVideo {
  std::string playerKey;
  std::optional<int64_t> width{}, height{};
  bool loop = false;
  bool revealable = true;
};

enum class ViewerKey { escape, space, left, right, other };
enum class ViewerKeyResult { close, handled, passed };

class MediaViewerState {
 public:
  // Gallery mode: the room's pictures; local mode: the tray's pictures.
  MediaViewerState(std::vector<MediaRef> gallery, size_t initialIndex);
  MediaViewerState(std::vector<Attachment::Ptr> local, size_t initialIndex);

  // The list to open from a start index: none when there is nothing to show.
  static std::optional<size_t> clampStart(size_t count, size_t index);
  // The tray's pictures and the start among them for attachments[index] (0 when that one is not
  // a picture or the index is outside); empty when the tray has no picture.
  static std::pair<std::vector<Attachment::Ptr>, size_t> attachmentPictures(const std::vector<Attachment::Ptr>& all,
                                                                           size_t index);

  size_t index() const { return index_; }
  size_t count() const { return local_ ? local_->size() : gallery_.size(); }
  bool local() const { return local_.has_value(); }
  const MediaRef* media() const { return local_ ? nullptr : &gallery_[index_]; }
  Attachment::Ptr attachment() const { return local_ ? (*local_)[index_] : nullptr; }
  bool canGoBack() const { return index_ > 0; }
  bool canGoOn() const { return index_ + 1 < count(); }
  // Moves when the new index is in range; the zoom then returns to the identity.
  bool go(int delta);

  std::string title() const;
  // "4000 × 3000 · 2 MB · 2 of 3"
  std::string detail() const;
  std::string imageKey() const;

  const ViewerZoom& zoom() const { return zoom_; }
  void setZoom(ViewerZoom z) { zoom_ = z; }
  void doubleTapDown(double x, double y) { tap_ = {x, y}; }
  // Above 1.01 back to the fitted view, else 2 about the last double-tap point.
  void toggleZoom();
  // The wheel: scales by factor about the stage point (x, y), kept between 1 and kMaxScale, with
  // the zoomed stage (width by height) still covering the view.
  void zoomAt(double factor, double x, double y, double width, double height);
  // A drag while zoomed in moves the picture, within the same bounds.
  void panBy(double dx, double dy, double width, double height);
  static constexpr double kMaxScale = 8;
  // The factor of one wheel step (delta: the scroll's steps, positive away from the user).
  static double wheelFactor(double delta);

  ViewerKeyResult key(ViewerKey key, bool videoMode) ;

  // Set for video mode.
  std::optional<ViewerVideo> video;

  // The box of a picture in the room left for it (each side at least 120); never enlarged.
  static BoxSize pictureBox(std::optional<double> width, std::optional<double> height, double roomWidth,
                            double roomHeight);

 private:
  std::vector<MediaRef> gallery_;
  std::optional<std::vector<Attachment::Ptr>> local_;
  size_t index_ = 0;
  ViewerZoom zoom_;
  std::optional<std::pair<double, double>> tap_;
};

}  // namespace tolvek
