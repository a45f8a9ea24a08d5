// The arithmetic of the image crop dialog: the image is shown scaled by `scale` with its top-left
// corner at `offset` inside the crop frame, always covering the whole frame.
#pragma once

namespace tolvek {

struct CropPoint {
  double x = 0, y = 0;
  bool operator==(const CropPoint&) const = default;
};
struct CropSize {
  double width = 0, height = 0;
  bool operator==(const CropSize&) const = default;
};
struct CropRect {
  double left = 0, top = 0, width = 0, height = 0;
  bool operator==(const CropRect&) const = default;
};

struct CropState {
  double scale = 1;
  CropPoint offset;

  // The smallest scale at which the image covers the frame.
  static double minScale(CropSize image, CropSize frame);
  // At the covering scale, centred.
  static CropState cover(CropSize image, CropSize frame);
  // Zoom to newScale (kept within 1..8 times the covering scale) about the focal point, moved by
  // pan; the frame never shows anything outside the image.
  CropState transformed(CropSize image, CropSize frame, CropPoint focal, double newScale, CropPoint pan = {}) const;
  // The region of the image, in image pixels, that the frame shows.
  CropRect source(CropSize frame) const;
  bool operator==(const CropState&) const = default;
};

// A wheel step's zoom factor: 1 - dy / 400, kept within 0.5..2 (scrolling down zooms out).
double wheelZoomFactor(double deltaY);
// The frame for an output without a given frame: 400 wide, the output's proportions, the height
// rounded half away from zero.
CropSize defaultCropFrame(CropSize output);

}  // namespace tolvek
