/*
 * Counts taps through the cycle of landing, moving and lifting. A tap is complete when the last
 * touch is up, and its peak number of touches must then equal the required one. Between taps a
 * timer runs that fails the gesture unless a new landing stops it, and reset clears the counts for
 * the next attempt.
 */
#include "platform/ui/TapGestureRecognizer.h"

#include <cmath>

namespace qvx {

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesBegan(touches, event);
    nextTapTimer_.invalidate();
    for (Touch* t : touches) starts_.push_back({t, t->locationInView(nullptr)});
    down_ += int(touches.size());
    // The peak is kept because fingers may land in separate events: one, then another, still makes
    // a two-finger tap.
    touchesThisTap_ = std::max(touchesThisTap_, down_);
    if (touchesThisTap_ > touchesRequired_) setState(GestureState::Failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesMoved(touches, event);
    for (Touch* t : touches)
        for (auto& [touch, start] : starts_)
            if (touch == t) {
                const Point p = t->locationInView(nullptr);
                if (std::hypot(p.x - start.x, p.y - start.y) > kAllowableMovement) setState(GestureState::Failed);
            }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesEnded(touches, event);
    // The lifting position goes through the same distance check, so a jump in the final reading
    // also fails the tap.
    touchesMoved(touches, event);
    if (state() == GestureState::Failed) return;
    down_ -= int(touches.size());
    if (down_ > 0) return;
    starts_.clear();
    if (touchesThisTap_ != touchesRequired_) {
        setState(GestureState::Failed);
        return;
    }
    touchesThisTap_ = 0;
    if (++tapsDone_ >= tapsRequired_) {
        setState(GestureState::Ended);
        return;
    }
    // A weak pointer keeps the pending timer from extending the recognizer's life or calling it
    // after it is gone.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    nextTapTimer_ = RunLoop::main().scheduleTimer(kNextTapInterval, false, [weak] {
        if (auto self = weak.lock()) self->setState(GestureState::Failed);
    });
}

void TapGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesCancelled(touches, event);
    setState(GestureState::Failed);
}

void TapGestureRecognizer::reset() {
    GestureRecognizer::reset();
    nextTapTimer_.invalidate();
    tapsDone_ = 0;
    touchesThisTap_ = 0;
    down_ = 0;
    starts_.clear();
}

}  // namespace qvx
