#pragma once
// Animations of one number of a layer, named by key path ("transform.rotation.z", "opacity",
// or a value a layer class adds, such as a ring's "radius").
//
// The model value is what the layer answers for the key path; while an animation runs, the
// screen shows the animated value instead: view-backed key paths through the view's
// presentation, other key paths through presentedValue(), which a view's drawRect reads (the
// view is asked to redraw every frame the value changes). Driven by the frame clock.
//
//   auto a = std::make_shared<SpringLayerAnimation>("radius");
//   a->mass = 2;
//   a->toValue = 40;
//   LayerAnimations::add(view->layer(), a, "radius");

#include "platform/ui/AnimationTiming.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvx {

class ViewLayer;

class LayerAnimation {
public:
    explicit LayerAnimation(std::string keyPath) : keyPath(std::move(keyPath)) {}
    virtual ~LayerAnimation() = default;

    std::string keyPath;
    std::optional<double> fromValue;  // unset: the value shown when it is added
    std::optional<double> toValue;    // unset: the model value
    double duration = 0.25;
    AnimationCurve curve = AnimationCurve::Linear;
    double delay = 0;
    // Kept showing its last value after the end when false (until removed).
    bool removedOnCompletion = true;
    std::function<void()> didStart;
    std::function<void(bool finished)> didStop;

    // Progress (0 … 1, a spring may overshoot) `seconds` after the start, and how long it runs.
    virtual double progressAt(double seconds) const;
    virtual double activeDuration() const { return duration; }
};

// A physical spring; it runs for its own settling time (`duration` is not used).
class SpringLayerAnimation : public LayerAnimation {
public:
    using LayerAnimation::LayerAnimation;

    double mass = 1;
    double stiffness = 100;
    double damping = 10;
    double initialVelocity = 0;

    double settlingDuration() const { return curve_().settlingDuration(); }
    double progressAt(double seconds) const override { return curve_().progress(seconds); }
    double activeDuration() const override { return settlingDuration(); }

private:
    SpringCurve curve_() const { return SpringCurve(mass, stiffness, damping, initialVelocity); }
};

class LayerAnimations {
public:
    // Adds (or replaces, under the same key) an animation of the layer. The layer's view must be
    // shared-owned; otherwise the value is left as the model has it and the animation stops at
    // once, unfinished.
    static void add(ViewLayer& layer, std::shared_ptr<LayerAnimation> animation, const std::string& key);
    static void remove(ViewLayer& layer, const std::string& key);
    static void removeAll(ViewLayer& layer);
    static std::shared_ptr<LayerAnimation> animationForKey(const ViewLayer& layer, const std::string& key);
    static bool hasAnimations(const ViewLayer& layer);

    // The value on screen now: the animated one while an animation of the key path runs, the
    // model value otherwise (nothing for a key path the layer does not know).
    static std::optional<double> presentedValue(const ViewLayer& layer, const std::string& keyPath);
};

}  // namespace qvx
