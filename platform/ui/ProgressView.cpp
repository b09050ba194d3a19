/*
 * Paints a bar as two rectangles, the track over the full bounds and the progress on top of it.
 * Setters store a value and ask for a redraw, and interface properties go through those same
 * setters.
 */
#include "platform/ui/ProgressView.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageContext.h"
#include "platform/ui/CairoDrawing.h"
#include "platform/ui/InterfaceValues.h"

#include <algorithm>
#include <cmath>

namespace qvx {

ProgressView::ProgressView(Rect frame) : View(frame) {}

void ProgressView::setProgress(double progress) {
    // NaN has to be turned away first, as clamp would let it through; infinities end up at 0 or 1.
    if (std::isnan(progress)) return;
    progress_ = std::clamp(progress, 0.0, 1.0);
    setNeedsDisplay();
}

void ProgressView::setProgressTintColor(std::optional<Color> c) {
    progressTint_ = c;
    setNeedsDisplay();
}

void ProgressView::setTrackTintColor(Color c) {
    trackTint_ = c;
    setNeedsDisplay();
}

void ProgressView::drawRect(Rect) {
    BitmapContext* ctx = currentContext();
    if (!ctx) return;
    cairo_t* cr = ctx->cairoContext();
    const Rect b = bounds();
    cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
    cairo::setColor(cr, trackTint_);
    cairo_fill(cr);
    // A bar 200 wide at progress 0.25 is filled for 50. The track runs on beneath, so a
    // translucent progress colour blends with it.
    cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width * progress_, b.size.height);
    cairo::setColor(cr, progressTint_.value_or(tintColor()));
    cairo_fill(cr);
}

bool ProgressView::applyInterfaceProperty(const std::string& key, const Json& value) {
    if (key == "progress") setProgress(numberFromJson(value));
    else if (key == "progressTintColor") setProgressTintColor(colorFromJson(value));
    else if (key == "trackTintColor") setTrackTintColor(colorFromJson(value));
    else return View::applyInterfaceProperty(key, value);
    return true;
}

}  // namespace qvx
