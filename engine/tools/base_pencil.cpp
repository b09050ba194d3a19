/*
 * Turns touch samples into evenly spaced sketch points and feeds them to a subclass for drawing.
 * strokeStart sets the anchors, stroke resamples each movement into a batch, and the batches wait
 * in a queue guarded by a lock. getNextRenderStructure drains that queue through purgeStrokes,
 * which calls the subclass's internalStroke and queues one render rule per batch, then hands the
 * rules out one at a time. Rules borrow the tool's stroke bitmaps, so wake and sleep have to
 * respect rules still waiting. A separate group of methods maps force, tilt and contact size onto
 * the radius and the rotation dial.
 */
#include "engine/tools/base_pencil.h"

#include "engine/model/Drawing.h"
#include "engine/model/Stroke.h"
#include "engine/services/GeometryHelpers.h"
#include "engine/services/SettingsKeys.h"
#include "engine/services/UtilClassScreen.h"
#include "engine/services/UtilClassSettings.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qvx {

namespace {

// Bounds that setRadius enforces; copyParameters and the pressure formulas can work with values
// outside them.
constexpr double kMinRadius = 8.0;
constexpr double kMaxRadius = 100.0;
constexpr double kPressInPlaceDistance = 4.0;   // points from the stroke start
constexpr double kPressInPlaceForce = 0.2;      // unscaled force of a press in place
constexpr double kResampleFraction = 0.02;      // 50 candidates per segment
// Radians, about 137.5 degrees.
constexpr double kGoldenAngle = 2.399963229728653;
constexpr double kTapTime = 0.75;               // seconds
constexpr double kTapDistance = 3.0;            // points
constexpr double kHalfPi = std::numbers::pi / 2.0;

}  // namespace

// ---------------------------------------------------------------------------------- creation

base_pencil::base_pencil(Drawing* drawing)
    : _drawing(drawing),
      _rk4(std::make_unique<RK4Integrator>(UtilClassScreen::timestamp())),
      _screenSizePoints(UtilClassScreen::screenSizePotraitInPoints()),
      _screenSizePixels(UtilClassScreen::screenSizePotraitInPixels()) {
    setScale(1.0);
    _coloring = false;
    _rotation_offset = 0;
    _step_length = 10.0;
    primary_alpha = 1.0;
    secondary_alpha = 1.0;
    if (_drawing) _drawRect = _drawing->drawRect();
}

base_pencil::~base_pencil() {
    cancelStrokes();
}

// ---------------------------------------------------------------------------------- drawing links

Size base_pencil::drawingLayerSize() const {
    // Without a drawing or layer manager the size is zero, which wake reads as not ready to create
    // bitmaps.
    if (!_drawing || !_drawing->layer_manager()) return Size{};
    return _drawing->layer_manager()->getLayerSize();
}

Stroke* base_pencil::drawingCurrentStroke() const {
    return _drawing ? _drawing->getCurrentStroke() : nullptr;
}

bool base_pencil::isDrawingsHardPencil() const {
    // Compares identity, not kind: a second tool of the same type answers false.
    return _drawing && _drawing->hardpencil().get() == this;
}

// ---------------------------------------------------------------------------------- geometry

std::vector<Point> base_pencil::spiralPoints(Point centre, double WithRadius,
                                             std::int64_t andNumberOfPoints) {
    std::vector<Point> points;
    if (andNumberOfPoints <= 0) return points;
    points.reserve(static_cast<std::size_t>(andNumberOfPoints));
    const double rootN = std::sqrt(static_cast<double>(andNumberOfPoints));
    for (std::int64_t i = 0; i < andNumberOfPoints; ++i) {
        // The square root spreads the points evenly over the disc's area. With 100 points, number
        // 25 lies at half the radius; number 0 is the centre itself, and the last one stays just
        // inside the rim.
        const double s = std::sqrt(static_cast<double>(i)) / rootN;
        const float angle = static_cast<float>(static_cast<double>(i) * kGoldenAngle);
        points.push_back({centre.x + WithRadius * (s * std::cos(angle)),
                          centre.y + WithRadius * (s * std::sin(angle))});
    }
    return points;
}

std::vector<Point> base_pencil::fillPoints(Point a, Point End, std::int64_t andNumberOfPoint,
                                           double Tolerance) {
    std::vector<Point> points;
    // Both ends are left out: 4 gives candidates at 1/4, 1/2 and 3/4 of the way, and anything
    // below 2 gives none. Tolerance is measured from the last kept point, so with candidates 2.5
    // apart and a tolerance of 3 every second one is kept.
    if (andNumberOfPoint < 2) return points;
    const Point delta = subtractPoints(End, a);
    for (std::int64_t i = 1; i < andNumberOfPoint; ++i) {
        const float fraction = static_cast<float>(i) / static_cast<float>(andNumberOfPoint);
        const Point candidate = addPoints(a, scalePoint(delta, fraction));
        // The first candidate has no kept point before it and is always kept; measuring it
        // against the view origin would drop it for segments near the top-left corner.
        if (points.empty() || pointDistance(candidate, points.back()) > Tolerance) {
            points.push_back(candidate);
        }
    }
    return points;
}

// ---------------------------------------------------------------------------------- colour

void base_pencil::setDrawColor(const Color& color) {
    _drawColor = Color(color.red(), color.green(), color.blue(), color.alpha());
}

void base_pencil::setColor(const Color&) {}

void base_pencil::setCurrentColor(const Color& color) {
    // Alpha is ignored and source_color is left as it was.
    dest_color.red = color.red();
    dest_color.green = color.green();
    dest_color.blue = color.blue();
}

void base_pencil::setSourceColor(simpleColor color) {
    source_color.red = color.red;
    source_color.green = color.green;
    source_color.blue = color.blue;
}

void base_pencil::setDestColor(simpleColor color) {
    dest_color.red = color.red;
    dest_color.green = color.green;
    dest_color.blue = color.blue;
}

// ---------------------------------------------------------------------------------- answers

std::unique_ptr<RenderStructure> base_pencil::GetRenderRule() {
    // The rule gets plain pointers while the tool keeps ownership, so the bitmaps must outlive the
    // rule. sleep delays its release for this reason.
    auto rule = std::make_unique<RenderStructure>();
    rule->setContextA(strokecontextA_.get());
    rule->setContextB(strokecontextB_.get());
    rule->setContextC(strokecontextC_.get());
    rule->setContextD(_strokecontextD.get());
    rule->setUpdateRectEraser(Rect::null());
    return rule;
}

BlendMode base_pencil::blendMode() { return BlendMode::Normal; }
double base_pencil::alpha() { return 1.0; }
double base_pencil::alphaB() { return 1.0; }
std::uint64_t base_pencil::getBlurRadius(double) { return 0; }
bool base_pencil::allowColoring() { return _coloring; }
double base_pencil::drawScaleA() { return 1.0; }
double base_pencil::drawScaleB() { return 1.0; }
double base_pencil::drawScaleC() { return 1.0; }
double base_pencil::drawScaleD() { return 1.0; }

double base_pencil::drawScale(int bitmap) {
    switch (bitmap) {
        case kBitmapA: return drawScaleA();
        case kBitmapB: return drawScaleB();
        case kBitmapC: return drawScaleC();
        // Bitmap D and any index outside the known ones share this branch.
        default: return drawScaleD();
    }
}

// By default each stroke bitmap is as large as the layer. Tools that draw elsewhere override these
// to save memory, and wake asks for the size only when a bitmap has to be created.
Size base_pencil::strokeContextSizeA() { return drawingLayerSize(); }
Size base_pencil::strokeContextSizeB() { return drawingLayerSize(); }
Size base_pencil::strokeContextSizeC() { return drawingLayerSize(); }
Size base_pencil::strokeContextSizeD() { return drawingLayerSize(); }
double base_pencil::lineWidth() { return 0.0; }
double base_pencil::lineWidthScaleA() { return 1.0; }
double base_pencil::lineWidthScaleB() { return 1.0; }
double base_pencil::lineWidthScaleC() { return 1.0; }
double base_pencil::lineWidthScaleD() { return 1.0; }

bool base_pencil::isEraser() { return false; }
bool base_pencil::isShading() { return false; }
bool base_pencil::needSecondaryBuffer() { return false; }
// Turns true with the first advanceRing call of a stroke, which lifts _p3 from -1 to 0.
bool base_pencil::bufferPrimed() { return _p3 >= 0; }

// ---------------------------------------------------------------------------------- radius, dial

double base_pencil::setRadius(double r) {
    // Answers the value actually stored: asking for 3 gives 8 and asking for 250 gives 100.
    _radius = std::max(std::min(r, kMaxRadius), kMinRadius);
    return _radius;
}

double base_pencil::getRadius() { return _radius; }

double base_pencil::setRotation(double v) {
    _rotationValue = v;
    // The offset follows the dial only when a limit is hit. With a maximum of 100, 120 sets both
    // to 100, while 40 leaves the offset alone until finish copies the dial into it.
    if (v < 0) {
        _rotationValue = 0;
        _rotation_offset = 0;
    }
    const double maximum = maxRotationInDegrees();
    if (_rotationValue > maximum) {
        _rotationValue = maximum;
        _rotation_offset = maximum;
    }
    return _rotationValue;
}

double base_pencil::getRotation() { return _rotationValue; }
double base_pencil::setRotations(double degrees) { return setRotation(degrees); }
double base_pencil::maxRotationInDegrees() { return 100.0; }

double base_pencil::maxAutomaticRotationInDegrees(double override_) {
    // Zero stands for no override, so it cannot be used to ask for a maximum of zero.
    return override_ != 0 ? override_ : maxRotationInDegrees();
}

double base_pencil::archiveRotation() {
    // The archived dial and radius are the user's baseline. HandleQVXPoint starts from them again
    // for finger samples, so that one sample's adjustment does not pile up on the next.
    _archivedRotation = getRotation();
    return _archivedRotation;
}

double base_pencil::restoreArchivedRotation() { return setRotation(_archivedRotation); }

double base_pencil::archiveRadius() {
    _archivedRadius = getRadius();
    return _archivedRadius;
}

// Goes through the virtual setRadius, so the clamp applies and a subclass sees the change.
double base_pencil::restoreArchivedRadius() { return setRadius(_archivedRadius); }

void base_pencil::copyParameters(const base_pencil& tool) {
    // Written straight to the fields: no clamp is applied and an overridden setRadius does not
    // run.
    _radius = tool._radius;
    _linewidth = tool._linewidth;
}

double base_pencil::getStepLength() { return _step_length; }
void base_pencil::setStepLength(std::int64_t length) { _step_length = static_cast<double>(length); }

// ---------------------------------------------------------------------------------- bitmaps

bool base_pencil::wake() {
    // May be called repeatedly, since slots already filled are skipped. When a creation fails, the
    // bitmaps made so far stay in place and a later call carries on with the empty slots.
    const Size layer = drawingLayerSize();
    if (layer.width == 0 && layer.height == 0) return false;
    // Asked to draw again: a release still waiting for queued rules is no longer wanted.
    sleepPending_ = false;
    std::unique_ptr<BitmapContext>* slots[kStrokeBitmapCount] = {
        &strokecontextA_, &strokecontextB_, &strokecontextC_, &_strokecontextD};
    for (int i = 0; i < kStrokeBitmapCount; ++i) {
        if (*slots[i]) continue;
        Size size;
        switch (i) {
            case kBitmapA: size = strokeContextSizeA(); break;
            case kBitmapB: size = strokeContextSizeB(); break;
            case kBitmapC: size = strokeContextSizeC(); break;
            default: size = strokeContextSizeD(); break;
        }
        *slots[i] = createBitmapContext(size.width, size.height);
        if (!*slots[i]) return false;
    }
    return true;
}

void base_pencil::sleep() {
    // Queued rules borrow these bitmaps and are composited in later frames; releasing now
    // would leave them pointing at freed pixels. The release then happens once the last of
    // them has been handed out and its frame is over (see getNextRenderStructure).
    if (!_renderStructQ.empty()) {
        // The flag is acted on in getNextRenderStructure and withdrawn by a successful size check
        // in wake.
        sleepPending_ = true;
        return;
    }
    releaseStrokeBitmaps();
}

void base_pencil::releaseStrokeBitmaps() {
    sleepPending_ = false;
    strokecontextA_.reset();
    strokecontextB_.reset();
    strokecontextC_.reset();
    _strokecontextD.reset();
}

BitmapContext* base_pencil::strokecontext(int bitmap) const {
    switch (bitmap) {
        case kBitmapA: return strokecontextA_.get();
        case kBitmapB: return strokecontextB_.get();
        case kBitmapC: return strokecontextC_.get();
        default: return _strokecontextD.get();
    }
}

void base_pencil::setStrokecontextA(std::unique_ptr<BitmapContext> b) { strokecontextA_ = std::move(b); }
void base_pencil::setStrokecontextB(std::unique_ptr<BitmapContext> b) { strokecontextB_ = std::move(b); }
void base_pencil::setStrokecontextC(std::unique_ptr<BitmapContext> b) { strokecontextC_ = std::move(b); }
void base_pencil::setStrokecontextD(std::unique_ptr<BitmapContext> b) { _strokecontextD = std::move(b); }

// ---------------------------------------------------------------------------------- stroke road

void base_pencil::strokeStart(const QVXPoint& p) {
    // All three anchors start on the first sample: _strokeStartPoint stays there for the press
    // test, _prevPoint follows the raw samples, and _last_bezier_point follows the emitted points.
    _strokeStartPoint = p.location;
    _prevPoint = p.location;
    _last_bezier_point = p.location;
    // Reads the drawing's stroke as it stands now. A subclass that opens a new entry after this
    // call has to set the member again, as SmudgeTool does.
    _currentStroke = drawingCurrentStroke();

    _focus_circle_enabled = UtilClassScreen::focusCircleEnabled();
    // These settings are cached for the stroke, so a change made while drawing takes effect with
    // the next one.
    _surface_adjust_width = UtilClassSettings::getDefaultFloat(settings::kSurfaceAdjustWidth);
    _surface_adjust_focus = UtilClassSettings::getDefaultFloat(settings::kSurfaceAdjustFocus);
    _rotationAdjustment = UtilClassSettings::getDefaultFloat(settings::kRetraceRotationAdjust);
    _radiusAdjustment = UtilClassSettings::getDefaultFloat(settings::kRetraceRadiusAdjust);
    _apple_pencil_clamped = UtilClassSettings::getDefaultBool(settings::kFocusCircleClamp);

    _indexCounter = 0;
    // The result can be ignored, because purgeStrokes calls wake again before it draws a batch.
    wake();
    _tappingFailed = false;
    primary_alpha = 1.0;
    secondary_alpha = 1.0;
    blur_primary = 0;
    blur_secondary = 0;

    _p0 = 0;
    _p1 = 1;
    _p2 = 2;
    // With _p3 at -1, the first advance gives 1, 2, 3 and 0, and from then on the four indices
    // stay distinct.
    _p3 = -1;
    _pointBuffer.fill(Point{});

    _stroking = true;
}

void base_pencil::stroke(const QVXPoint& p) {
    const Point L = p.location;
    // Measured from the last emitted point and not from the previous sample, so slow movement adds
    // up over several samples until it reaches a step.
    _pointdistance = vectorLength(subtractPoints(L, _last_bezier_point));
    // Despite the name this is also true for a light touch below the force limit, which therefore
    // never leaves a mark in place.
    const bool moved = vectorLength(subtractPoints(L, _strokeStartPoint)) > kPressInPlaceDistance ||
                       p.forceUnscaled < kPressInPlaceForce;
    double step = getStepLength();
    // A step of zero would let every candidate through.
    if (step == 0) step = 1.0;
    const double dial = getRotation();
    const double R = getRadius();

    SketchBatch batch = takeSpareBatch();
    const Point a = _prevPoint;
    // t advances as the float rounding of t + 0.02 (added in double) and the candidate stays in
    // double: the spacing of every stroke rests on exactly this rounding. The last value is
    // 0.9999996, so the sample's own location is in effect the final candidate.
    for (float t = static_cast<float>(kResampleFraction); t < 1.0f;
         t = static_cast<float>(static_cast<double>(t) + kResampleFraction)) {
        const double td = t;
        const Point c{a.x * (1.0 - td) + L.x * td, a.y * (1.0 - td) + L.y * td};
        // For a step of 10 and a sample 35 away, the candidates are 0.7 apart and points come out
        // at about 10.5, 21 and 31.5. The remaining 3.5 counts towards the next sample. Beyond 500
        // points of movement the candidates themselves are more than a step apart, so the spacing
        // widens.
        if (pointDistance(c, _last_bezier_point) < step && (_pointdistance >= step || moved)) continue;

        SketchPointRef sp = newSketchPoint(c);
        // A pooled point still has the values of its earlier use, so the sample's data is written
        // afresh for each one.
        sp->pointType = kSketchPointTypeSketch;
        sp->fatScore = p.fatScore;
        sp->skinnyScore = p.skinnyScore;
        sp->predicted = p.predicted;
        sp->rotationalValue = dial;
        sp->strokeindex = _indexCounter++;
        sp->calculatedRadius = p.radius;
        sp->calculatedRotation = p.rotation;
        sp->toolRadius = R;
        sp->touchType = p.touchType;
        // Relative to the previous raw sample, not to the point emitted before this one.
        sp->vector = subtractPoints(c, a);
        sp->pathMajorRadius = p.pathMajorRadius;
        sp->azimuth = p.azimuthAngle;
        sp->azimuthVector = p.azimuthVector;
        sp->speed = p.velocity;
        batch.push_back(std::move(sp));
        _last_bezier_point = c;
        // A firm press that stays within 4 points of the start passes the test above with its
        // first candidate. Stopping here leaves one mark per sample instead of fifty.
        if (_pointdistance <= step && !moved) break;
    }

    // Advances even when nothing was emitted, so the next segment begins where this one ended.
    _prevPoint = L;
    advanceRing(L);
    queueBatch(std::move(batch));
}

void base_pencil::advanceRing(Point location) {
    // Overwrites the oldest entry, then moves all four indices on by one, with 3 wrapping to 0.
    _pointBuffer[static_cast<std::size_t>(_p0)] = location;
    for (int* index : {&_p0, &_p1, &_p2, &_p3}) *index = *index >= 3 ? 0 : *index + 1;
}

void base_pencil::strokeEnd(const QVXPoint& p) {
    if (_drawing) _drawing->strokeEnd(p);
}

void base_pencil::strokeFinalize(const QVXPoint& p) {
    if (_drawing) _drawing->strokeFinalize(p);
}

void base_pencil::cleanup_stroke(Point q) {
    // Closes the gap between the last point the drawing has recorded and q. Without a recorded
    // point, q itself becomes the only point.
    SketchBatch batch = takeSpareBatch();
    Stroke* current = drawingCurrentStroke();
    if (!current || current->count() == 0) {
        batch.push_back(newSketchPoint(q));
    } else {
        const Point P = current->points().back()->CGPointValue;
        double step = getStepLength();
        if (step == 0) step = 1.0;
        const double distance = pointDistance(P, q);
        if (distance >= step) {
            // For a distance of 35 and a step of 10 this is floor(2.5) + 1 = 3, giving points 10,
            // 20 and 30 away from P. The last 5 stay unfilled, so q itself is reached only when
            // the distance is a whole number of steps.
            const std::int64_t count = static_cast<std::int64_t>(std::floor(distance / step - 1.0)) + 1;
            // The angle of P - q points from q back to P; walking from P towards q subtracts.
            const float angle = vectorAngle(subtractPoints(P, q));
            const Point direction{std::cos(angle), std::sin(angle)};
            for (std::int64_t k = 1; k <= count; ++k) {
                batch.push_back(newSketchPoint(subtractPoints(P, scalePoint(direction, step * double(k)))));
            }
        } else {
            // Too close for a full step, so a single point halfway is added.
            batch.push_back(newSketchPoint(midPoint(q, P)));
        }
    }
    queueBatch(std::move(batch));
}

void base_pencil::cancelStrokes() {
    std::lock_guard<std::mutex> lock(_stroke_queueLock);
    // Drops only batches not yet drawn. Rules already built stay in their own queue and are still
    // handed out.
    _stroke_queueQ.clear();
}

bool base_pencil::needsStrokePurge() {
    std::lock_guard<std::mutex> lock(_stroke_queueLock);
    return !_stroke_queueQ.empty();
}

std::size_t base_pencil::strokeQueueCount() {
    std::lock_guard<std::mutex> lock(_stroke_queueLock);
    return _stroke_queueQ.size();
}

void base_pencil::flushPredicted() {}
void base_pencil::bouncedOnTop() {}
void base_pencil::wentFat() {}
void base_pencil::wentSkinny() {}
void base_pencil::finish() { _rotation_offset = _rotationValue; }

bool base_pencil::tapping(const QVXPoint& p, double Velocity) {
    const bool stylus = p.touchType == kTouchTypeStylus;
    // One failed check rules out a tap for the rest of the stroke, since only strokeStart clears
    // _tappingFailed. Touches other than the stylus never count as taps.
    if (stylus && !_tappingFailed && Velocity < kTapTime &&
        pointDistance(p.location, _last_bezier_point) <= kTapDistance) {
        return true;
    }
    if (stylus) _tappingFailed = true;
    return false;
}

double base_pencil::getTapRadius(const QVXPoint& p) { return p.pathMajorRadius; }

void base_pencil::handleTap(const QVXPoint&, double) { logLine("%s", kHandleTapMessage); }

// ---------------------------------------------------------------------------------- queues

void base_pencil::queueBatch(SketchBatch&& batch) {
    // An empty batch is kept for its storage and never queued, so it does not cost a render rule.
    if (batch.empty()) {
        _spareBatches.push_back(std::move(batch));
        return;
    }
    std::lock_guard<std::mutex> lock(_stroke_queueLock);
    _stroke_queueQ.push_back(std::move(batch));
}

SketchBatch base_pencil::takeSpareBatch() {
    if (_spareBatches.empty()) return SketchBatch{};
    SketchBatch batch = std::move(_spareBatches.back());
    _spareBatches.pop_back();
    batch.clear();
    return batch;
}

std::optional<SketchBatch> base_pencil::getReadQueue() {
    // The lock is held just long enough to move the oldest batch out, so samples can be queued
    // while that batch is being drawn.
    std::lock_guard<std::mutex> lock(_stroke_queueLock);
    if (_stroke_queueQ.empty()) return std::nullopt;
    SketchBatch batch = std::move(_stroke_queueQ.front());
    _stroke_queueQ.pop_front();
    return batch;
}

// A tool that does not override this still gets a rule queued for each batch, with nothing in it
// to draw.
std::unique_ptr<RenderStructure> base_pencil::internalStroke(SketchBatch&) { return nullptr; }

std::unique_ptr<RenderStructure> base_pencil::getNextRenderStructure() {
    // A sleep that waited for queued rules completes once the last one's frame is over.
    if (sleepPending_ && _renderStructQ.empty()) releaseStrokeBitmaps();
    // The release check has to run before this call, because wake in here would cancel the pending
    // sleep. With one rule queued, sleep only sets the flag; the next call hands that rule out,
    // and the call after it releases the bitmaps if no new batch has arrived.
    purgeStrokes();
    if (_renderStructQ.empty()) return nullptr;
    std::unique_ptr<RenderStructure> rule = std::move(_renderStructQ.front());
    _renderStructQ.pop_front();
    return rule;
}

void base_pencil::purgeStrokes() {
    // Draws the whole backlog in order, while the caller takes one rule per call, so rules can
    // pile up between frames.
    while (std::optional<SketchBatch> batch = getReadQueue()) {
        if (batch->empty()) {
            _spareBatches.push_back(std::move(*batch));
            continue;
        }
        // The batch in hand is given up and its points go back to the pool. Batches behind it stay
        // queued for the next call.
        if (!wake()) {
            logLine("%s", kCouldNotWakeMessage);
            for (SketchPointRef& point : *batch) {
                // Skipping points already retired keeps the same point from entering the pool
                // twice.
                if (point && !point->retired) retireSketchPoint(std::move(point));
            }
            batch->clear();
            _spareBatches.push_back(std::move(*batch));
            return;
        }

        BitmapContext* bitmaps[kStrokeBitmapCount] = {strokecontextA_.get(), strokecontextB_.get(),
                                                      strokecontextC_.get(), _strokecontextD.get()};
        // wake has succeeded, so all four pointers are set. Each save is paired with the restore
        // at the end of the loop, which also undoes the flip.
        for (BitmapContext* bitmap : bitmaps) bitmap->saveGState();
        for (int i = kStrokeBitmapCount - 1; i >= 0; --i) bitmaps[i]->flip();

        std::unique_ptr<RenderStructure> rule = internalStroke(*batch);
        std::unique_ptr<RenderStructure> copy;
        if (rule) {
            copy = RenderStructure::initWithRenderStruct(*rule);
            copy->setRenderContextA(rule->RenderContextA());
            copy->setRenderContextB(rule->RenderContextB());
            copy->setRenderContextC(rule->RenderContextC());
            for (int i = 0; i < kStrokeBitmapCount; ++i) copy->setUpdateRect(i, rule->UpdateRect(i));
            copy->setUpdateRectEraser(rule->UpdateRectEraser());
        } else {
            // A copy of nothing: every flag off (the tint default included), every rect null.
            copy = std::make_unique<RenderStructure>();
            copy->setColorContextA(false);
        }
        // Queued even when the tool returned nothing, so each batch drawn yields exactly one rule.
        _renderStructQ.push_back(std::move(copy));
        rule.reset();

        // Must wait until internalStroke is done, since a retired point may be handed out again
        // with a new position.
        for (SketchPointRef& point : *batch) {
            if (point && !point->retired) retireSketchPoint(std::move(point));
        }
        batch->clear();
        _spareBatches.push_back(std::move(*batch));

        // internalStroke may have released or replaced a bitmap; restore what exists.
        BitmapContext* after[kStrokeBitmapCount] = {strokecontextA_.get(), strokecontextB_.get(),
                                                    strokecontextC_.get(), _strokecontextD.get()};
        for (int i = 0; i < kStrokeBitmapCount; ++i) {
            if (after[i] && after[i] == bitmaps[i]) after[i]->restoreGState();
        }
    }
}

// ---------------------------------------------------------------------------------- pool

SketchPointRef base_pencil::newSketchPoint(Point c) {
    Stroke* stroke = drawingCurrentStroke();
    // A pooled point is reused only when nothing else still holds it (a queued batch, a point
    // index): reusing a shared point would move it under its other holder.
    while (!_sketchPointPool.empty()) {
        // Once moved out of the pool, the local reference is the only one left unless someone else
        // holds the point, so a count of 1 means it is free. Shared points leave the pool here and
        // live on with their holder.
        SketchPointRef point = std::move(_sketchPointPool.back());
        _sketchPointPool.pop_back();
        if (!point || point.use_count() != 1) continue;
        // Only the position, the retired flag and the stroke are renewed; other fields are up to
        // the caller.
        point->CGPointValue = c;
        point->retired = false;
        point->stroke = stroke;
        return point;
    }
    SketchPointRef point = SketchPoint::newSketchPointWithCGPoint(c, stroke, stroke ? stroke->radius() : 0.0);
    point->debugging = true;
    return point;
}

void base_pencil::retireSketchPoint(SketchPointRef point) {
    if (!point) return;
    point->retired = true;
    _sketchPointPool.push_back(std::move(point));
}

// ---------------------------------------------------------------------------------- curves

double base_pencil::scaleForceDrawingApplePencil(const QVXPoint& p) {
    return logisticCurve(p.force, 1.0, 0.5, 7.75);
}

double base_pencil::scaleForceDrawing(const QVXPoint& p) {
    // The stylus test comes first, so a shading tool used with a stylus gets the stylus curve.
    if (p.touchType == kTouchTypeStylus) return scaleForceDrawingApplePencil(p);
    if (isShading()) return logisticCurve(p.force, 1.0, 0.025, 1.0);
    return logisticCurve(p.force, 1.0, 0.15, 10.0);
}

double base_pencil::scaleForceErasing(const QVXPoint& p) { return logisticCurve(p.force, 1.0, 0.25, 10.0); }

double base_pencil::InvertNormalization(double x) { return 1.0 - x; }

// Gives 0 for a pencil lying flat and 1 for one held upright; 45 degrees gives 0.5.
double base_pencil::normalizeAltitudeAngle(const QVXPoint& p) { return p.altitudeAngle / kHalfPi; }

namespace {
// Force does not change the size: the hard pencil without pressure, or the soft tools with
// soft pressure switched off.
bool pressureGateClosed(const QVXPoint& p) {
    if (p.hardPencil) return !UtilClassScreen::pressureActive();
    return !UtilClassSettings::getDefaultBool(settings::kSoftPressureActive);
}
}  // namespace

double base_pencil::calcTouchRadius(double r, const QVXPoint& p) {
    if (pressureGateClosed(p)) return r;
    const double f = scaleForceDrawing(p);
    // Up to f = 0.5 the radius is left alone; above that it shrinks. At f = 0.75 the term is -50,
    // so a radius of 60 becomes 10, and the result never falls below 2.
    return std::min(std::max(r + std::min(0.0, 100.0 - 200.0 * f), 2.0), 100.0);
}

double base_pencil::calcTouchRotation(double v, const QVXPoint& p) {
    if (pressureGateClosed(p)) return v;
    const double f = scaleForceDrawing(p);
    // The hard pencil's dial rises with force up to v, so f = 0.3 gives 30 if v allows it. Other
    // tools go the opposite way: v = 80 and f = 0.5 give 30, with a floor of 4.
    if (p.hardPencil) return std::min(100.0 * f, v);
    return std::max(v - 100.0 * f, 4.0);
}

double base_pencil::calcApplePencilRotation(double v, const QVXPoint& p) {
    // Unlike the finger versions, no pressure gate is consulted here.
    const double f = scaleForceDrawing(p);
    if (p.hardPencil) return linearMapClamped(f, 1.0, v, 0.0, 0.0);
    return std::max(v - 100.0 * f, 4.0);
}

double base_pencil::altitudeToMaxRadius(const QVXPoint& p) {
    // While the altitude is unreliable the last usable value is used again, so the radius does not
    // jump.
    const double a = p.altitudeIsUnreliable ? _lastGoodMaxAltitude : normalizeAltitudeAngle(p);
    _lastGoodMaxAltitude = a;
    return 100.0 * (1.0 - logisticCurve(a, 1.0, 0.35, 15.0));
}

double base_pencil::calcApplePencilRadius(double r, const QVXPoint& p) {
    const double f = scaleForceDrawing(p);
    const double base = linearMapClamped(1.0 - f, 1.0, r, 0.3, 2.0);
    return tweakApplePencilRadius(base, r, p);
}

double base_pencil::tweakApplePencilRadius(double base, double MaxRadius, const QVXPoint& p) {
    const double altitude = std::max(p.altitudeAngle, 0.0);
    _lastGoodAltitude = altitude;
    // The mapped input is 1 for an upright pencil and about 2.57 for one lying flat. MaxRadius
    // caps the sum, so tilt cannot push the radius past the caller's limit.
    return std::min(MaxRadius, base + linearMapClamped(kHalfPi - altitude + 1.0, 2.0, 50.0, 1.0, 0.0));
}

double base_pencil::tweakRotaton(double v, double MaxRot, const QVXPoint& p) {
    return std::min(MaxRot, v + linearMapClamped(1.0 - p.force, 1.0, -50.0, 0.3, 2.0));
}

double base_pencil::ModifyRadiusWithPressure(const QVXPoint& p, double CurrentRadius) {
    // With the focus circle off, the passed radius is ignored and the reduction starts from 100.
    const double r0 = _focus_circle_enabled ? CurrentRadius : 100.0;
    return std::max(r0 - p.skinnyScore * _surface_adjust_focus, 1.0);
}

double base_pencil::ModifyRadius(const QVXPoint& p, double CurrentRadius) {
    return ModifyRadiusWithPressure(p, CurrentRadius);
}

double base_pencil::ModifyRotationFromForce(const QVXPoint& p, double CurrentRotation) {
    return std::max(CurrentRotation - p.fatScore * _surface_adjust_width, 1.0);
}

double base_pencil::ModifyRotationFromTouchArea(const QVXPoint& p, double CurrentRotation) {
    double v = ModifyRotationFromForce(p, CurrentRotation);
    // Screens that sense pressure get the reduction twice: a dial of 80, a fatScore of 0.5 and an
    // adjustment of 20 give 70 and then 60.
    if (UtilClassScreen::pressureSensitive()) v = ModifyRotationFromForce(p, v);
    return v;
}

void base_pencil::HandleFatFingering(QVXPoint& p) {
    if (p.touchType == kTouchTypeStylus) return;
    const double r = getRadius();
    const double v = getRotation();
    // m is at least 1 and widens the mark for a broad contact, while s narrows it for a thin one
    // but not below 1 - _radiusAdjustment. With m = 1.5 and s = 0.8 a radius of 40 becomes 48, and
    // a rotation adjustment of 10 raises the dial by 7.
    const double m = std::max(logisticCurve(p.fatScore, _radiusAdjustment + 1.0, 0.5, 10.0), 1.0);
    const double s = std::max(1.0 - _radiusAdjustment,
                              1.0 - logisticCurve(p.skinnyScore, p.skinnyScore * _collideScore,
                                                  1.0 - _radiusAdjustment, 10.0));
    setRadius(r * m * s);
    if (_sketchRenderState == 0) setRotation(v + m * _rotationAdjustment - s * _rotationAdjustment);
}

void base_pencil::HandleQVXPoint(QVXPoint& p) {
    const bool finger = p.touchType != kTouchTypeStylus;
    if (finger) {
        // Has to come before HandleFatFingering, which scales the current radius and dial;
        // otherwise each sample would multiply the result of the one before.
        restoreArchivedRadius();
        restoreArchivedRotation();
    }
    const bool active = UtilClassScreen::pressureActive();
    const bool sensitive = UtilClassScreen::pressureSensitive();
    HandleFatFingering(p);
    // With pressure off, only the contact-size adjustment above takes effect.
    if (!active) return;

    // The pressure formulas start from the archived values, so for samples with force they replace
    // the contact-size result instead of adding to it.
    double r = _archivedRadius;
    double v = _archivedRotation;
    if (sensitive && !_focus_circle_enabled) {
        v = maxAutomaticRotationInDegrees(0);
        r = 60.0;
    }
    if (isDrawingsHardPencil()) {
        if (!sensitive && isShading()) r = ModifyRadius(p, r);
        p.rotation = getRotation();
    }
    if (!p.supportsForce) return;

    // Without a focus circle the chosen size sets no limit, so force works over the wide range.
    // The hard pencil keeps its radius and opens up only its dial.
    if (!_focus_circle_enabled) {
        if (p.hardPencil) {
            v = maxAutomaticRotationInDegrees(_rotationOverride);
        } else {
            r = 100.0;
            v = 100.0;
        }
    }
    if (finger) {
        const double radius = calcTouchRadius(r, p);
        const double dial = calcTouchRotation(v, p);
        setRadius(radius);
        setRotation(dial);
    } else {
        double rs;
        double vs;
        // When clamped, the archived radius and dial are upper limits for the stylus. Otherwise
        // the pencil's tilt sets the largest radius and the dial may use its full range.
        if (_apple_pencil_clamped) {
            rs = calcApplePencilRadius(_archivedRadius, p);
            vs = _archivedRotation;
        } else {
            rs = calcApplePencilRadius(altitudeToMaxRadius(p), p);
            vs = maxRotationInDegrees();
        }
        const double dial = calcApplePencilRotation(vs, p);
        setRadius(rs);
        setRotation(dial);
        // The sample keeps the computed values, before the limits of setRadius and setRotation:
        // for rs = 5 the tool stands at 8 while p.radius is 5. stroke copies them into each sketch
        // point.
        p.rotation = dial;
        p.radius = rs;
    }
}

// ---------------------------------------------------------------------------------- callbacks

double base_pencil::alphaModifier(SketchPoint& point) {
    // Without a callback the modifiers are neutral: a factor of 1 here and for the line width, and
    // the point's own position below.
    return _alphaModifierBlock ? _alphaModifierBlock(point) : 1.0;
}

double base_pencil::lineWidthModifier(SketchPoint& point) {
    return _lineWidthModifierBlock ? _lineWidthModifierBlock(point) : 1.0;
}

Point base_pencil::positionModifier(SketchPoint& point) {
    return _positionModifierBlock ? _positionModifierBlock(point) : point.CGPointValue;
}

}  // namespace qvx
