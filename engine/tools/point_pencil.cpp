/*
 * Draws a stroke as filled dots, one per sketch point, and lets repeated force taps enlarge them.
 * strokeStart opens the drawing's stroke; each batch then goes through internalStroke, which fills
 * bitmap A and returns the rule telling how to composite it and which area changed. Taps take
 * their own path through handleTap and reach the dots only through shared state: the radius, line
 * width and multiplier that the next batch reads.
 */
#include "engine/tools/point_pencil.h"

#include "engine/model/Drawing.h"
#include "engine/model/DrawingToolFactory.h"
#include "engine/model/Stroke.h"
#include "engine/services/GeometryHelpers.h"
#include "engine/services/UtilClassScreen.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/RectMath.h"

#include <algorithm>

namespace qvx {

point_pencil::point_pencil(Drawing* drawing, Clock clock) : base_pencil(drawing), clock_(std::move(clock)) {
    _lastTapTime = now();
}

double point_pencil::now() const { return clock_ ? clock_() : UtilClassScreen::timestamp(); }

// A dial of 60 gives width 5; below 12 the width stays 1 and above 120 it stays 10.
double point_pencil::setRotation(double v) {
    const double dial = base_pencil::setRotation(v);
    _linewidth = std::min(std::max(dial / 12.0, 1.0), 10.0);
    return _linewidth;
}

void point_pencil::strokeStart(const QVXPoint& p) {
    // The resampler must start at the touch (not where the last stroke ended), and the dots
    // need a stroke of the drawing to keep them for undo.
    base_pencil::strokeStart(p);
    if (_drawing) _drawing->strokeStart(p, getRadius(), soft());
    _currentStroke = drawingCurrentStroke();
}

std::unique_ptr<RenderStructure> point_pencil::internalStroke(SketchBatch& batch) {
    std::unique_ptr<RenderStructure> rule = GetRenderRule();
    debugLog(kCountMessage, static_cast<unsigned long>(batch.size()));
    const double R = _radius;
    // The alphas fall as the radius grows: R = 32 gives 8 / 32 = 0.25, which the floor lifts to
    // 0.5 here while AlphaA keeps 0.25.
    rule->setPrimaryAlpha(std::max(8.0 / R, 0.5));
    rule->setRenderContextA(true);
    rule->setRenderContextB(false);
    rule->setAlphaA(std::min(8.0 / R, 1.0));
    debugLog(kAlphaMessage, rule->AlphaA(), R);
    rule->setAlphaC(1.0);
    rule->setBlurA(4);
    rule->setColorContextA(true);
    rule->setColorContextB(true);
    rule->setColorContextC(false);
    rule->setPointilizeA(true);
    rule->setPointilizeB(false);
    rule->setPointilizeC(false);

    BitmapContext* A = strokecontextA_.get();
    if (!A) return rule;
    A->setBlendMode(BlendMode::Normal);
    A->setFillColor(0, 0, 0, 1);
    const double d = _linewidth * _multiplier;
    const double g = lineWidthScaleA() + 2 * _linewidth;

    // U grows over the batch, so each V covers the dots so far and the rule ends with the area of
    // the whole batch.
    Rect U = Rect::null();
    for (SketchPointRef& pt : batch) {
        if (!pt) continue;
        const Point L = pt->CGPointValue;
        const Rect dot = makeRect(L.x - d / 2, L.y - d / 2, d, d);
        SketchPointRef sp = _drawing ? _drawing->stroke(pt) : nullptr;
        U = rectUnion(U, dot);
        A->fillEllipseInRect(dot);
        const Rect V = rectInset(rectIntegral(U), -g, -g);
        if (sp) sp->setChangedRec(V);
        if (Stroke* current = drawingCurrentStroke()) current->updateRect(V);
        rule->setUpdateRectA(V);
    }
    return rule;
}

// ------------------------------------------------------------------------------------ taps

double point_pencil::timeSinceLastTap() {
    const double t = now();
    const double since = t - _lastTapTime;
    _lastTapTime = t;
    return since;
}

// Must run before timeSinceLastTap, which overwrites the time compared here. Distance is measured
// from the previous tap, not the first, so a chain of close taps may wander. With line width 4, a
// fresh tap and two quick repeats give multipliers 1, 1.25 and 1.5, so dots 4, 5 and 6 across.
double point_pencil::distanceFromLastTap(Point c) {
    const double d = vectorLength(subtractPoints(c, _lastTapLocation));
    if (now() - _lastTapTime <= kRepeatTapSeconds && d <= kRepeatTapDistance) {
        _multiplier += kMultiplierStep;
    } else {
        _firstTapLocation = c;
        _multiplier = 1.0;
    }
    _lastTapLocation = c;
    return d;
}

Point point_pencil::averageLocation(Point c) {
    _points.push_back(c);
    Point sum;
    for (Point p : _points) {
        sum.x += p.x;
        sum.y += p.y;
    }
    const double n = double(_points.size());
    return {sum.x / n, sum.y / n};
}

void point_pencil::handleTap(const QVXPoint& p, double withRadius) {
    if (p.supportsForce) handleTapForce(p, withRadius);
    else handleTapNoForce(p, withRadius);
}

void point_pencil::handleTapForce(const QVXPoint& p, double) {
    const double d = distanceFromLastTap(p.location);
    // This limit is longer than the one for growth: a nearby tap 0.9 s after the last puts the
    // multiplier back to 1 but still joins the point series.
    if (timeSinceLastTap() > kTapSeriesSeconds) _points.clear();
    setRadius(std::max(calcTouchRadius(90, p), 8.0));
    setRotation(calcTouchRotation(70, p));
    if (d < kRepeatTapDistance) averageLocation(p.location);
}

void point_pencil::handleTapNoForce(const QVXPoint&, double) {}

// ---------------------------------------------------------------------------- registration

void registerPointPencilTool() {
    DrawingToolFactory::shared().registerClass<point_pencil>(ToolKind::PointPencil);
}

namespace {
// Initialising this constant is what runs the registration, without an explicit call.
[[maybe_unused]] const bool kPointPencilRegistered = (registerPointPencilTool(), true);
}  // namespace

}  // namespace qvx
