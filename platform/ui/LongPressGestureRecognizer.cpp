/*
 * Recognizes a held press with a one-shot timer that starts once the required touches are down.
 * While the state is Possible, moving too far, lifting or an extra touch makes it fail; if the
 * timer fires first, the press begins and later moves are reported without a distance limit.
 */
#include "platform/ui/LongPressGestureRecognizer.h"

#include <cmath>

namespace qvx {

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesBegan(touches, event);
    if (state() != GestureState::Possible) return;
    if (numberOfTouches() > touchesRequired_) {
        setState(GestureState::Failed);
        return;
    }
    if (numberOfTouches() < touchesRequired_) return;
    start_ = centroidInWindow();
    // The timer holds only a weak reference, so it neither keeps the recognizer alive nor touches
    // it after destruction. The state is checked again on firing because the press may have failed
    // meanwhile.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    timer_ = RunLoop::main().scheduleTimer(minimumDuration_, false, [weak] {
        if (auto self = weak.lock())
            if (self->state() == GestureState::Possible) self->setState(GestureState::Began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesMoved(touches, event);
    const GestureState s = state();
    if (s == GestureState::Possible) {
        if (!timer_) return;  // not all touches down yet
        const Point p = centroidInWindow();
        // Distance is measured from the starting centroid, not summed along the path. With a limit
        // of 10, a shift of (6, 8) is exactly 10 and still passes; (7, 8) fails.
        if (std::hypot(p.x - start_.x, p.y - start_.y) > allowableMovement_) setState(GestureState::Failed);
    } else if (s == GestureState::Began || s == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesEnded(touches, event);
    const GestureState s = state();
    // The first touch to lift ends the press, even if others stay down.
    if (s == GestureState::Began || s == GestureState::Changed) setState(GestureState::Ended);
    else setState(GestureState::Failed);
}

void LongPressGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesCancelled(touches, event);
    setState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Cancelled);
}

void LongPressGestureRecognizer::reset() {
    GestureRecognizer::reset();
    // A timer left from a short press could otherwise fire during the next one and begin it early.
    timer_.invalidate();
}

}  // namespace qvx
