// The space, rect, shape-test and colour operations of UtilClassBitmaps.

#include "engine/services/GeometryHelpers.h"
#include "engine/services/UtilClassBitmaps.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/RectMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace qvx {

// The scale k comes from the heights alone, so width proportions are not consulted. The scaled
// rect is expressed relative to the output centre before t is applied, then moved back. With
// heights 100 in and 200 out, a 200-wide output and identity t, {10, 10, 20, 20} becomes {-80,
// -80, 40, 40} and ends as {20, 20, 40, 40}.
Rect UtilClassBitmaps::TransformRectSpace(Rect r, const AffineTransform& t, Size in, Size out, double) {
    const double k = out.height / in.height;
    const Rect r1 = makeRect(k * r.origin.x - out.width / 2, k * r.origin.y - out.height / 2,
                             k * r.size.width, k * r.size.height);
    return rectOffset(rectApplyAffineTransform(r1, t), out.width / 2, out.height / 2);
}

Rect UtilClassBitmaps::transformRect(Rect r, const AffineTransform& t) {
    const Point c = rectCenter(r);
    // The order matters: the centre is moved to the origin, t acts there, and the last translation
    // puts it back. Without that, a scale or turn would also shift the rect.
    const AffineTransform about =
        AffineTransform::makeTranslation(-c.x, -c.y).concat(t).concat(AffineTransform::makeTranslation(c.x, c.y));
    return rectApplyAffineTransform(r, about);
}

Point UtilClassBitmaps::getOffsetFromTransform(const AffineTransform& t, Rect bounds) {
    const Rect R = rectApplyAffineTransform(bounds, t);
    // Takes half the growth in size off the transformed origin. Scaling {0, 0, 100, 100} by 2
    // gives an origin of 0 and an answer of -50 on both axes. t.a serves both axes, so this
    // presumes a uniform scale without rotation.
    return {R.origin.x - bounds.size.width * (t.a - 1) / 2, R.origin.y - bounds.size.height * (t.a - 1) / 2};
}

Rect UtilClassBitmaps::zoomOffsetToRect(double z, Point o, Rect r) {
    // Only the size of r enters the answer; its origin is merely logged. Zoom must not be zero.
    const Rect answer = makeRect(o.x / z, o.y / z, r.size.width / z, r.size.height / z);
    debugLog("zoomOffsettoRect RECT {{%g, %g}, {%g, %g}} Offset:{%g, %g} -> {{%g, %g}, {%g, %g}}",
             r.origin.x, r.origin.y, r.size.width, r.size.height, o.x, o.y, answer.origin.x,
             answer.origin.y, answer.size.width, answer.size.height);
    return answer;
}

Size UtilClassBitmaps::CellsFromSize(Size size, int cell) {
    // Fractions are dropped before dividing, so a width of 100.9 with cells of 50 needs 2 cells,
    // not 3.
    const double w = std::trunc(size.width), h = std::trunc(size.height);
    return {std::ceil(w / cell), std::ceil(h / cell)};
}

Rect UtilClassBitmaps::rectFromHashLocation(int column, int row, double size) {
    return makeRect(column * size, row * size, size, size);
}

bool UtilClassBitmaps::aspectMatch(Size a, Size b) {
    // The tolerance is absolute on width / height. A zero height yields infinity or NaN, and the
    // comparison is then false.
    return std::abs(b.width / b.height - a.width / a.height) < 0.01;
}

// The offset is in zoomed screen units, so it is divided by z as well. With offset 100 and zoom 2,
// screen x 50 maps to 75, and zoomToScreen takes it back: 75 * 2 - 100 = 50.
Point UtilClassBitmaps::screenToZoom(Point p, Point o, double z) { return {o.x / z + p.x / z, o.y / z + p.y / z}; }
Point UtilClassBitmaps::screenToLogical(Point p, Point o, double z) { return screenToZoom(p, o, z); }
Point UtilClassBitmaps::zoomToScreen(Point p, Point o, double z) { return {p.x * z - o.x, p.y * z - o.y}; }
Point UtilClassBitmaps::zoomToScreen(double x, double y, Point o, double z) { return zoomToScreen(Point{x, y}, o, z); }
Point UtilClassBitmaps::logicalToScreen(Point p, Point o, double z) { return zoomToScreen(p, o, z); }

Rect UtilClassBitmaps::rectToScreenSpace(Rect r, Point o, double z) {
    return makeRect(r.origin.x * z - o.x, r.origin.y * z - o.y, r.size.width * z, r.size.height * z);
}

Rect UtilClassBitmaps::rectToZoomSpace(Rect r, Point o, double z) {
    return makeRect(o.x / z + r.origin.x / z, o.y / z + r.origin.y / z, r.size.width / z, r.size.height / z);
}

double UtilClassBitmaps::pointOnLine(Point p, Point a, Point b) {
    // By the triangle inequality the answer grows from 1 as p leaves the segment. For a = (0, 0)
    // and b = (10, 0), p = (13, 0) gives 13 + 3 - 10 + 1 = 7.
    return double(pointDistance(a, p) + pointDistance(b, p) - pointDistance(a, b) + 1.0f);
}

namespace {
struct TouchMean {
    long count = 0;
    double sum = 0;
    double add(double v) {
        // Counting first keeps the divisor above zero. A NaN value would stay in the sum and spoil
        // each later mean.
        ++count;
        sum += v;
        return sum / double(count);
    }
};
// One lock guards both means, since count and sum have to change together.
std::mutex touchMeanMutex;
TouchMean startTouchMean;
TouchMean touchMean;
}  // namespace

double UtilClassBitmaps::addStartTouchPoint(double value) {
    std::lock_guard lock(touchMeanMutex);
    return startTouchMean.add(value);
}

double UtilClassBitmaps::addTouchPoint(double value) {
    std::lock_guard lock(touchMeanMutex);
    return touchMean.add(value);
}

bool UtilClassBitmaps::colorsAreSame(simpleColor a, simpleColor b, double tol) {
    // Alpha is left out of the comparison, and a difference equal to the tolerance still matches.
    return std::abs(a.red - b.red) <= tol && std::abs(a.green - b.green) <= tol &&
           std::abs(a.blue - b.blue) <= tol;
}

simpleColor UtilClassBitmaps::lerp(simpleColor a, simpleColor b, double t) {
    return {a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t, a.blue + (b.blue - a.blue) * t, t};
}

Color UtilClassBitmaps::lerpColor(const Color& a, const Color& b, double t) {
    // The result is opaque whatever the alphas of a and b, and t is not clamped here.
    return Color(a.red() + (b.red() - a.red()) * t, a.green() + (b.green() - a.green()) * t,
                 a.blue() + (b.blue() - a.blue()) * t, 1.0);
}

// ---------------------------------------------------------------- shape tests

double UtilClassBitmaps::slopeOfValues(const std::vector<double>& y) {
    const double n = double(y.size());
    if (y.empty()) return std::numeric_limits<double>::quiet_NaN();
    double sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double x = double(i);
        sx += x;
        sy += y[i];
        sxy += x * y[i];
        sxx += x * x;
    }
    // For 1, 3, 5 the sums give (3 * 13 - 3 * 9) / (3 * 5 - 9) = 2. A single value gives 0 / 0,
    // which is NaN.
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

namespace {

// Needs at least one point, because the sums are divided by the size; callers check this first.
Point centroid(const std::vector<Point>& pts) {
    double sx = 0, sy = 0;
    for (const Point& p : pts) {
        sx += p.x;
        sy += p.y;
    }
    return {sx / double(pts.size()), sy / double(pts.size())};
}

// Angles are in radians. The extremes mean something only once any is set; until then they are
// zero.
struct AngleSpread {
    double largest = 0;
    double smallest = 0;
    double sum = 0;
    bool any = false;
    bool shortStep = false;  // some step shorter than 2.0
};

// Angles at each point q = i + 1 between the step back to p = i and the way to the centroid.
AngleSpread angleSpread(const std::vector<Point>& pts, Point m) {
    AngleSpread s;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        const Point p = pts[i], q = pts[i + 1];
        const Point pq = subtractPoints(p, q), mq = subtractPoints(m, q);
        if (vectorLength(pq) < 2.0) s.shortStep = true;
        // Coinciding points have no direction to normalise, so they add no angle.
        if (vectorLength(pq) > 0 && vectorLength(mq) > 0) {
            const Point u = normalizeVector(pq), w = normalizeVector(mq);
            const float angle = std::acos(static_cast<float>(u.x * w.x + u.y * w.y));
            // The first angle has to seed both extremes, or smallest would stay at its initial 0.
            if (!s.any) {
                s.largest = s.smallest = angle;
                s.any = true;
            }
            s.largest = std::max(s.largest, double(angle));
            s.smallest = std::min(s.smallest, double(angle));
            s.sum += angle;
        }
    }
    return s;
}

}  // namespace

bool UtilClassBitmaps::pathIsCircleAt(const std::vector<Point>& pts) {
    if (pts.size() < 2) return false;
    const AngleSpread s = angleSpread(pts, centroid(pts));
    if (s.shortStep) return false;
    // Points spaced evenly round a circle give equal angles, so the spread is near 0. Points at x
    // = 0, 10, 20, 30 on a line give pi before the centroid and 0 after it, which is over the
    // limit.
    return s.largest - s.smallest < 1.7;
}

double UtilClassBitmaps::stdDeviationOfRadiusAt(const std::vector<Point>& pts) {
    if (pts.empty()) return std::numeric_limits<double>::quiet_NaN();
    const Point m = centroid(pts);
    std::vector<double> d;
    d.reserve(pts.size());
    double mean = 0;
    for (const Point& p : pts) {
        d.push_back(vectorLength(subtractPoints(p, m)));
        mean += d.back();
    }
    mean /= double(pts.size());
    double var = 0;
    for (double v : d) var += (v - mean) * (v - mean);
    // Divides by n, not n - 1, so a single point gives 0 rather than NaN.
    return std::sqrt(var / double(pts.size()));
}

circleDef UtilClassBitmaps::pathIsCircleSPAt(const std::vector<Point>& pts) {
    circleDef answer;
    if (pts.size() < 2) return answer;
    const Point m = centroid(pts);
    const AngleSpread s = angleSpread(pts, m);
    double distanceSum = 0;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) distanceSum += vectorLength(subtractPoints(pts[i], m));
    const double n = double(pts.size());
    const double deviation = stdDeviationOfRadiusAt(pts);
    debugLog("ACC %f MAX-MIN %f Standard Deviation:%f", s.sum / n, s.largest - s.smallest, deviation);
    // Unlike pathIsCircleAt, this does not reject short steps; instead the distances from the
    // centroid must also deviate by less than 10 in the units of the points.
    if (s.largest - s.smallest < 1.7 && deviation < 10.0) {
        answer.isCircle = true;
        answer.radius = distanceSum / n;
        answer.center = m;
    }
    return answer;
}

}  // namespace qvx
