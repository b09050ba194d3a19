#pragma once
// 2D affine transforms in the row-vector convention: a point (x, y) maps to
// (a*x + c*y + tx, b*x + d*y + ty). `t1.concat(t2)` applies t1 first, then t2;
// `t.translated(...)`, `scaled`, `rotated` apply the new step first, then t (the order in which
// a context's transform is built up).

#include "platform/foundation/Geometry.h"

namespace qvx {

struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform makeTranslation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
    static AffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform makeRotation(double radians);

    // This transform, then `next`.
    AffineTransform concat(const AffineTransform& next) const;
    AffineTransform translated(double x, double y) const;
    AffineTransform scaled(double sx, double sy) const;
    AffineTransform rotated(double radians) const;

    // The inverse; a singular (or non-finite) transform comes back unchanged.
    AffineTransform inverted() const;
    bool isInvertible() const;
    bool isIdentity() const;

    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

Point applyTransform(Point p, const AffineTransform& t);
// The linear part only (no translation), for sizes and distances.
Size applyTransformToSize(Size s, const AffineTransform& t);

}  // namespace qvx
