/*
 * Turns the changing angle between two touches into a continuous rotation and a velocity. The
 * second touch sets a base angle and rotation, each move adds its small turn to the sum since that
 * base, and the state follows from the size of that sum and the touches left. Setting the rotation
 * by hand makes a new base.
 */
#include "platform/ui/RotationGestureRecognizer.h"

#include <cmath>

namespace qvx {

// Reads two touches unchecked, so callers first make sure there are at least two.
double RotationGestureRecognizer::angle() const {
    const Point a = touches()[0]->locationInView(nullptr), b = touches()[1]->locationInView(nullptr);
    return std::atan2(b.y - a.y, b.x - a.x);
}

void RotationGestureRecognizer::setRotation(double radians) {
    if (!std::isfinite(radians)) return;
    rotation_ = radians;
    baseRotation_ = radians;
    unwrapped_ = 0;
    // The next move counts from here: set to 0 in mid-gesture, a further turn of 0.1 reports 0.1.
    if (numberOfTouches() >= 2) baseAngle_ = lastAngle_ = angle();
    velocity_ = 0;
}

void RotationGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesBegan(touches, event);
    if (numberOfTouches() == 1) singleStart_ = centroidInWindow();
    if (numberOfTouches() >= 2 && !based_) {
        based_ = true;
        baseAngle_ = lastAngle_ = angle();
        baseRotation_ = rotation_;
        unwrapped_ = 0;
        lastTime_ = event.timestamp();
    }
}

void RotationGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesMoved(touches, event);
    const GestureState s = state();
    if (numberOfTouches() < 2 || !based_) {
        const Point p = centroidInWindow();
        if (s == GestureState::Possible && !based_ &&
            std::hypot(p.x - singleStart_.x, p.y - singleStart_.y) > kSingleTouchTravel)
            setState(GestureState::Failed);
        return;
    }
    const double a = angle();
    // atan2 jumps at the half turn: going from 3.1 to -3.1 gives -6.2, which the loops bring to
    // about 0.083, the short way round.
    double step = a - lastAngle_;
    while (step > M_PI) step -= 2 * M_PI;
    while (step < -M_PI) step += 2 * M_PI;
    lastAngle_ = a;
    unwrapped_ += step;
    const double next = baseRotation_ + unwrapped_;
    const double dt = event.timestamp() - lastTime_;
    // Events with the same timestamp keep the previous velocity instead of dividing by zero.
    if (dt > 1e-6) velocity_ = (next - rotation_) / dt;
    lastTime_ = event.timestamp();
    rotation_ = next;
    if (s == GestureState::Possible) {
        if (std::fabs(unwrapped_) > kHysteresis) setState(GestureState::Began);
    } else if (s == GestureState::Began || s == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void RotationGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesEnded(touches, event);
    // The count still includes the touches now lifting, so they are taken off.
    const int left = numberOfTouches() - int(touches.size());
    const GestureState s = state();
    if (s == GestureState::Began || s == GestureState::Changed) {
        if (left < 2) setState(GestureState::Ended);
    } else if (left == 0) {
        setState(GestureState::Failed);
    } else if (left < 2) {
        // The gesture has not begun, so another second touch may set a fresh base.
        based_ = false;
    }
}

void RotationGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesCancelled(touches, event);
    setState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Cancelled);
}

void RotationGestureRecognizer::reset() {
    GestureRecognizer::reset();
    rotation_ = 0;
    velocity_ = 0;
    based_ = false;
    unwrapped_ = 0;
}

}  // namespace qvx
