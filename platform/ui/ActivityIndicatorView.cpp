/*
 * Draws a ring of spokes that fade from one to the next, and turns it with a repeating timer. Each
 * tick advances a step and asks for a redraw, and drawRect() converts the step into an angle. The
 * timer runs between startAnimating() and stopAnimating(), which also keep the hidden flag in line
 * with the animation.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageContext.h"
#include "platform/graphics/RectMath.h"
#include "platform/ui/CairoDrawing.h"
#include "platform/ui/InterfaceValues.h"

#include <algorithm>
#include <cmath>

namespace qvx {

ActivityIndicatorView::ActivityIndicatorView(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
    setHidden(true);
}

void ActivityIndicatorView::startAnimating() {
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    // The timer is owned by this view and dies with it, so the callback never outlives it.
    timer_ = RunLoop::main().scheduleTimer(1.0 / 12, true, [this] {
        // The step stays within 0 to 11, so twelve ticks, one second, make a full turn.
        step_ = (step_ + 1) % 12;
        setNeedsDisplay();
    });
}

void ActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    timer_.invalidate();
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool on) {
    hidesWhenStopped_ = on;
    // A stopped spinner follows the new setting at once; a turning one stays visible and
    // stopAnimating() applies the flag later.
    if (!animating_) setHidden(on);
}

void ActivityIndicatorView::setColor(Color c) {
    color_ = c;
    setNeedsDisplay();
}

void ActivityIndicatorView::drawRect(Rect) {
    BitmapContext* ctx = currentContext();
    if (!ctx) return;
    cairo_t* cr = ctx->cairoContext();
    const Point c = rectCenter(bounds());
    const double r = std::min(bounds().size.width, bounds().size.height) / 2;
    cairo_set_line_width(cr, std::max(1.0, r / 5));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 12; ++i) {
        // Spokes stand 30 degrees apart: with step_ at 3, spoke 0 lies at 90 degrees.
        const double a = (i + step_) * M_PI / 6;
        cairo_move_to(cr, c.x + std::cos(a) * r * 0.5, c.y + std::sin(a) * r * 0.5);
        cairo_line_to(cr, c.x + std::cos(a) * r * 0.9, c.y + std::sin(a) * r * 0.9);
        // Opacity climbs from a quarter of the colour's own at i = 0 to all of it at i = 11, so
        // the strongest spoke leads the turn and the others trail behind it.
        cairo::setColor(cr, color_.withAlpha(color_.alpha() * (0.25 + 0.75 * i / 11.0)));
        cairo_stroke(cr);
    }
}

bool ActivityIndicatorView::applyInterfaceProperty(const std::string& key, const Json& value) {
    if (key == "hidesWhenStopped") setHidesWhenStopped(boolFromJson(value));
    else if (key == "color") setColor(colorFromJson(value));
    else if (key == "animating") {
        if (boolFromJson(value)) startAnimating();
        else stopAnimating();
    } else return View::applyInterfaceProperty(key, value);
    return true;
}

}  // namespace qvx
