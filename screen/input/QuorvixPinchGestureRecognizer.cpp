/*
 * Counts the touches going down and coming up while the platform pinch does the recognising. The
 * base class handles lifted or cancelled touches before the count drops, and a reset clears the
 * count before it reaches the base.
 */
#include "screen/input/QuorvixPinchGestureRecognizer.h"

namespace qvx {

void QuorvixPinchGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    count_ += touches.size();
    if (count_ == 1 && !touches.empty()) touch1_ = touches.front();
    else if (count_ == 2 && !touches.empty()) touch2_ = touches.back();
    // One batch can bring several touches, so the test is on the total: 1 touch down plus a batch
    // of 2 gives 3. The base class is not told of a batch that fails here.
    if (count_ >= 3) {
        setState(GestureState::Failed);
        return;
    }
    PinchGestureRecognizer::touchesBegan(touches, event);
}

void QuorvixPinchGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    PinchGestureRecognizer::touchesMoved(touches, event);
}

void QuorvixPinchGestureRecognizer::touchesLifted(const TouchSet& touches) {
    // Touches that began before a reset end after it: the count never goes below 0.
    count_ = count_ >= touches.size() ? count_ - touches.size() : 0;
    touch1_ = nullptr;
}

void QuorvixPinchGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    PinchGestureRecognizer::touchesEnded(touches, event);
    touchesLifted(touches);
}

void QuorvixPinchGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    PinchGestureRecognizer::touchesCancelled(touches, event);
    touchesLifted(touches);
}

void QuorvixPinchGestureRecognizer::reset() {
    count_ = 0;
    PinchGestureRecognizer::reset();
}

void QuorvixPinchGestureRecognizer::setEnabled(bool on) { PinchGestureRecognizer::setEnabled(on); }

}  // namespace qvx
