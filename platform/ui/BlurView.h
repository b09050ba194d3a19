#pragma once
// A frosted backdrop behind floating panels. What lies behind is not blurred here: each style is
// a translucent fill of its own tone, which reads the same on the light paper of the canvas.
// Content goes into contentView(), which always fills the view.

#include "platform/ui/View.h"

#include <optional>

namespace qvx {

enum class BlurStyle { ExtraLight = 0, Light = 1, Dark = 2, Regular = 4, Prominent = 5 };

class BlurView : public View {
public:
    explicit BlurView(Rect frame = {}, std::optional<BlurStyle> effect = BlurStyle::Light);

    // No effect: the view is clear (its content still shows). May be set inside an animation.
    std::optional<BlurStyle> effect() const { return effect_; }
    void setEffect(std::optional<BlurStyle> effect);
    View* contentView() const { return content_.get(); }

    // The fill a style draws.
    static Color frostColor(BlurStyle style);

    void layoutSubviews() override;
    bool applyInterfaceProperty(const std::string& key, const Json& value) override;

private:
    std::optional<BlurStyle> effect_;
    std::shared_ptr<View> content_;
};

}  // namespace qvx
