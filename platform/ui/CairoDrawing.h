#pragma once
// Small Cairo helpers shared by the compositor and the controls that draw themselves.

#include "platform/foundation/Color.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Image.h"

#include <cairo.h>

#include <memory>

namespace qvx::cairo {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// A surface that reads the image's pixels in place, for use as a source only. The image must
// outlive the surface.
Surface surfaceReading(const Image& image);

void setColor(cairo_t* cr, const Color& c);
void concat(cairo_t* cr, const AffineTransform& t);
// A rect path with corners of `radius` (clamped to half the shorter side).
void roundedRect(cairo_t* cr, Rect r, double radius);
// Paints `image` scaled into `dest` (user space), clipped to dest.
void paintImage(cairo_t* cr, const Image& image, Rect dest, double alpha = 1);

}  // namespace qvx::cairo
