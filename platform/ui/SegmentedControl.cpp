/*
 * Lays titles out as equal-width cells in one rounded frame, with at most one cell filled as the
 * selection. A tap runs from touchUpInside through segmentAt to setSelectedSegmentIndex and then
 * to the actions. Edits to the title list also adjust the selected index, so it stays kNoSegment
 * or a valid cell, which drawRect relies on when it fills the selection.
 */
#include "platform/ui/SegmentedControl.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageContext.h"
#include "platform/graphics/RectMath.h"
#include "platform/ui/CairoDrawing.h"
#include "platform/ui/InterfaceValues.h"
#include "platform/ui/Text.h"

#include <algorithm>
#include <cmath>

namespace qvx {

SegmentedControl::SegmentedControl(Rect frame) : Control(frame) {}

SegmentedControl::SegmentedControl(Rect frame, std::vector<std::string> titles)
    : Control(frame), titles_(std::move(titles)) {}

void SegmentedControl::insertSegment(std::string title, int index) {
    index = std::clamp(index, 0, numberOfSegments());
    titles_.insert(titles_.begin() + index, std::move(title));
    // The selection follows its title: with 1 selected, an insert at 1 makes it 2. kNoSegment is
    // below any clamped index, so it stays.
    if (selected_ >= index) ++selected_;
    setNeedsDisplay();
}

void SegmentedControl::removeSegment(int index) {
    if (index < 0 || index >= numberOfSegments()) return;
    titles_.erase(titles_.begin() + index);
    // Removing the selected segment clears the selection, not passing it to a neighbour. With 2
    // selected, removing 0 gives 1.
    if (selected_ == index) selected_ = kNoSegment;
    else if (selected_ > index) --selected_;
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
    titles_.clear();
    selected_ = kNoSegment;
    setNeedsDisplay();
}

std::string SegmentedControl::titleForSegment(int index) const {
    if (index < 0 || index >= numberOfSegments()) return {};
    return titles_[std::size_t(index)];
}

void SegmentedControl::setTitle(std::string title, int index) {
    if (index < 0 || index >= numberOfSegments()) return;
    titles_[std::size_t(index)] = std::move(title);
    setNeedsDisplay();
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    if (index != kNoSegment && (index < 0 || index >= numberOfSegments())) return;
    if (selected_ == index) return;
    selected_ = index;
    setNeedsDisplay();
}

int SegmentedControl::segmentAt(Point p) const {
    const Rect b = bounds();
    // The empty check also keeps the division below from dividing by zero.
    if (titles_.empty() || !rectContainsPoint(b, p)) return kNoSegment;
    const double w = b.size.width / numberOfSegments();
    // With three segments over 300 points, x = 150 gives floor(1.5) = 1. The clamp holds a
    // quotient rounded up at the right edge to the last segment.
    return std::clamp(int(std::floor((p.x - b.origin.x) / w)), 0, numberOfSegments() - 1);
}

void SegmentedControl::touchUpInside(Point location) {
    const int i = segmentAt(location);
    if (i == kNoSegment) return;
    if (!momentary_) setSelectedSegmentIndex(i);
    // Sent even when the tapped segment was already selected.
    sendActions(ControlEventValueChanged);
}

void SegmentedControl::drawRect(Rect) {
    BitmapContext* ctx = currentContext();
    if (!ctx || titles_.empty()) return;
    cairo_t* cr = ctx->cairoContext();
    // A stroke of width 1 reaches half a point to either side of its path, so this inset keeps the
    // outline inside the bounds.
    const Rect b = rectInset(bounds(), 0.5, 0.5);
    const Color tint = tintColor();
    const double w = b.size.width / numberOfSegments();
    if (selected_ != kNoSegment) {
        cairo_save(cr);
        // The clip rounds the outer corners of a selected end segment. It must be undone before
        // the outline is stroked, or the outer half of that line would be cut off.
        cairo::roundedRect(cr, b, 4);
        cairo_clip(cr);
        cairo_rectangle(cr, b.origin.x + w * selected_, b.origin.y, w, b.size.height);
        cairo::setColor(cr, tint);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    cairo::roundedRect(cr, b, 4);
    for (int i = 1; i < numberOfSegments(); ++i) {
        cairo_move_to(cr, b.origin.x + w * i, b.origin.y);
        cairo_line_to(cr, b.origin.x + w * i, rectGetMaxY(b));
    }
    cairo::setColor(cr, tint);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    for (int i = 0; i < numberOfSegments(); ++i) {
        const Color c = i == selected_ ? Color::white(1, 1) : tint;
        drawText(cr, titles_[std::size_t(i)], TextStyle{Font::system(13), c, TextAlignment::Center, 1},
                 makeRect(b.origin.x + w * i, b.origin.y, w, b.size.height));
    }
}

bool SegmentedControl::applyInterfaceProperty(const std::string& key, const Json& value) {
    if (key == "segments") {
        if (!value.is_array()) throw std::invalid_argument("expected an array of titles");
        // This clears the selection too, so "selectedSegmentIndex" has to be applied after
        // "segments" to take effect.
        removeAllSegments();
        for (const auto& t : value) insertSegment(stringFromJson(t), numberOfSegments());
    } else if (key == "selectedSegmentIndex") {
        setSelectedSegmentIndex(int(numberFromJson(value)));
    } else if (key == "momentary") {
        setMomentary(boolFromJson(value));
    } else return Control::applyInterfaceProperty(key, value);
    return true;
}

}  // namespace qvx
