#include "chat/media_viewer_state.h"

#include <algorithm>
#include <cmath>

#include "core/media/media_library.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

MediaViewerState::MediaViewerState(std::vector<MediaRef> gallery, size_t initialIndex)
    : gallery_(std::move(gallery)), index_(clampStart(gallery_.size(), initialIndex).value_or(0)) {}

MediaViewerState::MediaViewerState(std::vector<Attachment::Ptr> local, size_t initialIndex)
    : local_(std::move(local)), index_(clampStart(local_->size(), initialIndex).value_or(0)) {}

std::optional<size_t> MediaViewerState::clampStart(size_t count, size_t index) {
  if (count == 0) return std::nullopt;
  return std::min(index, count - 1);
}

std::pair<std::vector<Attachment::Ptr>, size_t> MediaViewerState::attachmentPictures(
    const std::vector<Attachment::Ptr>& all, size_t index) {
  std::vector<Attachment::Ptr> pictures;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (!all[i]->isImage()) continue;
    if (i == index) start = pictures.size();
    pictures.push_back(all[i]);
  }
  return {pictures, start};
}

bool MediaViewerState::go(int delta) {
  const long next = long(index_) + delta;
  if (next < 0 || next >= long(count())) return false;
  index_ = size_t(next);
  zoom_ = {};
  tap_.reset();
  return true;
}

std::string MediaViewerState::title() const {
  if (auto a = attachment()) return a->name;
  return media()->fileName.value_or(tr("imagem", "image"));
}

std::string MediaViewerState::detail() const {
  std::vector<std::string> parts;
  std::optional<int64_t> w, h, size;
  if (auto a = attachment()) {
    size = a->size;
    if (video) {
      w = video->width;
      h = video->height;
    }
  } else {
    w = media()->width;
    h = media()->height;
    size = media()->size;
  }
  if (w && h) parts.push_back(std::to_string(*w) + " × " + std::to_string(*h));
  if (size && *size > 0) parts.push_back(MediaLibrary::humanSize(*size, L10n::current()));
  if (count() > 1) parts.push_back(std::to_string(index_ + 1) + tr(" de ", " of ") + std::to_string(count()));
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " · ") + p;
  return out;
}

std::string MediaViewerState::imageKey() const {
  if (auto a = attachment()) return "local:" + a->name + ":" + std::to_string(a->size);
  return media()->url;
}

void MediaViewerState::toggleZoom() {
  if (zoom_.scale > 1.01) {
    zoom_ = {};
    return;
  }
  const auto [x, y] = tap_.value_or(std::pair<double, double>{0, 0});
  // The point under the pointer stays where it is: x * 2 + dx == x.
  zoom_ = {2, -x, -y};
}

namespace {
void keepInside(ViewerZoom& z, double width, double height) {
  z.dx = std::clamp(z.dx, std::min(0.0, width - width * z.scale), 0.0);
  z.dy = std::clamp(z.dy, std::min(0.0, height - height * z.scale), 0.0);
}
}  // namespace

void MediaViewerState::zoomAt(double factor, double x, double y, double width, double height) {
  const double scale = std::clamp(zoom_.scale * factor, 1.0, kMaxScale);
  // The stage point under the pointer stays under it.
  const double cx = (x - zoom_.dx) / zoom_.scale, cy = (y - zoom_.dy) / zoom_.scale;
  zoom_ = {scale, x - cx * scale, y - cy * scale};
  keepInside(zoom_, width, height);
}

void MediaViewerState::panBy(double dx, double dy, double width, double height) {
  if (zoom_.scale <= 1) return;
  zoom_.dx += dx;
  zoom_.dy += dy;
  keepInside(zoom_, width, height);
}

double MediaViewerState::wheelFactor(double delta) {
  // 20 px of scroll per step over a rate of 200, as the zoom area's default.
  return std::exp(-delta * 20.0 / 200.0);
}

ViewerKeyResult MediaViewerState::key(ViewerKey k, bool videoMode) {
  switch (k) {
    case ViewerKey::escape: return ViewerKeyResult::close;
    case ViewerKey::space: return videoMode ? ViewerKeyResult::handled : ViewerKeyResult::passed;
    case ViewerKey::left: go(-1); return ViewerKeyResult::handled;
    case ViewerKey::right: go(1); return ViewerKeyResult::handled;
    case ViewerKey::other: return ViewerKeyResult::passed;
  }
  return ViewerKeyResult::passed;
}

BoxSize MediaViewerState::pictureBox(std::optional<double> width, std::optional<double> height, double roomWidth,
                                     double roomHeight) {
  roomWidth = std::max(roomWidth, 120.0);
  roomHeight = std::max(roomHeight, 120.0);
  if (width && height && *width > 0 && *height > 0) {
    const double s = std::min({roomWidth / *width, roomHeight / *height, 1.0});
    return {*width * s, *height * s};
  }
  return {std::min(roomWidth, 960.0), std::min(roomHeight, 720.0)};
}

}  // namespace tolvek
