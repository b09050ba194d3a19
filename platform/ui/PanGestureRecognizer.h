#pragma once
// A drag: begins once the touches' centroid moved more than a few points from where they
// landed, reports Changed at every move, ends when the last touch lifts. Translation is
// measured from where the touches landed (a touch landing or lifting midway does not make the
// centroid jump); velocity is taken over the last tenth of a second. More touches than the
// maximum while still Possible make it fail.

#include "platform/ui/GestureRecognizer.h"

#include <climits>
#include <deque>

namespace qvx {

class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

    static constexpr double kHysteresis = 10;

    int minimumNumberOfTouches() const { return minTouches_; }
    void setMinimumNumberOfTouches(int n) { minTouches_ = n < 1 ? 1 : n; }
    int maximumNumberOfTouches() const { return maxTouches_; }
    void setMaximumNumberOfTouches(int n) { maxTouches_ = n < 1 ? 1 : n; }

    // In `view`'s coordinates (null: the window's).
    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    // Points per second.
    Point velocityInView(const View* view) const;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;
    std::string kindName() const override { return "pan"; }

protected:
    // Edge pans refuse touches that land away from their edge.
    virtual bool acceptsStart(const TouchSet& touches) { return true; }
    // Asked once the touches moved past the slop (translation in window space): false fails.
    virtual bool acceptsMovement(Point translation) { return true; }

private:
    void rebase(int touchesBefore, Point centroidBefore);
    void sample(double time);

    int minTouches_ = 1;
    int maxTouches_ = INT_MAX;
    Point origin_;        // window space: where translation counts from
    Point translation_;   // window space
    bool started_ = false;
    std::deque<std::pair<double, Point>> samples_;  // (time, translation)
    Point velocity_;
};

}  // namespace qvx
