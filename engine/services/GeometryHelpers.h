#pragma once
// Small shared mathematics: response curves, angles, points and vectors, rects, and the few
// bitmap helpers that every drawing path needs (creation, size, a scaled line).
//
// Several distances are deliberately formed in single precision (squaredDistance,
// pointDistance, vectorAngle): the tools compare them with thresholds tuned against exactly
// that rounding. Points double as vectors (pairs of doubles).

#include "platform/foundation/Geometry.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

#include <memory>

namespace qvx {

class RunningAverage;

// The line through (x1, y1) and (x2, y2) at x, clamped to the range between y1 and y2.
double linearMapClamped(double x, double x1, double y1, double x2, double y2);
// L / (1 + exp(-(x - x0) k)).
double logisticCurve(double x, double L, double x0, double k);

double degreesToRadians(double degrees);
double radiansToDegrees(double radians);

double rectArea(Rect r);
double multiplyValues(double a, double b);

// (p - q)^2 with the differences and the sum in single precision.
float squaredDistance(Point p, Point q);
float pointDistance(Point p, Point q);
double vectorLength(Point v);
float vectorAngle(Point v);  // atan2(v.y, v.x) in single precision
Point normalizeVector(Point v);  // a zero vector gives non-numbers
Point scalePoint(Point v, double s);
Point addPoints(Point p, Point q);
Point subtractPoints(Point p, Point q);
Point midPoint(Point p, Point q);
Point lerpPoint(Point p, Point q, double t);
Point interpolatePoints(Point p, Point q, double t);

// t applied about the centre of a space of the given size: the mapping from view space to layer
// space (and back with the inverse).
Point transformPointAboutCenter(const AffineTransform& t, Point p, Size size);

// r scaled by s and moved by the window's origin (the window's size plays no part).
Rect scaleRectToWindow(Rect r, double s, Rect window);
// r grown by width/2 on every side.
Rect growRectByHalfWidth(Rect r, double width);

// Moves the bitmap's current path to p*s and adds a line to q*s. Answers the standardised rect
// from p to q in unscaled units with its origin raised to at least 0 on each axis.
Rect addScaledLine(BitmapContext& bitmap, Point p, Point q, double s);

// Names of the image orientations 0..7 (nullptr for others) and device orientations 0..6
// ("..." for others), for logs.
const char* imageOrientationName(long orientation);
const char* deviceOrientationName(long orientation);

// Pixel size of a bitmap; a missing bitmap raises NamedException "NullContext".
Size getContextSize(const BitmapContext* bitmap);
// A standard bitmap of trunc(width) x trunc(height) pixels; null (and a log line) when it
// cannot be made.
std::unique_ptr<BitmapContext> createBitmapContext(double width, double height);
// A standard bitmap of the image's pixel size holding the image, drawn at (0, 0, w, h) in y-up
// space, after a flip when `flip` is set. Null for no image or when no bitmap can be made.
std::unique_ptr<BitmapContext> createContextFromImage(const Image* image, bool flip);

// Adds (b / 100) * (a, or 1 when a is 0) to the averager and answers min(mean * c, 1).
double averageShadeScore(RunningAverage& averager, double a, double b, double c);

}  // namespace qvx
