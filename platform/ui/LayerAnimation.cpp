/*
 * Runs layer animations from one process-wide list that a frame driver steps. Adding one fixes its
 * start and end values, shows the start value and starts the driver; each step then turns elapsed
 * time into progress, interpolates, and puts the number into the view's presentation or asks for a
 * redraw. The layer's model value is never written, so ending or removing an animation only has to
 * clear the presentation. Client callbacks may add or remove animations, so list changes are
 * finished before they are called.
 */
#include "platform/ui/LayerAnimation.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AnimationEngine.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qvx {

double LayerAnimation::progressAt(double seconds) const {
    // A zero duration is complete at once, which also avoids dividing by it. Otherwise 0.1 s into
    // 0.25 s asks the curve for its progress at 0.4.
    if (duration <= 0) return 1;
    return TimingCurve::named(curve).progress(seconds / duration);
}

namespace {

struct Running {
    // Weak, so an animation does not keep its view alive; step() drops the entry once the view is
    // gone.
    std::weak_ptr<View> view;
    ViewLayer* layer;  // owned by the view, valid while the view lives
    std::string key;
    std::shared_ptr<LayerAnimation> animation;
    double from = 0, to = 0;
    // Run loop time at which the animation was added; the delay is counted from here.
    double start = 0;
    bool started = false;
    bool ended = false;  // kept showing the end value (removedOnCompletion off)
    // The last interpolated value, which presentedValue() hands to drawing code.
    double shown = 0;
};

// A view-backed key path puts the value into the view's presentation.
bool showOnView(View& v, const std::string& keyPath, double value) {
    using animation::Property;
    ViewPresentation& p = v.presentation();
    if (keyPath == "opacity") {
        p.alpha = std::clamp(value, 0.0, 1.0);
    } else if (keyPath == "position.x" || keyPath == "position.y") {
        // Starts from the centre already presented, so separate animations of x and y combine
        // instead of each resetting the other to the model.
        Point c = p.center.value_or(v.center());
        (keyPath == "position.x" ? c.x : c.y) = value;
        p.center = c;
    } else if (keyPath == "transform.rotation.z" || keyPath == "transform.scale" ||
               keyPath == "transform.translation.x" || keyPath == "transform.translation.y") {
        const AffineTransform m = v.transform();
        const double sx = std::hypot(m.a, m.b), r = std::atan2(m.b, m.a);
        // Dividing the determinant by the x scale keeps the sign of a mirrored transform. For a =
        // 1, b = c = 0, d = -1 it gives sy = -1, where hypot would give 1 and lose the flip. An x
        // scale of 0 cannot be divided by, so hypot is used there.
        const double sy = sx > 0 ? (m.a * m.d - m.b * m.c) / sx : std::hypot(m.c, m.d);
        double rot = r, scaleX = sx, scaleY = sy, tx = m.tx, ty = m.ty;
        if (keyPath == "transform.rotation.z") rot = value;
        else if (keyPath == "transform.scale") scaleX = scaleY = value;
        else if (keyPath == "transform.translation.x") tx = value;
        else ty = value;
        const double c = std::cos(rot), s = std::sin(rot);
        p.transform = AffineTransform{scaleX * c, scaleX * s, -scaleY * s, scaleY * c, tx, ty};
    } else if (keyPath == "bounds.size.width" || keyPath == "bounds.size.height") {
        Rect b = p.bounds.value_or(v.bounds());
        (keyPath == "bounds.size.width" ? b.size.width : b.size.height) = std::max(0.0, value);
        p.bounds = b;
    } else {
        return false;
    }
    v.appearanceChanged();
    return true;
}

// The presentation holds a whole centre, transform or bounds, so clearing "position.x" drops the
// presented y as well; an animation of y that is still running puts it back at its next step.
void clearOnView(View& v, const std::string& keyPath) {
    ViewPresentation& p = v.presentation();
    if (keyPath == "opacity") p.alpha.reset();
    else if (keyPath.rfind("position.", 0) == 0) p.center.reset();
    else if (keyPath.rfind("transform.", 0) == 0) p.transform.reset();
    else if (keyPath.rfind("bounds.", 0) == 0) p.bounds.reset();
    else v.setNeedsDisplay();
    v.appearanceChanged();
}

struct Engine {
    std::vector<Running> running;
    animation::FrameDriver driver{[this](double t) { return step(t); }};

    bool step(double t) {
        // Callbacks wait here until the loop and the erase are done. Called inside the loop, one
        // that adds an animation could reallocate the vector and leave r dangling.
        std::vector<std::function<void()>> after;
        for (std::size_t i = 0; i < running.size(); ++i) {
            Running& r = running[i];
            auto v = r.view.lock();
            if (!v) continue;
            if (r.ended) continue;
            // Negative while the delay lasts. Started at 10 with a delay of 0.5, a step at 10.6 is
            // 0.1 into the animation; over a linear 0.25 s from 0 to 40 that shows 16.
            const double into = t - r.start - r.animation->delay;
            if (into < 0) continue;
            if (!r.started) {
                r.started = true;
                if (r.animation->didStart) after.push_back(r.animation->didStart);
            }
            const double length = r.animation->activeDuration();
            const bool done = into >= length - 1e-6;
            // The last step uses exactly 1, so the value lands on its target although frames
            // rarely fall on the end time and a spring may still be slightly off.
            const double p = done ? 1 : r.animation->progressAt(into);
            r.shown = r.from + (r.to - r.from) * p;
            if (!showOnView(*v, r.key == "" ? r.animation->keyPath : r.animation->keyPath, r.shown))
                v->setNeedsDisplay();
            if (done) {
                r.ended = true;
                if (r.animation->removedOnCompletion) clearOnView(*v, r.animation->keyPath);
                // The function is copied into the closure, so it stays callable after the entry
                // has been erased.
                if (auto stop = r.animation->didStop) after.push_back([stop] { stop(true); });
            }
        }
        running.erase(std::remove_if(running.begin(), running.end(),
                                     [](const Running& r) {
                                         return r.view.expired() || (r.ended && r.animation->removedOnCompletion);
                                     }),
                      running.end());
        for (auto& f : after) f();
        // Evaluated after the callbacks, so animations they added count. Entries that merely hold
        // their end value do not.
        return std::any_of(running.begin(), running.end(), [](const Running& r) { return !r.ended; });
    }
};

Engine& engine() {
    static Engine e;
    return e;
}

// Takes a copy because callers erase the entry first. An animation that had already ended reported
// true back then, so removing its held value calls nothing further.
void stopOne(Running r, bool finished) {
    if (auto v = r.view.lock()) clearOnView(*v, r.animation->keyPath);
    if (r.animation->didStop && !r.ended) r.animation->didStop(finished);
}

}  // namespace

void LayerAnimations::add(ViewLayer& layer, std::shared_ptr<LayerAnimation> a, const std::string& key) {
    if (!a) return;
    const std::optional<double> model = layer.valueForKeyPath(a->keyPath);
    // Checked before the removal below, so an unknown key path leaves the animation already stored
    // under this key running.
    if (!model) {
        logLine("animation: the layer has no value \"%s\" to animate", a->keyPath.c_str());
        return;
    }
    remove(layer, key);
    Running r;
    r.view = layer.view().weak_from_this();
    r.layer = &layer;
    r.key = key;
    r.animation = a;
    r.from = a->fromValue.value_or(presentedValue(layer, a->keyPath).value_or(*model));
    // The target is fixed now; changing the model value later does not redirect a running
    // animation.
    r.to = a->toValue.value_or(*model);
    r.shown = r.from;
    r.start = RunLoop::main().now();
    if (r.view.expired()) {
        if (a->didStop) a->didStop(false);
        return;
    }
    Engine& e = engine();
    e.running.push_back(r);
    // Showing the start value at once keeps the model value from appearing until the first step.
    // Key paths that the view's presentation does not cover get a redraw request instead.
    showOnView(layer.view(), a->keyPath, r.from) || (layer.view().setNeedsDisplay(), true);
    e.driver.start();
}

void LayerAnimations::remove(ViewLayer& layer, const std::string& key) {
    auto& list = engine().running;
    auto it = std::find_if(list.begin(), list.end(), [&](const Running& r) { return r.layer == &layer && r.key == key; });
    if (it == list.end()) return;
    Running r = *it;
    list.erase(it);
    stopOne(r, false);
}

void LayerAnimations::removeAll(ViewLayer& layer) {
    auto& list = engine().running;
    // The entries are collected and erased before any is stopped, so an animation that a didStop
    // callback adds is not swept away with them.
    std::vector<Running> gone;
    for (auto& r : list)
        if (r.layer == &layer) gone.push_back(r);
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Running& r) { return r.layer == &layer; }),
               list.end());
    for (auto& r : gone) stopOne(r, false);
}

// Also finds an animation that has ended but still holds its last value.
std::shared_ptr<LayerAnimation> LayerAnimations::animationForKey(const ViewLayer& layer, const std::string& key) {
    for (auto& r : engine().running)
        if (r.layer == &layer && r.key == key && !r.view.expired()) return r.animation;
    return nullptr;
}

bool LayerAnimations::hasAnimations(const ViewLayer& layer) {
    for (auto& r : engine().running)
        if (r.layer == &layer && !r.view.expired()) return true;
    return false;
}

std::optional<double> LayerAnimations::presentedValue(const ViewLayer& layer, const std::string& keyPath) {
    // Searched from the newest, so the animation added last wins when several share a key path.
    // One still waiting out its delay is passed over.
    for (auto it = engine().running.rbegin(); it != engine().running.rend(); ++it)
        if (it->layer == &layer && it->animation->keyPath == keyPath && !it->view.expired() &&
            (it->started || it->animation->delay <= 0))
            return it->shown;
    return layer.valueForKeyPath(keyPath);
}

}  // namespace qvx
