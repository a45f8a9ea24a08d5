// Cairo helpers of the kit's painted elements: a rounded-rectangle path and a palette colour as
// the source.
#pragma once

#include <cairomm/context.h>

#include <cstdint>

namespace tolvek {

// Adds a rounded rectangle to the path (the radius held to half the shorter side).
void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double radius);
// Sets an ARGB colour, its alpha multiplied by opacity, as the source.
void setSourceArgb(const Cairo::RefPtr<Cairo::Context>& cr, uint32_t argb, double opacity = 1);

}  // namespace tolvek
