#pragma once
// An animation that can be driven: started, paused, scrubbed (fractionComplete), reversed and
// stopped midway, with animations and completions added while it runs.
//
// The blocks given to it run when it starts (or is first paused or scrubbed); blocks added while
// it runs start from where the values are shown and take the rest of the run. Finishing at the
// end leaves the model values the blocks set; running reversed back to the start puts the
// values where they were before; stopping without finishing keeps what is shown as the new
// model. Completions get the position it finished at.
//
// A running animator keeps itself alive until it finishes or pauses (made with
// std::make_shared); a paused or stopped one lives as long as its owner keeps it.
// Main thread only.

#include "platform/foundation/Geometry.h"
#include "platform/ui/AnimationTiming.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qvx {

namespace animation {
struct Change;
}

enum class AnimatingPosition { End = 0, Start = 1, Current = 2 };
enum class AnimatingState { Inactive = 0, Active = 1, Stopped = 2 };

struct SpringParameters {
    double mass = 1;
    double stiffness = 100;
    double damping = 10;
    Point initialVelocity;  // whole distances per second; the larger component is used
};

class PropertyAnimator : public std::enable_shared_from_this<PropertyAnimator> {
public:
    using Block = std::function<void()>;
    using Completion = std::function<void(AnimatingPosition position)>;

    PropertyAnimator();  // no duration, ease in-out
    PropertyAnimator(double duration, AnimationCurve curve, Block animations = {});
    PropertyAnimator(double duration, double dampingRatio, Block animations = {});
    // A physical spring: the duration is the spring's own settling time.
    PropertyAnimator(double duration, SpringParameters spring, Block animations = {});
    ~PropertyAnimator();
    PropertyAnimator(const PropertyAnimator&) = delete;
    PropertyAnimator& operator=(const PropertyAnimator&) = delete;

    // Made, given its blocks and started at once (after `delay`).
    static std::shared_ptr<PropertyAnimator> runningPropertyAnimator(double duration, double delay,
                                                                     std::uint32_t options, Block animations,
                                                                     std::function<void(AnimatingPosition)> completion);

    // `delayFactor` (0 to 1) holds a block back by that part of the time left.
    void addAnimations(Block animations, double delayFactor = 0);
    void addCompletion(Completion completion);

    void startAnimation();
    void startAnimation(double afterDelay);
    void pauseAnimation();
    // Without finishing: what is shown becomes the model and the animator is inactive, no
    // completion runs. Otherwise it is stopped, the values stay where they are shown, and
    // finishAnimation must follow.
    void stopAnimation(bool withoutFinishing);
    void finishAnimation(AnimatingPosition position);

    double fractionComplete() const { return fraction_; }
    void setFractionComplete(double fraction);
    bool isReversed() const { return reversed_; }
    void setReversed(bool reversed) { reversed_ = reversed; }
    bool isRunning() const { return running_; }
    AnimatingState state() const { return state_; }
    bool isInterruptible() const { return interruptible_; }
    void setInterruptible(bool on) { interruptible_ = on; }
    bool pausesOnCompletion() const { return pausesOnCompletion_; }
    void setPausesOnCompletion(bool on) { pausesOnCompletion_ = on; }
    double duration() const { return duration_; }

private:
    struct Track;
    void activate();
    void releaseSelf();
    void runBlock(const Block& block, double delayFactor);
    void showAll();
    bool step(double timestamp);
    void complete(AnimatingPosition position);
    double progress(double localFraction) const;

    double duration_ = 0;
    std::optional<TimingCurve> curve_;
    std::optional<SpringCurve> spring_;
    std::vector<std::pair<Block, double>> blocks_;
    std::vector<Completion> completions_;
    std::vector<Track> tracks_;
    double fraction_ = 0;
    double startAt_ = 0;
    double lastTime_ = -1;
    bool reversed_ = false;
    bool running_ = false;
    bool interruptible_ = true;
    bool pausesOnCompletion_ = false;
    AnimatingState state_ = AnimatingState::Inactive;
    std::shared_ptr<PropertyAnimator> selfWhileRunning_;
    struct Frames;
    std::unique_ptr<Frames> frames_;
};

}  // namespace qvx
