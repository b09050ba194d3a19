/*
 * Derives a scale and its rate of change from the distance between the first two touches. The
 * scale is baseScale_ times the distance now over baseDistance_, and a baseDistance_ of 0 means no
 * pair has been measured yet. touchesBegan and setScale set that baseline, touchesMoved reads it,
 * and reset clears it for the next gesture.
 */
#include "platform/ui/PinchGestureRecognizer.h"

#include <cmath>

namespace qvx {

double PinchGestureRecognizer::distance() const {
    if (numberOfTouches() < 2) return 0;
    const Point a = touches()[0]->locationInView(nullptr), b = touches()[1]->locationInView(nullptr);
    return std::hypot(a.x - b.x, a.y - b.y);
}

// With a baseline of 100 and fingers now 150 apart, the scale is 1.5. After setScale(1) the
// baseline is 150, so moving to 300 gives 2. With fewer than two touches the baseline becomes 0
// and the next pair sets it.
void PinchGestureRecognizer::setScale(double scale) {
    if (!std::isfinite(scale)) return;
    scale_ = scale;
    baseScale_ = scale;
    baseDistance_ = distance();
    velocity_ = 0;
}

void PinchGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesBegan(touches, event);
    if (numberOfTouches() == 1) singleStart_ = centroidInWindow();
    // A third touch finds a baseline already set and leaves it, so the scale does not jump.
    // Starting from scale_ lets a new pair carry on from the value reached.
    if (numberOfTouches() >= 2 && baseDistance_ <= 0) {
        baseDistance_ = distance();
        baseScale_ = scale_;
        lastTime_ = event.timestamp();
    }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesMoved(touches, event);
    const GestureState s = state();
    if (numberOfTouches() < 2) {
        const Point p = centroidInWindow();
        if (s == GestureState::Possible && baseDistance_ <= 0 &&
            std::hypot(p.x - singleStart_.x, p.y - singleStart_.y) > kSingleTouchTravel)
            setState(GestureState::Failed);
        return;
    }
    const double d = distance();
    // Guards the division, and keeps two touches at one point from giving a scale of 0.
    if (baseDistance_ <= 0 || d <= 0) return;
    const double next = baseScale_ * d / baseDistance_;
    const double dt = event.timestamp() - lastTime_;
    if (dt > 1e-6) velocity_ = (next - scale_) / dt;
    lastTime_ = event.timestamp();
    scale_ = next;
    if (s == GestureState::Possible) {
        // The slop is not taken out of the scale: from a baseline of 100, a pinch beginning at 106
        // starts with 1.06.
        if (std::fabs(d - baseDistance_) > kHysteresis) setState(GestureState::Began);
    } else if (s == GestureState::Began || s == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void PinchGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesEnded(touches, event);
    const int left = numberOfTouches() - int(touches.size());
    const GestureState s = state();
    if (s == GestureState::Began || s == GestureState::Changed) {
        // The scale and velocity are left as they were, so handlers of Ended can still read them.
        if (left < 2) setState(GestureState::Ended);
    } else if (left == 0) {
        setState(GestureState::Failed);
    } else if (left < 2) {
        baseDistance_ = 0;  // waits for another second touch
    }
}

void PinchGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesCancelled(touches, event);
    setState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Cancelled);
}

void PinchGestureRecognizer::reset() {
    GestureRecognizer::reset();
    scale_ = 1;
    baseScale_ = 1;
    velocity_ = 0;
    baseDistance_ = 0;
}

}  // namespace qvx
