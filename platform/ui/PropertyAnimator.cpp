/*
 * Runs recorded property changes along a timing curve or spring, and can be paused, scrubbed,
 * reversed, stopped and finished. Animation blocks wait until activate() records them into tracks;
 * from then on fraction_ is the one position from which showAll() works out what each live view
 * shows. step() advances it per frame, setFractionComplete() sets it by hand. A run returns to
 * Inactive through complete(), or by way of Stopped, which needs finishAnimation() before another
 * start. While running, the animator holds a reference to itself.
 */
#include "platform/ui/PropertyAnimator.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/AnimationEngine.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

namespace qvx {

using namespace animation;

// One property of one view. The view is held weakly, so a track whose view has gone is skipped.
struct PropertyAnimator::Track {
    Change change;
    double startFraction = 0;  // the part of the run before this track moves
};

struct PropertyAnimator::Frames {
    FrameDriver driver;
};

namespace {
// NaN, infinite and negative times become 0, which startAnimation treats as no run at all.
double sane(double seconds) { return std::isfinite(seconds) && seconds > 0 ? seconds : 0; }
}  // namespace

PropertyAnimator::PropertyAnimator() : curve_(TimingCurve::named(AnimationCurve::EaseInOut)) {}

PropertyAnimator::PropertyAnimator(double duration, AnimationCurve curve, Block animations)
    : duration_(sane(duration)), curve_(TimingCurve::named(curve)) {
    if (animations) addAnimations(std::move(animations));
}

PropertyAnimator::PropertyAnimator(double duration, double dampingRatio, Block animations)
    : duration_(sane(duration)), spring_(SpringCurve::forDuration(sane(duration), dampingRatio, 0)) {
    if (animations) addAnimations(std::move(animations));
}

// The duration passed in is not used: the spring's settling time decides. The spring has one
// dimension, so it takes the velocity component of larger size with its sign; (3, -5) gives -5.
PropertyAnimator::PropertyAnimator(double, SpringParameters p, Block animations) {
    const double v = std::fabs(p.initialVelocity.x) > std::fabs(p.initialVelocity.y) ? p.initialVelocity.x
                                                                                       : p.initialVelocity.y;
    spring_ = SpringCurve(p.mass, p.stiffness, p.damping, v);
    duration_ = spring_->settlingDuration();
    if (animations) addAnimations(std::move(animations));
}

// Defaulted here, where Frames is complete, because deleting it through its unique_ptr needs the
// full type.
PropertyAnimator::~PropertyAnimator() = default;

std::shared_ptr<PropertyAnimator> PropertyAnimator::runningPropertyAnimator(
    double duration, double delay, std::uint32_t options, Block animations,
    std::function<void(AnimatingPosition)> completion) {
    auto a = std::make_shared<PropertyAnimator>(duration, curveFromOptions(options), std::move(animations));
    // Added before the start, so it is in place however short the run is.
    if (completion) a->addCompletion(std::move(completion));
    a->startAnimation(delay);
    return a;
}

double PropertyAnimator::progress(double u) const {
    // The spring works in seconds, so the fraction is scaled back to time; a timing curve takes
    // the fraction itself.
    if (spring_) return spring_->progress(u * duration_);
    return curve_ ? curve_->progress(u) : u;
}

void PropertyAnimator::runBlock(const Block& block, double delayFactor) {
    auto changes = record(block);
    const double f = std::clamp(fraction_, 0.0, 1.0);
    // The delay factor applies to what is left of the run: added at fraction 0.5 with a factor of
    // 0.5, a track starts at 0.75.
    const double start = f + std::clamp(delayFactor, 0.0, 1.0) * (1 - f);
    for (Change& c : changes) {
        auto v = c.view.lock();
        if (!v) continue;
        dropBlockTracks(*v, c.property);
        // One track per view and property: the newer replaces the older, otherwise both would
        // write the same property in showAll().
        tracks_.erase(std::remove_if(tracks_.begin(), tracks_.end(),
                                     [&](const Track& t) {
                                         return t.change.view.lock() == v && t.change.property == c.property;
                                     }),
                      tracks_.end());
        tracks_.push_back({c, start});
    }
}

void PropertyAnimator::addAnimations(Block animations, double delayFactor) {
    if (!animations) return;
    if (state_ == AnimatingState::Active) {
        runBlock(animations, delayFactor);
        showAll();
    } else {
        blocks_.push_back({std::move(animations), delayFactor});
    }
}

void PropertyAnimator::addCompletion(Completion completion) {
    if (completion) completions_.push_back(std::move(completion));
}

// Does nothing when already Active, so callers can use it freely. State and fraction are set
// before the blocks run, since runBlock reads the fraction and a block that calls addAnimations
// must be recorded at once. The blocks are used up: a later run has only those added since.
void PropertyAnimator::activate() {
    if (state_ == AnimatingState::Active) return;
    if (state_ == AnimatingState::Stopped) {
        logLine("animator: a stopped animator must be finished before it runs again");
        return;
    }
    state_ = AnimatingState::Active;
    fraction_ = 0;
    auto blocks = std::move(blocks_);
    blocks_.clear();
    for (auto& [b, d] : blocks) runBlock(b, d);
    showAll();
    if (!frames_) frames_ = std::make_unique<Frames>(Frames{FrameDriver([this](double t) { return step(t); })});
}

// The reference moves into the posted closure and goes when that does. A second call finds it
// empty and posts nothing.
void PropertyAnimator::releaseSelf() {
    // Released on the loop, not here: this may run inside our own frame callback.
    if (auto keep = std::move(selfWhileRunning_)) RunLoop::main().post([keep] {});
}

void PropertyAnimator::showAll() {
    for (Track& t : tracks_) {
        auto v = t.change.view.lock();
        if (!v) continue;
        double u = 0;
        // At fraction 0.6 a track starting at 0.2 is (0.6 - 0.2) / 0.8 = 0.5 of the way through
        // its own part. Before its start u stays 0. The test for 1 guards the division.
        if (fraction_ > t.startFraction) u = t.startFraction >= 1 ? 1 : (fraction_ - t.startFraction) / (1 - t.startFraction);
        show(*v, t.change.property, interpolate(t.change.from, t.change.to, progress(std::clamp(u, 0.0, 1.0))));
    }
}

void PropertyAnimator::startAnimation() { startAnimation(0); }

// Also resumes a paused animator, from the fraction it had reached. lastTime_ of -1 tells step()
// that no frame has come yet.
void PropertyAnimator::startAnimation(double afterDelay) {
    if (state_ == AnimatingState::Stopped) {
        logLine("animator: a stopped animator must be finished before it runs again");
        return;
    }
    activate();
    running_ = true;
    // Running, it keeps itself alive; paused or stopped, its owner does.
    if (!selfWhileRunning_) selfWhileRunning_ = weak_from_this().lock();
    startAt_ = RunLoop::main().now() + sane(afterDelay);
    lastTime_ = -1;
    if (duration_ <= 0 || !Animation::areAnimationsEnabled()) {
        // Nothing to show in between: land at once, and tell the completions on the loop.
        fraction_ = reversed_ ? 0 : 1;
        std::weak_ptr<PropertyAnimator> weak = weak_from_this();
        auto keep = selfWhileRunning_;
        // The captured reference keeps the animator alive until the loop gets here. running_ is
        // tested then because a pause or stop may have come in between.
        RunLoop::main().post([this, weak, keep] {
            if (!weak.lock() && !keep) return;
            if (running_) complete(reversed_ ? AnimatingPosition::Start : AnimatingPosition::End);
        });
        return;
    }
    frames_->driver.start();
}

// On an idle animator this records the blocks and holds at fraction 0, ready for scrubbing. It no
// longer keeps itself alive afterwards, so someone else must hold it.
void PropertyAnimator::pauseAnimation() {
    if (state_ == AnimatingState::Stopped) return;
    activate();
    running_ = false;
    releaseSelf();
}

// Ignored while running, when step() owns the fraction.
void PropertyAnimator::setFractionComplete(double fraction) {
    if (!std::isfinite(fraction) || running_ || state_ == AnimatingState::Stopped) return;
    activate();
    fraction_ = std::clamp(fraction, 0.0, 1.0);
    showAll();
}

// The result tells the frame driver whether to go on.
bool PropertyAnimator::step(double t) {
    if (state_ != AnimatingState::Active) return false;
    if (!running_) return true;  // paused: keep the frame source for a later start
    if (t < startAt_) return true;
    // The first frame counts from the planned start, not from its own time, so a late frame loses
    // nothing. In a run of 2 seconds, a gap of 0.5 moves the fraction by 0.25.
    const double from = lastTime_ < 0 ? startAt_ : lastTime_;
    lastTime_ = t;
    fraction_ += (reversed_ ? -1 : 1) * (t - from) / duration_;
    // The tolerance absorbs rounding from adding many small steps, which could otherwise cost an
    // extra frame.
    if (!reversed_ && fraction_ >= 1 - 1e-9) {
        fraction_ = 1;
        // Stays Active with its tracks and completions kept, so it can be reversed or scrubbed
        // from here; the completions are not called.
        if (pausesOnCompletion_) {
            showAll();
            running_ = false;
            releaseSelf();
            return true;
        }
        complete(AnimatingPosition::End);
        return false;
    }
    if (reversed_ && fraction_ <= 1e-9) {
        fraction_ = 0;
        if (pausesOnCompletion_) {
            showAll();
            running_ = false;
            releaseSelf();
            return true;
        }
        complete(AnimatingPosition::Start);
        return false;
    }
    showAll();
    return true;
}

// Ends the run at the given position. Start writes the old values back to the model; for other
// positions the model is left alone and just the shown value is cleared.
void PropertyAnimator::complete(AnimatingPosition position) {
    releaseSelf();
    auto tracks = std::move(tracks_);
    tracks_.clear();
    for (Track& t : tracks) {
        auto v = t.change.view.lock();
        if (!v) continue;
        if (position == AnimatingPosition::Start) {
            const Value from = t.change.from;
            setModel(*v, t.change.property, from);
        }
        clear(*v, t.change.property);
    }
    running_ = false;
    state_ = AnimatingState::Inactive;
    fraction_ = 0;
    reversed_ = false;
    if (frames_) frames_->driver.stop();
    // Called last, with the animator Inactive again, so a completion may start a new run. The list
    // is moved out first, so completions added meanwhile belong to that run.
    auto completions = std::move(completions_);
    completions_.clear();
    for (auto& c : completions) c(position);
}

void PropertyAnimator::stopAnimation(bool withoutFinishing) {
    if (state_ != AnimatingState::Active) return;
    for (Track& t : tracks_) {
        auto v = t.change.view.lock();
        if (!v) continue;
        // Read before clear(), and written to the model, so the view stays where it was seen when
        // stopped.
        const Value shown = presentedValue(*v, t.change.property);
        setModel(*v, t.change.property, shown);
        clear(*v, t.change.property);
    }
    running_ = false;
    if (frames_) frames_->driver.stop();
    // Without finishing, the completions are dropped uncalled. Otherwise the tracks and
    // completions are kept for finishAnimation().
    if (withoutFinishing) {
        tracks_.clear();
        completions_.clear();
        state_ = AnimatingState::Inactive;
        fraction_ = 0;
    } else {
        state_ = AnimatingState::Stopped;
    }
    releaseSelf();
}

void PropertyAnimator::finishAnimation(AnimatingPosition position) {
    if (state_ != AnimatingState::Stopped) {
        logLine("animator: finishAnimation needs a stopped animator");
        return;
    }
    for (Track& t : tracks_) {
        auto v = t.change.view.lock();
        // Current needs no write, as stopAnimation already put the shown values into the model.
        if (!v || position == AnimatingPosition::Current) continue;
        const Value target = position == AnimatingPosition::End ? t.change.to : t.change.from;
        setModel(*v, t.change.property, target);
    }
    // Emptied so that complete() leaves the values just written alone and only resets the state
    // and calls the completions.
    tracks_.clear();
    state_ = AnimatingState::Active;  // so complete() runs its course
    complete(position);
}

}  // namespace qvx
