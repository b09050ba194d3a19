/*
 * Turns each batch of touch points into marks in three stroke bitmaps: solid segments in A, dashed
 * hatches within the stroke in B and dashed lines to other strokes in C. strokeStart resets the
 * averages, reads the settings and opens the drawing's stroke; internalStroke then scores the
 * batch and runs the hard pass, followed by the soft pass if the score asks for it. The hard pass
 * stores the points, and the soft pass receives those stored points along with the same render
 * rule. Radius and line width go through running averages, which strokeEnd freezes before it sends
 * the last point through.
 */
#include "engine/tools/hard_pencil.h"

#include "engine/model/Drawing.h"
#include "engine/model/DrawingToolFactory.h"
#include "engine/model/SpatialHash.h"
#include "engine/model/Stroke.h"
#include "engine/services/GeometryHelpers.h"
#include "engine/services/QuorvixActions.h"
#include "engine/services/UtilClassScreen.h"
#include "engine/tools/hard_pencil_hatch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/RectMath.h"

#include <cmath>
#include <mutex>

namespace qvx {

namespace {

// Running-average windows.
constexpr std::int64_t kRadiusWindowPressure = 20;
constexpr std::int64_t kRadiusWindowPlain = 2;
constexpr std::int64_t kLineWidthWindowPressure = 3;
constexpr std::int64_t kLineWidthWindowPlain = 100;
// Given to both the line width and the radius averages when a touch reports force on a screen that
// is not pressure sensitive.
constexpr std::int64_t kLineWidthWindowForce = 5;
constexpr std::int64_t kCollisionWindow = 50;
constexpr std::int64_t kShadeScoreWindow = 5;
constexpr std::int64_t kTouchRadiusWindow = 78;
constexpr std::int64_t kSwitchBackWindow = 6;
constexpr std::int64_t kVelocityWindow = 20;

// Neighbours farther than this (points) are never joined.
constexpr double kMaxJoinDistance = 50.0;
// The square of kMaxJoinDistance, so the scan can compare without a square root; the two have to
// change together.
constexpr float kMaxJoinDistanceSquared = 2500.0f;
// A scanned point this close along the stroke (in points of the stroke) is a neighbour.
constexpr std::uint64_t kNeighbourSpan = 10;
constexpr std::int32_t kNeighbourCollisionRadius = 4;
// Dash of the hatch and cross-shade lines (pixels of the stroke bitmap).
const std::vector<double> kHatchDash{1, 2, 1, 2, 1};
constexpr double kHatchDashPhase = 1;

// Built once, on the first call, and shared by the hatch lines, so the dash is not prepared again
// for each of them.
const HatchDash& hatchDash() {
    static const HatchDash dash(kHatchDashPhase, kHatchDash);
    return dash;
}

// The rect addScaledLine answers for p - q, without touching a path.
Rect lineRect(Point p, Point q) {
    // Standardizing turns a line drawn leftwards or upwards into a rect of positive size: (30, 10)
    // to (10, 25) gives origin (10, 10) and size 20 by 15. The clamp below moves just the origin
    // and leaves the size alone, so a line from x = -5 to 10 answers 0 to 15.
    Rect r = rectStandardized(makeRect(p.x, p.y, q.x - p.x, q.y - p.y));
    r.origin.x = std::max(r.origin.x, 0.0);
    r.origin.y = std::max(r.origin.y, 0.0);
    return r;
}

// A dashed hatch line into B or C: straight into the pixels when the bitmap allows, else as a
// stroked path with the bitmap's own dash. Answers the line's rect (unscaled).
Rect strokeHatch(BitmapContext& bitmap, Point p, Point q, double scale, double width, double alpha) {
    // The direct route needs pixel coordinates, while addScaledLine takes the unscaled points and
    // scales them itself. Both routes answer the rect in unscaled coordinates, without the line's
    // width, so callers have to widen it.
    const Point ps{p.x * scale, p.y * scale};
    const Point qs{q.x * scale, q.y * scale};
    if (drawHatchLine(bitmap, ps, qs, width, alpha, hatchDash())) return lineRect(p, q);
    bitmap.setStrokeColor(0, 0, 0, alpha);
    bitmap.setLineWidth(width);
    // Nothing here takes the dash off again, so the bitmap keeps it. Solid segments go to A, which
    // is not passed to this function.
    bitmap.setLineDash(kHatchDashPhase, kHatchDash);
    const Rect r = addScaledLine(bitmap, p, q, scale);
    bitmap.strokePath();
    return r;
}

// A segment of the visible line into A, likewise.
Rect strokeLine(BitmapContext& bitmap, Point p, Point q, double scale, double width, double alpha) {
    if (drawRoundLine(bitmap, {p.x * scale, p.y * scale}, {q.x * scale, q.y * scale}, width, alpha)) {
        return lineRect(p, q);
    }
    bitmap.setStrokeColor(0, 0, 0, alpha);
    bitmap.setLineWidth(width);
    const Rect r = addScaledLine(bitmap, p, q, scale);
    bitmap.strokePath();
    return r;
}

// Gives each pencil its own sequence of draws; setRandomSeed is the way to get a repeatable one.
std::random_device::result_type freshSeed() {
    std::random_device device;
    return device();
}

}  // namespace

// ------------------------------------------------------------------------------- creation

hard_pencil::hard_pencil(Drawing* drawing) : base_pencil(drawing), rng_(freshSeed()) {
    const bool sensitive = UtilClassScreen::pressureSensitive();
    // Takes a number from rng_, which the initialiser list has already seeded, and gives the noise
    // a seed of 0 to 99.
    _noise = std::make_unique<PerlinNoise>(int(nextRandom() % 100u));
    _noise->setInterpolationMethod(0);
    _noise->setSmoothing(false);
    _radiusAverager = std::make_unique<RunningAverage>(sensitive ? kRadiusWindowPressure : kRadiusWindowPlain);
    _linewidthaverager =
        std::make_unique<RunningAverage>(sensitive ? kLineWidthWindowPressure : kLineWidthWindowPlain);
    _collisionAverager = std::make_unique<RunningAverage>(kCollisionWindow);
    _shadeScoreAverager = std::make_unique<RunningAverage>(kShadeScoreWindow);
    _touchRadiusAverager = std::make_unique<RunningAverage>(kTouchRadiusWindow);
    _switchBackAverager = std::make_unique<RunningAverage>(kSwitchBackWindow);
    _velocityAverager = std::make_unique<RunningAverage>(kVelocityWindow);

    defaultsObserver_.emplace([this] { defaultsChanged(); });

    UserDefaults& defaults = UserDefaults::standard();
    defaults.synchronize();
    if (defaults.objectIsPresent(settings::kRadiusShade.key)) {
        legacy_pencil_.store(defaults.boolForKey(settings::kRadiusShade.key));
    } else {
        // Stored as false when absent, so the next pencil takes the branch above.
        defaults.setBool(settings::kRadiusShade.key, false);
        legacy_pencil_.store(false);
        defaults.synchronize();
    }
}

hard_pencil::~hard_pencil() = default;

void hard_pencil::setRandomSeed(std::uint32_t seed) {
    rng_.seed(seed);
    // Drawn after the reseeding, so the noise follows from the given seed too and not just the
    // later draws.
    _noise->setSeed(int(nextRandom() % 100u));
}

double hard_pencil::now() const { return clock_ ? clock_() : UtilClassScreen::timestamp(); }

Stroke* hard_pencil::strokeBeingDrawn() const { return drawingCurrentStroke(); }

// Null without a drawing, which is why the callers test the index before using it.
SpatialHash* hard_pencil::workingIndex() const { return _drawing ? _drawing->hash() : nullptr; }

void hard_pencil::defaultsChanged() {
    // The observer already holds the store's lock; taking the recursive lock again keeps this
    // safe when it is called directly.
    UserDefaults& defaults = UserDefaults::standard();
    std::lock_guard lock(defaults.lock());
    legacy_pencil_.store(defaults.boolForKey(settings::kRadiusShade.key));
    pointillize_.store(UtilClassSettings::getDefaultBool(settings::kPointillismShader));
}

// ------------------------------------------------------------------------- radius and dial

double hard_pencil::setRotation(double v) {
    const double dial = base_pencil::setRotation(v);
    // A dial of 30 gives 2.5; 12 or less gives 1, and 180 or more gives 15. The caller gets the
    // width back, not the dial.
    _linewidth = std::min(std::max(dial / 12.0, 1.0), 15.0);
    return _linewidth;
}

double hard_pencil::setRadius(double r) {
    // During a stroke the radius moves towards the requested value through the average instead of
    // jumping to it. From strokeEnd until the next strokeStart clears the flag, the value goes to
    // the base as given.
    if (!_strokeEnding) r = _radiusAverager->addValueWithValue_(float(r));
    return base_pencil::setRadius(r);
}

// Radius 10 gives 0.4; the slope meets 1.0 at radius 25, so there is no jump.
double hard_pencil::alphaB() { return _radius > 25 ? 1.0 : _radius / 25.0; }

// DestinationOver puts the new marks beneath what is already there.
BlendMode hard_pencil::blendMode() { return _underDrawing ? BlendMode::DestinationOver : BlendMode::Normal; }

std::uint64_t hard_pencil::getBlurRadius(double) {
    // Radius 27 gives 2; anything under 20 gives 1 and anything from 30 up gives 3.
    return std::uint64_t(std::min(std::max(std::trunc(_radius / 10.0), 1.0), 3.0));
}

double hard_pencil::lineWidth() { return _linewidth * lineWidthScaleA(); }

double hard_pencil::drawScaleA() {
    const Size points = UtilClassScreen::screenSizePotraitInPoints();
    const Size pixels = UtilClassScreen::screenSizePotraitInPixels();
    // Pixels per point, or 1.0 while the screen reports no width, which avoids a division by zero.
    return points.width > 0 ? pixels.width / points.width : 1.0;
}

Size hard_pencil::scaledScreenSize(double scale) const {
    const Size points = UtilClassScreen::screenSizePotraitInPoints();
    return {points.width * scale, points.height * scale};
}

// Each bitmap is sized with its own draw scale. strokeStart keeps the same scales in
// _contextscaleA to _contextscaleC for the lines, so size and scale have to agree or lines land in
// the wrong place.
Size hard_pencil::strokeContextSizeA() { return scaledScreenSize(drawScaleA()); }
Size hard_pencil::strokeContextSizeB() { return scaledScreenSize(drawScaleB()); }
Size hard_pencil::strokeContextSizeC() { return scaledScreenSize(drawScaleC()); }
Size hard_pencil::strokeContextSizeD() { return scaledScreenSize(drawScaleD()); }

// ----------------------------------------------------------------------------- stroke life

void hard_pencil::strokeStart(const QVXPoint& p) {
    const double d = p.fatScore - p.skinnyScore;
    _pointCount = 0;
    // setupHardPencilRender measures the stroke's age from here to let the line width grow.
    _startTime = now();
    _startTouchRadius = 1.5 * p.pathMajorRadius;
    _shadeScoreAverager->reset();
    _velocityAverager->reset();
    _collisionAverager->reset();

    base_pencil::strokeStart(p);

    // Has to be set before the test below, which lets a stroke begin as shading only when the
    // gesture is supported.
    _supportSoftShadingGesture = UtilClassSettings::getDefaultBool(settings::kFatSoftShade) &&
                                 p.touchType != kTouchTypeStylus;
    // The larger the setting, the smaller _foo; it is handed to the logistic curve that weighs a
    // candidate's findCount in cross shading.
    _foo = int(100 - UtilClassSettings::getDefaultInt(settings::kCrossDrawFoo));
    _legacyCrossShade = UtilClassSettings::getDefaultBool(settings::kLegacyCrossShade);

    // The bar is lower after a stroke that ended in shading. A difference of 0.6 goes on shading
    // then, but starts hard after a hard stroke.
    const double threshold = _wasShading ? 0.5 : 0.75;
    if (d > threshold && p.touchType == kTouchTypeFinger && _supportSoftShadingGesture) {
        setCrossfade(kStateShading, 0.0, 1.0);
    } else {
        setCrossfade(kStateHard, 1.0, 0.0);
    }

    DEFAULT_SMUDGE = UtilClassSettings::getDefaultFloat(settings::kFatFingerThreshold);
    // Replaces the value the factory took from its options, so the stored setting decides from the
    // first stroke on.
    setPointillize(UtilClassSettings::getDefaultBool(settings::kPointillismShader));
    _vxAdjust = UtilClassSettings::getDefaultBool(settings::kVxRadius);
    _use_blurring = UtilClassSettings::getDefaultBool(settings::kBlurPencil);
    (void)UtilClassSettings::getDefaultBool(settings::kFatCrossShade);  // read; no effect

    _wantAveraging = p.wantAveraging;
    // On a pressure sensitive screen neither branch below runs, so the radius average carries on
    // from the previous stroke.
    if (_wantAveraging) {
        const bool sensitive = UtilClassScreen::pressureSensitive();
        if (p.supportsForce && !sensitive) {
            _linewidthaverager->resetSizeWithNewsize_(kLineWidthWindowForce);
            _radiusAverager->resetSizeWithNewsize_(kLineWidthWindowForce);
        } else if (!p.supportsForce && !sensitive) {
            _radiusAverager->reset();
        }
        // Comes after any resize, so the start value applies to the window this stroke uses.
        _linewidthaverager->resetWithValue_(0.1f);
    }
    _switchBackAverager->reset();

    _strokeEnding = false;
    if (strokecontextA_) strokecontextA_->setLineCap(LineCap::Round);
    if (_strokecontextD) _strokecontextD->setLineCap(LineCap::Round);
    _stroke_started = true;
    _smudgeValue = 0;
    // Fixed for the whole stroke, so its lines are all placed with the same scales.
    _contextscaleA = drawScaleA();
    _contextscaleB = drawScaleB();
    _contextscaleC = drawScaleC();

    if (_drawing) _drawing->strokeStart(p, getRadius(), soft());
    // The base took the drawing's stroke before it was opened; every later question about
    // "the current stroke" must see the one just opened.
    _currentStroke = drawingCurrentStroke();
    _contextA = strokecontextA_.get();
}

void hard_pencil::strokeEnd(const QVXPoint& p) {
    // Set before the last point goes through, so that setRadius stops averaging and
    // setupHardPencilRender leaves the active line width alone.
    _strokeEnding = true;
    QuorvixActions::incrementAction(p.touchType == kTouchTypeStylus ? kActionStrokeStylus
                                                                     : kActionStrokeFinger);
    QuorvixActions::incrementAction(kActionStrokeAny);
    if (strokecontextA_) strokecontextA_->setLineCap(LineCap::Round);
    base_pencil::stroke(p);
    base_pencil::strokeEnd(p);
    _stroke_started = false;
    // Remembered for the next strokeStart, which lowers its shading threshold after a shading
    // stroke.
    _wasShading = isShading();
}

// ------------------------------------------------------------------------------- per batch

std::unique_ptr<RenderStructure> hard_pencil::internalStroke(SketchBatch& batch) {
    _isdrawing = true;
    double secondary = 0;
    // The first point speaks for the whole batch. If the batch is empty or its first entry is
    // null, the previous shade score stays and secondary stays 0, so the soft pass is skipped.
    if (!batch.empty() && batch.front()) {
        const SketchPoint& first = *batch.front();
        const double score = getShadeScore(first, 1.5 * first.pathMajorRadius);
        setShadeScore(score);
        secondary = calcAlphaStruct(score, &first).second;
    }
    // Has to run before the soft pass, because it fills batchStored_ with the points as the
    // drawing stored them.
    std::unique_ptr<RenderStructure> rule = internalStrokeHard(batch);
    if (secondary > 0 && _supportSoftShadingGesture && rule) {
        rule = internalStrokeSoftPencil(batch, std::move(rule), &batchStored_);
    }
    // Lets go of the stored points, so the pencil does not hold on to them between batches.
    batchStored_.clear();
    if (rule) rule->NormalizeUpdateRects(0);
    _isdrawing = false;
    return rule;
}

// Up to radius 16 the cap of 0.05 applies; radius 20 gives 0.04 and radius 80 gives 0.01, each
// times x.
double hard_pencil::calcAlpha(double x) { return std::min(1.0 / (1.25 * _radius), 0.05) * x; }

// Points of type 1 count only once the radius is above 90.
bool hard_pencil::discardPoint(const SketchPoint& sp) { return _radius <= 90 && sp.pointType == 1; }

SketchPointList hard_pencil::getClosePoints(Point c, double PathRadius, int SearchMode) {
    SketchPointList out;
    SpatialHash* index = workingIndex();
    if (!index) return out;
    const Stroke* current = strokeBeingDrawn();
    // The search may answer points of other strokes too; just those of the stroke being drawn are
    // kept. The search radius is capped at 50 however large PathRadius is.
    for (SketchPointRef& q : index->findPointsNew(c, std::min(PathRadius, kMaxJoinDistance), SearchMode)) {
        if (q && q->stroke == current) out.push_back(std::move(q));
    }
    return out;
}

void hard_pencil::injectFills(Point a, Point End) {
    SpatialHash* index = workingIndex();
    Stroke* current = strokeBeingDrawn();
    if (!index || !current) return;
    for (Point f : fillPoints(a, End, 10, 2.0)) {
        // The index may answer null, and that position is then skipped.
        SketchPointRef fill = index->newMaybeAddFillPoint(f, 4.0);
        if (!fill) continue;
        // These fields have to be filled in before AddFillPoint, since the stroke takes its own
        // copy there and later changes to the index's point would not reach it.
        fill->alpha = _scolor;
        fill->toolRadius = _radius;
        fill->stroke = current;
        // The stroke keeps its own copy as delegate (AddFillPoint); the index's point gets no
        // delegate, since it may outlive the stroke.
        current->AddFillPoint(fill);
    }
}

double hard_pencil::collideScore(const SketchPointList& near, const SketchBatch& Current) {
    if (Current.empty()) return 0;
    const double product = double(near.size()) * double(Current.size());
    // With no neighbours the product is 0 and the score is 0, and the average is left untouched.
    if (std::trunc(std::min(product, 10.0)) == 0) return 0;
    double mean = 1.0;
    for (const SketchPointRef& b : Current) {
        if (!b) continue;
        float dmin = 9999.0f;
        for (const SketchPointRef& q : near) {
            const float d = pointDistance(b->CGPointValue, q->CGPointValue);
            // A distance of exactly 0 is passed over, so a point does not count as its own
            // neighbour. If nothing else is near, dmin stays at 9999.
            if (d > 0 && d < dmin) dmin = d;
        }
        // The result is the running average after the last point, not the mean of this batch.
        // internalStrokeHard calls this once per point with the whole batch, so a batch of 4 can
        // add 16 samples to the window of 50.
        mean = _collisionAverager->addValueWithValue_(float(logisticCurve(dmin, -1, 1.75, 5) + 1));
    }
    return mean;
}

hard_pencil::AlphaPair hard_pencil::setupHardPencilRender(const SketchBatch& batch, RenderStructure& rule) {
    const double R = _radius;
    if (!_strokeEnding && _wantAveraging) {
        const float t = float(now() - _startTime);
        // The sixth power makes the curve's input climb fast, from 1 at t = 0 to 64 at t = 1, so
        // the width is held back only early in the stroke. The product is raised to at least 1
        // before it enters the average.
        const double g = logisticCurve(double(std::pow(t + 1.0f, 6.0f)), 1, 1.8, 0.85);
        _activeLineWidth = _linewidthaverager->addValueWithValue_(float(std::max(g * _linewidth, 1.0)));
    }
    _scolor = calcAlpha(1.0);
    const bool pointillize = Pointillize();
    // Radius 80 gives 0.2, and 50 or less gives the cap of 0.5.
    if (!pointillize) rule.setDoubleRenderB(std::min(1 - R / 100.0, 0.5));
    // Radius 10 gives 0.8; from radius 16 up it is 0.5.
    rule.setPrimaryAlpha(std::max(8.0 / R, 0.5));
    rule.setPredicted(!batch.empty() && batch.front() && batch.front()->predicted);

    const SketchPoint* first = batch.empty() ? nullptr : batch.front().get();
    const AlphaPair ps = calcAlphaStruct(_shadeScore, first);

    // B and C start switched off; internalStrokeHard turns them on at its end if it drew into
    // them.
    rule.setRenderContextA(true);
    rule.setRenderContextB(false);
    rule.setRenderContextC(false);
    rule.setRenderContextD(false);
    // A, B and C share the first alpha of the pair and D takes the second, the same number that
    // internalStroke tests before running the soft pass.
    rule.setAlphaA(ps.first);
    rule.setAlphaB(ps.first);
    rule.setAlphaC(ps.first);
    rule.setAlphaD(ps.second);

    const std::uint64_t soft = _use_blurring ? 2 : 0;
    rule.setBlurA(0);
    rule.setBlurB(pointillize ? 4 : soft);
    rule.setBlurD(pointillize ? 4 : soft);
    rule.setBlurC(pointillize ? 8 : soft);
    for (int i = kBitmapA; i <= kBitmapD; ++i) rule.setColorContext(i, true);
    rule.setPointilizeB(pointillize);
    rule.setPointilizeC(pointillize);
    rule.setPointilizeD(pointillize);

    if (strokecontextA_) {
        strokecontextA_->setShouldAntialias(true);
        strokecontextA_->setBlendMode(BlendMode::Darken);
    }
    for (BitmapContext* b : {strokecontextB_.get(), strokecontextC_.get()}) {
        if (!b) continue;
        b->setShouldAntialias(false);
        b->setBlendMode(BlendMode::Darken);
    }
    return ps;
}

std::size_t hard_pencil::ownScanStart(std::size_t n, double R) {
    if (n == 0) return 0;
    const double last = double(n - 1);
    // Radius 50 looks back 200 points and radius 25 looks back 400, but radius 24 just 36. With
    // 1000 points at radius 50 the scan starts at 799. The branch also keeps a radius of 0 out of
    // the division.
    const double first = R >= 25 ? last - 10000.0 / R : last - 1.5 * R;
    return first > 0 ? std::size_t(std::trunc(first)) : 0;
}

double hard_pencil::segmentKeep(double R) const {
    // Share of the gap skipped from each side before a join begins. At 0.68 the line covers the
    // middle 36 percent, at 0.95 the middle 90 percent; with _vxAdjust the share rises with the
    // radius from 25 to 100.
    return _vxAdjust ? linearMapClamped(R, 100, 0.95, 25, 0.68) : 0.68;
}

std::unique_ptr<RenderStructure> hard_pencil::internalStrokeHard(SketchBatch& batch) {
    std::unique_ptr<RenderStructure> rule = GetRenderRule();
    const AlphaPair ps = setupHardPencilRender(batch, *rule);
    const double P = ps.first;
    batchStored_.clear();

    SpatialHash* index = workingIndex();
    Stroke* stroke = strokeBeingDrawn();
    BitmapContext* A = strokecontextA_.get();
    BitmapContext* B = strokecontextB_.get();
    BitmapContext* C = strokecontextC_.get();
    // The rule still goes back with its alphas and blurs set, but without marks from this batch.
    if (!_drawing || !index || !stroke || !A || !B || !C) return rule;

    const bool pointillize = Pointillize();
    const double dial = _rotationValue;
    Rect rectA = rule->UpdateRectA();
    Rect rectB = rule->UpdateRectB();
    Rect rectC = rule->UpdateRectC();
    bool renderB = false;
    bool renderC = false;

    for (SketchPointRef& pt : batch) {
        if (!pt) {
            batchStored_.push_back(nullptr);  // keeps the list in step with the batch
            continue;
        }
        ++_pointCount;
        // Runs 0, 1, 2, 3, 4 and round again. It is the first candidate index for cross shading,
        // so consecutive points do not pick the same ones.
        _counter_start = _counter_start > 3 ? 0 : _counter_start + 1;
        const Point L = pt->CGPointValue;
        const double R = _radius;

        // Searched before the drawing stores pt, so the new point does not turn up as its own
        // neighbour.
        SketchPointList near =
            index->findPoints(L, std::min(R, kMaxJoinDistance), false, _shadeBetweenStrokes ? nullptr : stroke);
        _collideScore = _collideScoreShading = collideScore(near, batch);
        const bool shading = isShading();
        // Shading zeroes just this score; _collideScoreShading keeps the measured value.
        if (shading) _collideScore = 0;

        SketchPointList candidates;
        candidates.reserve(near.size());
        for (SketchPointRef& q : near) {
            // Moves the references out of near, so near must not be read after this loop and
            // collideScore has to come before it. Fill points and points of type 1 take no part in
            // cross shading.
            if (q->pointType != 1 && q->pointType != kSketchPointTypeFill) candidates.push_back(std::move(q));
        }
        const std::size_t m = candidates.size();

        // Marked before it is stored, so later searches drop the points of a shaded stretch from
        // their candidates.
        if (shading) pt->pointType = kSketchPointTypeFill;
        SketchPointRef sp = _drawing->stroke(pt);
        // Without a stored point the stroke has no place for this batch's marks: the rule keeps
        // what the earlier points drew, so none of it is left behind in the bitmaps.
        if (!sp || stroke->count() == 0) break;
        sp->rotationalValue = dial;
        batchStored_.push_back(sp);
        // Counted after the store, so the scan includes the new point and n is at least 1.
        const std::size_t n = stroke->count();

        for (BitmapContext* b : {A, B, C}) {
            b->setStrokeColor(0, 0, 0, _scolor);
            b->beginPath();
        }
        const double widthB = _activeLineWidth * lineWidthScaleB() * 0.5;
        const double widthC = _activeLineWidth * lineWidthScaleC() * (pointillize ? 2.0 : 0.5);
        const double widthA = _activeLineWidth * lineWidthScaleA();
        A->setLineWidth(widthA);
        B->setLineWidth(widthB);
        C->setLineWidth(widthC);

        // Own-stroke scan: solid joins to neighbours along the stroke, dashed hatches to the rest.
        const double k = segmentKeep(R);
        // n is fixed beforehand and points() is asked again for each index, because injectFills
        // adds to this same stroke inside the loop.
        for (std::size_t i = ownScanStart(n, R); i < n; ++i) {
            SketchPoint& q = *stroke->points()[i];
            const Point Q = q.CGPointValue;
            const float dx = float(Q.x - L.x);
            const float dy = float(Q.y - L.y);
            const float d2 = dx * dx + dy * dy;
            const float noise = _noise->perlin1DValueForPoint(d2);
            // Noise and draw are taken before the distance test, so each scanned point uses one
            // draw whether or not it is in reach.
            const float draw = nextDraw();
            if (d2 < kMaxJoinDistanceSquared) {
                q.alpha = _scolor;
                const Point P0{L.x + k * dx, L.y + k * dy};
                const Point P1{Q.x - k * dx, Q.y - k * dy};
                const double len2 = (P0.x - P1.x) * (P0.x - P1.x) + (P0.y - P1.y) * (P0.y - P1.y);
                // The longer the hatch, the fainter: a squared length of 100 gives at most 0.02,
                // and from 40 down the value is 0.05 or more, so _scolor decides. A zero length
                // takes _scolor and avoids the division.
                const double alphaB = len2 > 0 ? std::min(_scolor, 2.0 / len2) : _scolor;

                const std::uint64_t c = stroke->findACollision(midPoint(L, Q), kNeighbourCollisionRadius, 0);
                // 0 is read as no collision. With n = 100, a collision at 95 is 5 points back and
                // makes a solid join; one at 60 is 40 back and makes a hatch.
                if (c != 0 && n - c < kNeighbourSpan) {
                    if (P != 0 && _sketchRenderState == kStateHard) {
                        rectA = rectUnion(rectA, strokeLine(*A, P0, P1, _contextscaleA, widthA, _scolor));
                        rule->setRenderContextA(true);
                    }
                } else {
                    // Noise near 0 lets almost any draw through, and distance raises the bar:
                    // noise 0.5 at d2 = 1000 asks for a draw above 0.25.
                    const bool drawn = draw > std::fabs(noise) * d2 / 2000.0f;
                    if (P > 0 && drawn) {
                        const Rect r = strokeHatch(*B, P0, P1, _contextscaleB, widthB, alphaB);
                        rectB = rectUnion(rectB, rectInset(r, -2 * widthB, -2 * widthB));
                        renderB = true;
                    }
                    // Fills can be added even when P is 0 and no hatch was drawn, provided the
                    // smudge value is above its threshold.
                    if ((P > 0 || _smudgeValue > DEFAULT_SMUDGE) && drawn) injectFills(L, Q);
                }
            }
        }

        // Cross shading with the points of other strokes.
        const std::size_t step = _legacyCrossShade && pt->touchType != kTouchTypeStylus ? 4 : 1;
        bool drew = false;
        // The clamp keeps a negative counter from turning into a huge index. With fewer candidates
        // than the start index, nothing is drawn for this point.
        for (std::size_t j = std::size_t(std::max(_counter_start, 0)); j < m; j += step) {
            const SketchPoint& c = *candidates[std::min(j, m - 1)];
            if (discardPoint(c) || c.stroke == stroke) continue;
            const double chance = logisticCurve(double(c.findCount), 1, _foo, 1.25);
            // Replaces the alpha from setupHardPencilRender once a point of another stroke gets
            // this far: radius 80 gives 0.3, and 50 or less gives 0.
            rule->setAlphaC(std::max(R / 100.0 - 0.5, 0.0));
            const Point Cp = c.CGPointValue;
            const float dx = float(Cp.x - L.x);
            const float dy = float(Cp.y - L.y);
            // The whole offset is applied, so from lands on the candidate and to on the new point.
            // With L at (10, 10) and the candidate at (16, 18), the line runs from (16, 18) to
            // (10, 10).
            const Point from{L.x + dx, L.y + dy};
            const Point to{Cp.x - dx, Cp.y - dy};
            double a = _scolor;
            bool drawn = true;
            if (!_legacyCrossShade) {
                const float len = pointDistance(from, to);
                const float noise = _noise->perlin1DValueForPoint(float(Cp.x));
                const float threshold = len * std::fabs(noise) / 2000.0f;
                drawn = nextDraw() > threshold;
                // Fades with length: at 20 points the second term is about 0.018, before chance
                // scales it down. A zero length skips the power, which would divide by zero.
                a = len > 0 ? chance * std::min(_scolor, 2.0 / std::pow(double(len), 1.58)) : chance * _scolor;
            }
            if (drawn && a > 0.001) {
                const Rect r = strokeHatch(*C, from, to, _contextscaleC, widthC, a);
                rectC = rectUnion(rectC, rectInset(r, -widthC / 2, -widthC / 2));
                drew = true;
            }
        }
        // Lines drawn for any point of the batch must be composited with this rule.
        renderC = renderC || drew;

        _prevPoint = L;
        // Handed to the rule for each point, so that the total stored with sp below covers the
        // marks made so far in the batch.
        rule->setUpdateRectA(rectA);
        rule->setUpdateRectB(rectB);
        rule->setUpdateRectC(rectC);
        sp->setChangedRec(rule->TotalUpdateRec());
    }

    rule->setRenderContextB(renderB);
    rule->setRenderContextC(renderC);
    // A is widened by half the line width once, here; the rects of B and C were widened line by
    // line.
    rule->setUpdateRectA(rectInset(rectA, -_activeLineWidth / 2, -_activeLineWidth / 2));
    rule->setUpdateRectB(rectB);
    rule->setUpdateRectC(rectC);
    return rule;
}

// --------------------------------------------------------------- operations nothing calls

void hard_pencil::injectSpiralFills(Point c, double Radius, double Alpha) {
    SpatialHash* index = workingIndex();
    Stroke* current = strokeBeingDrawn();
    if (!index) return;
    // Radius 20 gives 17 points; a tiny or zero radius still gives one.
    const auto n = std::int64_t(std::trunc(std::max(0.85 * Radius, 1.0)));
    const double saved = index->deleteTolerance();
    // The index is shared with the rest of the drawing, so the old tolerance has to be put back
    // below; a return added in between would leave 5.0 in force.
    index->setDeleteTolerance(5.0);
    for (Point p : spiralPoints(c, Radius / 2, n)) {
        SketchPointRef fill = SketchPoint::newFillPointWithCGPoint(p, current, _radius);
        fill->alpha = Alpha;
        fill->toolRadius = _radius;
        // The point goes into the index even with no stroke open; the stroke gets just those the
        // index accepted.
        if (index->addPoint(fill) && current) current->AddFillPoint(fill);
    }
    index->setDeleteTolerance(saved);
}

double hard_pencil::retraceScore(const SketchPointList& points, const SketchPoint& CurrentPoint) {
    (void)CurrentPoint;
    const Stroke* current = strokeBeingDrawn();
    std::uint64_t count = 0;
    for (const SketchPointRef& a : points) {
        if (!a || a->stroke != current) continue;
        for (const SketchPointRef& b : points) {
            if (!b || b == a) continue;
            // Counts ordered pairs, so three points of the stroke that all lie within 3.5 of each
            // other count as 6. The second point may belong to another stroke. The work grows with
            // the square of the list.
            if (pointDistance(a->CGPointValue, b->CGPointValue) < 3.5f) ++count;
        }
    }
    return logisticCurve(double(count), 1, 75, 0.25);
}

double hard_pencil::collisionIndexRatioToShadeProbability(double x) { return logisticCurve(1 - x, 1, 0.25, 8); }

bool hard_pencil::pointInAzimuth(Point p, Point Azimuth, Point PencilLocation, double Angle) {
    // Azimuth is a direction, not a position: the direction from the pencil to p is compared with
    // it, and Angle has to be in the unit angleBetween answers.
    const Point v = normalizeVector(subtractPoints(p, PencilLocation));
    return Stroke::angleBetween(v, Azimuth) < Angle;
}

bool hard_pencil::shouldRender(double count, double SpatialDist) {
    if (SpatialDist < 15) return true;
    const double R = _radius;
    // The limit is at most 40, so nothing from there on is rendered. The factor does not fall
    // below 0.1, so a radius of 200 keeps a limit of at least 20 however high the count.
    return SpatialDist < std::min(R * std::max(1 - logisticCurve(count, 1, R / 2, 0.25), 0.1), 40.0);
}

// ---------------------------------------------------------------------------- registration

void registerHardPencilTool() {
    DrawingToolFactory::shared().registerKind(
        ToolKind::HardPencil,
        [](Drawing& d, const ToolMakeOptions& options) -> DrawingToolFactory::ToolRef {
            auto pencil = std::make_shared<hard_pencil>(&d);
            // Holds until the first strokeStart, which sets it again from the stored setting.
            pencil->setPointillize(options.pointillize);
            return pencil;
        },
        [](const base_pencil& t) { return dynamic_cast<const hard_pencil*>(&t) != nullptr; });
}

namespace {
// Whoever links the pencil gets it registered with the drawing's factory.
[[maybe_unused]] const bool kHardPencilRegistered = (registerHardPencilTool(), true);
}  // namespace

}  // namespace qvx
