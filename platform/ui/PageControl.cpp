/*
 * Lays out a centred row of dots for a page count and steps the current page by taps. The setters
 * store a value and ask for a redraw. drawRect and touchUpInside work out the row's position with
 * the same arithmetic, so a change to one must be made in the other. Actions are sent for taps,
 * not when code or interface data sets the page.
 */
#include "platform/ui/PageControl.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageContext.h"
#include "platform/graphics/RectMath.h"
#include "platform/ui/CairoDrawing.h"
#include "platform/ui/InterfaceValues.h"

#include <algorithm>

namespace qvx {

namespace {
constexpr double kDot = 7;
constexpr double kSpacing = 9;
}  // namespace

PageControl::PageControl(Rect frame) : Control(frame) {}

// Fewer pages pull the current one back: with page 4 current, a count of 3 leaves page 2. The
// inner max keeps clamp's upper bound at 0 when there are no pages.
void PageControl::setNumberOfPages(int pages) {
    pages_ = std::max(0, pages);
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int page) {
    page = std::clamp(page, 0, std::max(0, pages_ - 1));
    if (page == current_) return;
    current_ = page;
    setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool on) {
    hidesForSinglePage_ = on;
    setNeedsDisplay();
}

void PageControl::setPageIndicatorTintColor(Color c) {
    indicatorTint_ = c;
    setNeedsDisplay();
}

void PageControl::setCurrentPageIndicatorTintColor(Color c) {
    currentTint_ = c;
    setNeedsDisplay();
}

// Three dots need 3 * 7 + 2 * 9 = 39 points. Zero pages are tested for because the formula would
// give -9.
Size PageControl::sizeThatFits(Size) const {
    return {pages_ > 0 ? pages_ * kDot + (pages_ - 1) * kSpacing : 0, 37};
}

void PageControl::touchUpInside(Point location) {
    if (pages_ < 2) return;
    const double width = pages_ * kDot + (pages_ - 1) * kSpacing;
    const double x0 = rectGetMidX(bounds()) - width / 2;
    // In bounds 100 wide from x 0, three pages start at 30.5, so page 1 has its centre at 30.5 +
    // 16 + 3.5 = 50.
    const double currentX = x0 + current_ * (kDot + kSpacing) + kDot / 2;
    const int before = current_;
    setCurrentPage(location.x > currentX ? current_ + 1 : current_ - 1);
    // setCurrentPage clamps, so a tap beyond the first or last page changes nothing and sends
    // nothing.
    if (current_ != before) sendActions(ControlEventValueChanged);
}

void PageControl::drawRect(Rect) {
    BitmapContext* ctx = currentContext();
    if (!ctx || pages_ == 0 || (hidesForSinglePage_ && pages_ == 1)) return;
    cairo_t* cr = ctx->cairoContext();
    const double width = pages_ * kDot + (pages_ - 1) * kSpacing;
    const double x0 = rectGetMidX(bounds()) - width / 2;
    const double y = rectGetMidY(bounds());
    for (int i = 0; i < pages_; ++i) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, x0 + i * (kDot + kSpacing) + kDot / 2, y, kDot / 2, 0, 2 * M_PI);
        cairo::setColor(cr, i == current_ ? currentTint_ : indicatorTint_);
        cairo_fill(cr);
    }
}

bool PageControl::applyInterfaceProperty(const std::string& key, const Json& value) {
    if (key == "numberOfPages") setNumberOfPages(int(numberFromJson(value)));
    else if (key == "currentPage") setCurrentPage(int(numberFromJson(value)));
    else if (key == "hidesForSinglePage") setHidesForSinglePage(boolFromJson(value));
    else if (key == "pageIndicatorTintColor") setPageIndicatorTintColor(colorFromJson(value));
    else if (key == "currentPageIndicatorTintColor") setCurrentPageIndicatorTintColor(colorFromJson(value));
    else return Control::applyInterfaceProperty(key, value);
    return true;
}

}  // namespace qvx
