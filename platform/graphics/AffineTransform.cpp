/*
 * Builds, combines, inverts and applies 2D affine transforms. The step builders make an elementary
 * transform and concat the existing one after it, so the newest step meets a point first.
 */
#include "platform/graphics/AffineTransform.h"

#include <cmath>

namespace qvx {

AffineTransform AffineTransform::makeRotation(double radians) {
    const double s = std::sin(radians);
    const double c = std::cos(radians);
    return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& n) const {
    return {a * n.a + b * n.c,           a * n.b + b * n.d,
            c * n.a + d * n.c,           c * n.b + d * n.d,
            tx * n.a + ty * n.c + n.tx,  tx * n.b + ty * n.d + n.ty};
}

// On a scale by 2, translated(3, 0) gives tx = 6, because the shift is itself scaled.
AffineTransform AffineTransform::translated(double x, double y) const {
    return makeTranslation(x, y).concat(*this);
}

AffineTransform AffineTransform::scaled(double sx, double sy) const {
    return makeScale(sx, sy).concat(*this);
}

AffineTransform AffineTransform::rotated(double radians) const {
    return makeRotation(radians).concat(*this);
}

// The reciprocal is tested too: a determinant of 1e-310 is non-zero, yet 1 / det overflows to
// infinity.
bool AffineTransform::isInvertible() const {
    const double det = a * d - b * c;
    return det != 0 && std::isfinite(det) && std::isfinite(1.0 / det) && std::isfinite(tx) &&
           std::isfinite(ty);
}

AffineTransform AffineTransform::inverted() const {
    if (!isInvertible()) return *this;
    const double det = a * d - b * c;
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // The translation is undone through the inverse linear part: scale 2 with tx 6 gives ia 0.5
    // and tx -3.
    return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

bool AffineTransform::isIdentity() const { return *this == AffineTransform{}; }

Point applyTransform(Point p, const AffineTransform& t) {
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

Size applyTransformToSize(Size s, const AffineTransform& t) {
    return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}

}  // namespace qvx
