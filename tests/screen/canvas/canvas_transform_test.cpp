// Zoom, turn and move of the page: the gesture transform, the delay line, the limits applied
// after a gesture (push back beyond 20x, sliding a gap closed), transform-mode entry and the
// drawing configuration.

#include "canvas_fixture.h"

#include "platform/graphics/RectMath.h"

#include <cmath>

namespace qvx::test {
namespace {

// Drives the canvas with scripted two-finger gestures and compares the model transform, the cached
// transform a gesture starts from, and what the screen presents. A gesture is a begin, some moves
// and an end; its moves pass through a delay line five deep, so a test that wants to see the page
// change before the lift needs at least six. Corrections after the lift are animated, so tests
// step the shell's clock and check the model before the slide ends and the screen after it. Zoom
// and state can also be set directly, without fingers.
class CanvasTransform : public CanvasTest {
protected:
    // Two fingers 80 points apart about the middle of the 160 x 240 screen.
    static constexpr Point kMid{80, 120};
    // The fingers sit at mid minus and plus half along the angle, so they are 2 * half apart:
    // span(40) gives (40, 120) and (120, 120). Changing only the angle turns the pair without
    // spreading it.
    static std::vector<Point> span(double half, double angle = 0, Point mid = kMid) {
        return {{mid.x - half * std::cos(angle), mid.y - half * std::sin(angle)},
                {mid.x + half * std::cos(angle), mid.y + half * std::sin(angle)}};
    }
    void begin(Fingers& f) { main()->touchesBeganOnView(f.set(), nullptr, window_.get()); }
    // The fingers take their new places before the canvas is told, because the call hands over
    // only the touch set and no positions.
    void move(Fingers& f, std::vector<Point> at) {
        f.moveTo(std::move(at));
        main()->touchesMovedOnView(f.set(), nullptr, window_.get());
    }
    void end(Fingers& f) { main()->touchesEndedOnView(f.set(), nullptr, window_.get()); }
    // A pinch from span 80 to `scale` times that, in `steps` moves, then lifted.
    void pinch(double scale, int steps, Point mid = kMid) {
        Fingers f(span(40, 0, mid));
        begin(f);
        // The distance changes evenly and the last step lands on the full scale: pinch(25, 8)
        // passes 4, 7, 10 and so on up to 25 times the start. A scale below 1 closes the fingers
        // by the same formula.
        for (int i = 1; i <= steps; ++i) move(f, span(40 * (1 + (scale - 1) * i / steps), 0, mid));
        end(f);
    }
    // Zooms without a gesture. The cache is synced as well, since a later gesture builds on the
    // cached transform and would otherwise start from the old zoom.
    void zoomTo(double z) {
        main()->setTransformNative(AffineTransform::makeScale(z, z));
        main()->syncCacheTransformToActiveTransform();
    }
};

TEST_F(CanvasTransform, IncrementalTransformOfTwoTouches) {
    struct Case {
        const char* what;
        std::vector<Point> from, to;
        bool lock;
        AffineTransform expected;
    };
    // Both the cosine and the sine of 45 degrees, so the expected turn is {q, q, -q, q} with no
    // translation.
    const double q = std::sqrt(0.5);
    const Case cases[] = {
        {"a locked turn about the midpoint is nothing", span(40), span(40, M_PI / 4), true, AffineTransform::identity()},
        {"an unlocked turn turns the page", span(40), span(40, M_PI / 4), false, {q, q, -q, q, 0, 0}},
        {"a spread about the middle scales about it", span(40), span(80), true, AffineTransform::makeScale(2, 2)},
    };
    for (const Case& c : cases) {
        Fingers f(c.from);
        main()->touchesBeganOnView(f.set(), nullptr, window_.get());
        f.moveTo(c.to);
        // No move is reported to the canvas, so the delay line plays no part and this is the bare
        // transform between begin points and current points.
        const AffineTransform t = main()->incrementalTransformWithTouches(f.set(), c.lock, window_.get());
        EXPECT_NEAR(t.a, c.expected.a, 1e-6) << c.what;
        EXPECT_NEAR(t.b, c.expected.b, 1e-6) << c.what;
        EXPECT_NEAR(t.c, c.expected.c, 1e-6) << c.what;
        EXPECT_NEAR(t.d, c.expected.d, 1e-6) << c.what;
        EXPECT_NEAR(t.tx, c.expected.tx, 1e-6) << c.what;
        EXPECT_NEAR(t.ty, c.expected.ty, 1e-6) << c.what;
        // Cancelling drops the touches and zoomTo(1) restores the identity, so that no case builds
        // on the one before it.
        main()->touchesCancelledOnView(f.set(), nullptr, window_.get());
        zoomTo(1);
    }
    // An off-centre similarity carries each begin point onto its finger.
    Fingers f({{30, 50}, {90, 70}});
    // Two point pairs fix a similarity: the vector between the fingers goes from (60, 20) to (90,
    // 60), about 1.71 times as long and turned by about 15 degrees. The turn is why the lock is
    // off here.
    main()->touchesBeganOnView(f.set(), nullptr, window_.get());
    f.moveTo({{40, 40}, {130, 100}});
    const AffineTransform t = main()->incrementalTransformWithTouches(f.set(), false, window_.get());
    const Point c = kMid;  // about the centre of the gesture view
    // The transform acts about the centre, so points are made relative to it first: (30, 50)
    // becomes (-50, -70) and has to land on (-40, -80).
    const Point p1 = applyTransform({30 - c.x, 50 - c.y}, t), p2 = applyTransform({90 - c.x, 70 - c.y}, t);
    EXPECT_NEAR(p1.x, 40 - c.x, 1e-9);
    EXPECT_NEAR(p1.y, 40 - c.y, 1e-9);
    EXPECT_NEAR(p2.x, 130 - c.x, 1e-9);
    EXPECT_NEAR(p2.y, 100 - c.y, 1e-9);
}

TEST_F(CanvasTransform, MovesShowFiveLateAndThePageSettlesWhereTheFingersLeftIt) {
    auto changes = count(notifications::kTransformChanged);
    Fingers f(span(40));
    begin(f);
    for (int i = 1; i <= 5; ++i) {
        // Scales 1.1 to 1.5 fill the delay line; nothing leaves it, so the page stays put and no
        // change is posted.
        move(f, span(40 * (1 + 0.1 * i)));
        EXPECT_TRUE(main()->transform().isIdentity()) << "move " << i;
    }
    EXPECT_EQ(changes->count, 0);
    move(f, span(40 * 1.6));
    EXPECT_NEAR(main()->getActualZoom(), 1.1, 1e-9) << "the sixth move shows the first";
    EXPECT_EQ(state(), QVXState_ZoomingFromNeutral);
    EXPECT_EQ(changes->count, 1);
    int finished = 0;
    main()->setFinishedTransformBlock([&] { ++finished; });
    // The lift does not play out the remaining delayed moves one by one: the zoom goes straight
    // from the shown 1.1 to the last finger position, 1.6, and the line is left empty.
    end(f);
    EXPECT_NEAR(main()->getActualZoom(), 1.6, 1e-9);
    EXPECT_NEAR(main()->getActiveZoom(), 1.6, 1e-9);
    EXPECT_EQ(state(), QVXState_ZoomingAvailable);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(main()->transformCacheCount(), 0u);

    // A second gesture starts from the settled page, with no tail of the first.
    Fingers g(span(40));
    begin(g);
    // This spread is 1.1 times the start and would give 1.76 if shown at once. A leftover move of
    // the first gesture would also disturb the 1.6.
    move(g, span(44));
    EXPECT_NEAR(main()->getActualZoom(), 1.6, 1e-9);
}

TEST_F(CanvasTransform, ZoomBeyondTwentyIsPushedBackToExactlyTwenty) {
    int finished = 0;
    main()->setFinishedTransformBlock([&] { ++finished; });
    pinch(25, 8);
    EXPECT_DOUBLE_EQ(main()->getActualZoom(), 20.0) << "the model lands at once";
    EXPECT_EQ(finished, 0);
    // The finished block waits for the push back to end, unlike a gesture within the limits, which
    // calls it at the lift.
    shell_.advance(0.45);
    EXPECT_DOUBLE_EQ(main()->getActiveZoom(), 20.0);
    EXPECT_EQ(state(), QVXState_ZoomingAvailable);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(main()->ignoreTouches());
}

TEST_F(CanvasTransform, TransformModeStartsOnlyFromAPinchInOnAnUnzoomedPage) {
    struct Case {
        int state;
        double z;
        bool enters;
    };
    // Each row after the first breaks one condition: the wrong starting state, no zoom out, or too
    // little of it. The limit therefore lies between 0.4 and 0.6.
    for (const Case c : {Case{QVXState_ZoomingFromNeutral, 0.4, true}, Case{QVXState_ZoomingFromZoomed, 0.4, false},
                         Case{QVXState_ZoomingFromNeutral, 1.0, false}, Case{QVXState_ZoomingFromNeutral, 0.6, false}}) {
        zoomTo(c.z);
        QuorvixStateManager::globalState().setState(c.state);
        EXPECT_EQ(main()->checkEnterTransformMode(), c.enters) << c.state << " at " << c.z;
    }
    zoomTo(1);
    QuorvixStateManager::globalState().setState(QVXState_ZoomingAvailable);
    auto begins = count(notifications::kBeginTransform);
    // The same rule through a whole gesture; the notification must come once, not once per move
    // below the limit.
    pinch(0.4, 7);
    EXPECT_EQ(begins->count, 1);
}

TEST_F(CanvasTransform, FingersLandingCloseTogetherMoveNothingUntilLifted) {
    Fingers f(span(20));  // 40 points apart
    begin(f);
    // Eight moves are more than the delay line holds, so an unchanged page here means the gesture
    // is ignored and not merely late. The fingers end 200 points apart, five times the start.
    for (int i = 1; i <= 8; ++i) move(f, span(20 + 10 * i));
    EXPECT_TRUE(main()->transform().isIdentity());
    end(f);
    EXPECT_FALSE(main()->ignoreTouches()) << "the next gesture must work again";
    pinch(1.8, 8);
    EXPECT_NEAR(main()->getActualZoom(), 1.8, 1e-9);
}

TEST_F(CanvasTransform, AGapAtTheLeftEdgeSlidesClosed) {
    zoomTo(2);
    Fingers f(span(40));
    begin(f);
    // The fingers carry the page 120 points to the right. At zoom 2 a page as wide as the
    // 160-point screen has 80 points hidden on the left, so about 40 points of gap open, more than
    // the 30 checked below.
    for (int i = 1; i <= 8; ++i) move(f, span(40, 0, {kMid.x + 15.0 * i, kMid.y}));
    end(f);
    // The model is fixed at once; the screen still shows the gap and slides it closed.
    EXPECT_NEAR(main()->getZoomRect().origin.x, 0, 1e-6);
    EXPECT_GT(main()->presentedTransform().tx, main()->transform().tx + 30) << "the fingers opened a gap";
    EXPECT_TRUE(main()->fixingZoom());
    EXPECT_EQ(state(), QVXState_PushingToNeutral);
    shell_.advance(0.2);
    EXPECT_EQ(state(), QVXState_PushingToNeutral) << "still sliding";
    shell_.advance(0.2);
    EXPECT_EQ(main()->presentedTransform(), main()->transform());
    EXPECT_NEAR(main()->getZoomRect().origin.x, 0, 1e-6);
    EXPECT_NEAR(main()->getActualZoom(), 2, 1e-6);
    EXPECT_EQ(state(), QVXState_ZoomingAvailable);
    EXPECT_FALSE(main()->ignoreTouches());
    EXPECT_FALSE(main()->fixingZoom());
    // The cache must follow the correction, or the next gesture would start from the place with
    // the gap.
    EXPECT_EQ(main()->GetCachedTransform(), main()->transform());
}

TEST_F(CanvasTransform, ZoomingOutBelowOneReturnsToRest) {
    // Starting from a zoomed page rules out transform mode, so the zoom of 0.7 can only be
    // corrected back to 1.
    QuorvixStateManager::globalState().setState(QVXState_ZoomingFromZoomed);
    zoomTo(0.7);
    main()->potentiallyFixZoom();
    shell_.advance(0.4);
    EXPECT_TRUE(main()->transform().isIdentity());
    EXPECT_EQ(state(), QVXState_ZoomingAvailable);
}

TEST_F(CanvasTransform, ConfigureForDrawingBakesTheZoomOnlyWhenThereIsOne) {
    const int before = state();
    EXPECT_FALSE(controller_->configureForDrawing());
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(main()->hasDisplayLink());

    pinch(2, 8);
    ASSERT_NEAR(main()->getActualZoom(), 2, 1e-9);
    // The view's own transform is reset while the active zoom stays 2, so the two must not be
    // taken for the same value from here on.
    EXPECT_TRUE(controller_->configureForDrawing());
    EXPECT_TRUE(main()->transform().isIdentity()) << "zoomed in: the bitmap shows the zoom";
    EXPECT_NEAR(main()->getActiveZoom(), 2, 1e-9);
    EXPECT_EQ(state(), QVXState_DrawingWaiting);
    EXPECT_TRUE(main()->transformLocked());
    EXPECT_TRUE(main()->hasDisplayLink());

    // The next gesture goes back to zooming from the cached transform.
    Fingers f(span(40));
    begin(f);
    // One move is still held by the delay line, so the zoom reads 2 and not the 2.05 that the
    // fingers ask for.
    move(f, span(41));
    EXPECT_NEAR(main()->getActualZoom(), 2, 1e-9);
    EXPECT_EQ(state(), QVXState_ZoomingAvailable);
}

}  // namespace
}  // namespace qvx::test
