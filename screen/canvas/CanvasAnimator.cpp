/*
 * Shows view changes over time by writing blended values into presentation records while the model
 * already holds the targets. begin() notes what is on screen, runs the changes and keeps a track
 * for each value that differs; one shared frame callback then advances the running animations and
 * runs their completions. The registry records which animation owns each value of a view, so
 * overlapping ones do not overwrite each other. PropertyAnimator sits on top, collecting blocks
 * until it is started. The shared state has no lock, so everything here belongs on the main
 * thread.
 */
#include "screen/canvas/CanvasAnimator.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

namespace qvx {

namespace {

// What one animation shows of one view: start and end of each value it changed.
struct ViewTrack {
    std::weak_ptr<View> view;
    // An empty optional means this animation did not change that value and leaves it alone.
    std::optional<std::pair<AffineTransform, AffineTransform>> transform;
    std::optional<std::pair<double, double>> alpha;
    std::optional<std::pair<Color, Color>> colour;
};

// Tracks hold their views weakly, so a running animation does not keep a view alive. `start` is in
// run loop time.
struct Running {
    std::uint64_t id = 0;
    AnimationOptions options;
    double start = 0;
    std::vector<ViewTrack> tracks;
    CanvasAnimator::Completion completion;
};

// Which animation shows each value of a view now: the newest one that changed it.
struct Owners {
    // Zero means no owner; animation ids start at 1, so the two cannot be confused.
    std::uint64_t transform = 0, alpha = 0, colour = 0;
};

struct Registry {
    std::vector<std::shared_ptr<Running>> running;
    std::vector<std::pair<std::weak_ptr<View>, Owners>> owners;
    FrameToken token;
    std::uint64_t nextId = 1;

    // Finds or adds the record of a view. `v` must not be null, as a null would match an entry
    // whose view is gone. The reference holds only until the next insertion or prune, which may
    // move the entries.
    Owners& ownersOf(const std::shared_ptr<View>& v) {
        for (auto& [w, o] : owners) {
            if (auto s = w.lock(); s == v) return o;
        }
        owners.emplace_back(v, Owners{});
        return owners.back().second;
    }
    void pruneOwners() {
        std::erase_if(owners, [](const auto& e) { return e.first.expired(); });
    }
};

Registry& registry() {
    static Registry r;
    return r;
}

// Only the address matters: delayed starts are scheduled under it and stopAll cancels by it.
const char kDelayTarget = 0;  // identifies delayed starts in the run loop

double lerp(double a, double b, double p) { return a + (b - a) * p; }

// Blends the six matrix entries separately, so a rotation shrinks on its way. Halfway from 0 to 90
// degrees the entries are 0.5 and -0.5 in place of 1 and 0, about 0.71 of full size.
AffineTransform lerp(const AffineTransform& a, const AffineTransform& b, double p) {
    return {lerp(a.a, b.a, p), lerp(a.b, b.b, p), lerp(a.c, b.c, p),
            lerp(a.d, b.d, p), lerp(a.tx, b.tx, p), lerp(a.ty, b.ty, p)};
}

Color lerp(const Color& a, const Color& b, double p) {
    return Color(lerp(a.red(), b.red(), p), lerp(a.green(), b.green(), p), lerp(a.blue(), b.blue(), p),
                 lerp(a.alpha(), b.alpha(), p));
}

// Treats no colour as transparent black, so a background can fade in from nothing, and none and
// clear count as equal.
Color colourOrClear(const std::optional<Color>& c) { return c.value_or(Color(0, 0, 0, 0)); }

void onFrame(double now);

// Keeps a single frame callback, and only while something runs; onFrame drops it once the list is
// empty.
void ensureTicking() {
    Registry& r = registry();
    if (!r.running.empty() && !r.token.isActive()) r.token = RunLoop::main().addFrameCallback(onFrame);
}

// Shows animation `a` at progress p on the values it still owns.
void show(Running& a, double p, bool done) {
    Registry& r = registry();
    for (ViewTrack& t : a.tracks) {
        std::shared_ptr<View> v = t.view.lock();
        if (!v) continue;
        Owners& o = r.ownersOf(v);
        bool changed = false;
        // An animation that has lost this value to a newer one neither draws it nor clears it at
        // its end.
        if (t.transform && o.transform == a.id) {
            // Clearing the record lets the model value show, and that has held the target since
            // the changes ran.
            if (done) v->presentation().transform.reset();
            else v->presentation().transform = lerp(t.transform->first, t.transform->second, p);
            if (done) o.transform = 0;
            changed = true;
        }
        if (t.alpha && o.alpha == a.id) {
            if (done) v->presentation().alpha.reset();
            else v->presentation().alpha = lerp(t.alpha->first, t.alpha->second, p);
            if (done) o.alpha = 0;
            changed = true;
        }
        if (t.colour && o.colour == a.id) {
            if (done) v->presentation().backgroundColor.reset();
            else v->presentation().backgroundColor = lerp(t.colour->first, t.colour->second, p);
            if (done) o.colour = 0;
            changed = true;
        }
        if (changed) v->appearanceChanged();
    }
}

void onFrame(double now) {
    Registry& r = registry();
    std::vector<std::shared_ptr<Running>> ended;
    // Walks a copy, so the list may change while views are being told of their new look.
    for (const std::shared_ptr<Running>& a : std::vector(r.running)) {
        const double d = a->options.duration;
        // For a 0.4 s animation started at 10.0, a frame at 10.1 gives 0.25, which EaseInOut turns
        // into 0.125. A zero duration gives 1 and ends on the first frame.
        const double f = d > 0 ? std::clamp((now - a->start) / d, 0.0, 1.0) : 1.0;
        const bool done = f >= 1.0;
        show(*a, CanvasAnimator::progress(a->options, f), done);
        if (done) ended.push_back(a);
    }
    std::erase_if(r.running, [&](const auto& a) { return std::find(ended.begin(), ended.end(), a) != ended.end(); });
    r.pruneOwners();
    // Dropped before the completions run; one that starts an animation registers a new callback
    // through ensureTicking.
    if (r.running.empty()) r.token.reset();
    // Completions last: they may start new animations.
    for (const auto& a : ended) {
        if (a->completion) a->completion(true);
    }
}

void begin(const AnimationOptions& options, std::vector<std::shared_ptr<View>> views, const std::function<void()>& changes,
           CanvasAnimator::Completion completion) {
    Registry& r = registry();
    auto a = std::make_shared<Running>();
    a->id = r.nextId++;
    a->options = options;
    a->start = RunLoop::main().now();
    a->completion = std::move(completion);
    // What is on screen now is where the animation starts.
    for (const auto& v : views) {
        if (!v) continue;
        ViewTrack t;
        t.view = v;
        // Start values must be read before `changes` runs. The second of each pair is a
        // placeholder that is replaced below.
        t.transform.emplace(v->presentedTransform(), v->transform());
        t.alpha.emplace(v->presentedAlpha(), v->alpha());
        t.colour.emplace(colourOrClear(v->presentedBackgroundColor()), colourOrClear(v->backgroundColor()));
        a->tracks.push_back(std::move(t));
    }
    if (changes) changes();
    for (ViewTrack& t : a->tracks) {
        std::shared_ptr<View> v = t.view.lock();
        if (!v) continue;
        const AffineTransform to = v->transform();
        const double alphaTo = v->alpha();
        const Color colourTo = colourOrClear(v->backgroundColor());
        Owners& o = r.ownersOf(v);
        // Compares the screen with the new model, not the old model with the new. If a fade to 0
        // is stopped at 0.6 and alpha is set back to 1, the track runs from 0.6 to 1 without a
        // jump.
        if (t.transform->first != to) {
            t.transform->second = to;
            o.transform = a->id;
        } else {
            t.transform.reset();
        }
        if (t.alpha->first != alphaTo) {
            t.alpha->second = alphaTo;
            o.alpha = a->id;
        } else {
            t.alpha.reset();
        }
        if (!(t.colour->first == colourTo)) {
            t.colour->second = colourTo;
            o.colour = a->id;
        } else {
            t.colour.reset();
        }
    }
    // Puts the start values on screen at once; otherwise the targets could show until the first
    // frame callback.
    show(*a, 0.0, false);
    r.running.push_back(std::move(a));
    ensureTicking();
}

}  // namespace

double CanvasAnimator::progress(const AnimationOptions& o, double f) {
    f = std::clamp(f, 0.0, 1.0);
    // The spring formulas only come close to 1, so the end is returned exactly.
    if (f >= 1.0) return 1.0;
    if (o.dampingRatio > 0) {
        // A damped spring that settles (to 0.1 %) at the end of the duration.
        const double zeta = std::min(o.dampingRatio, 1.0);
        // Makes the decay exp(-6.9 f) whatever the ratio, which is about 0.001 at f = 1.
        const double w0 = 6.9 / zeta;  // per unit of duration
        // Critical damping needs its own formula, since wd would be 0 and the one below divides by
        // it.
        if (zeta >= 1.0) return 1.0 - std::exp(-w0 * f) * (1.0 + w0 * f);
        const double wd = w0 * std::sqrt(1.0 - zeta * zeta);
        // Progress may pass 1 here: with a ratio of 0.5 it peaks near 1.16 at about f = 0.26, so
        // the view overshoots its target and swings back.
        return 1.0 - std::exp(-zeta * w0 * f) * (std::cos(wd * f) + zeta * w0 / wd * std::sin(wd * f));
    }
    switch (o.curve) {
    case AnimationCurve::Linear: return f;
    case AnimationCurve::EaseIn: return f * f;
    case AnimationCurve::EaseOut: return f * (2.0 - f);
    case AnimationCurve::EaseInOut: return f < 0.5 ? 2.0 * f * f : 1.0 - 2.0 * (1.0 - f) * (1.0 - f);
    }
    return f;
}

void CanvasAnimator::animate(const AnimationOptions& options, std::vector<std::shared_ptr<View>> views,
                             std::function<void()> changes, Completion completion) {
    if (options.delay > 0) {
        AnimationOptions now = options;
        now.delay = 0;
        std::vector<std::weak_ptr<View>> weak(views.begin(), views.end());
        // Views are held weakly during the wait, and start values are read when it ends. `changes`
        // and `completion` still run if the views have gone by then.
        RunLoop::main().performAfter(options.delay, &kDelayTarget,
                                     [now, weak, changes = std::move(changes), completion = std::move(completion)] {
                                         std::vector<std::shared_ptr<View>> live;
                                         for (const auto& w : weak) {
                                             if (auto v = w.lock()) live.push_back(std::move(v));
                                         }
                                         begin(now, std::move(live), changes, completion);
                                     });
        return;
    }
    begin(options, std::move(views), changes, std::move(completion));
}

// Delayed animations are not counted until their delay has passed.
std::size_t CanvasAnimator::runningCount() { return registry().running.size(); }

// Empties the list first, so completions see nothing running and may start afresh. Views jump to
// their model values. Delayed starts are cancelled before the completions run, so neither their
// changes nor their completions happen, while new delays set by a completion survive.
void CanvasAnimator::stopAll() {
    Registry& r = registry();
    std::vector<std::shared_ptr<Running>> all;
    all.swap(r.running);
    for (const auto& a : all) show(*a, 1.0, true);
    r.owners.clear();
    r.token.reset();
    RunLoop::main().cancelPerforms(&kDelayTarget);
    for (const auto& a : all) {
        if (a->completion) a->completion(false);
    }
}

// ---------------------------------------------------------------------------------------------

PropertyAnimator::PropertyAnimator(AnimationOptions options, std::vector<std::weak_ptr<View>> views)
    : options_(options), views_(std::move(views)) {}

// The block given to animate() holds `this`. Once alive_ goes with the object, its weak pointer
// expires and the block returns without touching the animator.
PropertyAnimator::~PropertyAnimator() { *alive_ = false; }

std::vector<std::shared_ptr<View>> PropertyAnimator::liveViews() const {
    std::vector<std::shared_ptr<View>> out;
    for (const auto& w : views_) {
        if (auto v = w.lock()) out.push_back(std::move(v));
    }
    return out;
}

void PropertyAnimator::addAnimations(std::function<void()> changes) {
    if (!changes) return;
    if (!running_) {
        pending_.push_back(std::move(changes));
        return;
    }
    AnimationOptions rest = options_;
    // A block added 0.2 s into a 0.5 s run gets 0.3 s, so it ends with the rest. It has no
    // completion of its own; the run ends with the animation made by startAnimation.
    rest.duration = std::max(0.0, options_.duration - (RunLoop::main().now() - startedAt_));
    CanvasAnimator::animate(rest, liveViews(), std::move(changes));
}

void PropertyAnimator::addCompletion(CanvasAnimator::Completion completion) {
    if (completion) completions_.push_back(std::move(completion));
}

void PropertyAnimator::startAnimation() {
    if (running_) return;
    // Set before animate(), which may run the blocks at once; a block that calls addAnimations
    // then joins this run instead of waiting for the next.
    running_ = true;
    startedAt_ = RunLoop::main().now();
    // An end step that carries another run's number is ignored, so it cannot finish a later run.
    const std::uint64_t run = ++run_;
    std::vector<std::function<void()>> blocks;
    blocks.swap(pending_);
    std::weak_ptr<bool> alive = alive_;
    CanvasAnimator::animate(
        options_, liveViews(),
        [blocks = std::move(blocks)] {
            for (const auto& b : blocks) b();
        },
        [this, alive, run](bool finished) {
            if (alive.expired() || run != run_) return;
            finish(finished);
        });
}

// Clears the running flag and takes the completions out before calling them, so one of them may
// start the animator again or add completions for the next run.
void PropertyAnimator::finish(bool finished) {
    running_ = false;
    std::vector<CanvasAnimator::Completion> completions;
    completions.swap(completions_);
    for (auto& c : completions) c(finished);
}

}  // namespace qvx
