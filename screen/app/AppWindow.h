#pragma once
// The app's window: always the whole screen, whatever frame it is given, and deaf to shake
// gestures.

#include "platform/ui/Window.h"

namespace qvx {

class AppWindow : public Window {
public:
    static constexpr const char* kClassName = "AppWindow";

    AppWindow();
    // Ignores `frame`: the window takes the main screen's bounds.
    void setFrame(Rect frame) override;
    // Shake gestures are swallowed.
    void motionBegan() {}
    void motionEnded() {}
    void motionCancelled() {}
};

}  // namespace qvx
