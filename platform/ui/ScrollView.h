#pragma once
// A view that shows a part of a larger content area and moves over it: the content offset is the
// origin of the bounds. It scrolls by dragging (the input layer, or a test, reports a drag's
// locations), by programmatic offset changes (at once or animated), and to make a rect visible.
//
// After a drag it keeps moving: with paging it settles on the page nearest where the flick
// points (never more than one page from where the drag began); otherwise it decelerates from
// the release velocity; past an edge it bounces back (or stops at the edge when bouncing is
// off). All motion runs on the main run loop's frames, so tests on the virtual clock are exact.
//
// Delegate events, in order: willBeginDragging; didScroll at every change of the offset —
// programmatic and animated ones included; willEndDragging with the release velocity (points
// per millisecond, exactly 0 when the finger rested) and the resting offset, which the delegate
// may change; didEndDragging(willDecelerate); then, when the view moves on after the release
// (deceleration, bounce or paging settle), willBeginDecelerating and didEndDecelerating once it
// rests. A release that leaves the offset where it is sends no deceleration events. Animated
// offset changes end with didEndScrollingAnimation. A new drag stops any motion (without an
// end event, as the motion did not end on its own).

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

#include <deque>

namespace qvx {

class ScrollView;

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// Every operation is optional. The delegate is not owned and must outlive its scroll view or
// be cleared first.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView& scrollView) {}
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) {}
    virtual void scrollViewWillEndDragging(ScrollView& scrollView, Point velocity,
                                           Point& targetContentOffset) {}
    virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) {}
    virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) {}
};

class ScrollView : public View {
public:
    static constexpr double kDecelerationNormal = 0.998;  // per millisecond
    static constexpr double kDecelerationFast = 0.99;

    explicit ScrollView(Rect frame = {});
    ~ScrollView() override;

    ScrollViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ScrollViewDelegate* delegate) { delegate_ = delegate; }

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    EdgeInsets contentInset() const { return inset_; }
    void setContentInset(EdgeInsets inset);
    Point contentOffset() const { return bounds().origin; }
    // Stops any motion first. Animated: an ease-in-out move over 0.3 s.
    void setContentOffset(Point offset, bool animated = false);
    // The least offset that shows `rect` (content space) whole, kept inside the scrollable range.
    void scrollRectToVisible(Rect rect, bool animated);
    // The range of resting offsets.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool on) { scrollEnabled_ = on; }
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool on) { pagingEnabled_ = on; }
    bool bounces() const { return bounces_; }
    void setBounces(bool on) { bounces_ = on; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool on) { alwaysBounceVertical_ = on; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool on) { alwaysBounceHorizontal_ = on; }
    double decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(double rate);  // kept within (0.5, 0.9999)

    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool on);
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool on);
    // Shows the indicators for a moment.
    void flashScrollIndicators();
    // Whether the indicators are showing, and where (bounds space; null when not shown).
    bool indicatorsVisible() const { return indicatorsVisible_; }
    Rect horizontalIndicatorRect() const;
    Rect verticalIndicatorRect() const;

    // Touch policy consulted by the input layer: may a drag take over touches that began on
    // content (default: yes, except on controls), and should content get touches at all.
    bool canCancelContentTouches() const { return canCancelContentTouches_; }
    void setCanCancelContentTouches(bool on) { canCancelContentTouches_ = on; }
    bool delaysContentTouches() const { return delaysContentTouches_; }
    void setDelaysContentTouches(bool on) { delaysContentTouches_ = on; }
    virtual bool touchesShouldCancelInContentView(View* view) const;
    virtual bool touchesShouldBegin(const Event* event, View* contentView) const { return true; }

    // ---- Dragging. Locations are in the superview's space (it does not move with the
    // content); times in seconds on the main run loop's clock (omitted: now).
    void beginDragging(Point location, std::optional<double> time = std::nullopt);
    void dragTo(Point location, std::optional<double> time = std::nullopt);
    void endDragging(std::optional<double> time = std::nullopt);
    // Ends a drag without momentum (the touch was cancelled): the view settles inside its range.
    void cancelDragging();

    bool isTracking() const { return dragging_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    bool isScrollAnimating() const { return animating_; }

    void setBounds(Rect bounds) override;
    bool applyInterfaceProperty(const std::string& key, const Json& value) override;

private:
    struct Axis {
        enum class Kind { Rest, Decay, Spring } kind = Kind::Rest;
        double start = 0;      // offset when the motion began
        double velocity = 0;   // points per second when it began
        double target = 0;     // resting offset (decay: clamped projection; spring: the end)
        double t0 = 0;
    };

    bool scrollsHorizontally() const;
    bool scrollsVertically() const;
    Point rubberBand(Point raw) const;
    Point releaseVelocity(double time) const;
    void startMotion(Point velocity, Point target, double now);
    void onFrame(double timestamp);
    // One axis at time t: the offset, and whether it came to rest.
    double stepAxis(Axis& a, double t, double lo, double hi, bool& rest);
    void stopMotion();
    void finishDeceleration();
    void showIndicators(bool on);
    void scheduleIndicatorHide(double delay);
    void ensureFrames();

    ScrollViewDelegate* delegate_ = nullptr;
    Size contentSize_;
    EdgeInsets inset_;
    bool scrollEnabled_ = true;
    bool pagingEnabled_ = false;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    double decelerationRate_ = kDecelerationNormal;
    bool showsHorizontal_ = true;
    bool showsVertical_ = true;
    bool indicatorsVisible_ = false;
    bool canCancelContentTouches_ = true;
    bool delaysContentTouches_ = true;

    bool dragging_ = false;
    Point dragStartLocation_;
    Point dragStartOffset_;
    struct Sample {
        double time;
        Point offset;  // unbounded offset the finger asks for
    };
    std::deque<Sample> samples_;

    bool decelerating_ = false;
    Axis ax_, ay_;

    bool animating_ = false;
    Point animFrom_, animTo_;
    double animT0_ = 0;

    FrameToken frames_;
};

}  // namespace qvx
