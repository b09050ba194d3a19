// The scroll view on the virtual clock: paging, bounce, deceleration and the order of its
// delegate events, for drags and for programmatic scrolling.

#include "ui_test_support.h"

#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include <string>
#include <vector>

using namespace qvx;

namespace {

// Drives a 100 by 50 scroll view holding 500 by 50 content on a virtual clock, and checks its
// offsets and the order of its delegate calls. The tests feed drags straight into beginDragging,
// dragTo and endDragging, in that order, without going through touches. They then advance the
// shell so that deceleration, bounce or animation can run, and compare the offset with what the
// recorder holds. The recorder outlasts one drag, so its log, its counter and the last velocity
// and target carry over within a test.
class Recorder : public ScrollViewDelegate {
public:
    std::vector<std::string> log;
    int scrolls = 0;
    // Starts at a value no test expects, so a check against {0, 0} fails if willEndDragging never
    // came.
    Point velocity{-1, -1};
    Point target{-1, -1};
    // When set, it overrides the resting offset the view proposes. The proposal is stored in
    // target first, so a test can still read it.
    std::optional<Point> steerTo;

    void scrollViewDidScroll(ScrollView&) override {
        ++scrolls;
        // A run of scroll events becomes one entry, which keeps the log independent of how many
        // frames a motion takes. The counter above still sees each call.
        if (log.empty() || log.back() != "scroll") log.push_back("scroll");
    }
    void scrollViewWillBeginDragging(ScrollView&) override { log.push_back("willBeginDragging"); }
    void scrollViewWillEndDragging(ScrollView&, Point v, Point& t) override {
        log.push_back("willEndDragging");
        velocity = v;
        target = t;
        if (steerTo) t = *steerTo;
    }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        log.push_back(decelerate ? "didEndDragging(decelerate)" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override { log.push_back("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { log.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { log.push_back("didEndScrollingAnimation"); }
};

using Log = std::vector<std::string>;

class ScrollViewTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The base set-up has just replaced the main run loop, so the shell and the views start on
        // a fresh clock. The screen is 200 by 200 points at scale 2.
        shell = std::make_unique<HeadlessShell>(test::tinyProfile(200, 200));
        window = View::make<Window>(makeRect(0, 0, 200, 200));
        window->makeKeyAndVisible();
        scroll = View::make<ScrollView>(makeRect(0, 0, 100, 50));
        scroll->setContentSize({500, 50});
        scroll->setDelegate(&rec);
        window->addSubview(scroll);
    }
    void TearDown() override {
        // The delegate goes first, so that taking the view apart cannot call the recorder. The
        // rest is released in the reverse order of SetUp, the run loop last.
        scroll->setDelegate(nullptr);
        scroll.reset();
        window.reset();
        shell.reset();
        UiTest::TearDown();
    }
    double now() const { return RunLoop::main().now(); }
    // A finger moving horizontally from x0 to x1 (superview space) in `steps` moves over
    // `seconds`, resting `rest` seconds before it lifts.
    void drag(double x0, double x1, double seconds, int steps = 10, double rest = 0, double y0 = 25,
              double y1 = 25) {
        scroll->beginDragging({x0, y0}, now());
        for (int i = 1; i <= steps; ++i) {
            // Time passes before the move, so the first move already has a time distance from the
            // touch-down. With 10 steps over 0.2 seconds the moves come 0.02 seconds apart.
            shell->advance(seconds / steps);
            // The fraction reaches exactly 1 on the last step, so the finger ends on x1 and y1
            // without rounding drift.
            const double f = double(i) / steps;
            scroll->dragTo({x0 + (x1 - x0) * f, y0 + (y1 - y0) * f}, now());
        }
        if (rest > 0) shell->advance(rest);
        scroll->endDragging(now());
    }

    Recorder rec;
    std::unique_ptr<HeadlessShell> shell;
    std::shared_ptr<Window> window;
    std::shared_ptr<ScrollView> scroll;
};

TEST_F(ScrollViewTest, PagingSettlesOnTheNearestPageAfterARestingRelease) {
    scroll->setPagingEnabled(true);
    drag(80, 20, 0.2, 10, 0.3);  // 60 points left, then still: no throw
    EXPECT_EQ(rec.velocity, (Point{0, 0}));
    // The finger moved 60 points left, so the offset is 60. With pages 100 wide that is nearer to
    // 100 than to 0.
    EXPECT_EQ(rec.target, (Point{100, 0}));
    EXPECT_TRUE(scroll->isDecelerating());
    shell->advance(2.0);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(scroll->contentOffset(), (Point{100, 0}));
    // The two scroll entries are the drag and the settling. They stay apart because the release
    // events lie between them.
    EXPECT_EQ(rec.log, (Log{"willBeginDragging", "scroll", "willEndDragging", "didEndDragging(decelerate)",
                            "willBeginDecelerating", "scroll", "didEndDecelerating"}));
}

TEST_F(ScrollViewTest, PagingFlicksTurnOnePageAtMost) {
    scroll->setPagingEnabled(true);
    struct Case {
        double from, to, seconds;
        double expectedPage;
        const char* what;
    } cases[] = {
        {80, 50, 0.05, 100, "a short fast flick turns the page"},
        {80, 60, 0.5, 100, "a slow short drag falls back"},
        {95, 5, 0.03, 200, "a long fling still turns one page"},
        {10, 90, 0.05, 100, "a flick back"},
    };
    // The cases share one view, so each starts where the last one settled: 0 to 30 at 600 points a
    // second gives 100; 100 to 120 at 40 falls back to 100; 100 to 190 at 3000 gives 200, not 300;
    // 200 back to 120 gives 100. Reordering them changes the expected pages.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        drag(c.from, c.to, c.seconds, 5);
        // Long enough to settle. Otherwise the next case would start between two pages.
        shell->advance(2.0);
        EXPECT_EQ(scroll->contentOffset().x, c.expectedPage);
    }
}

TEST_F(ScrollViewTest, PullPastTheEdgeStretchesAndBouncesBack) {
    scroll->setContentSize({100, 50});  // nothing to scroll...
    scroll->setAlwaysBounceVertical(true);  // ...but it still follows the finger vertically
    scroll->beginDragging({50, 10}, now());
    shell->advance(0.1);
    scroll->dragTo({50, 110}, now());
    const double stretched = scroll->contentOffset().y;
    EXPECT_LT(stretched, 0);
    EXPECT_GT(stretched, -100);                    // resisted: less than the finger moved
    EXPECT_EQ(scroll->contentOffset().x, 0);       // the horizontal axis does not move
    // The finger rests before it lifts, so the release carries no throw and what remains is the
    // way back to the edge.
    shell->advance(0.3);
    scroll->endDragging(now());
    EXPECT_EQ(rec.target, (Point{0, 0}));
    shell->advance(0.1);
    const double halfway = scroll->contentOffset().y;
    EXPECT_GT(halfway, stretched);
    EXPECT_LT(halfway, 0);
    shell->advance(2.0);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    EXPECT_EQ(rec.log.back(), "didEndDecelerating");

    // Without bouncing the offset stops at the edge.
    scroll->setBounces(false);
    rec.log.clear();
    scroll->beginDragging({50, 10}, now());
    // The times are passed in by hand while the clock stands still: the move comes after 0.1
    // seconds and the release 0.4 seconds later, again at rest.
    scroll->dragTo({50, 110}, now() + 0.1);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    scroll->endDragging(now() + 0.5);
    EXPECT_EQ(rec.log.back(), "didEndDragging");  // nothing left to do after the release
}

TEST_F(ScrollViewTest, AThrowDeceleratesToTheAnnouncedOffset) {
    drag(90, 40, 0.1, 5);  // 500 points a second
    // 50 points in 0.1 seconds is 500 a second, or 0.5 a millisecond. It is positive because the
    // offset grows as the finger goes left.
    EXPECT_NEAR(rec.velocity.x, 0.5, 1e-9);  // points per millisecond
    EXPECT_GT(rec.target.x, 50);
    // 400 is the furthest resting offset: 500 of content less the 100 the view shows.
    EXPECT_LE(rec.target.x, 400);
    const int scrollsAtRelease = rec.scrolls;
    shell->advance(5.0);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_GT(rec.scrolls, scrollsAtRelease + 10);  // every step of the motion is reported
    EXPECT_NEAR(scroll->contentOffset().x, rec.target.x, 0.5);
    EXPECT_EQ(rec.log.back(), "didEndDecelerating");

    // A hard throw toward the end stops at the end, after bouncing past it.
    scroll->setContentOffset({300, 0});
    // The drag takes the offset from 300 to 380 at 2000 points a second, so the throw starts 20
    // points short of the end.
    drag(90, 10, 0.04, 4);
    double furthest = 0;
    // Two seconds, sampled frame by frame, because the overshoot has gone by the time the motion
    // is over.
    for (int i = 0; i < 120; ++i) {
        shell->advance(1.0 / 60);
        furthest = std::max(furthest, scroll->contentOffset().x);
    }
    EXPECT_GT(furthest, 400);
    EXPECT_EQ(scroll->contentOffset().x, 400);
}

TEST_F(ScrollViewTest, TheDelegateMaySteerTheRestingOffset) {
    rec.steerTo = Point{250, 0};
    drag(90, 60, 0.1, 5);
    shell->advance(3.0);
    // The finger left the content at 30, so arriving at exactly 250 shows that the value written
    // through the delegate's reference decides the end.
    EXPECT_EQ(scroll->contentOffset(), (Point{250, 0}));
}

TEST_F(ScrollViewTest, ANewTouchStopsTheMotionWithoutAnEndEvent) {
    drag(90, 20, 0.1, 5);
    shell->advance(0.1);
    const Point moving = scroll->contentOffset();
    scroll->beginDragging({50, 25}, now());
    EXPECT_FALSE(scroll->isDecelerating());
    // The new touch does not move, so an unchanged offset after half a second means the old motion
    // has really stopped.
    shell->advance(0.5);
    EXPECT_EQ(scroll->contentOffset(), moving);
    EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "didEndDecelerating"), 0);
    EXPECT_EQ(rec.log.back(), "willBeginDragging");
}

TEST_F(ScrollViewTest, ProgrammaticScrollingReportsEveryOffsetChange) {
    scroll->setContentOffset({40, 0});
    EXPECT_EQ(rec.log, (Log{"scroll"}));
    EXPECT_EQ(rec.scrolls, 1);
    scroll->setContentOffset({40, 0});  // no change, no event
    EXPECT_EQ(rec.scrolls, 1);

    scroll->setContentOffset({240, 0}, true);
    EXPECT_EQ(scroll->contentOffset().x, 40);  // moves over the next frames
    shell->advance(0.15);
    EXPECT_GT(scroll->contentOffset().x, 40);
    EXPECT_LT(scroll->contentOffset().x, 240);
    shell->advance(0.5);
    EXPECT_EQ(scroll->contentOffset().x, 240);
    EXPECT_GT(rec.scrolls, 10);
    // The frames of the animation merge with the scroll entry from the first jump, so there is
    // still a single one. The count above shows that many came.
    EXPECT_EQ(rec.log, (Log{"scroll", "didEndScrollingAnimation"}));

    // The least move that shows the rect, kept inside the range.
    scroll->scrollRectToVisible(makeRect(380, 0, 30, 10), false);
    // The rect ends at 380 + 30 = 410, and 410 - 100 = 310 just brings its right edge into view.
    EXPECT_EQ(scroll->contentOffset().x, 310);
    scroll->scrollRectToVisible(makeRect(1, 1, 1, 1), false);
    // Now the rect lies left of the visible part, so its left edge is what gets aligned.
    EXPECT_EQ(scroll->contentOffset().x, 1);
    scroll->scrollRectToVisible(makeRect(480, 0, 100, 10), false);
    // Showing the right edge would need 580 - 100 = 480, which is cut to the end of the range.
    EXPECT_EQ(scroll->contentOffset().x, 400);
}

TEST_F(ScrollViewTest, ScrollingMovesTheContentOnScreen) {
    auto tile = View::make(makeRect(120, 0, 20, 20));
    tile->setBackgroundColor(Color(1, 0, 0, 1));
    scroll->addSubview(tile);
    EXPECT_EQ(tile->convertPointToView({0, 0}, window.get()), (Point{120, 0}));
    scroll->setContentOffset({100, 0});
    EXPECT_EQ(tile->convertPointToView({0, 0}, window.get()), (Point{20, 0}));
    const ImageRef img = shell->renderScreen();
    // Pixels are twice the points. Point (25, 5) lies in the tile, which now covers 20 to 40
    // across and 0 to 20 down, so the pixel is opaque red.
    EXPECT_EQ(img->pixel(2 * 25, 2 * 5), makePixel(255, 255, 0, 0));
}

}  // namespace
