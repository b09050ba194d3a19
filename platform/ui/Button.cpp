/*
 * Keeps titles, title colours, images and backgrounds in maps keyed by control state and picks
 * from them when drawing, by the state the control is in at that moment. The setters only store a
 * value and ask for a redraw. lookUp() holds the fallback rule the getters share, and both
 * drawRect() and sizeThatFits() read through those getters.
 */
#include "platform/ui/Button.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageContext.h"
#include "platform/ui/CairoDrawing.h"
#include "platform/ui/InterfaceValues.h"
#include "platform/ui/Resources.h"

#include <algorithm>

namespace qvx {

Button::Button(Rect frame) : Control(frame) {}

// With values for normal and highlighted only, a button both selected and highlighted has no exact
// entry, finds none for selected, and gets the highlighted one. The fallback is returned only when
// normal has no value either.
template <class T>
T Button::lookUp(const std::map<std::uint32_t, T>& m, std::uint32_t state, T fallback) {
    // An entry set to an empty title or a null image counts as found, so it hides the normal one
    // in that state.
    if (auto it = m.find(state); it != m.end()) return it->second;
    // The most specific single state that has a value, then normal.
    for (std::uint32_t s : {std::uint32_t(ControlStateDisabled), std::uint32_t(ControlStateSelected),
                            std::uint32_t(ControlStateHighlighted)})
        if (state & s)
            if (auto it = m.find(s); it != m.end()) return it->second;
    if (auto it = m.find(ControlStateNormal); it != m.end()) return it->second;
    return fallback;
}

void Button::setTitle(std::string title, std::uint32_t state) {
    titles_[state] = std::move(title);
    setNeedsDisplay();
}

std::string Button::titleForState(std::uint32_t state) const { return lookUp(titles_, state, std::string()); }

void Button::setTitleColor(Color color, std::uint32_t state) {
    titleColors_[state] = color;
    setNeedsDisplay();
}

Color Button::titleColorForState(std::uint32_t state) const {
    // The tint is read at each lookup and not stored, so a button without a title colour follows
    // it the next time it draws.
    return lookUp(titleColors_, state, tintColor());
}

void Button::setImage(ImageRef image, std::uint32_t state) {
    images_[state] = std::move(image);
    setNeedsDisplay();
}

ImageRef Button::imageForState(std::uint32_t state) const { return lookUp(images_, state, ImageRef()); }

void Button::setBackgroundImage(ImageRef image, std::uint32_t state) {
    backgrounds_[state] = std::move(image);
    setNeedsDisplay();
}

ImageRef Button::backgroundImageForState(std::uint32_t state) const {
    return lookUp(backgrounds_, state, ImageRef());
}

void Button::setTitleFont(Font font) {
    font_ = std::move(font);
    setNeedsDisplay();
}

// The offered size is ignored. A 20 x 20 image with a 40 x 18 title gives 20 + 40 + 12 = 72 wide
// and max(20, 18 + 12) = 30 high.
Size Button::sizeThatFits(Size) const {
    Size s{0, 0};
    if (auto img = currentImage()) s = img->size();
    const std::string title = currentTitle();
    if (!title.empty()) {
        const Size t = measureText(title, TextStyle{font_, Color::black(), TextAlignment::Center, 1}, 0);
        s.width += t.width + 12;
        s.height = std::max(s.height, t.height + 12);
    }
    return s;
}

void Button::drawRect(Rect) {
    BitmapContext* ctx = currentContext();
    if (!ctx) return;
    cairo_t* cr = ctx->cairoContext();
    const Rect b = bounds();
    const std::uint32_t st = state();
    const double dim = isEnabled() ? 1.0 : 0.4;
    if (auto bg = backgroundImageForState(st)) cairo::paintImage(cr, *bg, b, dim);
    const std::string title = titleForState(st);
    if (auto img = imageForState(st)) {
        const Size is = img->size();
        // Shrinks to fit but never enlarges: a 100 x 50 image in a 50 x 50 button gets k = 0.5 and
        // is drawn 50 x 25. The 1e-9 keeps an empty image from dividing by zero.
        const double k = std::min({1.0, b.size.width / std::max(is.width, 1e-9),
                                   b.size.height / std::max(is.height, 1e-9)});
        const Size d{is.width * k, is.height * k};
        cairo::paintImage(cr, *img,
                          makeRect(b.origin.x + (b.size.width - d.width) / 2,
                                   b.origin.y + (b.size.height - d.height) / 2, d.width, d.height),
                          (isHighlighted() ? 0.6 : 1.0) * dim);
    }
    if (!title.empty()) {
        Color c = titleColorForState(st);
        // A button highlighted and disabled at once gets both factors, leaving 0.5 * 0.4 = 0.2 of
        // the colour's alpha.
        if (isHighlighted()) c = c.withAlpha(c.alpha() * 0.5);
        if (!isEnabled()) c = c.withAlpha(c.alpha() * 0.4);
        drawText(cr, title, TextStyle{font_, c, TextAlignment::Center, 1}, b);
    }
}

// A new font size keeps the family and boldness already set. Keys not listed here go on to
// Control.
bool Button::applyInterfaceProperty(const std::string& key, const Json& value) {
    if (key == "title") setTitle(stringFromJson(value));
    else if (key == "selectedTitle") setTitle(stringFromJson(value), ControlStateSelected);
    else if (key == "titleColor") setTitleColor(colorFromJson(value));
    else if (key == "fontSize") setTitleFont(Font{font_.family, numberFromJson(value), font_.bold});
    else if (key == "image") setImage(resources::imageNamed(stringFromJson(value)));
    else if (key == "selectedImage")
        setImage(resources::imageNamed(stringFromJson(value)), ControlStateSelected);
    else if (key == "highlightedImage")
        setImage(resources::imageNamed(stringFromJson(value)), ControlStateHighlighted);
    else if (key == "backgroundImage") setBackgroundImage(resources::imageNamed(stringFromJson(value)));
    else return Control::applyInterfaceProperty(key, value);
    return true;
}

}  // namespace qvx
