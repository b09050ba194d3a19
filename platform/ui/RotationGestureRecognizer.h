#pragma once
// Two touches turning about each other. Begins once the line through them turned by a few
// degrees; rotation is in radians from where it stood when the second touch landed (positive
// clockwise on screen, as y points down), velocity in radians per second. Ends when fewer than
// two touches are left; a single touch that travels first makes it fail.

#include "platform/ui/GestureRecognizer.h"

namespace qvx {

class RotationGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

    static constexpr double kHysteresis = 0.07;  // radians (about 4 degrees)
    static constexpr double kSingleTouchTravel = 10;

    double rotation() const { return rotation_; }
    void setRotation(double radians);
    double velocity() const { return velocity_; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;
    std::string kindName() const override { return "rotation"; }

private:
    double angle() const;

    double rotation_ = 0;
    double velocity_ = 0;
    bool based_ = false;
    double baseAngle_ = 0;
    double baseRotation_ = 0;
    double lastAngle_ = 0;
    double unwrapped_ = 0;  // accumulated turn since the base, without the jump at +-pi
    double lastTime_ = 0;
    Point singleStart_;
};

}  // namespace qvx
