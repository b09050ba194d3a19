#pragma once
// The tool tray as the drawing controller drives it from the menu notifications. The tray
// arrives with a later screen; until then the controller's tray pointer is null and the
// notifications change nothing.

namespace qvx {

class ToolTrayPanel {
public:
    virtual ~ToolTrayPanel() = default;
    virtual void show(bool visible) = 0;
    virtual void hide(bool hidden) = 0;
    // The person hid the tray; a request without an object leaves it hidden.
    virtual bool HiddenByUserAction() const = 0;
    virtual void setLastOrientation(int orientation) = 0;
    virtual void setParallaxIntensity(double intensity) = 0;
};

}  // namespace qvx
