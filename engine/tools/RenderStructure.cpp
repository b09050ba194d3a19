#include "engine/tools/RenderStructure.h"

#include "engine/services/UtilClassScreen.h"
#include "platform/graphics/RectMath.h"

#include <algorithm>

namespace qvx {

RenderStructureBase::RenderStructureBase() { updateRect_.fill(Rect::null()); }

RenderStructure::RenderStructure() = default;

std::unique_ptr<RenderStructure> RenderStructure::initWithRenderStruct(const RenderStructure& source) {
    auto copy = std::make_unique<RenderStructure>(source);
    copy->updateRect_.fill(Rect::null());
    copy->updateRectEraser_ = Rect::null();
    return copy;
}

Rect RenderStructure::TotalUpdateRec() const {
    Rect total = Rect::null();
    for (const Rect& r : updateRect_) total = rectUnion(total, r);
    return rectUnion(updateRectEraser_, total);
}

Rect RenderStructure::NormalizeRect(Rect r, double Fudge) {
    return NormalizeRect(r, Fudge, UtilClassScreen::screenSizePotraitInPoints());
}

Rect RenderStructure::NormalizeRect(Rect r, double /*Fudge*/, Size screen) {
    if (r.isNull()) return r;
    Rect n = rectIntegral(r);
    n.origin.x = std::max(n.origin.x, 0.0);
    n.origin.y = std::max(n.origin.y, 0.0);
    // Cut at the far edges from the raised origin; the width is not shrunk by the amount the
    // origin moved, so a rect pushed in from the left keeps its size.
    n.size.width = std::max(std::min(n.size.width, screen.width - n.origin.x), 1.0);
    n.size.height = std::max(std::min(n.size.height, screen.height - n.origin.y), 1.0);
    return n;
}

void RenderStructure::NormalizeUpdateRects(double fudge) {
    const Size screen = UtilClassScreen::screenSizePotraitInPoints();
    for (Rect& r : updateRect_) r = NormalizeRect(r, fudge, screen);
    updateRectEraser_ = NormalizeRect(updateRectEraser_, fudge, screen);
}

}  // namespace qvx
