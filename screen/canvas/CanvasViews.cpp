/*
 * Paints the two views behind the main canvas: the drawing's paper image, and an image made afresh
 * from the bitmap context of layer 1. Each draw looks its source up again through the drawing and
 * paints nothing when a link in that chain is missing.
 */
#include "screen/canvas/CanvasViews.h"

#include "engine/model/Drawing.h"
#include "engine/model/Layer.h"
#include "engine/model/LayerManager.h"
#include "platform/graphics/ImageContext.h"
#include "platform/ui/Screen.h"

namespace qvx {

BackgroundView::BackgroundView(Rect frame) : MainView(frame) {
    setTransformLocked(false);
    current_tile = -1;
}

void BackgroundView::drawRect(Rect dirty) {
    Drawing* d = drawing();
    if (!d || !d->backgroundImage()) return;
    drawImageInRect(*d->backgroundImage(), dirty, BlendMode::Copy, 1.0);
}

void MiddleView::drawRect(Rect dirty) {
    Drawing* d = drawing();
    LayerManager* layers = d ? d->layer_manager() : nullptr;
    Layer* layer = layers ? layers->getLayer(1) : nullptr;
    BitmapContext* context = layer ? layer->context() : nullptr;
    if (!context) return;
    ImageRef image = context->makeImage();
    if (!image) return;
    image = image->withScale(Screen::main().scale());
    drawImageInRect(*image, dirty, BlendMode::Copy, 1.0);
}

}  // namespace qvx
