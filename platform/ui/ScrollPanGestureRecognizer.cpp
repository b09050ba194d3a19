/*
 * Translates the states of a pan into dragging calls on its scroll view, all timed by the main run
 * loop's clock. Touches and movements the view cannot use are turned down before any dragging
 * starts.
 */
#include "platform/ui/ScrollPanGestureRecognizer.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/ScrollView.h"

#include <cmath>

namespace qvx {

ScrollPanGestureRecognizer::ScrollPanGestureRecognizer(ScrollView& scrollView) : scroll_(scrollView) {
    setDelaysTouchesEnded(false);
    addAction([this](GestureRecognizer&) { onAction(); });
}

void ScrollPanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    // Read at each touch down, so a changed setting holds from the next touch.
    setCancelsTouchesInView(scroll_.canCancelContentTouches());
    PanGestureRecognizer::touchesBegan(touches, event);
    if (!scroll_.isScrollEnabled() && state() == GestureState::Possible) setState(GestureState::Failed);
}

bool ScrollPanGestureRecognizer::acceptsMovement(Point t) {
    // Only along an axis the view scrolls on.
    const Rect b = scroll_.bounds();
    const Size c = scroll_.contentSize();
    const bool sideways = c.width > b.size.width || scroll_.alwaysBounceHorizontal();
    const bool upDown = c.height > b.size.height || scroll_.alwaysBounceVertical();
    // The larger part of the movement picks the axis, a tie counting as sideways: (12, 3) is
    // refused by a view that scrolls only up and down.
    return std::fabs(t.x) >= std::fabs(t.y) ? sideways : upDown;
}

void ScrollPanGestureRecognizer::onAction() {
    // Measured in the superview, because scrolling shifts the view's own coordinates and would
    // feed back into the drag.
    const View* frameOfReference = scroll_.superview();
    const double now = RunLoop::main().now();
    switch (state()) {
        case GestureState::Began: {
            // The drag counts from where the touch landed, so the content stays under the finger.
            const Point at = locationInView(frameOfReference);
            const Point t = translationInView(frameOfReference);
            scroll_.beginDragging({at.x - t.x, at.y - t.y}, now);
            scroll_.dragTo(at, now);
            break;
        }
        case GestureState::Changed: scroll_.dragTo(locationInView(frameOfReference), now); break;
        case GestureState::Ended: scroll_.endDragging(now); break;
        case GestureState::Cancelled: scroll_.cancelDragging(); break;
        default: break;
    }
}

}  // namespace qvx
