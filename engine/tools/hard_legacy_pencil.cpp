/*
 * Draws a pencil stroke point by point into one bitmap and reports the touched area in the render
 * rule it returns. strokeStart remembers the radius, internalStroke may thin it as the stroke goes
 * on and strokeEnd puts it back, so the calls have to come in that order. For each point
 * internalStroke first stores the point in the drawing, then adds the line from the previous
 * point, then the joins within the stroke and last the joins to other strokes. A stored preference
 * is mirrored in an atomic flag that the defaults observer refreshes.
 */
#include "engine/tools/hard_legacy_pencil.h"

#include "engine/model/Drawing.h"
#include "engine/model/DrawingToolFactory.h"
#include "engine/model/SpatialHash.h"
#include "engine/model/Stroke.h"
#include "engine/services/GeometryHelpers.h"
#include "engine/services/UtilClassScreen.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/RectMath.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace qvx {

namespace {

// Own-stroke points farther than this (squared, points) are never joined; at a radius of 8
// or less only those closer than the second bound.
constexpr float kOwnReachSquared = 2500.0f;
constexpr float kOwnReachSquaredThin = 250.0f;
constexpr double kThinLineRadius = 8.0;
// Other strokes' points are joined within 50 points (0.0004 d2 <= 1).
constexpr float kOtherReachFactor = 0.0004f;
constexpr double kOtherSearchMax = 50.0;
// Share cut off each end of a join to another stroke, so the line covers the middle 84 percent of
// the gap.
constexpr double kOtherTrim = 0.08;
constexpr double kFadeStep = 0.02;
constexpr double kFadeFloor = 0.01;
// Own points this close (squared) under the pencil thin it.
constexpr float kLingerSquared = 4.0f;

// Infinity and NaN fail as well as zero and negatives, so a value that passes can be used as a
// divisor.
bool positiveNumber(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

hard_legacy_pencil::hard_legacy_pencil(Drawing* drawing) : base_pencil(drawing) {
    defaultsObserver_.emplace([this] { defaultsChanged(); });
    UserDefaults& defaults = UserDefaults::standard();
    defaults.synchronize();
    if (defaults.objectIsPresent(settings::kRadiusShade.key)) {
        legacy_pencil_.store(defaults.boolForKey(settings::kRadiusShade.key));
    } else {
        // An absent preference is written out as false, so the next pencil finds it present and
        // takes the branch above.
        defaults.setBool(settings::kRadiusShade.key, false);
        legacy_pencil_.store(false);
        defaults.synchronize();
    }
}

hard_legacy_pencil::~hard_legacy_pencil() = default;

void hard_legacy_pencil::defaultsChanged() {
    UserDefaults& defaults = UserDefaults::standard();
    std::lock_guard lock(defaults.lock());
    legacy_pencil_.store(defaults.boolForKey(settings::kRadiusShade.key));
}

// A dial of 30 gives a width of 2.5; 12 or less gives 1, and 60 or more gives 5.
double hard_legacy_pencil::setRotation(double v) {
    const double dial = base_pencil::setRotation(v);
    _linewidth = std::min(std::max(dial / 12.0, 1.0), 5.0);
    return _linewidth;
}

// The bitmaps are sized in points, which matches the scale of 1.0 that internalStroke passes to
// addScaledLine. Change one and the other has to follow.
Size hard_legacy_pencil::strokeContextSizeA() { return UtilClassScreen::screenSizePotraitInPoints(); }
Size hard_legacy_pencil::strokeContextSizeB() { return UtilClassScreen::screenSizePotraitInPoints(); }
Size hard_legacy_pencil::strokeContextSizeC() { return UtilClassScreen::screenSizePotraitInPoints(); }

void hard_legacy_pencil::strokeStart(const QVXPoint& p) {
    stroke_started = true;
    base_pencil::strokeStart(p);
    // Read after the base has run, so it keeps whatever radius the base leaves for this stroke.
    temp_radius = _radius;
    if (_drawing) _drawing->strokeStart(p, getRadius(), soft());
    // The base took the drawing's stroke before it was opened.
    _currentStroke = drawingCurrentStroke();
}

void hard_legacy_pencil::strokeEnd(const QVXPoint& p) {
    base_pencil::strokeEnd(p);
    // The flag keeps an end without a start from copying the initial 0 of temp_radius into the
    // radius.
    if (stroke_started) _radius = temp_radius;  // as it was, without the clamp
    stroke_started = false;
}

std::size_t hard_legacy_pencil::ownScanStart(std::size_t n, double R, double z, double scale) {
    if (n == 0) return 0;
    if (!positiveNumber(z)) z = positiveNumber(scale) ? scale : 1.0;
    if (!positiveNumber(R)) return 0;
    // With 1000 points at radius 20 and zoom 1 the scan starts at 999 - 500 = 499; at zoom 2 it
    // starts at 749. The result never exceeds n - 1, so a stroke with points has at least one to
    // scan.
    const double first = double(n - 1) - 10000.0 / (z * R);
    // Compared in double before the conversion: a reach larger than the stroke starts at 0.
    return first > 0 ? std::size_t(std::trunc(first)) : 0;
}

std::unique_ptr<RenderStructure> hard_legacy_pencil::internalStroke(SketchBatch& batch) {
    std::unique_ptr<RenderStructure> rule = GetRenderRule();
    rule->setRenderContextA(true);
    rule->setColorContextA(true);
    rule->setPointilizeA(false);
    rule->setAlphaA(1.0);
    rule->setPrimaryAlpha(1.0);

    BitmapContext* A = strokecontextA_.get();
    SpatialHash* index = _drawing ? _drawing->hash() : nullptr;
    if (!_drawing || !A || !index) return nullptr;
    A->setInterpolationQuality(InterpolationQuality::None);
    A->setShouldAntialias(true);
    A->setBlendMode(BlendMode::Darken);

    const AffineTransform T = _drawing->transform();
    const double zoom = _drawing->zoom();
    const double transformScale = std::hypot(T.a, T.b);
    const double lw = _linewidth;
    const double grow = lw / 2;

    Rect rectA = rule->UpdateRectA();
    bool drew = false;
    for (SketchPointRef& pt : batch) {
        if (!pt) continue;
        const Point L = pt->CGPointValue;
        // Copied, because lingering lowers _radius further down: the alpha and reach of this point
        // stay as they were, and the thinner radius counts from the next point on.
        const double R = _radius;
        // Worked out afresh for each point, so between batches getStepLength answers for the last
        // point handled.
        need_optimize = false;
        SketchPointRef sp = _drawing->stroke(pt);
        const std::uint64_t n = _drawing->lastStrokeCount();
        Stroke* current = drawingCurrentStroke();
        if (!sp || n == 0 || !current) {
            // With nothing drawn yet there is no rule to give; later in the batch the marks
            // already in the bitmap still need their rule, so the loop just ends.
            if (!drew) return nullptr;
            break;
        }

        // The cap of 0.05 holds up to radius 16; radius 50 gives 0.016.
        double a = std::min(1.0 / (1.25 * R), 0.05);
        A->setStrokeColor(0, 0, 0, a);
        A->setLineWidth(lw);
        A->beginPath();
        rectA = rectUnion(rectA, rectInset(addScaledLine(*A, _prevPoint, L, 1.0), -grow, -grow));
        // Tells whether the path has gained a line since it was last stroked, so strokePath is not
        // called for nothing. The line from the previous point waits here and is stroked with the
        // first pass of the own scan.
        bool pathHolds = true;
        auto strokeIfAny = [&] {
            if (pathHolds) A->strokePath();
            pathHolds = false;
        };

        // Own stroke. The last stroke is the one being drawn; its points are read from the
        // current stroke, never past its end.
        const SketchPointList& own = current->points();
        const std::size_t last = std::min<std::size_t>(std::size_t(n), own.size());
        const SketchPointRef newest = _drawing->objectAtIndex(n - 1);
        for (std::size_t i = ownScanStart(last, R, zoom, transformScale); i < last; ++i) {
            const Point Q = own[i]->CGPointValue;
            const float dx = float(Q.x - L.x);
            const float dy = float(Q.y - L.y);
            const float d2 = dx * dx + dy * dy;
            if (R > kThinLineRadius) {
                // The draw is 0.00 to 0.99. At d2 = 1000 it must beat 0.5; from d2 = 1980, about
                // 44.5 points, it cannot win. The distance test comes first, so points out of
                // reach use up no draw and a replay depends on that order.
                if (d2 < kOwnReachSquared && nextDraw() > d2 / 2000.0f) {
                    // Uses the radius from the start of the stroke, so lingering does not change
                    // the look of the joins. At 0.68 the line covers the middle 36 percent of the
                    // gap, at 0.8 the middle 60 percent.
                    const double k = std::max((temp_radius - 10) / 100, 0.68);
                    A->setStrokeColor(0, 0, 0, a);
                    const Point from{L.x + k * dx, L.y + k * dy};
                    const Point to{Q.x - k * dx, Q.y - k * dy};
                    rectA = rectUnion(rectA, rectInset(addScaledLine(*A, from, to, 1.0), -grow, -grow));
                    pathHolds = true;
                }
            } else if (d2 < kOwnReachSquaredThin && newest) {
                rectA = rectUnion(rectA, rectInset(addScaledLine(*A, newest->CGPointValue, Q, 1.0), -grow, -grow));
                pathHolds = true;
            }
            strokeIfAny();
        }

        // Other strokes.
        const SketchPointList near = index->findPoints(L, std::min(R, kOtherSearchMax), false);
        const std::size_t m = near.size();
        need_optimize = m > kOptimizeNeighbours;
        const std::size_t step = need_optimize ? 8 : 4;
        A->setShouldAntialias(true);
        for (std::size_t j = 0; j < m; j += step) {
            const SketchPoint& c = *near[std::min(j, m - 1)];
            if (c.pointType == 1) continue;
            const float dx = float(c.CGPointValue.x - L.x);
            const float dy = float(c.CGPointValue.y - L.y);
            const float d2 = dx * dx + dy * dy;
            if (c.stroke != current) {
                if (kOtherReachFactor * d2 > 1.0f) continue;
                // Dimmed before drawing and after the reach test, so distant points cost no
                // fading. From 0.05 the lines run 0.03, 0.01, then stay at 0.01.
                a = std::max(a - kFadeStep, kFadeFloor);
                A->setStrokeColor(0, 0, 0, a);
                const Point from{L.x + kOtherTrim * dx, L.y + kOtherTrim * dy};
                const Point to{c.CGPointValue.x - kOtherTrim * dx, c.CGPointValue.y - kOtherTrim * dy};
                rectA = rectUnion(rectA, rectInset(addScaledLine(*A, from, to, 1.0), -grow, -grow));
                pathHolds = true;
                // Stroked one at a time, since each line has its own alpha.
                strokeIfAny();
            } else if (d2 < kLingerSquared && d2 > 0 && temp_radius > kThinRadius && _radius > kThinRadius) {
                // Never raises a radius that is already below the floor.
                _radius = std::max(_radius - 1, kThinRadius);
            }
        }

        strokeIfAny();
        _prevPoint = L;
        // rectA grows over the whole batch, so a later point's rect also covers the marks of the
        // points before it.
        sp->setChangedRec(rectA);
        current->updateRect(Rect::null());
        drew = true;
    }
    rule->setUpdateRectA(rectA);
    rule->NormalizeUpdateRects(1.0);
    return rule;
}

// ---------------------------------------------------------------------------- registration

void registerLegacyHardPencilTool() {
    DrawingToolFactory::shared().registerClass<hard_legacy_pencil>(ToolKind::LegacyHardPencil);
}

namespace {
// The comma expression registers the tool while the program's static objects are initialised; the
// value true is just there to be stored.
[[maybe_unused]] const bool kLegacyPencilRegistered = (registerLegacyHardPencilTool(), true);
}  // namespace

}  // namespace qvx
