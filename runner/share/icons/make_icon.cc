// Draws the program's icon at one size as a PNG: the same shapes as zentor.tolvek.svg, so the
// raster sizes need no SVG renderer at build time.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <size> <out.png>\n", argv[0]);
    return 2;
  }
  const int size = std::atoi(argv[1]);
  if (size <= 0) return 2;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, size / 256.0, size / 256.0);
  roundedRect(cr, 16, 16, 224, 224, 52);
  cairo_set_source_rgb(cr, 0x0f / 255.0, 0x76 / 255.0, 0x6e / 255.0);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  roundedRect(cr, 64, 64, 128, 32, 8);
  cairo_fill(cr);
  roundedRect(cr, 112, 64, 32, 128, 8);
  cairo_fill(cr);
  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_write_to_png(surface, argv[2]);
  cairo_surface_destroy(surface);
  return status == CAIRO_STATUS_SUCCESS ? 0 : 1;
}
