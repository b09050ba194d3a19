#pragma once
// Small view animations for the canvas stack: the page sliding back after a zoom, the paper
// view returning to rest, the fade-in after a drawing is picked, the paper colour change.
//
// The model values are set at once (the `changes` block runs before animate() returns), so
// code that reads a view's transform right after starting an animation sees the target; the
// screen shows the change over the duration through the views' presentation records. Every
// step runs on the main run loop's frame callbacks, so on the virtual clock a test advancing
// by the duration sees the animation finished and its completion run.
//
// A later animation of the same view takes over what that view shows; the earlier one still
// ends at its own time and runs its completion (finished = true), the way stacked platform
// animations behave. stopAll() ends everything at once with finished = false.

#include "platform/foundation/Color.h"
#include "platform/graphics/AffineTransform.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qvx {

class View;

enum class AnimationCurve { Linear, EaseIn, EaseOut, EaseInOut };

struct AnimationOptions {
    double duration = 0.25;
    double delay = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    // A damping ratio in (0, 1] makes the progress follow a damped spring instead of the curve
    // (1 is critically damped); 0 uses the curve.
    double dampingRatio = 0;
};

class CanvasAnimator {
public:
    using Completion = std::function<void(bool finished)>;

    // Runs `changes` now and shows the changes it made to the transform, alpha and background
    // colour of `views` over the options' duration. `completion` (may be empty) runs once at the
    // end, also when nothing changed (after the duration, so chained steps keep their timing).
    // A delay postpones both the changes and the animation.
    static void animate(const AnimationOptions& options, std::vector<std::shared_ptr<View>> views,
                        std::function<void()> changes, Completion completion = {});

    // The progress of a curve at fraction f of the duration (0..1).
    static double progress(const AnimationOptions& options, double f);

    // How many animations are running (tests and diagnostics).
    static std::size_t runningCount();
    // Ends every running animation now: presentations cleared, completions run with false.
    static void stopAll();
};

// An animator that can take more animations while it runs and be started again after it
// finished, like the platform's property animators. Main thread only.
class PropertyAnimator {
public:
    // `views` (not owned) are the views whose changes the added animations show.
    PropertyAnimator(AnimationOptions options, std::vector<std::weak_ptr<View>> views);
    ~PropertyAnimator();
    PropertyAnimator(const PropertyAnimator&) = delete;
    PropertyAnimator& operator=(const PropertyAnimator&) = delete;

    bool isRunning() const { return running_; }
    // Before start: kept and run at start. While running: run now and shown over the time left.
    void addAnimations(std::function<void()> changes);
    // Runs once when the current run ends (finished flag), then is dropped.
    void addCompletion(CanvasAnimator::Completion completion);
    // Nothing when already running.
    void startAnimation();

private:
    std::vector<std::shared_ptr<View>> liveViews() const;
    void finish(bool finished);

    AnimationOptions options_;
    std::vector<std::weak_ptr<View>> views_;
    std::vector<std::function<void()>> pending_;
    std::vector<CanvasAnimator::Completion> completions_;
    bool running_ = false;
    double startedAt_ = 0;
    std::uint64_t run_ = 0;  // which run an end step belongs to
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qvx
