/*
 * Works out zoom and offset so that an image covers its crop frame: cover gives the starting
 * state, transformed derives each later one, and source maps the result back to image pixels.
 */
#include "core/media/crop_state.h"

#include <algorithm>
#include <cmath>

namespace tolvek {

double CropState::minScale(CropSize image, CropSize frame) {
  return std::max(frame.width / image.width, frame.height / image.height);
}

CropState CropState::cover(CropSize image, CropSize frame) {
  const double s = minScale(image, frame);
  // An 800x400 image in a 400x400 frame gets scale 1 and offset (-200, 0).
  return {s, {(frame.width - image.width * s) / 2, (frame.height - image.height * s) / 2}};
}

CropState CropState::transformed(CropSize image, CropSize frame, CropPoint focal, double newScale,
                                 CropPoint pan) const {
  const double lo = minScale(image, frame);
  const double s = std::clamp(newScale, lo, 8 * lo);
  // p is the image point under focal; the new offset puts it back there, shifted by pan.
  const CropPoint p{(focal.x - offset.x) / scale, (focal.y - offset.y) / scale};
  CropPoint o{focal.x + pan.x - p.x * s, focal.y + pan.y - p.y * s};
  // The inner min keeps the lower bound at or below 0 when rounding makes the image a hair smaller
  // than the frame, as clamp needs ordered bounds.
  o.x = std::clamp(o.x, std::min(0.0, frame.width - image.width * s), 0.0);
  o.y = std::clamp(o.y, std::min(0.0, frame.height - image.height * s), 0.0);
  return {s, o};
}

CropRect CropState::source(CropSize frame) const {
  return {-offset.x / scale, -offset.y / scale, frame.width / scale, frame.height / scale};
}

double wheelZoomFactor(double deltaY) { return std::clamp(1 - deltaY / 400, 0.5, 2.0); }

CropSize defaultCropFrame(CropSize output) {
  return {400, std::round(output.height * 400 / output.width)};
}

}  // namespace tolvek
