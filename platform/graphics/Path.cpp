/*
 * Records a shape as a flat list of moves, lines, curves and closes. Points pass through the
 * optional transform as they are added, so the list holds final coordinates and no transform is
 * kept. Rects and ellipses are reduced to these same elements, and the bounding box is worked out
 * from the list on request.
 */
#include "platform/graphics/Path.h"

#include "platform/graphics/RectMath.h"

#include <algorithm>

namespace qvx {

namespace {
Point map(Point p, const AffineTransform* t) { return t ? applyTransform(p, *t) : p; }
// Control-point distance for a quarter circle of radius 1 drawn as one cubic.
constexpr double kKappa = 0.5522847498307936;
}  // namespace

void Path::moveTo(Point p, const AffineTransform* t) {
    elements_.push_back({Op::Move, {map(p, t), {}, {}}});
}

void Path::lineTo(Point p, const AffineTransform* t) {
    if (elements_.empty()) return moveTo(p, t);
    elements_.push_back({Op::Line, {map(p, t), {}, {}}});
}

void Path::curveTo(Point c1, Point c2, Point end, const AffineTransform* t) {
    // With nothing before it, the curve starts at its own first control point. Both calls get the
    // raw c1, so neither stored copy is transformed twice.
    if (elements_.empty()) moveTo(c1, t);
    elements_.push_back({Op::Curve, {map(c1, t), map(c2, t), map(end, t)}});
}

void Path::closeSubpath() {
    if (!elements_.empty() && elements_.back().op != Op::Close)
        elements_.push_back({Op::Close, {}});
}

void Path::addRect(Rect r, const AffineTransform* t) {
    if (r.isNull()) return;
    r = rectStandardized(r);
    const double x0 = r.origin.x, y0 = r.origin.y;
    const double x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    moveTo({x0, y0}, t);
    lineTo({x1, y0}, t);
    lineTo({x1, y1}, t);
    lineTo({x0, y1}, t);
    closeSubpath();
}

void Path::addEllipseInRect(Rect r, const AffineTransform* t) {
    if (r.isNull()) return;
    r = rectStandardized(r);
    const double cx = r.origin.x + r.size.width / 2, cy = r.origin.y + r.size.height / 2;
    const double rx = r.size.width / 2, ry = r.size.height / 2;
    // A rect 200 wide gives rx 100 and kx about 55.2.
    const double kx = rx * kKappa, ky = ry * kKappa;
    moveTo({cx + rx, cy}, t);
    curveTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry}, t);
    curveTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy}, t);
    curveTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry}, t);
    curveTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy}, t);
    closeSubpath();
}

void Path::addPath(const Path& other, const AffineTransform* t) {
    for (const Element& e : other.elements_) {
        // The transform also moves the slots that Move and Line leave unused, so readers must pick
        // points by op.
        Element m = e;
        if (t && e.op != Op::Close)
            for (Point& p : m.p) p = applyTransform(p, *t);
        elements_.push_back(m);
    }
}

Rect Path::boundingBox() const {
    Rect box = Rect::null();
    for (const Element& e : elements_) {
        const int n = e.op == Op::Curve ? 3 : (e.op == Op::Close ? 0 : 1);
        // A zero-size rect is not null, so a lone point still counts in the union.
        for (int i = 0; i < n; ++i) box = rectUnion(box, makeRect(e.p[i].x, e.p[i].y, 0, 0));
    }
    return box;
}

}  // namespace qvx
