#pragma once
// Two touches moving apart or together. Begins once their distance changed by a few points;
// scale is the distance now over the distance when the second touch landed (or when scale was
// last set); velocity is the scale's change per second. Ends when fewer than two touches are
// left. A single touch that travels before a second one lands makes it fail, so recognisers
// waiting for the pinch to fail are not held up by one-finger strokes.

#include "platform/ui/GestureRecognizer.h"

namespace qvx {

class PinchGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

    static constexpr double kHysteresis = 5;
    static constexpr double kSingleTouchTravel = 10;

    double scale() const { return scale_; }
    // Makes the current distance stand for `scale`.
    void setScale(double scale);
    double velocity() const { return velocity_; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;
    std::string kindName() const override { return "pinch"; }

private:
    double distance() const;

    double scale_ = 1;
    double velocity_ = 0;
    double baseDistance_ = 0;  // distance that stands for scale 1 (0: not two touches yet)
    double baseScale_ = 1;
    double lastTime_ = 0;
    Point singleStart_;
};

}  // namespace qvx
