/*
 * Shows a panel whose look is its own background colour, with one content view laid over it. The
 * constructor makes that content view first and then sets the effect; later calls to setEffect()
 * swap the fill, while layoutSubviews() refits the content. Style names in interface descriptions
 * end in the same setter.
 */
#include "platform/ui/BlurView.h"

#include "platform/ui/InterfaceValues.h"

#include <stdexcept>

namespace qvx {

BlurView::BlurView(Rect frame, std::optional<BlurStyle> effect) : View(frame) {
    content_ = View::make(Rect{{0, 0}, frame.size});
    content_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    insertSubviewAt(content_, 0);
    setEffect(effect);
}

Color BlurView::frostColor(BlurStyle style) {
    switch (style) {
    case BlurStyle::ExtraLight: return Color::white(0.97, 0.85);
    case BlurStyle::Light: return Color::white(0.95, 0.75);
    case BlurStyle::Dark: return Color::white(0.11, 0.75);
    case BlurStyle::Regular: return Color::white(0.9, 0.7);
    case BlurStyle::Prominent: return Color::white(0.98, 0.9);
    }
    // Reached only by a number cast to BlurStyle that matches no style; it gets the Light fill.
    return Color::white(0.95, 0.75);
}

void BlurView::setEffect(std::optional<BlurStyle> effect) {
    effect_ = effect;
    setBackgroundColor(effect ? std::optional<Color>(frostColor(*effect)) : std::nullopt);
}

void BlurView::layoutSubviews() {
    content_->setFrame(Rect{{0, 0}, bounds().size});
}

// Null clears the effect. An unknown name throws before anything is set, so the old effect stays.
bool BlurView::applyInterfaceProperty(const std::string& key, const Json& value) {
    if (key == "effect") {
        if (value.is_null()) {
            setEffect(std::nullopt);
            return true;
        }
        const auto name = stringFromJson(value);
        if (name == "extraLight") setEffect(BlurStyle::ExtraLight);
        else if (name == "light") setEffect(BlurStyle::Light);
        else if (name == "dark") setEffect(BlurStyle::Dark);
        else if (name == "regular") setEffect(BlurStyle::Regular);
        else if (name == "prominent") setEffect(BlurStyle::Prominent);
        else throw std::invalid_argument("unknown blur style \"" + name + "\"");
        return true;
    }
    return View::applyInterfaceProperty(key, value);
}

}  // namespace qvx
