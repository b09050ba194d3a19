#pragma once
// A spinner: twelve spokes, turning while it animates (one step a twelfth of a second on the
// main run loop). Hidden when stopped unless told otherwise.

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

namespace qvx {

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(Rect frame = {});

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool on);
    Color color() const { return color_; }
    void setColor(Color c);

    void drawRect(Rect dirty) override;
    bool applyInterfaceProperty(const std::string& key, const Json& value) override;

private:
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    Color color_ = Color::white(0.5, 1);
    int step_ = 0;
    TimerHandle timer_;
};

}  // namespace qvx
