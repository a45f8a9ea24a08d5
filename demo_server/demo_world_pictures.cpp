/*
 * Draws the demo world's avatars and sample pictures with cairo and returns them as PNG bytes.
 * Each public function hands a drawing lambda to drawPng, which owns the surface and context,
 * encodes the result and reports failure. Positions and sizes vary through a Shapes sequence
 * seeded from the function's arguments, so a draw added in the middle shifts all the shapes after
 * it. Later shapes cover earlier ones, which makes the order of drawing part of the picture.
 */
#include "demo_world_pictures.h"

#include <cmath>
#include <stdexcept>

#include <cairo.h>

namespace tolvek::demo {

namespace {

// A small deterministic sequence for shapes (the world's own random source is not needed here).
struct Shapes {
  // The + 1 gives seed 0 a usable start: from an all-zero state the shifts in unit() would yield
  // only zeros.
  uint64_t state;
  explicit Shapes(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  double unit() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Six decimals in [0, 1): a state ending in 250000 gives 0.25, and 1.0 itself is not reached.
    return static_cast<double>(state % 1000000) / 1000000.0;
  }
  double between(double lo, double hi) { return lo + (hi - lo) * unit(); }
};

struct Rgb {
  double r, g, b;
};

// Hue is in degrees and wraps at 360; the other two run from 0 to 1. For (120, 0.5, 0.5), c is
// 0.5, h is 2 and x is 0, so green gets c; m = 0.25 then lifts all three to (0.25, 0.75, 0.25).
Rgb fromHsl(double hue, double saturation, double lightness) {
  const double c = (1 - std::fabs(2 * lightness - 1)) * saturation;
  const double h = std::fmod(hue, 360.0) / 60.0;
  const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  if (h < 1) r = c, g = x;
  else if (h < 2) r = x, g = c;
  else if (h < 3) g = c, b = x;
  else if (h < 4) g = x, b = c;
  else if (h < 5) r = x, b = c;
  else r = c, b = x;
  const double m = lightness - c / 2;
  return {r + m, g + m, b + m};
}

void setColour(cairo_t* cr, Rgb c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
  // Cairo delivers the PNG in several pieces, so each is appended.
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Runs draw on a fresh surface and gives its PNG.
template <typename Draw>
Picture drawPng(int width, int height, Draw draw) {
  // There is no alpha channel, so translucent colours blend into what is already drawn. A bad size
  // gives a surface in an error state, not null, and the error comes out as the status of the PNG
  // write.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  draw(cr);
  cairo_destroy(cr);
  Picture p{std::string(), width, height};
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendPng, &p.png);
  cairo_surface_destroy(surface);
  // Thrown only after both cairo objects are released.
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(cairo_status_to_string(status));
  return p;
}

// Fills a mountain outline in the colour the caller has set. There are 4 to 7 peaks, each a summit
// halfway and a dip at the end of its stretch: with width 800 and 4 peaks the first summit is at x
// 100 and its dip at 200. Y grows downwards, so subtracting from base goes up.
void ridge(cairo_t* cr, Shapes& s, double width, double height, double base, double amplitude) {
  cairo_move_to(cr, 0, height);
  cairo_line_to(cr, 0, base);
  const int peaks = 4 + static_cast<int>(s.unit() * 4);
  for (int i = 1; i <= peaks; ++i) {
    const double x = width * i / peaks;
    cairo_line_to(cr, x - width / peaks / 2, base - s.between(0.3, 1.0) * amplitude);
    cairo_line_to(cr, x, base - s.between(0.0, 0.35) * amplitude);
  }
  cairo_line_to(cr, width, height);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void arrow(cairo_t* cr, double x1, double y1, double x2, double y2) {
  cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_stroke(cr);
  // The head's two back corners lie 14 pixels from the tip, 0.4 radians to either side of the
  // shaft. For an arrow from (0, 0) to (100, 0) they are near (87, 5) and (87, -5).
  const double angle = std::atan2(y2 - y1, x2 - x1);
  cairo_move_to(cr, x2, y2);
  cairo_line_to(cr, x2 - 14 * std::cos(angle - 0.4), y2 - 14 * std::sin(angle - 0.4));
  cairo_line_to(cr, x2 - 14 * std::cos(angle + 0.4), y2 - 14 * std::sin(angle + 0.4));
  cairo_close_path(cr);
  cairo_fill(cr);
}

}  // namespace

Picture avatarPicture(int hue, uint32_t variant) {
  constexpr int kSize = 256;
  return drawPng(kSize, kSize, [&](cairo_t* cr) {
    Shapes s(variant + 17u * static_cast<uint32_t>(hue));
    cairo_pattern_t* ground = cairo_pattern_create_linear(0, 0, kSize, kSize);
    const Rgb light = fromHsl(hue, 0.62, 0.58), dark = fromHsl(hue + 25, 0.58, 0.36);
    cairo_pattern_add_color_stop_rgb(ground, 0, light.r, light.g, light.b);
    cairo_pattern_add_color_stop_rgb(ground, 1, dark.r, dark.g, dark.b);
    cairo_set_source(cr, ground);
    cairo_paint(cr);
    // The context holds its own reference to the pattern until its source changes, so this one can
    // be given up.
    cairo_pattern_destroy(ground);
    // A head and shoulders in a lighter tint, placed a little differently for each variant.
    const Rgb tint = fromHsl(hue + 180 * (variant % 2), 0.35, 0.88);
    setColour(cr, tint, 0.9);
    const double cx = kSize / 2.0 + s.between(-12, 12);
    cairo_arc(cr, cx, 104 + s.between(-6, 6), 46, 0, 2 * M_PI);
    cairo_fill(cr);
    // The upper half of a circle centred just below the picture's edge: its top is at y 170, and
    // the head reaches 156 at most, so a gap always remains.
    cairo_arc(cr, cx, 262, 92, M_PI, 2 * M_PI);
    cairo_fill(cr);
    // A few soft circles behind, so no two avatars look alike.
    for (int i = 0; i < 3; ++i) {
      // Painted over the figure at low opacity, so they tint it without hiding it.
      setColour(cr, fromHsl(hue + s.between(-40, 40), 0.7, 0.75), 0.22);
      cairo_arc(cr, s.between(0, kSize), s.between(0, kSize / 2.0), s.between(18, 54), 0, 2 * M_PI);
      cairo_fill(cr);
    }
  });
}

Picture landscapePicture(uint32_t seed, int width, int height) {
  return drawPng(width, height, [&](cairo_t* cr) {
    Shapes s(seed);
    const double hue = s.between(180, 230);
    const double horizon = height * s.between(0.55, 0.68);
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, horizon);
    // The hue at the horizon falls between 20 and 70, a warm tone against the blue above.
    const Rgb top = fromHsl(hue, 0.6, 0.45), bottom = fromHsl(hue - 160, 0.75, 0.78);
    cairo_pattern_add_color_stop_rgb(sky, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(sky, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);
    setColour(cr, fromHsl(45, 0.95, 0.7));
    cairo_arc(cr, width * s.between(0.15, 0.85), horizon * s.between(0.25, 0.55), height * 0.07, 0, 2 * M_PI);
    cairo_fill(cr);
    // From far to near, each ridge sits lower, rises less and is darker. At height 400 the bases
    // are 0, 32 and 64 pixels below the horizon, and the amplitudes 128, 100 and 72. The sun is
    // already drawn, so ridges can cover it.
    for (int layer = 0; layer < 3; ++layer) {
      setColour(cr, fromHsl(hue + 20 + layer * 10, 0.3, 0.55 - layer * 0.14));
      ridge(cr, s, width, height, horizon + layer * height * 0.08, height * (0.32 - layer * 0.07));
    }
    // The lake in front reflects the sky.
    setColour(cr, fromHsl(hue, 0.45, 0.5), 0.85);
    cairo_rectangle(cr, 0, height * 0.86, width, height * 0.14);
    cairo_fill(cr);
  });
}

Picture diagramPicture(uint32_t seed, int width, int height) {
  return drawPng(width, height, [&](cairo_t* cr) {
    Shapes s(seed);
    cairo_set_source_rgb(cr, 0.97, 0.97, 0.95);
    cairo_paint(cr);
    const int boxes = 4;
    double previousX = 0, previousY = 0;
    for (int i = 0; i < boxes; ++i) {
      const double x = 40 + i * (width - 80) / static_cast<double>(boxes);
      const double y = height * s.between(0.25, 0.6);
      // Each box leaves 50 pixels of its column for the arrow. At width 840 the columns are 190
      // wide and the boxes 140, starting at 40, 230, 420 and 610; the width must be above 280 for
      // a box to have any.
      const double w = (width - 80) / static_cast<double>(boxes) - 50, h = 90;
      setColour(cr, fromHsl(200 + i * 35, 0.55, 0.8));
      cairo_rectangle(cr, x, y, w, h);
      // Keeps the path, so that the stroke below can outline the same rectangle.
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0.2, 0.22, 0.28);
      cairo_set_line_width(cr, 3);
      cairo_stroke(cr);
      // Scribbled lines stand for the labels.
      cairo_set_line_width(cr, 2);
      for (int line = 0; line < 2; ++line) {
        cairo_move_to(cr, x + 14, y + 30 + line * 26);
        cairo_line_to(cr, x + 14 + (w - 28) * s.between(0.5, 1.0), y + 30 + line * 26);
        cairo_stroke(cr);
      }
      // The first box has nothing before it. The others get an arrow that stops 4 pixels short of
      // both boxes, which leaves it 42 pixels across.
      if (i > 0) {
        cairo_set_line_width(cr, 3);
        arrow(cr, previousX, previousY, x - 4, y + h / 2);
      }
      previousX = x + w + 4;
      previousY = y + h / 2;
    }
  });
}

Picture chartPicture(uint32_t seed, int width, int height) {
  return drawPng(width, height, [&](cairo_t* cr) {
    Shapes s(seed);
    cairo_set_source_rgb(cr, 0.12, 0.13, 0.16);
    cairo_paint(cr);
    const int bars = 8;
    const double left = 60, bottom = height - 50.0, top = 40;
    // At width 650 a step is 70 pixels: a bar of 54 with 8 free on each side.
    const double step = (width - left - 30) / bars;
    double level = s.between(0.2, 0.4);
    for (int i = 0; i < bars; ++i) {
      // A random walk that leans upwards, by 0.05 on average, so the bars tend to grow; the cap
      // keeps them below the top of the axis.
      level = std::min(1.0, level + s.between(-0.05, 0.15));
      setColour(cr, fromHsl(150 + i * 6, 0.55, 0.55));
      cairo_rectangle(cr, left + i * step + 8, bottom - (bottom - top) * level, step - 16, (bottom - top) * level);
      cairo_fill(cr);
    }
    // The axes come last so that the bars do not cover them.
    cairo_set_source_rgb(cr, 0.8, 0.82, 0.86);
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, left, top);
    cairo_line_to(cr, left, bottom);
    cairo_line_to(cr, width - 20.0, bottom);
    cairo_stroke(cr);
  });
}

}  // namespace tolvek::demo
