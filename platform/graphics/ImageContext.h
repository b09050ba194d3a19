#pragma once
// Image rendering at scale 1 and the current-context stack. beginImageContext pushes a new
// bitmap whose user space is top-left (y down), draws go to the current context, takeImage
// snapshots it, endImageContext pops it. pushContext makes any bitmap the target of the
// "current context" drawing calls below. The stack belongs to the calling thread.

#include "platform/foundation/Geometry.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

namespace qvx {

// Starts an image context of the truncated size at scale 1, transparent (opaque: opaque black).
// Answers false (and pushes nothing) below 1 pixel.
bool beginImageContext(Size size, bool opaque = false);
// The image drawn so far in the innermost image context; null when the current context is not
// an image context.
ImageRef imageFromCurrentImageContext();
// Pops the innermost image context (logged and ignored when there is none).
void endImageContext();

// Makes `ctx` the current context until the matching popContext. `ctx` must outlive that.
void pushContext(BitmapContext& ctx);
void popContext();
// The current context, or nullptr when the stack is empty.
BitmapContext* currentContext();

// Draws the image into r of the current context upright in top-left user space (the way images
// draw in image contexts), with the blend mode and alpha given; nothing without a context.
void drawImageInRect(const Image& image, Rect r, BlendMode mode = BlendMode::Normal,
                     double alpha = 1.0);

}  // namespace qvx
