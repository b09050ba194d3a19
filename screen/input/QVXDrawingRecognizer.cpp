/*
 * Turns the touch events of one tracked touch into samples and passes them to the drawing delegate
 * as a stroke or a tap. touchesBegan adopts a touch, touchesMoved starts and feeds the stroke, and
 * touchesEnded and touchesCancelled both finish through touchesDone. The samples are built in
 * touchToQVXPoint, which carries the last location, time, force and radius from one call to the
 * next, so it has to run in event order. Two states are kept side by side, the gesture state and
 * the integer state_, and a stroke can start only while both are idle. reset() clears the tracking
 * and closes a stroke that never reached touchesDone.
 */
#include "screen/input/QVXDrawingRecognizer.h"

#include "engine/services/GeometryHelpers.h"
#include "engine/services/SettingsKeys.h"
#include "engine/services/UtilClass.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

namespace qvx {

namespace {

// Held as a 64-bit integer because the samples and threshhold() carry the touch type in that form.
constexpr std::int64_t kStylus = std::int64_t(TouchType::Stylus);

double distanceBetween(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

// The clock gets a default here because the touch handlers call clock_ without testing it.
QVXDrawingRecognizer::QVXDrawingRecognizer(Action action)
    : GestureRecognizer(std::move(action)),
      velocityAverager_(std::make_unique<RunningAverage>(kVelocityWindow)),
      clock_([] { return UtilClass::timestamp(); }) {}

QVXDrawingRecognizer::~QVXDrawingRecognizer() = default;

void QVXDrawingRecognizer::setClock(Clock clock) {
    // An empty clock selects the default again; calling an empty std::function would throw.
    clock_ = clock ? std::move(clock) : Clock([] { return UtilClass::timestamp(); });
}

// ---------------------------------------------------------------------------------------------
// Stroke state

bool QVXDrawingRecognizer::strokeRunning() const {
    // state_ alone is not enough: it stays at 1 or 2 when the gesture is failed or cancelled in
    // mid-stroke, and no more samples may flow then.
    const GestureState s = state();
    return (state_ == 1 || state_ == 2) && s != GestureState::Failed && s != GestureState::Cancelled;
}

bool QVXDrawingRecognizer::stillPossible() const {
    // The gesture state can still read Possible after a begin was requested; the test on state_
    // keeps the next move from sending a second StrokeStart.
    return state() == GestureState::Possible && state_ == 0;
}

// With the pointer null, the next touchesBegan treats its touch as a new sequence and restores the
// per-touch fields.
void QVXDrawingRecognizer::forgetTouch() {
    startTouch_ = nullptr;
    startTouchHash_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Samples

Point QVXDrawingRecognizer::outputLocation(const Touch& touch) const {
    View* out = outputview_;
    if (!out) return touch.preciseLocationInView(inputview_);
    View* parent = out->superview();
    // If the input view sits inside the output view, converting a point up to the parent passes
    // through the output view's transform, which the arithmetic below relies on not being applied.
    const bool inputInsideOutput = inputview_ && inputview_->isDescendantOf(out);
    if (parent && !inputInsideOutput) {
        // The output view's own transform is left out: samples live in the canvas's
        // untransformed space whatever zoom or rotation it shows. Worked out from the view's
        // centre and bounds rather than by setting its transform, which would redraw it.
        Point s = inputview_ ? inputview_->convertPointToView(touch.preciseLocationInView(inputview_), parent)
                             : touch.preciseLocationInView(parent);
        // Example: bounds of 100 by 200 at origin 0, anchor (0.5, 0.5) and centre (300, 400). A
        // touch at (310, 420) in the parent gives (310 - 300 + 50, 420 - 400 + 100) = (60, 120).
        const Rect b = out->bounds();
        const Point a = out->anchorPoint();
        const Point c = out->center();
        return {s.x - c.x + b.origin.x + a.x * b.size.width, s.y - c.y + b.origin.y + a.y * b.size.height};
    }
    // No superview to work from, or the input view moves with the output view: take the
    // transform off for the conversion and put it back.
    const Point p = touch.preciseLocationInView(inputview_);
    const AffineTransform saved = out->transform();
    out->setTransform(AffineTransform::identity());
    const Point converted = out->convertPointFromView(p, inputview_);
    out->setTransform(saved);
    return converted;
}

// Call this once per sample. It advances the speed average, the last location and the last
// timestamp, so a second call for the same event would yield a zero time step and add a zero
// distance to the average.
QVXPoint QVXDrawingRecognizer::touchToQVXPoint(const Touch& touch) {
    QVXPoint p;
    const Point location = outputLocation(touch);
    p.location = location;
    // The location (0, 0) stands for "no earlier sample", as reset() leaves it, so the first
    // sample adds nothing to the average. Later ones add a distance per sample, not per second:
    // from (10, 10) to (13, 14) adds 5.
    if (lastActualPoint_.x != 0 || lastActualPoint_.y != 0)
        p.velocity = velocityAverager_->addValueWithValue_(pointDistance(lastActualPoint_, location));
    lastActualPoint_ = location;
    p.predicted = false;
    p.restroke = false;
    p.wantAveraging = true;
    p.timedelta = touch.timestamp() - lastTime_;

    const double scale = (contextDelegate_ && contextDelegate_->isPencil()) ? pressure_scaling_ : 1.0;
    const double raw = touch.force();
    maxForce_ = std::max(maxForce_, raw);
    minForce_ = std::min(minForce_, raw);
    double f = raw;
    // A zero reading is replaced by the last non-zero one of this touch, so a brief dropout does
    // not break the line's pressure.
    if (f == 0) f = lastGoodForce_;
    else lastGoodForce_ = f;
    // A source without force readings must not turn into 0/0 here.
    const double maximum = touch.maximumPossibleForce();
    // Example: a force of 2 out of 4 gives 0.5 unscaled; with a pencil context and a pressure
    // scaling of 0.5 the scaled force is 0.25, otherwise it stays 0.5.
    p.forceUnscaled = (maximum > 0 && std::isfinite(maximum)) ? f / maximum : 0.0;
    p.force = scale * p.forceUnscaled;
    p.touchType = std::int64_t(touch.type());

    if (p.touchType != kStylus) {
        double r = touch.majorRadius();
        if (r == 0) r = lastGoodMajorRadius_;
        else lastGoodMajorRadius_ = r;
        p.pathMajorRadius = r;
        p.supportsForce = UtilClass::pressureSensitive();
    } else {
        p.supportsForce = true;
        p.azimuthAngle = touch.azimuthAngleInView(outputview_);
        p.azimuthVector = touch.azimuthUnitVectorInView(outputview_);
        p.altitudeAngle = touch.altitudeAngle();
        p.altitudeIsUnreliable = (touch.estimatedProperties() & TouchPropertyAltitude) != 0;
        // While the altitude is only an estimate it is averaged with 1.5, which halves its
        // deviation: 0.5 becomes 1.0.
        if (p.altitudeIsUnreliable) p.altitudeAngle = (touch.altitudeAngle() + 1.5) * 0.5;
        p.pathMajorRadius = kStylusPathRadius;
    }
    // A force of exactly 0 here means that no usable reading has come yet, so full force is used.
    // forceUnscaled keeps its 0.
    if (p.supportsForce && p.force == 0) p.force = 1.0;
    lastTime_ = touch.timestamp();
    return p;
}

// Matches by the stored hash and returns the pointer found in the given set, so the remembered
// pointer is not dereferenced after adoption. Null entries are skipped.
Touch* QVXDrawingRecognizer::findStartTouch(const TouchSet& touches) const {
    if (!startTouch_) return nullptr;
    for (Touch* t : touches)
        if (t && t->hash() == startTouchHash_) return t;
    return nullptr;
}

Touch* QVXDrawingRecognizer::touchesToStartTouch(const TouchSet& touches) {
    if (!startTouch_) {
        if (touches.empty() || !touches.front()) return nullptr;
        startTouch_ = touches.front();
        // The hash and radius are read now, while the touch is at hand; the radius is what a tap
        // reports later.
        startTouchHash_ = startTouch_->hash();
        startRadius_ = startTouch_->majorRadius();
        return startTouch_;
    }
    return findStartTouch(touches);
}

void QVXDrawingRecognizer::strokePoint(QVXPoint point) {
    // A predicted location is kept apart so that it does not become the reference for the next
    // speed.
    if (point.predicted) lastPredictedPoint_ = point.location;
    else lastActualPoint_ = point.location;
    lastSample_ = point;
    if (drawingDelegate_) drawingDelegate_->Stroke(point);
}

void QVXDrawingRecognizer::purgePointArray() {
    // A copy: the delegate may reach back into the recogniser.
    std::vector<QVXPoint> buffered;
    buffered.swap(point_array_);
    // Index 0 is skipped because it has already gone out through StrokeStart.
    for (std::size_t i = 1; i < buffered.size(); ++i) strokePoint(buffered[i]);
}

double QVXDrawingRecognizer::threshhold(std::int64_t touchType) const {
    return touchType == kStylus ? kStylusThreshold : kFingerThreshold;
}

// ---------------------------------------------------------------------------------------------
// Touch handling

void QVXDrawingRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    if (!startTouch_) {
        // A new tracked touch. A further finger during a touch must not clear these: it would
        // lift an owner's suspension and let a stroke go on after its end.
        pressure_scaling_ = UtilClass::getDefaultFloat(settings::kPressureScalingNew);
        maxForce_ = 0;
        suspended_ = false;
        reset_ = false;
        abortedByOwner_ = false;
        // Force readings of an earlier touch (a pen's, on another scale) are not this one's.
        lastGoodForce_ = 0;
    }
    if (!isEnabled()) {
        setState(GestureState::Failed);
        return;
    }
    GestureRecognizer::touchesBegan(touches, event);
    if (strokeRunning()) return;

    if (!startTouch_) {
        Touch* t = touchesToStartTouch(touches);
        if (!t) return;
        // Set before the sample is built, so the first sample has a time step of 0 instead of one
        // reaching back to an earlier touch.
        lastTime_ = t->timestamp();
        startPoint_ = touchToQVXPoint(*t);
        startTouchTime_ = clock_();
        lastMoveTime_ = startTouchTime_;
        // Two touches landing together fail here; a finger that lands later, before the stroke
        // starts, takes the branch below.
        if (stillPossible() && event.allTouches().size() >= 2) {
            setState(GestureState::Failed);
            point_array_.clear();
        }
    } else if (stillPossible()) {
        setState(GestureState::Failed);
    }
}

void QVXDrawingRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    // reset_ stays set from reset() until a new touch is adopted, so late moves of a touch already
    // given up cannot start a stroke.
    if (reset_ || suspended_) {
        setState(GestureState::Failed);
        GestureRecognizer::touchesMoved(touches, event);
        return;
    }
    // Searches the whole event, so the tracked touch is found even if `touches` holds only another
    // finger.
    Touch* t = findStartTouch(event.allTouches());
    if (!t) {
        logLine("%s", kStartTouchFailedMessage);
        return;
    }
    if (state() == GestureState::Failed || state() == GestureState::Ended) return;
    lastMoveTime_ = clock_();

    if (std::int64_t(t->type()) == kStylus) {
        stylusTouchMoved(touches, event);
        GestureRecognizer::touchesMoved(touches, event);
        return;
    }

    // The span is tested before this move's sample is added. The first move counts because the
    // buffer is empty, the second compares one sample with itself and does not count, so a finger
    // stroke starts on the third move at the earliest.
    if (point_array_.empty() ||
        distanceBetween(point_array_.front().location, point_array_.back().location) > kMoveSpan)
        ++movecount_;
    if (movecount_ < threshhold(std::int64_t(t->type()))) point_array_.push_back(touchToQVXPoint(*t));

    if (movecount_ >= kFingerThreshold && stillPossible() && !point_array_.empty()) {
        setState(GestureState::Began);
        // Refused by the arbitration at once (another gesture owns the touch): no stroke.
        if (state() != GestureState::Failed && state() != GestureState::Cancelled) {
            // Set before the delegate is called and before the buffer is purged, so
            // strokeRunning() already holds if the delegate calls back.
            state_ = 1;
            startforce_ = t->force();
            // Gives reset() a valid end point even if no further sample follows.
            lastSample_ = point_array_.front();
            if (drawingDelegate_) drawingDelegate_->StrokeStart(point_array_.front());
            purgePointArray();
        } else {
            point_array_.clear();
        }
    } else if (strokeRunning()) {
        strokePoint(touchToQVXPoint(*t));
        state_ = 2;
    }
    GestureRecognizer::touchesMoved(touches, event);
}

void QVXDrawingRecognizer::stylusTouchMoved(const TouchSet& touches, const Event& event) {
    Touch* t = findStartTouch(event.allTouches());
    if (!t) t = findStartTouch(touches);
    if (!t) return;
    // The sample keeps the output-view location as the speed reference, so successive speeds
    // are measured in one space.
    QVXPoint p = touchToQVXPoint(*t);
    if (stillPossible()) {
        setState(GestureState::Began);
        // state_ is still 0 here, so a refused begin sends neither a start nor an end.
        if (state() == GestureState::Failed || state() == GestureState::Cancelled) return;
        state_ = 1;
        startforce_ = t->force();
        lastSample_ = p;
        if (drawingDelegate_) drawingDelegate_->StrokeStart(p);
    } else if (strokeRunning()) {
        state_ = 2;
        strokePoint(p);
    }
}

void QVXDrawingRecognizer::touchesDone(const TouchSet& touches, const Event& event) {
    // Only the tracked touch ends a sequence; a touch that was never tracked (one still down
    // after the tracked touch ended) must not be taken for a tap.
    Touch* t = findStartTouch(touches);
    if (!t) return;
    QVXPoint end = touchToQVXPoint(*t);
    const double d = distanceBetween(end.location, startPoint_.location);

    if (state_ == 1 || state_ == 2) {
        // A suspended stroke was already ended by the owner.
        if (!suspended_ && !abortedByOwner_ && drawingDelegate_) drawingDelegate_->StrokeEnd(end);
        // With 3, a later reset() does not take the stroke for abandoned and send a second end.
        state_ = 3;
    } else if (stillPossible() && d < kTapDistance && clock_() - startTouchTime_ < kTapDuration) {
        end.pathMajorRadius = startRadius_;
        // The peak force, on the same scale as every other sample's force.
        const double maximum = t->maximumPossibleForce();
        if (maxForce_ > 0 && maximum > 0 && std::isfinite(maximum)) {
            const double scale = (contextDelegate_ && contextDelegate_->isPencil()) ? pressure_scaling_ : 1.0;
            end.force = scale * (maxForce_ / maximum);
        }
        if (drawingDelegate_) drawingDelegate_->Tapped(end);
    }
    movecount_ = 0;
    forgetTouch();
    point_array_.clear();
    // Comes last, so that whatever the state change triggers finds the tracking and the buffer
    // already cleared.
    setState(GestureState::Ended);
}

void QVXDrawingRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesEnded(touches, event);
    touchesDone(touches, event);
}

void QVXDrawingRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesCancelled(touches, event);
    touchesDone(touches, event);
    point_array_.clear();
}

void QVXDrawingRecognizer::reset() {
    GestureRecognizer::reset();
    // A stroke that started and was then taken away by the arbitration (another recogniser
    // won while this one waited) still gets its end, at its last sample.
    const bool abandoned = (state_ == 1 || state_ == 2) && !suspended_ && !abortedByOwner_;
    // Copied, like the flag above, before the fields are cleared; the delegate is called at the
    // very end, when the recogniser is ready for a new touch.
    const QVXPoint last = lastSample_;
    reset_ = true;
    movecount_ = 0;
    forgetTouch();
    state_ = 0;
    point_array_.clear();
    velocityAverager_->reset();
    // Restores the "no earlier sample" mark, so the next touch does not measure a jump from the
    // end of this one.
    lastActualPoint_ = {0, 0};
    if (abandoned && drawingDelegate_) drawingDelegate_->StrokeEnd(last);
}

void QVXDrawingRecognizer::setEnabled(bool on) { GestureRecognizer::setEnabled(on); }

void QVXDrawingRecognizer::cancel() {
    // Raised before the state changes, so that neither touchesDone nor reset() adds a StrokeEnd to
    // the StrokeCanceled sent below.
    abortedByOwner_ = true;
    setState(GestureState::Cancelled);
    if (drawingDelegate_) drawingDelegate_->StrokeCanceled();
}

// ---------------------------------------------------------------------------------------------
// Operations nothing calls today

bool QVXDrawingRecognizer::pauseCheckTimerFired() {
    // The limit itself does not count as a pause: 0.75 s answers false, 0.8 s sends. lastMoveTime_
    // is not touched, so repeated calls during one pause send again.
    if (clock_() - lastMoveTime_ <= kPauseInterval) return false;
    QVXPoint p;
    p.location = lastActualPoint_;
    if (drawingDelegate_) drawingDelegate_->StrokePaused(p);
    return true;
}

void QVXDrawingRecognizer::pressureSpikeTest(double force, double MaxPossibleForce) {
    const double v = logisticCurve(force, 1, (maxForce_ + minForce_) / 2, 2);
    // Between 0.5 and 0.99 the flag keeps its value, so a force wavering near the top is reported
    // once and not on each crossing.
    if (!spiked_ && v > 0.99) {
        spiked_ = true;
        QVXPoint p;
        p.location = lastActualPoint_;
        p.force = force;
        if (drawingDelegate_) drawingDelegate_->pressureSpiked(p);
    } else if (v < 0.5) {
        spiked_ = false;
    }
}

double QVXDrawingRecognizer::forceScale(double force, double MaximumForce) {
    // Written as a negated test so that a NaN maximum also returns 0.
    if (!(MaximumForce > 0)) return 0;
    return std::pow(force, logisticCurve(force / MaximumForce, 1, 3, 1) + 1) / 2;
}

void QVXDrawingRecognizer::logTouches(const TouchSet& touches, const std::string& From) {
    debugLog("%s: %zu touches", From.c_str(), touches.size());
    for (const Touch* t : touches)
        if (t) debugLog("  touch %zu", t->hash());
}

std::string QVXDrawingRecognizer::StateToString(std::int64_t state) {
    // The range is checked before the cast, so an integer outside the known states never becomes a
    // GestureState.
    if (state < 0 || state > 5) return "UIGestureRecognizerState.UNKNOWN";
    return gestureStateName(GestureState(state));
}

std::string QVXDrawingRecognizer::StateToString(GestureState state) { return StateToString(std::int64_t(state)); }

}  // namespace qvx
