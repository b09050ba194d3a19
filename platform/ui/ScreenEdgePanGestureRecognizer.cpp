/*
 * Lets a pan start only when the first touches to land all lie in the strip along a chosen edge.
 * On a screen 768 points wide with the right edge chosen, x must be at least 748; with no edge
 * chosen, nothing passes.
 */
#include "platform/ui/ScreenEdgePanGestureRecognizer.h"

#include "platform/ui/Screen.h"

namespace qvx {

bool ScreenEdgePanGestureRecognizer::acceptsStart(const TouchSet& touches) {
    if (numberOfTouches() > int(touches.size())) return true;  // only the first touch decides
    const Rect screen = Screen::main().bounds();
    for (Touch* t : touches) {
        const Point p = t->screenLocation();
        const bool ok = ((edges_ & RectEdgeLeft) && p.x <= screen.origin.x + kEdgeStrip) ||
                        ((edges_ & RectEdgeRight) && p.x >= screen.origin.x + screen.size.width - kEdgeStrip) ||
                        ((edges_ & RectEdgeTop) && p.y <= screen.origin.y + kEdgeStrip) ||
                        ((edges_ & RectEdgeBottom) && p.y >= screen.origin.y + screen.size.height - kEdgeStrip);
        if (!ok) return false;
    }
    return true;
}

}  // namespace qvx
