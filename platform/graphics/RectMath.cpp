/*
 * Computes with rects by turning them into min and max edges and building the result back from
 * those edges. Standardizing comes first in most operations, so a rect with negative sizes acts
 * like the same area written with positive ones. Null is tested before the arithmetic in the
 * operations that build new rects, which keeps it distinct from a zero-size rect that still has a
 * position.
 */
#include "platform/graphics/RectMath.h"

#include <algorithm>
#include <cmath>

namespace qvx {

// Moves the origin to the min corner without changing the area: x 10 with width -4 becomes x 6
// with width 4.
Rect rectStandardized(Rect r) {
    if (r.isNull()) return Rect::null();
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

bool rectIsEmpty(Rect r) { return r.isNull() || r.size.width == 0 || r.size.height == 0; }

double rectGetMinX(Rect r) { return rectStandardized(r).origin.x; }
double rectGetMinY(Rect r) { return rectStandardized(r).origin.y; }
double rectGetMaxX(Rect r) { r = rectStandardized(r); return r.origin.x + r.size.width; }
double rectGetMaxY(Rect r) { r = rectStandardized(r); return r.origin.y + r.size.height; }
double rectGetMidX(Rect r) { r = rectStandardized(r); return r.origin.x + r.size.width / 2; }
double rectGetMidY(Rect r) { r = rectStandardized(r); return r.origin.y + r.size.height / 2; }
Point rectCenter(Rect r) { return {rectGetMidX(r), rectGetMidY(r)}; }

static Rect fromEdges(double x0, double y0, double x1, double y1) {
    return makeRect(x0, y0, x1 - x0, y1 - y0);
}

// Zero-size rects do count: a point at (0, 0) joined with a 1 x 1 rect at (5, 5) gives 6 x 6 from
// the origin. Path::boundingBox depends on this.
Rect rectUnion(Rect a, Rect b) {
    if (a.isNull()) return rectStandardized(b);
    if (b.isNull()) return rectStandardized(a);
    return fromEdges(std::min(rectGetMinX(a), rectGetMinX(b)), std::min(rectGetMinY(a), rectGetMinY(b)),
                     std::max(rectGetMaxX(a), rectGetMaxX(b)), std::max(rectGetMaxY(a), rectGetMaxY(b)));
}

Rect rectIntersection(Rect a, Rect b) {
    if (a.isNull() || b.isNull()) return Rect::null();
    const double x0 = std::max(rectGetMinX(a), rectGetMinX(b));
    const double y0 = std::max(rectGetMinY(a), rectGetMinY(b));
    const double x1 = std::min(rectGetMaxX(a), rectGetMaxX(b));
    const double y1 = std::min(rectGetMaxY(a), rectGetMaxY(b));
    if (!(x0 <= x1) || !(y0 <= y1)) return Rect::null();  // also catches NaN
    return fromEdges(x0, y0, x1, y1);
}

bool rectIntersects(Rect a, Rect b) { return !rectIsEmpty(rectIntersection(a, b)); }

Rect rectIntegral(Rect r) {
    if (r.isNull()) return Rect::null();
    r = rectStandardized(r);
    // Rounds the edges, not the size: x 0.5 with width 1 spans 0.5 to 1.5 and becomes 0 to 2.
    const double x0 = std::floor(r.origin.x), y0 = std::floor(r.origin.y);
    const double x1 = std::ceil(r.origin.x + r.size.width);
    const double y1 = std::ceil(r.origin.y + r.size.height);
    return fromEdges(x0, y0, x1, y1);
}

Rect rectInset(Rect r, double dx, double dy) {
    if (r.isNull()) return Rect::null();
    r = rectStandardized(r);
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    // A width of 10 inset by 5 leaves a valid zero width, while 6 gives -2 and so null. The
    // negated tests also turn NaN into null.
    if (!(r.size.width >= 0) || !(r.size.height >= 0)) return Rect::null();
    return r;
}

// Does not standardize, so negative sizes stay negative.
Rect rectOffset(Rect r, double dx, double dy) {
    if (r.isNull()) return Rect::null();
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

Rect rectApplyAffineTransform(Rect r, const AffineTransform& t) {
    if (r.isNull()) return Rect::null();
    r = rectStandardized(r);
    // All four corners are needed because rotation or skew can make any of them an extreme. The
    // bounds can grow with each call: a 10 x 10 square turned by 45 degrees gives about 14.1 a
    // side, and turning that back gives 20.
    const Point corners[4] = {applyTransform(r.origin, t),
                              applyTransform({r.origin.x + r.size.width, r.origin.y}, t),
                              applyTransform({r.origin.x, r.origin.y + r.size.height}, t),
                              applyTransform({r.origin.x + r.size.width, r.origin.y + r.size.height}, t)};
    double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const Point& p : corners) {
        x0 = std::min(x0, p.x); x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y); y1 = std::max(y1, p.y);
    }
    return fromEdges(x0, y0, x1, y1);
}

bool rectContainsPoint(Rect r, Point p) {
    if (rectIsEmpty(r)) return false;
    return p.x >= rectGetMinX(r) && p.x < rectGetMaxX(r) && p.y >= rectGetMinY(r) &&
           p.y < rectGetMaxY(r);
}

bool rectContainsRect(Rect outer, Rect inner) {
    if (outer.isNull() || inner.isNull()) return false;
    // If inner adds nothing to the union, it lies within outer. Edges count here, so a zero-size
    // rect on outer's max corner is contained, although rectContainsPoint rejects that same point.
    return rectUnion(outer, inner) == rectStandardized(outer);
}

}  // namespace qvx
