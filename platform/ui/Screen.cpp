/*
 * Keeps the window list and the key window, and marks changes to the list or profile for a full
 * redraw. The mark stays until takeFullRedraw reads and clears it.
 */
#include "platform/ui/Screen.h"

#include <algorithm>

namespace qvx {

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

Screen::Screen() : profile_(ScreenProfile::fromEnvironment()) {}

void Screen::setProfile(ScreenProfile profile) {
    profile_ = std::move(profile);
    fullRedraw_ = true;
}

void Screen::addWindow(Window* window) {
    removeWindow(window);
    windows_.push_back(window);
    fullRedraw_ = true;
}

void Screen::removeWindow(Window* window) {
    auto it = std::find(windows_.begin(), windows_.end(), window);
    if (it != windows_.end()) {
        windows_.erase(it);
        fullRedraw_ = true;
    }
    // The key goes to the frontmost window left, or to none.
    if (key_ == window) key_ = windows_.empty() ? nullptr : windows_.back();
}

bool Screen::takeFullRedraw() {
    const bool full = fullRedraw_;
    fullRedraw_ = false;
    return full;
}

}  // namespace qvx
