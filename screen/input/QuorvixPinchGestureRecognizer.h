#pragma once
// The focus circle's pinch: the platform pinch, failing as soon as a third touch is down, so
// a three-finger gesture is never taken for a pinch.
//
// Main thread only. Made with std::make_shared; the view that holds it owns it.

#include "platform/ui/PinchGestureRecognizer.h"

#include <cstdint>

namespace qvx {

class HockeyPuck;

class QuorvixPinchGestureRecognizer : public PinchGestureRecognizer {
public:
    using PinchGestureRecognizer::PinchGestureRecognizer;

    // Not owned; stored for the owner, never read here.
    HockeyPuck* Puck() const { return puck_; }
    void setPuck(HockeyPuck* puck) { puck_ = puck; }
    std::uint8_t Prioritize() const { return Prioritize_; }
    void setPrioritize(std::uint8_t p) { Prioritize_ = p; }

    // Touches down as this recogniser counted them.
    std::uint64_t count() const { return count_; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;
    void setEnabled(bool on) override;
    std::string kindName() const override { return "focus pinch"; }

private:
    void touchesLifted(const TouchSet& touches);

    HockeyPuck* puck_ = nullptr;
    // The first and second touch, kept by identity only (never read through).
    const Touch* touch1_ = nullptr;
    const Touch* touch2_ = nullptr;
    bool fail_ = false;
    double magnitudeCache_[2] = {0, 0};
    std::uint64_t magPointer_ = 0;
    std::uint64_t count_ = 0;
    std::uint8_t Prioritize_ = 0;
};

}  // namespace qvx
