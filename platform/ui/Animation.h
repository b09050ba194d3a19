#pragma once
// Block animations of views: the changes a block makes to views' animatable values (alpha,
// center, bounds and frame, transform, background colour) take effect at once in the model,
// and the screen shows them moving from where they were over the duration, on the frame
// clock. The completion runs once the animation is over, with finished = false when it was
// removed before its end.
//
//   Animation::animate(0.25, [&] { view->setAlpha(0); }, [&](bool finished) { … });
//
// A new animation of a value that is already moving starts from where it is shown and takes
// over; the earlier animation's completion still runs at its own end. With animations
// switched off, or a duration of 0, the block just runs and the completion follows on the
// main loop. Main thread only.

#include "platform/ui/AnimationTiming.h"

#include <cstdint>
#include <functional>

namespace qvx {

class View;

enum AnimationOptions : std::uint32_t {
    AnimationOptionNone = 0,
    AnimationOptionLayoutSubviews = 1u << 0,
    AnimationOptionAllowUserInteraction = 1u << 1,
    AnimationOptionBeginFromCurrentState = 1u << 2,
    AnimationOptionAllowAnimatedContent = 1u << 4,
    AnimationOptionCurveEaseInOut = 0u << 16,
    AnimationOptionCurveEaseIn = 1u << 16,
    AnimationOptionCurveEaseOut = 2u << 16,
    AnimationOptionCurveLinear = 3u << 16,
    AnimationOptionTransitionNone = 0u << 20,
    AnimationOptionTransitionFlipFromLeft = 1u << 20,
    AnimationOptionShowHideTransitionViews = 1u << 8,
};

AnimationCurve curveFromOptions(std::uint32_t options);

class Animation {
public:
    using Block = std::function<void()>;
    using Completion = std::function<void(bool finished)>;

    static void animate(double duration, Block animations, Completion completion = {});
    static void animate(double duration, double delay, std::uint32_t options, Block animations,
                        Completion completion = {});
    // A spring (damping ratio, initial velocity in whole distances per second) that comes to
    // rest at the end of `duration`.
    static void animateWithSpring(double duration, double delay, double dampingRatio, double initialVelocity,
                                  std::uint32_t options, Block animations, Completion completion = {});
    // From one view to another: with ShowHideTransitionViews, `from` is hidden and `to` shown
    // (a cross-fade of the two here, whatever transition the options name); otherwise `to`
    // takes `from`'s place in its superview.
    static void transition(View& from, View& to, double duration, std::uint32_t options,
                           Completion completion = {});

    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();
    // Runs `block` with its changes applied at once, even inside an animation block.
    static void performWithoutAnimation(const Block& block);

    // Stops every animation of the view's values: they show their model values, and the
    // completions of animations left with nothing to animate run with finished = false.
    static void removeAllAnimations(View& view);
    static bool isAnimating(const View& view);
    // Whether the view is moving in an animation that does not allow interaction.
    static bool blocksInteraction(const View& view);
};

}  // namespace qvx
