#pragma once
// The two canvas views behind the main canvas: the paper (BackgroundView) and layer 1 of the
// drawing (MiddleView). Both are redrawn whole, and only when asked (setNeedsDisplay), never
// per frame; both draw with blend mode copy, so what they show is exactly their source.

#include "screen/canvas/MainView.h"

namespace qvx {

class BackgroundView : public MainView {
public:
    explicit BackgroundView(Rect frame = {});
    // Not read by the canvas; the gallery's paper choice uses it.
    int current_tile = -1;
    // The paper's transform is set plainly: it is never the view that posts or couples.
    void setTransform(const AffineTransform& t) { setTransformNative(t); }
    // Draws the drawing's paper image.
    void drawRect(Rect dirty) override;
};

class MiddleView : public MainView {
public:
    using MainView::MainView;
    // Draws layer 1 of the drawing at the screen's scale.
    void drawRect(Rect dirty) override;
};

}  // namespace qvx
