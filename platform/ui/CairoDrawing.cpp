/*
 * Turns the platform's images, colours, transforms and rects into Cairo calls. paintImage() wraps
 * the pixels with surfaceReading() and paints them between a save and a restore, while setColor(),
 * concat() and roundedRect() change the context's source, matrix or path and leave it so for the
 * caller to use or undo.
 */
#include "platform/ui/CairoDrawing.h"

#include <algorithm>
#include <cmath>

namespace qvx::cairo {

Surface surfaceReading(const Image& image) {
    // Cairo only reads through a source surface; the const_cast never leads to a write.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<PixelWord*>(image.row(0)));
    return Surface(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, image.width(),
                                                       image.height(), int(image.bytesPerRow())));
}

void setColor(cairo_t* cr, const Color& c) {
    // std::clamp would let NaN through, so values that are not finite become 0 first.
    auto clamp = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    cairo_set_source_rgba(cr, clamp(c.red()), clamp(c.green()), clamp(c.blue()), clamp(c.alpha()));
}

void concat(cairo_t* cr, const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr, &m);
}

void roundedRect(cairo_t* cr, Rect r, double radius) {
    const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    radius = std::min({radius, w / 2, h / 2});
    if (!(radius > 0)) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Without a new sub-path, a line would join any current point to the first arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void paintImage(cairo_t* cr, const Image& image, Rect dest, double alpha) {
    // A zero scale cannot be inverted and would put the whole context into an error state. Written
    // this way, the test catches NaN too.
    if (!(dest.size.width > 0) || !(dest.size.height > 0)) return;
    Surface surface = surfaceReading(image);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return;
    cairo_save(cr);
    cairo_rectangle(cr, dest.origin.x, dest.origin.y, dest.size.width, dest.size.height);
    // The padded source repeats its edge pixels without end, so this clip is what stops it at
    // dest.
    cairo_clip(cr);
    cairo_translate(cr, dest.origin.x, dest.origin.y);
    cairo_scale(cr, dest.size.width / image.width(), dest.size.height / image.height());
    cairo_set_source_surface(cr, surface.get(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    if (alpha >= 1) cairo_paint(cr);
    else cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

}  // namespace qvx::cairo
