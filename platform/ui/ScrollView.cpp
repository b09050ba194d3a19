/*
 * Scrolls by moving the origin of the view's bounds, whether from a drag, a throw, a bounce,
 * paging or an animated offset change. A drag records samples; its release turns them into a
 * velocity and a target and gives each axis its own decay or spring, which the frame callback then
 * evaluates until both rest. Starting a drag or setting an offset first stops the motion under
 * way. Delegate calls may change the state in the middle of a method, so flags are set before them
 * and checked again after.
 */
#include "platform/ui/ScrollView.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ScrollPanGestureRecognizer.h"

#include "platform/graphics/RectMath.h"
#include "platform/ui/Control.h"
#include "platform/ui/InterfaceValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvx {

namespace {

constexpr double kSpring = 12.0;          // 1/s: critically damped settle and bounce
constexpr double kRestDistance = 0.25;    // points
constexpr double kRestSpeed = 5.0;        // points per second
constexpr double kVelocityWindow = 0.1;   // seconds of drag samples that make the release velocity
constexpr double kPagingFlick = 200.0;    // points per second that turn the page
constexpr double kAnimationDuration = 0.3;
constexpr double kIndicatorLinger = 0.5;

double clampTo(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

ScrollView::ScrollView(Rect frame) : View(frame) {
    // Touches scroll the view through its own pan.
    addGestureRecognizer(std::make_shared<ScrollPanGestureRecognizer>(*this));
}

ScrollView::~ScrollView() { RunLoop::main().cancelPerforms(this); }

// ---------------------------------------------------------------------------------------------
// Geometry

void ScrollView::setContentSize(Size size) {
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return;
    // The offset is not moved here, even when smaller content leaves it past the new end.
    contentSize_ = {std::max(0.0, size.width), std::max(0.0, size.height)};
    appearanceChanged();
}

void ScrollView::setContentInset(EdgeInsets inset) {
    inset_ = inset;
    appearanceChanged();
}

Point ScrollView::minimumContentOffset() const { return {-inset_.left, -inset_.top}; }

Point ScrollView::maximumContentOffset() const {
    const Point lo = minimumContentOffset();
    const Size b = bounds().size;
    // Content smaller than the view leaves a single allowed offset instead of a negative range:
    // without insets, a view 500 high allows 0 to 700 for content of 1200, and only 0 for content
    // of 300.
    return {std::max(lo.x, contentSize_.width + inset_.right - b.width),
            std::max(lo.y, contentSize_.height + inset_.bottom - b.height)};
}

bool ScrollView::scrollsHorizontally() const {
    return alwaysBounceHorizontal_ || maximumContentOffset().x > minimumContentOffset().x;
}

bool ScrollView::scrollsVertically() const {
    return alwaysBounceVertical_ || maximumContentOffset().y > minimumContentOffset().y;
}

// Drags, throws and animations all move the offset through here, so the delegate hears of each
// real change once, and a change of size alone stays silent.
void ScrollView::setBounds(Rect b) {
    const Point before = bounds().origin;
    View::setBounds(b);
    if (bounds().origin != before && delegate_) delegate_->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
    stopMotion();
    if (!animated) {
        // Not clamped: a caller may place the offset outside the scroll range.
        setBounds(Rect{offset, bounds().size});
        return;
    }
    // No movement means no animation, and so no end callback either.
    if (offset == contentOffset()) return;
    animating_ = true;
    animFrom_ = contentOffset();
    animTo_ = offset;
    animT0_ = RunLoop::main().now();
    showIndicators(true);
    ensureFrames();
}

void ScrollView::scrollRectToVisible(Rect rect, bool animated) {
    if (rect.isNull()) return;
    rect = rectStandardized(rect);
    const Rect visible = bounds();
    Point o = visible.origin;
    // With 100 to 300 visible, a rect from 350 to 400 moves the origin to 200, just far enough to
    // show its end. One from 350 to 650 does not fit, so min picks 350 and its beginning is shown.
    auto fit = [](double& origin, double extent, double lo, double len) {
        if (lo < origin) origin = lo;                                  // above or left: align to it
        else if (lo + len > origin + extent) origin = std::min(lo, lo + len - extent);
    };
    fit(o.x, visible.size.width, rect.origin.x, rect.size.width);
    fit(o.y, visible.size.height, rect.origin.y, rect.size.height);
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    o = {clampTo(o.x, lo.x, hi.x), clampTo(o.y, lo.y, hi.y)};
    // Returning here leaves a running motion alone, which setContentOffset would stop.
    if (o == contentOffset()) return;
    setContentOffset(o, animated);
}

void ScrollView::setDecelerationRate(double rate) {
    if (!std::isfinite(rate)) return;
    // The limits keep the logarithm of the rate below zero, so the decay constant made from it is
    // positive and can be divided by.
    decelerationRate_ = std::clamp(rate, 0.5, 0.9999);
}

bool ScrollView::touchesShouldCancelInContentView(View* view) const {
    // Controls answer false; other views, and null, answer true.
    return dynamic_cast<Control*>(view) == nullptr;
}

// ---------------------------------------------------------------------------------------------
// Dragging

Point ScrollView::rubberBand(Point raw) const {
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // In a view 500 high, a drag 100 past the edge shows about 49.5: 100 * 0.55 / 500 is 0.11, and
    // (1 - 1 / 1.11) * 500 is 49.5. A view without size is clamped, which avoids dividing by zero.
    auto band = [this](double v, double lo, double hi, double dim) {
        if (v >= lo && v <= hi) return v;
        if (!bounces_ || dim <= 0) return clampTo(v, lo, hi);
        const double over = v < lo ? lo - v : v - hi;
        // Resistance grows with the distance: the offset never passes one view size.
        const double shown = (1.0 - 1.0 / (over * 0.55 / dim + 1.0)) * dim;
        return v < lo ? lo - shown : hi + shown;
    };
    // An axis that does not scroll keeps its present offset.
    Point p = contentOffset();
    if (scrollsHorizontally()) p.x = band(raw.x, lo.x, hi.x, bounds().size.width);
    if (scrollsVertically()) p.y = band(raw.y, lo.y, hi.y, bounds().size.height);
    return p;
}

void ScrollView::beginDragging(Point location, std::optional<double> time) {
    if (!scrollEnabled_) return;
    const double t = time.value_or(RunLoop::main().now());
    stopMotion();
    dragging_ = true;
    dragStartLocation_ = location;
    // Read after the motion stopped, so a drag that catches moving content goes on from where it
    // is shown.
    dragStartOffset_ = contentOffset();
    samples_.clear();
    // The start is a sample too, so a single dragTo is enough to give a velocity.
    samples_.push_back({t, dragStartOffset_});
    showIndicators(true);
    if (delegate_) delegate_->scrollViewWillBeginDragging(*this);
}

void ScrollView::dragTo(Point location, std::optional<double> time) {
    if (!dragging_) return;
    const double t = time.value_or(RunLoop::main().now());
    // The offset runs against the finger: from offset 200, moving the finger from 300 to 250 gives
    // 250. It is measured from the start of the drag, so rounding does not add up.
    const Point raw{dragStartOffset_.x - (location.x - dragStartLocation_.x),
                    dragStartOffset_.y - (location.y - dragStartLocation_.y)};
    // The raw offset is stored, not the banded one, so the release velocity is that of the finger
    // even past an edge.
    samples_.push_back({t, raw});
    while (samples_.size() > 2 && samples_.front().time < t - kVelocityWindow) samples_.pop_front();
    setBounds(Rect{rubberBand(raw), bounds().size});
}

Point ScrollView::releaseVelocity(double time) const {
    if (samples_.size() < 2) return {0, 0};
    const Sample& last = samples_.back();
    // A finger that rested before lifting throws nothing.
    if (time - last.time > kVelocityWindow) return {0, 0};
    // The first sample within the window before the last one is the start of the measure. Samples
    // of 0 at 0.02 s and 40 at 0.10 s give 40 / 0.08, or 500 points per second.
    const Sample* first = &samples_.front();
    for (const auto& s : samples_)
        if (s.time >= last.time - kVelocityWindow) {
            first = &s;
            break;
        }
    const double dt = last.time - first->time;
    // Covers a last sample that is alone in the window, and samples sharing one time.
    if (dt <= 0) return {0, 0};
    Point v{(last.offset.x - first->offset.x) / dt, (last.offset.y - first->offset.y) / dt};
    // Raw samples follow the finger on both axes, so an axis that does not scroll must lose its
    // share here.
    if (!scrollsHorizontally()) v.x = 0;
    if (!scrollsVertically()) v.y = 0;
    return v;
}

void ScrollView::endDragging(std::optional<double> time) {
    if (!dragging_) return;
    const double t = time.value_or(RunLoop::main().now());
    dragging_ = false;
    const Point v = releaseVelocity(t);
    samples_.clear();
    const Point here = contentOffset();
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // The rate is the part of the speed kept each millisecond. At 0.998 this is about 2.0 per
    // second, and a throw of velocity v coasts v / k: 1000 points per second goes about 500
    // points.
    const double k = -1000.0 * std::log(decelerationRate_);  // decay per second

    Point target;
    if (pagingEnabled_) {
        // With pages of 320 and a drag begun on page 1, letting go at 400 is page 1.25: slowly it
        // rounds back to 1, with a flick of 300 it goes to 2, offset 640.
        auto page = [](double offset, double start, double velocity, double size, double lo, double hi) {
            if (size <= 0) return clampTo(offset, lo, hi);
            const double startPage = std::round((start - lo) / size);
            double p = (offset - lo) / size;
            if (velocity > kPagingFlick) p = std::floor(p) + 1;
            else if (velocity < -kPagingFlick) p = std::ceil(p) - 1;
            else p = std::round(p);
            // However far the drag went, it ends at most one page from where it began.
            p = clampTo(p, startPage - 1, startPage + 1);
            return clampTo(lo + p * size, lo, hi);
        };
        target = {page(here.x, dragStartOffset_.x, v.x, bounds().size.width, lo.x, hi.x),
                  page(here.y, dragStartOffset_.y, v.y, bounds().size.height, lo.y, hi.y)};
    } else {
        target = {clampTo(here.x + v.x / k, lo.x, hi.x), clampTo(here.y + v.y / k, lo.y, hi.y)};
    }
    // Kept to see whether the delegate changed the target, and to fall back on if it made it
    // non-finite. The delegate gets the velocity in points per millisecond.
    const Point proposed = target;
    if (delegate_) delegate_->scrollViewWillEndDragging(*this, {v.x / 1000.0, v.y / 1000.0}, target);
    if (!std::isfinite(target.x) || !std::isfinite(target.y)) target = proposed;

    const bool moves = target != here || v.x != 0 || v.y != 0;
    if (delegate_) delegate_->scrollViewDidEndDragging(*this, moves);
    if (!moves) {
        scheduleIndicatorHide(kIndicatorLinger);
        return;
    }
    // Set before the callback, so that stopMotion called from inside it shows in the check below.
    decelerating_ = true;
    if (delegate_) delegate_->scrollViewWillBeginDecelerating(*this);
    // The delegate may have stopped or restarted things from its callbacks.
    if (!decelerating_ || dragging_) return;
    // A decay ends where its velocity takes it, so a page or a target chosen by the delegate needs
    // a spring.
    const bool steered = pagingEnabled_ || target != proposed;
    const double now = RunLoop::main().now();
    auto setUp = [&](Axis& a, double offset, double velocity, double aim, double axisLo, double axisHi) {
        a = Axis{};
        a.t0 = now;
        a.start = offset;
        const bool outside = offset < axisLo || offset > axisHi;
        if (steered || outside) {
            a.kind = Axis::Kind::Spring;
            a.target = steered ? aim : clampTo(offset, axisLo, axisHi);
            // Toward the target no faster than the spring itself would go, so it does not
            // overshoot; away from it (a throw past the edge) as thrown.
            const double x0 = offset - a.target;
            const bool toward = (velocity < 0) == (x0 > 0);
            // Ten points short of the target the limit is 120 points per second, so a throw of 300
            // is cut to 120. That makes B in stepAxis zero, a plain approach without overshoot.
            a.velocity = toward ? clampTo(velocity, -kSpring * std::abs(x0), kSpring * std::abs(x0))
                                : velocity;
            // Without bounces, a release outside the range returns to the edge without the throw.
            if (!bounces_ && !steered) a.velocity = 0;
        } else if (velocity != 0) {
            // Where the throw would end without edges; an edge on the way turns it into a bounce.
            a.kind = Axis::Kind::Decay;
            a.velocity = velocity;
            a.target = offset + velocity / k;
        }
        // Already there and still: resting at once lets the other axis alone decide when the
        // motion ends.
        if (a.kind == Axis::Kind::Spring && a.start == a.target && a.velocity == 0) a.kind = Axis::Kind::Rest;
    };
    setUp(ax_, here.x, v.x, target.x, lo.x, hi.x);
    setUp(ay_, here.y, v.y, target.y, lo.y, hi.y);
    ensureFrames();
}

// Goes through endDragging so the delegate gets its usual calls, but with a single sample and a
// late end time, which makes the velocity zero. The content then settles in range or on the
// nearest page.
void ScrollView::cancelDragging() {
    if (!dragging_) return;
    samples_.clear();
    samples_.push_back({RunLoop::main().now(), contentOffset()});
    endDragging(RunLoop::main().now() + 2 * kVelocityWindow);
}

// ---------------------------------------------------------------------------------------------
// Motion

void ScrollView::ensureFrames() {
    if (frames_.isActive()) return;
    // The token is owned by this view: the callback cannot outlive it.
    frames_ = RunLoop::main().addFrameCallback([this](double timestamp) { onFrame(timestamp); });
}

// Gives the offset of one axis at time t, or NaN when it was already at rest, which tells onFrame
// to keep that coordinate. It is worked out from the start of the motion, not from the last frame,
// so late frames do not bend the path. `rest` is only ever cleared, so one moving axis keeps both
// going.
double ScrollView::stepAxis(Axis& a, double t, double lo, double hi, bool& rest) {
    // A frame stamped before the motion began counts as its start.
    const double tau = std::max(0.0, t - a.t0);
    switch (a.kind) {
    case Axis::Kind::Rest: return std::numeric_limits<double>::quiet_NaN();
    case Axis::Kind::Decay: {
        const double k = -1000.0 * std::log(decelerationRate_);
        const double e = std::exp(-k * tau);
        // The decaying speed summed over time: with v = 1000 and k = 2, half a second covers about
        // 316 points and leaves a speed of about 368.
        const double x = a.start + a.velocity * (1 - e) / k;
        const double v = a.velocity * e;
        if (x < lo || x > hi) {
            const double edge = x < lo ? lo : hi;
            if (!bounces_) {
                a.kind = Axis::Kind::Rest;
                return edge;
            }
            // Past the edge: the same motion goes on as a bounce back to it.
            a = Axis{Axis::Kind::Spring, x, v, edge, t};
            rest = false;
            return x;
        }
        // Close enough to where it was announced to stop: land exactly there.
        if (std::abs(a.target - x) < kRestDistance * 2 || std::abs(v) < kRestSpeed * 0.1) {
            a.kind = Axis::Kind::Rest;
            return a.target;
        }
        rest = false;
        return x;
    }
    case Axis::Kind::Spring: {
        const double x0 = a.start - a.target;
        // Closed form of a critically damped spring, with x measured from the target. From 100
        // points away at no speed, B is 1200, and after 0.1 s the distance is (100 + 120) *
        // e^-1.2, about 66.
        const double B = a.velocity + kSpring * x0;
        const double e = std::exp(-kSpring * tau);
        const double x = (x0 + B * tau) * e;
        const double v = (a.velocity - kSpring * B * tau) * e;
        // Both must be small: a throw can pass the target at speed, and a slow moment can come far
        // from it.
        if (std::abs(x) < kRestDistance && std::abs(v) < kRestSpeed) {
            a.kind = Axis::Kind::Rest;
            return a.target;
        }
        rest = false;
        return a.target + x;
    }
    }
    return std::numeric_limits<double>::quiet_NaN();
}

void ScrollView::onFrame(double timestamp) {
    const double t = timestamp;
    if (animating_) {
        const double u = std::clamp((t - animT0_) / kAnimationDuration, 0.0, 1.0);
        // Eases in and out: a quarter of the time covers about 16% of the way, half the time 50%.
        const double e = u * u * (3 - 2 * u);
        const Point p{animFrom_.x + (animTo_.x - animFrom_.x) * e,
                      animFrom_.y + (animTo_.y - animFrom_.y) * e};
        // Cleared before setBounds, whose scroll callback may start a new animation. If it does,
        // animating_ is set again and the end of this one is not reported.
        if (u >= 1) {
            animating_ = false;
            frames_.reset();
        }
        setBounds(Rect{u >= 1 ? animTo_ : p, bounds().size});
        if (!animating_) {
            scheduleIndicatorHide(kIndicatorLinger);
            if (delegate_) delegate_->scrollViewDidEndScrollingAnimation(*this);
        }
        return;
    }
    if (!decelerating_) {
        frames_.reset();
        return;
    }
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    bool rest = true;
    const double x = stepAxis(ax_, t, lo.x, hi.x, rest);
    const double y = stepAxis(ay_, t, lo.y, hi.y, rest);
    Point p = contentOffset();
    if (!std::isnan(x)) p.x = x;
    if (!std::isnan(y)) p.y = y;
    setBounds(Rect{p, bounds().size});
    // decelerating_ is tested again because the delegate, called from setBounds, may have stopped
    // the motion.
    if (rest && decelerating_ && ax_.kind == Axis::Kind::Rest && ay_.kind == Axis::Kind::Rest)
        finishDeceleration();
}

void ScrollView::finishDeceleration() {
    // The state is cleared before the delegate is told, so it can start a new motion from the
    // callback.
    decelerating_ = false;
    frames_.reset();
    scheduleIndicatorHide(kIndicatorLinger);
    if (delegate_) delegate_->scrollViewDidEndDecelerating(*this);
}

// Sends no delegate call: a motion cut short does not report an end. A drag in progress is left as
// it is.
void ScrollView::stopMotion() {
    decelerating_ = false;
    animating_ = false;
    ax_ = Axis{};
    ay_ = Axis{};
    frames_.reset();
}

// ---------------------------------------------------------------------------------------------
// Indicators

void ScrollView::setShowsHorizontalScrollIndicator(bool on) {
    showsHorizontal_ = on;
    appearanceChanged();
}

void ScrollView::setShowsVerticalScrollIndicator(bool on) {
    showsVertical_ = on;
    appearanceChanged();
}

void ScrollView::flashScrollIndicators() {
    showIndicators(true);
    // During a drag or motion the hide is left to its end.
    if (!dragging_ && !decelerating_ && !animating_) scheduleIndicatorHide(kIndicatorLinger);
}

void ScrollView::showIndicators(bool on) {
    // Done even when they are already visible, or a hide left from the last motion would take them
    // away during this one.
    RunLoop::main().cancelPerforms(this);
    if (indicatorsVisible_ == on) return;
    indicatorsVisible_ = on;
    appearanceChanged();
}

void ScrollView::scheduleIndicatorHide(double delay) {
    RunLoop::main().cancelPerforms(this);
    // Cancelled in the destructor, so the perform never reaches a dead view.
    RunLoop::main().performAfter(delay, this, [this] {
        if (dragging_ || decelerating_ || animating_) return;
        indicatorsVisible_ = false;
        appearanceChanged();
    });
}

// The rect is in the view's scrolled coordinates, so adding the bounds origin keeps the bar in
// place on screen. In a view 406 wide with 1624 of content, the track is 400 and the bar 100;
// halfway, at offset 609, it starts at 609 + 3 + 150.
Rect ScrollView::horizontalIndicatorRect() const {
    const Rect b = bounds();
    const double content = contentSize_.width + inset_.left + inset_.right;
    if (!indicatorsVisible_ || !showsHorizontal_ || content <= b.size.width || b.size.width <= 0)
        return Rect::null();
    const double track = b.size.width - 6;
    const double len = std::max(36.0, std::min(track, track * b.size.width / content));
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // Clamped so that a bounce past an edge does not push the bar off its track.
    const double f = hi.x > lo.x ? clampTo((b.origin.x - lo.x) / (hi.x - lo.x), 0, 1) : 0;
    return makeRect(b.origin.x + 3 + (track - len) * f, b.origin.y + b.size.height - 5, len, 3);
}

Rect ScrollView::verticalIndicatorRect() const {
    const Rect b = bounds();
    const double content = contentSize_.height + inset_.top + inset_.bottom;
    if (!indicatorsVisible_ || !showsVertical_ || content <= b.size.height || b.size.height <= 0)
        return Rect::null();
    const double track = b.size.height - 6;
    // Long content would shrink the bar to almost nothing, so it stays at least 36 points long.
    const double len = std::max(36.0, std::min(track, track * b.size.height / content));
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    const double f = hi.y > lo.y ? clampTo((b.origin.y - lo.y) / (hi.y - lo.y), 0, 1) : 0;
    return makeRect(b.origin.x + b.size.width - 5, b.origin.y + 3 + (track - len) * f, 3, len);
}

// ---------------------------------------------------------------------------------------------

bool ScrollView::applyInterfaceProperty(const std::string& key, const Json& value) {
    // Keys not listed go on to View, whose answer is returned. A listed key counts as handled even
    // when its setter refuses the value.
    if (key == "contentSize") setContentSize(sizeFromJson(value));
    else if (key == "contentOffset") setContentOffset(pointFromJson(value));
    else if (key == "pagingEnabled") setPagingEnabled(boolFromJson(value));
    else if (key == "scrollEnabled") setScrollEnabled(boolFromJson(value));
    else if (key == "bounces") setBounces(boolFromJson(value));
    else if (key == "alwaysBounceVertical") setAlwaysBounceVertical(boolFromJson(value));
    else if (key == "alwaysBounceHorizontal") setAlwaysBounceHorizontal(boolFromJson(value));
    else if (key == "showsHorizontalScrollIndicator") setShowsHorizontalScrollIndicator(boolFromJson(value));
    else if (key == "showsVerticalScrollIndicator") setShowsVerticalScrollIndicator(boolFromJson(value));
    else if (key == "canCancelContentTouches") setCanCancelContentTouches(boolFromJson(value));
    else if (key == "delaysContentTouches") setDelaysContentTouches(boolFromJson(value));
    else return View::applyInterfaceProperty(key, value);
    return true;
}

}  // namespace qvx
