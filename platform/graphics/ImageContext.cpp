#include "platform/graphics/ImageContext.h"

#include "platform/foundation/Log.h"
#include "platform/graphics/RectMath.h"

#include <cmath>
#include <memory>
#include <vector>

namespace qvx {

namespace {

struct Entry {
    BitmapContext* ctx;                  // the target; owned by `owned` for image contexts
    std::unique_ptr<BitmapContext> owned;
};

std::vector<Entry>& stack() {
    thread_local std::vector<Entry> entries;
    return entries;
}

}  // namespace

bool beginImageContext(Size size, bool opaque) {
    auto ctx = BitmapContext::create(size.width, size.height);
    if (!ctx) {
        logLine("graphics: no image context of %g x %g", size.width, size.height);
        return false;
    }
    if (opaque) {
        ctx->setFillColor(0, 0, 0, 1);
        ctx->fillRect(makeRect(0, 0, ctx->width(), ctx->height()));
    }
    ctx->flip();  // image contexts draw from the top-left, y down
    BitmapContext* raw = ctx.get();
    stack().push_back({raw, std::move(ctx)});
    return true;
}

ImageRef imageFromCurrentImageContext() {
    if (stack().empty() || !stack().back().owned) return nullptr;
    return stack().back().ctx->makeImage();
}

void endImageContext() {
    if (stack().empty() || !stack().back().owned) {
        logLine("graphics: endImageContext without an image context; ignored");
        return;
    }
    stack().pop_back();
}

void pushContext(BitmapContext& ctx) { stack().push_back({&ctx, nullptr}); }

void popContext() {
    if (stack().empty() || stack().back().owned) {
        logLine("graphics: popContext without a pushed context; ignored");
        return;
    }
    stack().pop_back();
}

BitmapContext* currentContext() { return stack().empty() ? nullptr : stack().back().ctx; }

void drawImageInRect(const Image& image, Rect r, BlendMode mode, double alpha) {
    BitmapContext* ctx = currentContext();
    if (!ctx || r.isNull()) return;
    r = rectStandardized(r);
    ctx->saveGState();
    // Mirror about the rect's middle line so the image's top row lands at r's min y, the top
    // in a top-left user space.
    ctx->translate(0, 2 * r.origin.y + r.size.height);
    ctx->scale(1, -1);
    ctx->setBlendMode(mode);
    ctx->setAlpha(alpha);
    ctx->drawImage(r, image);
    ctx->restoreGState();
}

}  // namespace qvx
