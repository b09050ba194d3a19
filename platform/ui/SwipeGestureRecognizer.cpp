/*
 * Recognises a swipe by comparing the centroid of the touches with where it was when the last of
 * them landed. The first move that goes far enough in an allowed direction ends the gesture at
 * once, without waiting for the lift. Failure comes from too many touches, too much time, no
 * allowed direction left open, an early lift or a cancel.
 */
#include "platform/ui/SwipeGestureRecognizer.h"

#include <cmath>

namespace qvx {

void SwipeGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesBegan(touches, event);
    if (numberOfTouches() > touchesRequired_) {
        setState(GestureState::Failed);
        return;
    }
    // Retaken on each landing, so a two-finger swipe is measured from the moment the second finger
    // is down.
    start_ = centroidInWindow();
    startTime_ = event.timestamp();
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesMoved(touches, event);
    if (state() != GestureState::Possible || numberOfTouches() != touchesRequired_) return;
    if (event.timestamp() - startTime_ > kMaximumDuration) {
        setState(GestureState::Failed);
        return;
    }
    const Point p = centroidInWindow();
    const double dx = p.x - start_.x, dy = p.y - start_.y;
    // A move of dx 60, dy 10 gives Right along 60 and across 10, which ends the gesture if Right
    // is allowed. Up uses -dy because y grows downwards.
    struct Way {
        std::uint32_t bit;
        double along, across;
    } ways[] = {{SwipeDirectionRight, dx, dy}, {SwipeDirectionLeft, -dx, dy},
                {SwipeDirectionUp, -dy, dx}, {SwipeDirectionDown, dy, dx}};
    bool anyAllowedOpen = false;
    for (const Way& w : ways) {
        if (!(direction_ & w.bit)) continue;
        // Moving back more than 10 (a third of 30) also closes a direction.
        if (std::fabs(w.across) > kMaximumStray || w.along < -kMaximumStray / 3) continue;
        if (w.along >= kMinimumTravel) {
            setState(GestureState::Ended);
            return;
        }
        anyAllowedOpen = true;
    }
    if (!anyAllowedOpen) setState(GestureState::Failed);
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesEnded(touches, event);
    if (state() == GestureState::Possible) setState(GestureState::Failed);
}

void SwipeGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesCancelled(touches, event);
    setState(GestureState::Failed);
}

}  // namespace qvx
