/*
 * Shows styled text by keeping a string and a style that measuring and drawing share. Setters
 * change that state and ask for a redraw, and interface properties go through the same setters. A
 * size measured with sizeThatFits therefore reflects the current style.
 */
#include "platform/ui/Label.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageContext.h"
#include "platform/ui/InterfaceValues.h"

#include <stdexcept>

namespace qvx {

Label::Label(Rect frame) : View(frame) { setUserInteractionEnabled(false); }

void Label::setText(std::string text) {
    // Setting the same text again costs no redraw.
    if (text == text_) return;
    text_ = std::move(text);
    setNeedsDisplay();
}

void Label::setFont(Font font) {
    style_.font = std::move(font);
    setNeedsDisplay();
}

void Label::setTextColor(Color color) {
    style_.color = color;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
    style_.alignment = alignment;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    // Negative counts are stored as 0.
    style_.numberOfLines = lines < 0 ? 0 : lines;
    setNeedsDisplay();
}

Size Label::sizeThatFits(Size size) const {
    return measureText(text_, style_, style_.numberOfLines == 1 ? 0 : size.width);
}

void Label::drawRect(Rect) {
    BitmapContext* ctx = currentContext();
    if (!ctx) return;
    drawText(ctx->cairoContext(), text_, style_, bounds());
}

bool Label::applyInterfaceProperty(const std::string& key, const Json& value) {
    // Each font key rebuilds the font from the current one, so "fontSize" and "bold" combine in
    // either order. A fractional "numberOfLines" is truncated: 2.9 becomes 2.
    if (key == "text") setText(stringFromJson(value));
    else if (key == "fontSize") setFont(Font{style_.font.family, numberFromJson(value), style_.font.bold});
    else if (key == "bold") setFont(Font{style_.font.family, style_.font.pointSize, boolFromJson(value)});
    else if (key == "textColor") setTextColor(colorFromJson(value));
    else if (key == "numberOfLines") setNumberOfLines(int(numberFromJson(value)));
    else if (key == "textAlignment") {
        const auto a = stringFromJson(value);
        if (a == "left") setTextAlignment(TextAlignment::Left);
        else if (a == "center") setTextAlignment(TextAlignment::Center);
        else if (a == "right") setTextAlignment(TextAlignment::Right);
        else throw std::invalid_argument("expected left, center or right");
    } else return View::applyInterfaceProperty(key, value);
    return true;
}

}  // namespace qvx
