/*
 * Collects small calculations on numbers, points and rects, together with helpers that create and
 * measure bitmaps. The functions keep no changing state of their own; averageShadeScore depends on
 * earlier calls only through the averager its caller passes in.
 */
#include "engine/services/GeometryHelpers.h"

#include "engine/services/RunningAverage.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NamedException.h"
#include "platform/graphics/RectMath.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <numbers>

namespace qvx {

// Slope and intercept come from the two points, so x1 and x2 must differ. For (0, 0) and (10, 1)
// the slope is 0.1: x = 5 answers 0.5, while x = 15 gives 1.5 and is clamped to 1.
double linearMapClamped(double x, double x1, double y1, double x2, double y2) {
    const double m = (y1 - y2) / (x1 - x2);
    const double v = m * x + (y2 - x2 * m);
    // Clamp to the range the two points span, whichever of y1, y2 is larger. (Clamping to
    // [y2, y1] literally would make every rising map answer the constant y2.)
    const double lo = std::min(y1, y2);
    const double hi = std::max(y1, y2);
    return std::max(std::min(v, hi), lo);
}

// At x = x0 the exponential is 1 and the answer is L / 2. A positive k makes the curve rise
// towards L, a negative one makes it fall.
double logisticCurve(double x, double L, double x0, double k) {
    return L / (std::exp(-(x - x0) * k) + 1.0);
}

double degreesToRadians(double degrees) { return degrees * std::numbers::pi / 180.0; }
double radiansToDegrees(double radians) { return radians * 180.0 / std::numbers::pi; }

double rectArea(Rect r) { return r.size.width * r.size.height; }
double multiplyValues(double a, double b) { return a * b; }

float squaredDistance(Point p, Point q) {
    const float dx = static_cast<float>(p.x - q.x);
    const float dy = static_cast<float>(p.y - q.y);
    return dx * dx + dy * dy;
}

float pointDistance(Point p, Point q) { return std::sqrt(squaredDistance(p, q)); }

double vectorLength(Point v) { return std::sqrt(v.x * v.x + v.y * v.y); }

float vectorAngle(Point v) { return std::atan2(static_cast<float>(v.y), static_cast<float>(v.x)); }

Point normalizeVector(Point v) {
    const double len = vectorLength(v);
    return {v.x / len, v.y / len};
}

Point scalePoint(Point v, double s) { return {v.x * s, v.y * s}; }
Point addPoints(Point p, Point q) { return {p.x + q.x, p.y + q.y}; }
Point subtractPoints(Point p, Point q) { return {p.x - q.x, p.y - q.y}; }
Point midPoint(Point p, Point q) { return {(p.x + q.x) * 0.5, (p.y + q.y) * 0.5}; }
Point lerpPoint(Point p, Point q, double t) { return {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t}; }
// Weighting both ends gives exactly q at t = 1, where lerpPoint can be off by rounding. Neither
// limits t to 0..1, so values outside extrapolate.
Point interpolatePoints(Point p, Point q, double t) {
    return {p.x * (1.0 - t) + q.x * t, p.y * (1.0 - t) + q.y * t};
}

// The point is taken relative to the centre, transformed and moved back. In a 768 x 1024 space, a
// scale of 2 with tx = 10 takes (484, 512) to u = 100, v = 0 and so to (384 + 10 + 200, 512) =
// (594, 512).
Point transformPointAboutCenter(const AffineTransform& t, Point p, Size size) {
    const double u = p.x - size.width / 2;
    const double v = p.y - size.height / 2;
    return {size.width / 2 + (t.tx + t.a * u + t.c * v), size.height / 2 + (t.ty + t.b * u + t.d * v)};
}

Rect scaleRectToWindow(Rect r, double s, Rect window) {
    return makeRect(r.origin.x * s + window.origin.x, r.origin.y * s + window.origin.y,
                    r.size.width * s, r.size.height * s);
}

Rect growRectByHalfWidth(Rect r, double width) { return rectInset(r, -width / 2, -width / 2); }

// Only extends the path; stroking it is left to the caller. s must not be 0, because the rect is
// divided by it again. Standardising is needed when q lies left of or above p, which would give a
// negative width or height.
Rect addScaledLine(BitmapContext& bitmap, Point p, Point q, double s) {
    bitmap.moveTo(p.x * s, p.y * s);
    bitmap.addLineTo(q.x * s, q.y * s);
    const double inv = 1.0 / s;
    const Point a{p.x * s * inv, p.y * s * inv};
    const Point b{q.x * s * inv, q.y * s * inv};
    Rect r = rectStandardized(makeRect(a.x, a.y, b.x - a.x, b.y - a.y));
    r.origin.x = std::max(r.origin.x, 0.0);
    r.origin.y = std::max(r.origin.y, 0.0);
    return r;
}

const char* imageOrientationName(long orientation) {
    // The number is used directly as an index, so the order of the names must follow the
    // orientation values.
    static const char* const names[] = {
        "UIImageOrientationUp",           "UIImageOrientationDown",
        "UIImageOrientationLeft",         "UIImageOrientationRight",
        "UIImageOrientationUpMirrored",   "UIImageOrientationDownMirrored",
        "UIImageOrientationLeftMirrored", "UIImageOrientationRightMirrored"};
    if (orientation < 0 || orientation > 7) return nullptr;
    return names[orientation];
}

const char* deviceOrientationName(long orientation) {
    static const char* const names[] = {
        "UIDeviceOrientationUnknown",        "UIDeviceOrientationPortrait",
        "UIDeviceOrientationPortraitUpsideDown", "UIDeviceOrientationLandscapeLeft",
        "UIDeviceOrientationLandscapeRight", "UIDeviceOrientationFaceUp",
        "UIDeviceOrientationFaceDown"};
    // Unlike imageOrientationName this never answers null, so the result can be printed without a
    // test.
    if (orientation < 0 || orientation > 6) return "...";
    return names[orientation];
}

Size getContextSize(const BitmapContext* bitmap) {
    if (!bitmap) {
        char reason[160];
        std::snprintf(reason, sizeof reason, "%s was passed a null CGContextRef",
                      "Size qvx::getContextSize(const BitmapContext*)");
        throw NamedException("NullContext", reason);
    }
    return {double(bitmap->width()), double(bitmap->height())};
}

std::unique_ptr<BitmapContext> createBitmapContext(double width, double height) {
    auto ctx = BitmapContext::create(width, height);
    if (!ctx) {
        // The platform's size text "{w, h}"; the call stack of the original message is not
        // available here, the size is what tells the cause.
        logLine("Context creation failure. Size:{%g, %g}---%s", width, height, "(no stack)");
    }
    return ctx;
}

std::unique_ptr<BitmapContext> createContextFromImage(const Image* image, bool flip) {
    if (!image) return nullptr;
    auto ctx = BitmapContext::create(image->width(), image->height());
    if (!ctx) return nullptr;
    // The saved state confines the flip to this one drawing, so the caller receives the bitmap
    // with its initial coordinate system.
    ctx->saveGState();
    if (flip) ctx->flip();
    ctx->drawImage(makeRect(0, 0, image->width(), image->height()), *image);
    ctx->restoreGState();
    return ctx;
}

// A zero a counts as 1 so that it does not cancel b: b = 50 adds 0.5 with a = 0, and 0.25 with a =
// 0.5. The result is capped at 1 but has no lower limit.
double averageShadeScore(RunningAverage& averager, double a, double b, double c) {
    const double factor = (a == 0) ? 1.0 : a;
    const float mean = averager.addValueWithValue_(static_cast<float>((b / 100.0) * factor));
    return std::min(double(mean) * c, 1.0);
}

}  // namespace qvx
