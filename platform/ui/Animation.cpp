/*
 * Animates view properties by running a block, finding what it changed, and showing values in
 * between while the model already holds the final ones. The view hook reports to the innermost
 * recorder on a stack; the recorded changes become tracks that share a group for timing and
 * completion, and a frame callback steps them until nothing is left. As a track ends its shown
 * value is cleared, which uncovers the model. Completions are posted to the main run loop, so they
 * do not run inside a step. The recorder stack, the hook and the engine are shared by the whole
 * program.
 */
#include "platform/ui/Animation.h"

#include "platform/foundation/Log.h"
#include "platform/ui/AnimationEngine.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace qvx {

// Null while no recorder is on the stack. It has to be called before a property changes, because
// hook() reads the old values from the view.
void (*View::animatableChangeHook)(View& view) = nullptr;

namespace animation {

// ---------------------------------------------------------------------------------------------
// Values

namespace {

double lerp(double a, double b, double p) { return a + (b - a) * p; }

// A transform split so that its rotation can be blended as an angle; blending the matrix entries
// directly would shrink a view halfway through a turn.
struct Parts {
    double tx, ty, rotation, sx, sy;
};

Parts decompose(const AffineTransform& t) {
    // The scale sx is the length of (a, b), and sy is the determinant divided by sx, so a mirrored
    // transform gets a negative sy. For a = 0, b = 2, c = -3, d = 0 this gives sx = 2, a rotation
    // of 90 degrees and sy = 6 / 2 = 3. With sx at zero the division is avoided by taking the
    // length of (c, d).
    const double sx = std::hypot(t.a, t.b);
    const double r = std::atan2(t.b, t.a);
    const double sy = sx > 0 ? (t.a * t.d - t.b * t.c) / sx : std::hypot(t.c, t.d);
    return {t.tx, t.ty, r, sx, sy};
}

// The inverse of the split: scales 2 and 3 with a rotation of 90 degrees give back (0, 2, -3, 0).
AffineTransform compose(const Parts& p) {
    const double c = std::cos(p.rotation), s = std::sin(p.rotation);
    return {p.sx * c, p.sx * s, -p.sy * s, p.sy * c, p.tx, p.ty};
}

}  // namespace

Value interpolate(const Value& from, const Value& to, double p) {
    // Values of different kinds cannot be blended, so the old one holds until p reaches 1.
    // Otherwise p is not clamped: a curve that overshoots to 1.1 takes a move from 0 to 100 as far
    // as 110.
    if (from.index() != to.index()) return p < 1 ? from : to;
    if (auto* a = std::get_if<double>(&from)) return lerp(*a, std::get<double>(to), p);
    if (auto* a = std::get_if<Point>(&from)) {
        const Point& b = std::get<Point>(to);
        return Point{lerp(a->x, b.x, p), lerp(a->y, b.y, p)};
    }
    if (auto* a = std::get_if<Rect>(&from)) {
        const Rect& b = std::get<Rect>(to);
        return Rect{{lerp(a->origin.x, b.origin.x, p), lerp(a->origin.y, b.origin.y, p)},
                    {lerp(a->size.width, b.size.width, p), lerp(a->size.height, b.size.height, p)}};
    }
    if (auto* a = std::get_if<Color>(&from)) {
        const Color& b = std::get<Color>(to);
        return Color(lerp(a->red(), b.red(), p), lerp(a->green(), b.green(), p), lerp(a->blue(), b.blue(), p),
                     lerp(a->alpha(), b.alpha(), p));
    }
    const Parts a = decompose(std::get<AffineTransform>(from)), b = decompose(std::get<AffineTransform>(to));
    // Turns the short way round: from 170 to -170 degrees the difference is -340, which becomes
    // 20, so the view passes through 180 instead of swinging back through 0.
    double dr = b.rotation - a.rotation;
    while (dr > M_PI) dr -= 2 * M_PI;
    while (dr < -M_PI) dr += 2 * M_PI;
    return compose({lerp(a.tx, b.tx, p), lerp(a.ty, b.ty, p), a.rotation + dr * p, lerp(a.sx, b.sx, p),
                    lerp(a.sy, b.sy, p)});
}

Value modelValue(const View& v, Property property) {
    switch (property) {
        case Property::Alpha: return v.alpha();
        case Property::Center: return v.center();
        case Property::Bounds: return v.bounds();
        case Property::Transform: return v.transform();
        // A view without a background reads as clear, so it can be compared and blended like any
        // other colour.
        case Property::BackgroundColor: return v.backgroundColor().value_or(Color::clear());
    }
    return 0.0;
}

Value presentedValue(const View& v, Property property) {
    switch (property) {
        case Property::Alpha: return v.presentedAlpha();
        case Property::Center: return v.presentedCenter();
        case Property::Bounds: return v.presentedBounds();
        case Property::Transform: return v.presentedTransform();
        case Property::BackgroundColor: return v.presentedBackgroundColor().value_or(Color::clear());
    }
    return 0.0;
}

void show(View& v, Property property, const Value& value) {
    ViewPresentation& p = v.presentation();
    switch (property) {
        // An overshooting curve can leave the range 0 to 1, which is meaningless for alpha.
        case Property::Alpha: p.alpha = std::clamp(std::get<double>(value), 0.0, 1.0); break;
        case Property::Center: p.center = std::get<Point>(value); break;
        case Property::Bounds: p.bounds = std::get<Rect>(value); break;
        case Property::Transform: p.transform = std::get<AffineTransform>(value); break;
        case Property::BackgroundColor: p.backgroundColor = std::get<Color>(value); break;
    }
    v.appearanceChanged();
}

// Drops the shown value so that the model counts again; without this a finished animation would
// leave its last frame in place.
void clear(View& v, Property property) {
    ViewPresentation& p = v.presentation();
    switch (property) {
        case Property::Alpha: p.alpha.reset(); break;
        case Property::Center: p.center.reset(); break;
        case Property::Bounds: p.bounds.reset(); break;
        case Property::Transform: p.transform.reset(); break;
        case Property::BackgroundColor: p.backgroundColor.reset(); break;
    }
    v.appearanceChanged();
}

// ---------------------------------------------------------------------------------------------
// Recording

namespace {

// The order matters: hook() fills Seen::before by walking this list and record() reads it back by
// index.
constexpr Property kAll[] = {Property::Alpha, Property::Center, Property::Bounds, Property::Transform,
                             Property::BackgroundColor};

// What one block has touched: the readings from before the first change of each view, and the
// views in order of first touch. The raw pointers serve as keys; the view itself is reached
// through the weak pointer.
struct Recorder {
    bool ignores = false;  // performWithoutAnimation
    struct Seen {
        std::weak_ptr<View> view;
        std::vector<Value> before;
        // Tells a missing background from a clear one, since both are stored as clear in the
        // readings.
        bool hadBackground;
    };
    std::map<View*, Seen> seen;
    std::vector<View*> order;
};

std::vector<Recorder*>& recorders() {
    static std::vector<Recorder*> stack;
    return stack;
}

void hook(View& v) {
    auto& stack = recorders();
    if (stack.empty()) return;
    // Only the innermost recorder takes note, so a view first touched inside a nested block is not
    // noted by the outer one.
    Recorder* r = stack.back();
    // The first touch wins; a later change in the same block must not replace the readings from
    // before it.
    if (r->ignores || r->seen.count(&v)) return;
    Recorder::Seen s;
    s.view = v.weak_from_this();
    if (s.view.expired()) return;  // not shared-owned: cannot be followed safely; changes land at once
    // All properties are read because the hook is not told which one will change. Reading
    // presented values lets a new animation start from what is on screen, even in the middle of
    // another.
    for (Property p : kAll) s.before.push_back(presentedValue(v, p));
    s.hadBackground = v.presentedBackgroundColor().has_value();
    r->seen.emplace(&v, std::move(s));
    r->order.push_back(&v);
}

// Equality is exact, so even a tiny difference counts as a change and gets a track.
bool same(const Value& a, const Value& b) {
    if (a.index() != b.index()) return false;
    if (auto* x = std::get_if<double>(&a)) return *x == std::get<double>(b);
    if (auto* x = std::get_if<Point>(&a)) return *x == std::get<Point>(b);
    if (auto* x = std::get_if<Rect>(&a)) return *x == std::get<Rect>(b);
    if (auto* x = std::get_if<AffineTransform>(&a)) return *x == std::get<AffineTransform>(b);
    const Color &c = std::get<Color>(a), &d = std::get<Color>(b);
    return c.red() == d.red() && c.green() == d.green() && c.blue() == d.blue() && c.alpha() == d.alpha();
}

// Ties the hook to the stack: it is installed while at least one recorder is there and removed
// with the last. Being scoped, it also unwinds when the block throws. The recorder must outlive
// the guard.
struct HookGuard {
    explicit HookGuard(Recorder* r) {
        recorders().push_back(r);
        View::animatableChangeHook = hook;
    }
    ~HookGuard() {
        recorders().pop_back();
        if (recorders().empty()) View::animatableChangeHook = nullptr;
    }
};

}  // namespace

// Runs the block for real, so the model holds its final values on return, then lists the
// differences. Setting alpha from 1 to 0.5 and then to 0.2 in one block gives a single change from
// 1 to 0.2.
std::vector<Change> record(const std::function<void()>& block) {
    Recorder r;
    {
        HookGuard guard(&r);
        if (block) block();
    }
    std::vector<Change> out;
    for (View* raw : r.order) {
        const Recorder::Seen& s = r.seen[raw];
        auto v = s.view.lock();
        // A view destroyed during the block has nothing left to animate.
        if (!v) continue;
        for (std::size_t i = 0; i < std::size(kAll); ++i) {
            const Value now = modelValue(*v, kAll[i]);
            // The old side is the presented value, so a property still in flight counts as changed
            // when the block touches the view in any way, and is animated again from where it
            // stands.
            if (same(now, s.before[i])) continue;
            Value from = s.before[i];
            // A background colour that appears fades in from its own colour made transparent.
            if (kAll[i] == Property::BackgroundColor && !s.hadBackground) {
                const Color& c = std::get<Color>(now);
                from = Color(c.red(), c.green(), c.blue(), 0);
            }
            out.push_back({s.view, kAll[i], from, now});
        }
    }
    return out;
}

// Pushes an ignoring recorder instead of removing the hook, so an enclosing record() carries on
// once the block is done.
void runUnrecorded(const std::function<void()>& block) {
    Recorder r;
    r.ignores = true;
    HookGuard guard(&r);
    if (block) block();
}

// Writes the model without an enclosing animation block taking the write for one of its own
// changes.
void setModel(View& v, Property property, const Value& value) {
    runUnrecorded([&] {
        switch (property) {
            case Property::Alpha: v.setAlpha(std::get<double>(value)); break;
            case Property::Center: v.setCenter(std::get<Point>(value)); break;
            case Property::Bounds: v.setBounds(std::get<Rect>(value)); break;
            case Property::Transform: v.setTransform(std::get<AffineTransform>(value)); break;
            case Property::BackgroundColor: v.setBackgroundColor(std::get<Color>(value)); break;
        }
    });
}

void FrameDriver::start() {
    // One registration is enough; starting a running driver changes nothing.
    if (token_.isActive()) return;
    token_ = RunLoop::main().addFrameCallback([this](double t) {
        // A step that answers false ends the frame callback until start() is called again.
        if (!step_(t)) token_.reset();
    });
}

// ---------------------------------------------------------------------------------------------
// Block animations

namespace {

// The timing and completion shared by the tracks of one animation, so the completion runs once
// however many properties change.
struct Group {
    double start = 0;
    double delay = 0;
    double duration = 0;
    std::function<double(double)> progress;  // seconds into the motion -> progress
    Animation::Completion completion;
    bool allowsInteraction = false;
    bool interrupted = false;
    bool done = false;
};

struct Track {
    std::weak_ptr<View> view;
    // Used to compare identities only, because the view may be gone; access goes through the weak
    // pointer.
    View* raw;
    Property property;
    Value from, to;
    std::shared_ptr<Group> group;
};

struct Engine {
    std::vector<Track> tracks;
    std::vector<std::shared_ptr<Group>> groups;
    FrameDriver driver{[this](double t) { return step(t); }};

    bool step(double t);
    void finish(const std::shared_ptr<Group>& g, bool finished);
};

Engine& engine() {
    static Engine e;
    return e;
}

bool gEnabled = true;

void Engine::finish(const std::shared_ptr<Group>& g, bool finished) {
    // Both the frame step and removeAllAnimations() can end a group; the flag keeps the completion
    // from running twice.
    if (g->done) return;
    g->done = true;
    // Posting keeps the caller's code out of the loops over tracks and groups, which it could
    // change by starting or removing animations.
    if (auto c = std::move(g->completion)) RunLoop::main().post([c, finished] { c(finished); });
}

bool Engine::step(double t) {
    constexpr double kEps = 1e-6;
    auto list = tracks;  // views may change as they are shown
    std::vector<Track> keep;
    for (Track& tr : list) {
        auto v = tr.view.lock();
        if (!v) continue;
        const Group& g = *tr.group;
        // Negative during the delay. With start 10, delay 0.5 and duration 2, a frame at 11.5 is 1
        // second in, and the motion ends at 12.5.
        const double into = t - g.start - g.delay;
        // The tolerance lets a frame that falls short of the end by a rounding error count as the
        // last one.
        if (into >= g.duration - kEps) {
            clear(*v, tr.property);
            continue;
        }
        // The start value is held through the delay, because the model underneath already has the
        // final one.
        const double p = into <= 0 ? 0 : g.progress(into);
        show(*v, tr.property, interpolate(tr.from, tr.to, p));
        keep.push_back(tr);
    }
    // Tracks added by the calls above (a completion cannot run here: completions are posted).
    for (auto& tr : tracks)
        if (std::none_of(list.begin(), list.end(), [&](const Track& o) {
                return o.raw == tr.raw && o.property == tr.property && o.group == tr.group;
            }))
            keep.push_back(tr);
    tracks = std::move(keep);
    // Groups end by time and not by their tracks, so a block that changed nothing, or whose views
    // are gone, still completes after its delay and duration.
    for (auto& g : groups)
        if (t - g->start - g->delay >= g->duration - kEps) finish(g, !g->interrupted);
    groups.erase(std::remove_if(groups.begin(), groups.end(), [](auto& g) { return g->done; }), groups.end());
    // Answering false stops the frame driver; commit() starts it again.
    return !groups.empty() || !tracks.empty();
}

void commit(std::vector<Change> changes, double duration, double delay, std::uint32_t options,
            std::function<double(double)> progress, Animation::Completion completion) {
    Engine& e = engine();
    auto g = std::make_shared<Group>();
    g->start = RunLoop::main().now();
    // A negative or non-finite delay counts as none.
    g->delay = std::max(0.0, std::isfinite(delay) ? delay : 0.0);
    g->duration = duration;
    g->progress = std::move(progress);
    g->completion = std::move(completion);
    g->allowsInteraction = options & AnimationOptionAllowUserInteraction;
    for (Change& c : changes) {
        auto v = c.view.lock();
        if (!v) continue;
        // The newest animation of a property takes over from the older track; the older group
        // keeps its own schedule and completion.
        dropBlockTracks(*v, c.property);
        e.tracks.push_back({c.view, v.get(), c.property, c.from, c.to, g});
        // Shown at once, since the model has already changed and the end value would otherwise be
        // visible until the first step.
        show(*v, c.property, c.from);
    }
    e.groups.push_back(g);
    e.driver.start();
}

}  // namespace

// Removes the tracks alone: the shown value and the group stay, so the caller has to show or clear
// the property itself.
void dropBlockTracks(View& v, Property property) {
    auto& tr = engine().tracks;
    tr.erase(std::remove_if(tr.begin(), tr.end(),
                            [&](const Track& t) { return t.raw == &v && t.property == property; }),
             tr.end());
}

}  // namespace animation

// ---------------------------------------------------------------------------------------------
// The public face

using namespace animation;

AnimationCurve curveFromOptions(std::uint32_t options) {
    // Bits 16 to 19 select the curve: 0x20000 shifted down gives 2, ease out. Zero and values not
    // listed mean ease in and out.
    switch ((options >> 16) & 0xF) {
        case 1: return AnimationCurve::EaseIn;
        case 2: return AnimationCurve::EaseOut;
        case 3: return AnimationCurve::Linear;
        default: return AnimationCurve::EaseInOut;
    }
}

namespace {

void runAtOnce(const Animation::Block& animations, Animation::Completion completion) {
    runUnrecorded(animations);
    // The completion is still posted, so it follows the return of the call just as it does with a
    // real animation.
    if (completion) RunLoop::main().post([c = std::move(completion)] { c(true); });
}

// Refuses zero, negative, infinite and NaN durations; an infinite one would never reach its end in
// step().
bool usable(double duration) { return std::isfinite(duration) && duration > 0; }

}  // namespace

void Animation::animate(double duration, Block animations, Completion completion) {
    animate(duration, 0, AnimationOptionNone, std::move(animations), std::move(completion));
}

void Animation::animate(double duration, double delay, std::uint32_t options, Block animations,
                        Completion completion) {
    // Here the delay is dropped as well, and the changes land before the call returns.
    if (!gEnabled || !usable(duration)) return runAtOnce(animations, std::move(completion));
    auto changes = record(animations);
    const TimingCurve curve = TimingCurve::named(curveFromOptions(options));
    // The group passes seconds while the curve wants a fraction: 0.5 seconds into a 2 second
    // animation asks for 0.25.
    commit(std::move(changes), duration, delay, options,
           [curve, duration](double t) { return curve.progress(t / duration); }, std::move(completion));
}

void Animation::animateWithSpring(double duration, double delay, double dampingRatio, double initialVelocity,
                                  std::uint32_t options, Block animations, Completion completion) {
    if (!gEnabled || !usable(duration)) return runAtOnce(animations, std::move(completion));
    auto changes = record(animations);
    const SpringCurve spring = SpringCurve::forDuration(duration, dampingRatio, initialVelocity);
    // The spring was built for this duration, so it takes seconds directly.
    commit(std::move(changes), duration, delay, options, [spring](double t) { return spring.progress(t); },
           std::move(completion));
}

void Animation::transition(View& from, View& to, double duration, std::uint32_t options, Completion completion) {
    if (options & AnimationOptionShowHideTransitionViews) {
        // With this option both views stay where they are in the hierarchy and swap their hidden
        // flags; the incoming one fades in.
        const double toAlpha = to.alpha();
        from.setHidden(true);
        to.setHidden(false);
        if (gEnabled && usable(duration) && !to.weak_from_this().expired()) {
            // Set outside any recording, so that only the way back to toAlpha is animated.
            runUnrecorded([&] { to.setAlpha(0); });
            animate(duration, 0, options, [&] { to.setAlpha(toAlpha); }, std::move(completion));
        } else if (completion) {
            RunLoop::main().post([c = std::move(completion)] { c(true); });
        }
        return;
    }
    View* parent = from.superview();
    if (parent && !to.weak_from_this().expired()) {
        // Inserted while the old view is still a subview, since its position is given relative to
        // that view.
        parent->insertSubviewAbove(to.sharedFromThis(), &from);
        auto gone = from.weak_from_this();
        // Removal may release the last owner of the old view, so nothing after this uses it.
        from.removeFromSuperview();
    }
    const double toAlpha = to.alpha();
    if (gEnabled && usable(duration) && !to.weak_from_this().expired()) {
        runUnrecorded([&] { to.setAlpha(0); });
        animate(duration, 0, options, [&] { to.setAlpha(toAlpha); }, std::move(completion));
    } else if (completion) {
        RunLoop::main().post([c = std::move(completion)] { c(true); });
    }
}

// Checked when an animation starts, so those already running go on to their end.
void Animation::setAnimationsEnabled(bool enabled) { gEnabled = enabled; }
bool Animation::areAnimationsEnabled() { return gEnabled; }

void Animation::performWithoutAnimation(const Block& block) { runUnrecorded(block); }

void Animation::removeAllAnimations(View& v) {
    Engine& e = engine();
    std::vector<std::shared_ptr<Group>> touched;
    for (auto& t : e.tracks)
        if (t.raw == &v) {
            touched.push_back(t.group);
            // Uncovers the model, so the view jumps to its final value.
            clear(v, t.property);
        }
    // The tracks have to go before the check below, which looks for what each group has left.
    e.tracks.erase(std::remove_if(e.tracks.begin(), e.tracks.end(), [&](const Track& t) { return t.raw == &v; }),
                   e.tracks.end());
    for (auto& g : touched) {
        // A group that still moves other views carries on and ends normally; one left without
        // tracks completes now as unfinished. A group listed twice is harmless, because finish()
        // ignores the repeat.
        const bool left = std::any_of(e.tracks.begin(), e.tracks.end(), [&](const Track& t) { return t.group == g; });
        if (!left) {
            g->interrupted = true;
            e.finish(g, false);
        }
    }
    e.groups.erase(std::remove_if(e.groups.begin(), e.groups.end(), [](auto& g) { return g->done; }),
                   e.groups.end());
}

bool Animation::isAnimating(const View& v) {
    // A view waiting out its delay counts as animating too, as its tracks exist from the commit
    // on.
    for (auto& t : engine().tracks)
        if (t.raw == &v) return true;
    return false;
}

bool Animation::blocksInteraction(const View& v) {
    // One track without the interaction option is enough to block the view, whatever its other
    // animations allow.
    for (auto& t : engine().tracks)
        if (t.raw == &v && !t.group->allowsInteraction) return true;
    return false;
}

}  // namespace qvx
