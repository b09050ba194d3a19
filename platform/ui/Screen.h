#pragma once
// The virtual screen: the device profile the app runs on and the windows shown on it, back to
// front. A shell (headless or GTK) shows this screen; the app asks it about size, scale and
// idiom. Main thread only.

#include "platform/ui/ScreenProfile.h"

#include <vector>

namespace qvx {

class Window;

class Screen {
public:
    // The screen of the process; its profile comes from QUORVIX_DEVICE until a shell sets one.
    static Screen& main();

    const ScreenProfile& profile() const { return profile_; }
    void setProfile(ScreenProfile profile);
    Rect bounds() const { return profile_.bounds(); }
    double scale() const { return profile_.scale; }
    UserInterfaceIdiom idiom() const { return profile_.idiom; }

    // Shown windows, back to front. Not owned: a window leaves the list when it is destroyed.
    const std::vector<Window*>& windows() const { return windows_; }
    void addWindow(Window* window);  // on top; moves it there when already shown
    void removeWindow(Window* window);
    Window* keyWindow() const { return key_; }
    void setKeyWindow(Window* window) { key_ = window; }

    // Everything must be drawn again at the next frame (a window came or went, the profile
    // changed). The compositor takes the flag.
    void setNeedsFullRedraw() { fullRedraw_ = true; }
    bool takeFullRedraw();

private:
    Screen();
    ScreenProfile profile_;
    std::vector<Window*> windows_;
    Window* key_ = nullptr;
    bool fullRedraw_ = true;
};

}  // namespace qvx
