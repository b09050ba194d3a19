#pragma once
// A push button: a title, an image and a background image for each control state (normal,
// highlighted, selected, disabled; a state without its own falls back to normal), drawn centred.

#include "platform/ui/Control.h"
#include "platform/ui/Text.h"

#include <map>

namespace qvx {

class Button : public Control {
public:
    explicit Button(Rect frame = {});

    void setTitle(std::string title, std::uint32_t state = ControlStateNormal);
    std::string titleForState(std::uint32_t state) const;
    std::string currentTitle() const { return titleForState(this->state()); }
    void setTitleColor(Color color, std::uint32_t state = ControlStateNormal);
    Color titleColorForState(std::uint32_t state) const;
    void setImage(ImageRef image, std::uint32_t state = ControlStateNormal);
    ImageRef imageForState(std::uint32_t state) const;
    ImageRef currentImage() const { return imageForState(this->state()); }
    void setBackgroundImage(ImageRef image, std::uint32_t state = ControlStateNormal);
    ImageRef backgroundImageForState(std::uint32_t state) const;
    const Font& titleFont() const { return font_; }
    void setTitleFont(Font font);

    Size sizeThatFits(Size size) const override;
    void drawRect(Rect dirty) override;
    bool applyInterfaceProperty(const std::string& key, const Json& value) override;

private:
    template <class T>
    static T lookUp(const std::map<std::uint32_t, T>& m, std::uint32_t state, T fallback);

    std::map<std::uint32_t, std::string> titles_;
    std::map<std::uint32_t, Color> titleColors_;
    std::map<std::uint32_t, ImageRef> images_;
    std::map<std::uint32_t, ImageRef> backgrounds_;
    Font font_ = Font::system(15);
};

}  // namespace qvx
