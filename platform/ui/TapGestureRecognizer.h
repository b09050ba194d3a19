#pragma once
// A tap: the required number of touches land and lift, the required number of times, each
// lifting close to where it landed. Recognised (Ended) when the last tap lifts; fails when a
// touch moves too far, too many touches land, or the next tap does not come in time.

#include "platform/foundation/RunLoop.h"
#include "platform/ui/GestureRecognizer.h"

namespace qvx {

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps < 1 ? 1 : taps; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int touches) { touchesRequired_ = touches < 1 ? 1 : touches; }

    // How far a touch may move and still tap, and how long the next tap may take.
    static constexpr double kAllowableMovement = 10;
    static constexpr double kNextTapInterval = 0.35;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;
    bool waitsForMoreTouches() const override { return tapsDone_ > 0; }
    std::string kindName() const override { return "tap"; }

private:
    int tapsRequired_ = 1;
    int touchesRequired_ = 1;
    int tapsDone_ = 0;
    int touchesThisTap_ = 0;
    int down_ = 0;
    std::vector<std::pair<const Touch*, Point>> starts_;  // window space
    TimerHandle nextTapTimer_;
};

}  // namespace qvx
