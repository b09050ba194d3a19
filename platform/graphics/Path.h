#pragma once
// A reusable path (a shape built once and added to contexts many times). Coordinates are in the
// user space of the context it is added to.

#include "platform/foundation/Geometry.h"
#include "platform/graphics/AffineTransform.h"

#include <vector>

namespace qvx {

class Path {
public:
    enum class Op { Move, Line, Curve, Close };
    struct Element {
        Op op;
        Point p[3];  // Move/Line use p[0]; Curve uses control 1, control 2, end
    };

    void moveTo(Point p, const AffineTransform* t = nullptr);
    void lineTo(Point p, const AffineTransform* t = nullptr);
    void curveTo(Point c1, Point c2, Point end, const AffineTransform* t = nullptr);
    void closeSubpath();
    void addRect(Rect r, const AffineTransform* t = nullptr);
    // Four cubic arcs, starting at the right-most point, counter-clockwise in y-up space.
    void addEllipseInRect(Rect r, const AffineTransform* t = nullptr);
    void addPath(const Path& other, const AffineTransform* t = nullptr);

    bool isEmpty() const { return elements_.empty(); }
    // The bounding rect of all points, control points included; null for an empty path.
    Rect boundingBox() const;
    const std::vector<Element>& elements() const { return elements_; }

private:
    std::vector<Element> elements_;
};

}  // namespace qvx
