#pragma once
// Feedback the desktop has no counterpart for: selection haptics, hiding the status bar and
// motion parallax. They keep the calls of the app in place and do nothing (a debug trace).

namespace qvx {

class View;

class SelectionFeedbackGenerator {
public:
    void prepare();
    void selectionChanged();
};

namespace statusbar {
void setHidden(bool hidden);
}

namespace parallax {
// Tilting the device moves `view` by up to `intensity` points; there is no tilt here.
void addMotionEffect(View& view, double intensity);
}

}  // namespace qvx
