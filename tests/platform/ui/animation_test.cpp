// Animations on the virtual clock: model values at once, shown values over time, completions at
// the end. Frames step every 1/60 s from the start, so the times below fall on frames.

#include "platform/foundation/RunLoop.h"
#include "platform/shell/headless/HeadlessShell.h"
#include "platform/ui/Animation.h"
#include "platform/ui/AnimationTiming.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayerAnimation.h"
#include "platform/ui/PropertyAnimator.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenProfile.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace qvx {
namespace {

// Drives block animations, springs, property animators and key-path layer animations by advancing
// a headless shell, and compares two values for a property: the model value, which a change sets
// at once, and the presented value, which moves frame by frame. The fixture supplies a 200 x 200
// screen at scale 1 and a 100 x 100 view centred at (50, 50), the starting point of the positions
// worked out in the tests. The two curve tests need no fixture, since they evaluate the curves
// directly. The run loop and the animations-enabled switch are global state, so both are put back
// around the fixture's tests.
class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::resetMainForTesting(50);
        Animation::setAnimationsEnabled(true);
        // The shell comes before the window, whose size is read from the main screen.
        shell = std::make_unique<HeadlessShell>(ScreenProfile{"test", {200, 200}, 1, UserInterfaceIdiom::Tablet, false});
        window = View::make<Window>(Screen::main().bounds());
        window->makeKeyAndVisible();
        view = View::make<View>(makeRect(0, 0, 100, 100));
        window->addSubview(view);
    }
    void TearDown() override {
        // A test that stops while animations are switched off must not leave them off for the next
        // one.
        Animation::setAnimationsEnabled(true);
        // Views go before the shell they are shown in, and the run loop is reset last, once
        // nothing from this test is left to use it.
        view.reset();
        window.reset();
        shell.reset();
        RunLoop::resetMainForTesting();
    }
    std::unique_ptr<HeadlessShell> shell;
    std::shared_ptr<Window> window;
    std::shared_ptr<View> view;
};

TEST(TimingCurveTest, StandardCurvesKeepTheirShape) {
    const TimingCurve in = TimingCurve::named(AnimationCurve::EaseIn), out = TimingCurve::named(AnimationCurve::EaseOut),
                      both = TimingCurve::named(AnimationCurve::EaseInOut), linear = TimingCurve::named(AnimationCurve::Linear);
    // The sample points include both ends and are not symmetric about 0.5, so a curve that is
    // right only in the middle fails. For x = 0.25 the first check reads in(0.25) + out(0.75) = 1.
    for (double x : {0.0, 0.1, 0.25, 0.5, 0.8, 1.0}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(in.progress(x) + out.progress(1 - x), 1, 1e-9);  // mirror images
        EXPECT_NEAR(both.progress(x) + both.progress(1 - x), 1, 1e-9);
        EXPECT_NEAR(linear.progress(x), x, 1e-9);
    }
    EXPECT_LT(in.progress(0.5), 0.35);
    EXPECT_NEAR(both.progress(0.5), 0.5, 1e-9);
    // Input outside 0 to 1 is clamped, so a frame that falls after the end cannot carry a value
    // past its target.
    EXPECT_EQ(in.progress(-1), 0);
    EXPECT_EQ(in.progress(2), 1);
}

TEST(SpringCurveTest, SpringsSettleAndOnlyUnderdampedOnesOvershoot) {
    // Whether a spring overshoots follows from its damping ratio, damping / (2 * sqrt(mass *
    // stiffness)). The four cases give about 0.35, exactly 1, about 1.06 and about 0.14, so the
    // first and last swing past the target while the critically damped and overdamped ones do not.
    struct Case {
        double mass, stiffness, damping;
        bool overshoots;
    } cases[] = {{2, 100, 10, true}, {1, 100, 20, false}, {0.4, 20, 6, false}, {1, 300, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mass);
        const SpringCurve s(c.mass, c.stiffness, c.damping, 0);
        const double settle = s.settlingDuration();
        EXPECT_GT(settle, 0.05);
        double peak = 0;
        // The fine step of 1 ms keeps the sampled peak close to the real one, even for the
        // stiffest spring.
        for (double t = 0; t < settle + 2; t += 0.001) peak = std::max(peak, s.progress(t));
        // Settled means staying within 0.001 of the target, not just passing through it, so two
        // more seconds are sampled. ASSERT ends the test at the first miss instead of reporting
        // hundreds.
        for (double t = settle; t < settle + 2; t += 0.01) ASSERT_NEAR(s.progress(t), 1, 1e-3) << t;
        EXPECT_EQ(peak > 1 + 1e-3, c.overshoots);
    }
    // Tuned to a duration, a spring is at rest by then, whatever its damping.
    for (double ratio : {0.2, 0.5, 0.75, 0.95, 1.0}) {
        const SpringCurve s = SpringCurve::forDuration(0.5, ratio, 2.9);
        EXPECT_NEAR(s.progress(0.5), 1, 2e-3) << ratio;
    }
}

TEST_F(AnimationTest, BlockAnimationSetsTheModelAtOnceAndShowsTheChangeOverTime) {
    std::vector<bool> completions;
    Animation::animate(0.5, 0.1, AnimationOptionCurveLinear, [&] { view->setAlpha(0); },
                       [&](bool finished) { completions.push_back(finished); });
    // The block has already run when animate returns, so the model reads 0 while the screen still
    // shows 1, and goes on showing it through the delay.
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_EQ(view->presentedAlpha(), 1);
    shell->advance(0.1);  // the delay
    EXPECT_DOUBLE_EQ(view->presentedAlpha(), 1);
    shell->advance(0.25);
    // 0.35 s after the start, less the 0.1 s delay, is 0.25 s into a linear 0.5 s fade: halfway
    // from 1 to 0.
    EXPECT_NEAR(view->presentedAlpha(), 0.5, 1e-9);
    shell->advance(0.24);
    // The end is due at 0.1 + 0.5 = 0.6 s. The clock stands at 0.59 s here and at 0.61 s after the
    // next step, which brackets the completion.
    EXPECT_TRUE(completions.empty());
    shell->advance(0.02);
    EXPECT_EQ(completions, std::vector<bool>{true});
    // A finished animation must drop its presentation value. One left behind would hide later
    // changes to the model.
    EXPECT_FALSE(view->presentation().alpha.has_value());
    EXPECT_FALSE(Animation::isAnimating(*view));
}

TEST_F(AnimationTest, SeveralValuesAndViewsRunIndependently) {
    auto other = View::make<View>(makeRect(0, 0, 10, 10));
    window->addSubview(other);
    int done = 0;
    Animation::animate(0.5, [&] { view->setFrame(makeRect(50, 50, 40, 40)); }, [&](bool) { ++done; });
    Animation::animate(0.8, 0, AnimationOptionCurveEaseIn, [&] { other->setTransform(AffineTransform::makeRotation(M_PI)); },
                       [&](bool) { ++done; });
    EXPECT_EQ(view->frame(), makeRect(50, 50, 40, 40));
    shell->advance(0.25);
    const Rect mid = view->presentedBounds();
    // The width goes from 100 to 40, so halfway is 70. The centre goes from 50 to 70, so halfway
    // is 60. Setting the frame therefore animates bounds and centre together.
    EXPECT_NEAR(mid.size.width, 70, 1e-9);  // ease in-out is halfway at half time
    EXPECT_NEAR(view->presentedCenter().x, 60, 1e-9);
    shell->advance(0.3);
    // At 0.55 s the 0.5 s animation has ended and the 0.8 s one has not, so one view's completion
    // does not wait for the other's.
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(other->presentation().transform.has_value());
    shell->advance(0.3);
    EXPECT_EQ(done, 2);
    EXPECT_FALSE(other->presentation().transform.has_value());
}

TEST_F(AnimationTest, ANewAnimationTakesOverFromWhereTheValueIsShown) {
    std::vector<bool> first, second;
    Animation::animate(1.0, 0, AnimationOptionCurveLinear, [&] { view->setCenter({150, 50}); },
                       [&](bool f) { first.push_back(f); });
    shell->advance(0.5);
    const Point shown = view->presentedCenter();
    // Linear from x = 50 to 150, half done: 100. The second animation has to start from here and
    // not from the model, which already reads 150.
    EXPECT_NEAR(shown.x, 100, 1e-9);
    Animation::animate(1.0, 0, AnimationOptionCurveLinear, [&] { view->setCenter({50, 50}); },
                       [&](bool f) { second.push_back(f); });
    EXPECT_EQ(view->presentedCenter(), shown);  // no jump
    shell->advance(0.5);
    // From the shown 100 to the new target 50, halfway through the second run, is 75.
    EXPECT_NEAR(view->presentedCenter().x, 75, 1e-9);
    EXPECT_EQ(first, std::vector<bool>{true});  // the earlier one still ends on time
    shell->advance(0.51);
    EXPECT_EQ(second, std::vector<bool>{true});
    EXPECT_EQ(view->presentedCenter(), (Point{50, 50}));
}

TEST_F(AnimationTest, RemovingAnimationsEndsThemUnfinishedAndDisabledAnimationLandsAtOnce) {
    std::vector<bool> got;
    Animation::animate(1, [&] { view->setAlpha(0.2); }, [&](bool f) { got.push_back(f); });
    shell->advance(0.3);
    // Removal leaves the model at the 0.2 the block set, so the shown value goes straight there
    // and the completion gets false.
    Animation::removeAllAnimations(*view);
    // Running the loop until idle lets a completion that is delivered through it arrive before the
    // check.
    shell->runUntilIdle();
    EXPECT_EQ(got, std::vector<bool>{false});
    EXPECT_DOUBLE_EQ(view->presentedAlpha(), 0.2);

    got.clear();
    Animation::setAnimationsEnabled(false);
    // With animations off the block still runs and the value lands at once. The completion gets
    // true here, since nothing was interrupted.
    Animation::animateWithSpring(1, 0, 0.5, 0, 0, [&] { view->setAlpha(0.9); }, [&](bool f) { got.push_back(f); });
    EXPECT_DOUBLE_EQ(view->presentedAlpha(), 0.9);
    shell->runUntilIdle();
    EXPECT_EQ(got, std::vector<bool>{true});

    // Without animation inside an animation block.
    Animation::setAnimationsEnabled(true);
    // The inner call wins over the block around it, so 0.4 is shown without any frame having run.
    Animation::animate(1, [&] { Animation::performWithoutAnimation([&] { view->setAlpha(0.4); }); });
    EXPECT_DOUBLE_EQ(view->presentedAlpha(), 0.4);
}

TEST_F(AnimationTest, SpringAnimationOvershootsAndSettlesOnTheModelValue) {
    bool finished = false;
    Animation::animateWithSpring(1.0, 0, 0.2, 2.9, AnimationOptionAllowUserInteraction,
                                 [&] { view->setCenter({150, 50}); }, [&](bool f) { finished = f; });
    double furthest = 0;
    // Stepping one frame at a time is what makes the overshoot visible. A single advance of 1 s
    // would leave just the final position to look at.
    for (int i = 0; i < 60; ++i) {
        shell->advance(1.0 / 60);
        furthest = std::max(furthest, view->presentedCenter().x);
    }
    EXPECT_GT(furthest, 151);  // past the target and back
    // Sixty steps of 1/60 s may add up to slightly less than 1 s, so a little more time takes the
    // clock safely past the end.
    shell->advance(0.02);
    EXPECT_TRUE(finished);
    EXPECT_EQ(view->presentedCenter(), (Point{150, 50}));
}

TEST_F(AnimationTest, AnimatorPausesReversesAndReturnsTheValuesToTheStart) {
    std::vector<AnimatingPosition> ends;
    auto a = std::make_shared<PropertyAnimator>(1.0, AnimationCurve::Linear, [&] { view->setAlpha(0); });
    a->addCompletion([&](AnimatingPosition p) { ends.push_back(p); });
    a->startAnimation();
    // Starting the animator runs its block, so the model reaches the end value at once, as with a
    // block animation.
    EXPECT_EQ(view->alpha(), 0);
    shell->advance(0.5);
    EXPECT_NEAR(view->presentedAlpha(), 0.5, 1e-9);
    a->pauseAnimation();
    shell->advance(1);
    // A second passed while paused, yet the fraction stays at 0.5: paused time does not count
    // towards the run.
    EXPECT_NEAR(a->fractionComplete(), 0.5, 1e-9);
    EXPECT_NEAR(view->presentedAlpha(), 0.5, 1e-9);
    // Setting the fraction moves the shown value without running any frame: a quarter of the way
    // from 1 to 0 is 0.75.
    a->setFractionComplete(0.25);
    EXPECT_NEAR(view->presentedAlpha(), 0.75, 1e-9);
    a->setReversed(true);
    a->startAnimation();
    shell->advance(0.2);
    // Reversed from a fraction of 0.25, 0.2 s of the 1 s run goes back to 0.05, which shows as
    // 0.95. The start is 0.05 s further on, so the 0.06 s below passes it.
    EXPECT_NEAR(view->presentedAlpha(), 0.95, 1e-9);
    EXPECT_TRUE(ends.empty());
    shell->advance(0.06);
    EXPECT_EQ(ends, std::vector<AnimatingPosition>{AnimatingPosition::Start});
    EXPECT_EQ(view->alpha(), 1);  // back where it was
    EXPECT_EQ(a->state(), AnimatingState::Inactive);

    // Reusable: a second run to the end (completions are used up by the run they end).
    a->addAnimations([&] { view->setAlpha(0.5); });
    // The earlier completion was used up by the reversed run, so a new one has to be added to hear
    // about this one.
    a->addCompletion([&](AnimatingPosition p) { ends.push_back(p); });
    a->startAnimation();
    shell->advance(1.01);
    EXPECT_EQ(ends.back(), AnimatingPosition::End);
    EXPECT_EQ(view->alpha(), 0.5);
}

TEST_F(AnimationTest, AnimatorStoppedMidwayKeepsWhatIsShown) {
    bool completed = false;
    auto a = std::make_shared<PropertyAnimator>(1.0, AnimationCurve::Linear, [&] { view->setCenter({150, 50}); });
    a->addCompletion([&](AnimatingPosition) { completed = true; });
    a->startAnimation();
    shell->advance(0.4);
    a->stopAnimation(true);
    // Stopped at 0.4 s, x is 50 + 0.4 * 100 = 90. The shown position becomes the model value and
    // the presentation is cleared, so nothing jumps.
    EXPECT_NEAR(view->center().x, 90, 1e-9);
    EXPECT_FALSE(view->presentation().center.has_value());
    shell->advance(1);
    // Passing true ends the animator without a finish step, so its completion is not called even
    // after the original end time.
    EXPECT_FALSE(completed);

    // Stopped and then finished at the end: the completion says where.
    std::optional<AnimatingPosition> where;
    auto b = std::make_shared<PropertyAnimator>(1.0, AnimationCurve::Linear, [&] { view->setAlpha(0); });
    b->addCompletion([&](AnimatingPosition p) { where = p; });
    b->startAnimation();
    shell->advance(0.5);
    // Passing false leaves the animator in the Stopped state, with the model at the shown 0.5,
    // until finishAnimation picks the final position.
    b->stopAnimation(false);
    EXPECT_EQ(b->state(), AnimatingState::Stopped);
    EXPECT_NEAR(view->alpha(), 0.5, 1e-9);
    // Finishing at End moves the model on from 0.5 to the block's value, 0, and hands that
    // position to the completion.
    b->finishAnimation(AnimatingPosition::End);
    EXPECT_EQ(where, AnimatingPosition::End);
    EXPECT_EQ(view->alpha(), 0);
}

TEST_F(AnimationTest, AnimationsAndCompletionsAddedWhileRunningFinishTogether) {
    int completions = 0;
    auto a = std::make_shared<PropertyAnimator>(1.0, AnimationCurve::Linear, [&] { view->setAlpha(0); });
    a->startAnimation();
    shell->advance(0.5);
    // Animations added halfway get the remaining 0.5 s, not a full second of their own, so they
    // end with the rest of the run.
    a->addAnimations([&] { view->setCenter({150, 50}); });
    a->addCompletion([&](AnimatingPosition) { ++completions; });
    EXPECT_EQ(view->presentedCenter(), (Point{50, 50}));
    shell->advance(0.25);
    EXPECT_NEAR(view->presentedCenter().x, 100, 1e-9);  // half of the time left, half the way
    shell->advance(0.26);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(view->presentedCenter(), (Point{150, 50}));

    // Zero duration lands at once.
    auto z = PropertyAnimator::runningPropertyAnimator(0, 0, 0, [&] { view->setAlpha(0.7); },
                                                       [&](AnimatingPosition) { ++completions; });
    // The completion is awaited through the loop. Idling is enough, as a run of zero duration
    // needs no time to pass.
    shell->runUntilIdle();
    EXPECT_EQ(completions, 2);
    EXPECT_DOUBLE_EQ(view->presentedAlpha(), 0.7);

    // Pausing on completion: it stays active at the end.
    auto p = std::make_shared<PropertyAnimator>(0.5, 0.95, [&] { view->setAlpha(0.1); });
    p->setPausesOnCompletion(true);
    p->addCompletion([&](AnimatingPosition) { ++completions; });
    p->startAnimation();
    shell->advance(1);
    // The count is still 2: an animator that pauses at its end does not call its completions,
    // although it is no longer running.
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(p->state(), AnimatingState::Active);
    EXPECT_FALSE(p->isRunning());
}

// A layer with a "radius" of its own, and a view that draws with the radius on screen.
class RingLayer : public ViewLayer {
public:
    using ViewLayer::ViewLayer;
    double radius = 10;
    // Answering for "radius" is what lets a key-path animation read the layer's own value. Other
    // keys go to the base class, so the built-in paths keep working.
    std::optional<double> valueForKeyPath(const std::string& key) const override {
        if (key == "radius") return radius;
        return ViewLayer::valueForKeyPath(key);
    }
    // Returns true once the key has been handled. A key other than "radius" gets the base class's
    // answer.
    bool setValueForKeyPath(const std::string& key, double v) override {
        if (key != "radius") return ViewLayer::setValueForKeyPath(key, v);
        radius = v;
        return true;
    }
};

class RingView : public View {
public:
    using View::View;
    std::vector<double> drawn;
    // Records the radius on screen at each redraw, so a test can count the redraws and see the
    // last value drawn. The dereference relies on the layer being a RingLayer, which knows the
    // key.
    void drawRect(Rect) override { drawn.push_back(*LayerAnimations::presentedValue(layer(), "radius")); }

protected:
    // Gives the view a RingLayer in place of the plain layer, which the static_cast in the test
    // below depends on.
    std::unique_ptr<ViewLayer> makeLayer() override { return std::make_unique<RingLayer>(*this); }
};

TEST_F(AnimationTest, KeyPathAnimationsShowRotationAndRedrawACustomRadiusEachFrame) {
    // Rotation of the layer, shown through the view's presentation.
    auto turn = std::make_shared<LayerAnimation>("transform.rotation.z");
    turn->fromValue = 0;
    turn->toValue = M_PI / 2;
    turn->duration = 0.5;
    // The last argument is the name the animation is filed under and is separate from the key path
    // it animates.
    LayerAnimations::add(view->layer(), turn, "turn");
    shell->advance(0.25);
    const AffineTransform t = view->presentedTransform();
    // atan2(b, a) recovers the angle from the matrix: half the time gives half of pi / 2.
    EXPECT_NEAR(std::atan2(t.b, t.a), M_PI / 4, 1e-9);
    EXPECT_TRUE(view->transform().isIdentity());  // the model is not touched
    shell->advance(0.26);
    EXPECT_FALSE(view->presentation().transform.has_value());

    // A spring of the custom radius: redrawn every frame, start and stop reported.
    auto ring = View::make<RingView>(makeRect(0, 0, 50, 50));
    window->addSubview(ring);
    // The first frames draw the new view. Those draws are cleared away so that the count covers
    // the animation alone.
    shell->advance(0.05);
    ring->drawn.clear();
    // The model is set first, because the spring is given just a start value: it runs from 10 to
    // the 40 the layer now holds.
    static_cast<RingLayer&>(ring->layer()).radius = 40;
    auto spring = std::make_shared<SpringLayerAnimation>("radius");
    spring->mass = 2;
    spring->fromValue = 10;
    int started = 0;
    std::vector<bool> stopped;
    spring->didStart = [&] { ++started; };
    spring->didStop = [&](bool f) { stopped.push_back(f); };
    LayerAnimations::add(ring->layer(), spring, "radius");
    // The settling time depends on the mass, so it is read after the mass has been set.
    const double settle = spring->settlingDuration();
    shell->advance(settle / 2);
    EXPECT_EQ(started, 1);
    // At 60 frames a second, a half-length of 1 s would need at least 59 draws. The one frame of
    // slack covers rounding at the edge.
    EXPECT_GE(ring->drawn.size(), std::size_t(settle / 2 * 60) - 1);
    EXPECT_TRUE(stopped.empty());
    shell->advance(settle / 2 + 0.05);
    EXPECT_EQ(stopped, std::vector<bool>{true});
    // The last draw must show the model value. Without a redraw after the end, the view would keep
    // the radius of the last animated frame.
    EXPECT_NEAR(ring->drawn.back(), 40, 1e-9);
    EXPECT_DOUBLE_EQ(*LayerAnimations::presentedValue(ring->layer(), "radius"), 40);

    // Removed early: stopped unfinished.
    auto again = std::make_shared<LayerAnimation>("radius");
    again->fromValue = 0;
    again->didStop = [&](bool f) { stopped.push_back(f); };
    LayerAnimations::add(ring->layer(), again, "radius");
    // No time passes between adding and removing, so didStop has to be called by remove itself,
    // with false.
    LayerAnimations::remove(ring->layer(), "radius");
    EXPECT_EQ(stopped.back(), false);
}

}  // namespace
}  // namespace qvx
