#pragma once
// A quick straight stroke in one of the allowed directions: recognised (Ended) once the touches
// travelled far enough along the direction, quickly and without straying across it.

#include "platform/ui/GestureRecognizer.h"

#include <cstdint>

namespace qvx {

enum SwipeDirection : std::uint32_t {
    SwipeDirectionRight = 1,
    SwipeDirectionLeft = 2,
    SwipeDirectionUp = 4,
    SwipeDirectionDown = 8,
};

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

    static constexpr double kMinimumTravel = 50;
    static constexpr double kMaximumDuration = 0.5;
    static constexpr double kMaximumStray = 30;

    std::uint32_t direction() const { return direction_; }
    void setDirection(std::uint32_t direction) { direction_ = direction; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n < 1 ? 1 : n; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    std::string kindName() const override { return "swipe"; }

private:
    std::uint32_t direction_ = SwipeDirectionRight;
    int touchesRequired_ = 1;
    Point start_;
    double startTime_ = 0;
};

}  // namespace qvx
