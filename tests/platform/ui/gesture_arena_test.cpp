// Scripted touch sequences: what the recognisers and the view are told, in order.

#include "gesture_test_fixture.h"

#include "platform/ui/Animation.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/RotationGestureRecognizer.h"
#include "platform/ui/ScreenEdgePanGestureRecognizer.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <cmath>

namespace qvx::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Feeds scripted finger and stylus touches through the headless touch dispatcher and checks who
// hears of them and in what order. Recognisers attached with the fixture's add() and the logging
// views append to one shared log, so comparing it checks recogniser actions and view callbacks
// against each other. Time moves when shell->advance() runs the virtual clock, which makes tap and
// press timeouts exact. Tests that play several sequences clear the log between them and take a
// new touch id, so an expected list covers one sequence.
TEST_F(GestureTest, TapAndPanOnOneViewShareTheTouchesByWhatTheyDo) {
    add(std::make_shared<TapGestureRecognizer>(), "tap");
    auto pan = add(std::make_shared<PanGestureRecognizer>(), "pan");

    // Still: the tap wins, and the view's touch is called off when it does.
    touches.down(1, {100, 100});
    shell->advance(0.05);
    touches.up(1);
    EXPECT_THAT(log, ElementsAre("view:began 1", "tap:ended", "view:cancelled 1"));
    EXPECT_EQ(pan->state(), GestureState::Possible);  // failed, then reset with the sequence

    // Moving 40 points: the pan begins past its 10-point slop and the tap fails.
    log.clear();
    // Four steps of 10 points: the first lands exactly on the slop and still reaches the view as a
    // move, the second at 20 begins the pan, the third and fourth are changes, and the lift ends
    // it.
    drag(2, {100, 100}, 40, 0, 4);
    EXPECT_THAT(log, ElementsAre("view:began 2", "view:moved 2", "pan:began", "view:cancelled 2", "pan:changed",
                                 "pan:changed", "pan:ended"));
    EXPECT_DOUBLE_EQ(pan->translationInView(view.get()).x, 0);  // reset after the end
}

// The same finger travel is read in two coordinate spaces: the translation through a subview
// scaled by 2, the velocity with a null view, which leaves it in unscaled points.
TEST_F(GestureTest, PanTranslationAndVelocityAreInTheAskingView) {
    auto turned = View::make<View>(makeRect(100, 100, 100, 100));
    turned->setTransform(AffineTransform::makeScale(2, 2));
    view->addSubview(turned);
    std::vector<Point> seen;
    auto pan = add(std::make_shared<PanGestureRecognizer>(), "pan");
    // The action runs while the move is being dispatched, so it samples the translation as each
    // Changed is reported. Began is left out, which is why the sample at 20 points is missing from
    // the list.
    pan->addAction([&](GestureRecognizer& g) {
        auto& p = static_cast<PanGestureRecognizer&>(g);
        if (g.state() == GestureState::Changed) seen.push_back(p.translationInView(turned.get()));
    });
    // The finger goes down at x 50 and stops at 60, 70, 80 and 90, with 10 ms on the clock before
    // each move so that a velocity can be worked out.
    touches.down(1, {50, 50});
    for (int i = 1; i <= 4; ++i) {
        shell->advance(0.01);
        touches.move(1, {50.0 + 10 * i, 50});
    }
    // This has to stop the test on a wrong count, since seen.back() on an empty vector is
    // undefined.
    ASSERT_EQ(seen.size(), 2u);                 // began at 20 points, changed at 30 and 40
    // The translation is measured from where the finger went down and not from where the pan
    // began: the full 40 points halve to 20, whereas counting from the start at 20 points would
    // give 10.
    EXPECT_NEAR(seen.back().x, 20, 1e-9);       // 40 screen points are 20 in a view scaled by 2
    // Read before the lift, while the pan is still running.
    EXPECT_NEAR(pan->velocityInView(nullptr).x, 1000, 1e-6);  // 10 points every 10 ms
    touches.up(1);
}

TEST_F(GestureTest, PinchAndRotationRecogniseTogetherOnlyWhenTheDelegateAllows) {
    // Both passes play the same movement and differ in the delegate alone. The delegate and the
    // two result variables live inside the loop body, so the recognisers that refer to them are
    // taken off the view before the body ends.
    for (bool together : {true, false}) {
        SCOPED_TRACE(together);
        Together yes;
        auto pinch = add(std::make_shared<PinchGestureRecognizer>(), "pinch");
        auto rotation = add(std::make_shared<RotationGestureRecognizer>(), "rotation");
        // One delegate on one of the pair is enough to let both recognise; the rotation never gets
        // its own.
        if (together) pinch->setDelegate(&yes);
        log.clear();
        double scale = 0, turn = 0;
        pinch->addAction([&](GestureRecognizer&) { scale = pinch->scale(); });
        rotation->addAction([&](GestureRecognizer&) { turn = rotation->rotation(); });

        // Two fingers 100 points apart spread to 200 while turning by 45 degrees.
        touches.moveTogether({{1, {150, 300}}, {2, {250, 300}}});
        for (int i = 1; i <= 5; ++i) {
            shell->advance(0.016);
            // Angle and radius grow in equal fifths around the fixed centre (200, 300). Step 1 has
            // a turn of 9 degrees and a radius of 60, so the fingers are 120 apart; step 5 has 45
            // degrees and a radius of 100, so 200 apart.
            const double a = M_PI / 4 * i / 5, r = 50 + 50.0 * i / 5;
            touches.moveTogether({{1, {200 - r * std::cos(a), 300 - r * std::sin(a)}},
                                  {2, {200 + r * std::cos(a), 300 + r * std::sin(a)}}});
        }
        touches.upTogether({1, 2});

        const bool pinchBegan = std::find(log.begin(), log.end(), "pinch:began") != log.end();
        const bool rotationBegan = std::find(log.begin(), log.end(), "rotation:began") != log.end();
        EXPECT_TRUE(pinchBegan);
        EXPECT_EQ(rotationBegan, together);  // without leave the pinch, first past its slop, wins
        // The scale is the final distance over the one at touch-down, 200 / 100, so the spread
        // made before the pinch began counts too.
        EXPECT_NEAR(scale, 2.0, 1e-9);
        if (together) {
            // As with the scale, the turn covers the whole 45 degrees since touch-down, including
            // the part before recognition.
            EXPECT_NEAR(turn, M_PI / 4, 1e-9);
            EXPECT_EQ(std::count(log.begin(), log.end(), "rotation:ended"), 1);
        }
        EXPECT_EQ(std::count(log.begin(), log.end(), "pinch:ended"), 1);
        // Without removal the first pass's recognisers would compete in the second pass and write
        // the same names into its log.
        view->removeGestureRecognizer(pinch.get());
        view->removeGestureRecognizer(rotation.get());
    }
}

TEST_F(GestureTest, SingleTapWaitsForTheDoubleTapToFail) {
    auto doubleTap = add(std::make_shared<TapGestureRecognizer>(), "double");
    doubleTap->setNumberOfTapsRequired(2);
    auto single = add(std::make_shared<TapGestureRecognizer>(), "single");
    // This makes the order of the two matter: the single tap may not report until the double tap
    // has failed, even though its own touch is complete at the lift.
    single->requireGestureRecognizerToFail(doubleTap);
    // With cancelling on, a recognised tap would turn the view's end into a cancellation, as in
    // the first test. Turning it off for both lets the test see when the delayed end is handed
    // over.
    single->setCancelsTouchesInView(false);
    doubleTap->setCancelsTouchesInView(false);

    // One tap: the single tap is held until the double tap gives up 0.35 s after the lift; the
    // view's end is held as long (both delay touch ends).
    touches.down(1, {100, 100});
    touches.up(1);
    EXPECT_THAT(log, ElementsAre("view:began 1"));
    // 0.34 s stays just inside the wait and the further 0.02 s makes 0.36, just past it, which
    // pins the timeout between the two.
    shell->advance(0.34);
    EXPECT_THAT(log, ElementsAre("view:began 1"));
    shell->advance(0.02);
    EXPECT_THAT(log, ElementsAre("view:began 1", "single:ended", "view:ended 1"));

    // Two quick taps: the double tap, and the single tap fails.
    log.clear();
    touches.down(2, {100, 100});
    touches.up(2);
    shell->advance(0.1);
    // The second tap comes 0.1 s later and lands 2 points right and 1 down, so a small offset
    // still counts towards the same double tap.
    touches.down(3, {102, 101});
    touches.up(3);
    // Runs well past the 0.35 s wait to show that no late single tap follows the double one.
    shell->advance(1);
    // The view gets both begins at once but both ends are held until the double tap has settled,
    // so they follow its action in the order of the lifts.
    EXPECT_THAT(log, ElementsAre("view:began 2", "view:began 3", "double:ended", "view:ended 2", "view:ended 3"));
}

TEST_F(GestureTest, ASecondFingerFailsAOneFingerPanAndTheViewKeepsBoth) {
    auto pan = add(std::make_shared<PanGestureRecognizer>(), "pan");
    pan->setMaximumNumberOfTouches(1);
    touches.down(1, {100, 100});
    touches.down(2, {200, 100});
    // The failure comes with the second touch-down itself; no movement is needed.
    EXPECT_EQ(pan->state(), GestureState::Failed);
    // Both fingers travel 50 points, far past the slop, yet the failed pan stays silent. Moving
    // them in one call gives the view a single callback with two ids.
    touches.moveTogether({{1, {150, 100}}, {2, {250, 100}}});
    touches.upTogether({1, 2});
    EXPECT_THAT(log, ElementsAre("view:began 1", "view:began 2", "view:moved 1 2", "view:ended 1 2"));
    EXPECT_EQ(pan->state(), GestureState::Possible);  // reset once the sequence is over
}

TEST_F(GestureTest, DelayedTouchesReachTheViewOnFailureAndNeverOnRecognition) {
    auto pan = add(std::make_shared<PanGestureRecognizer>(), "pan");
    pan->setDelaysTouchesBegan(true);
    pan->setMaximumNumberOfTouches(1);

    // Fails (a second finger): the view then gets the held begin and move, in order.
    touches.down(1, {100, 100});
    // 3 points is inside the slop, so the pan is still undecided and the view's begin and move
    // stay held.
    touches.move(1, {103, 100});
    EXPECT_THAT(log, IsEmpty());
    touches.down(2, {300, 300});
    EXPECT_THAT(log, ElementsAre("view:began 1", "view:moved 1", "view:began 2"));
    touches.upTogether({1, 2});

    // Recognised: the view never hears of the touch, not even a cancellation.
    log.clear();
    // The drag goes 10 points per step, so the pan begins at the second one and the touch held
    // until then is discarded.
    drag(3, {100, 100}, 0, 50);
    EXPECT_EQ(std::count(log.begin(), log.end(), "pan:ended"), 1);
    // rfind with position 0 can match only at the start of the line, so this is a prefix test:
    // npos means the entry did not come from the view.
    for (const auto& line : log) EXPECT_EQ(line.rfind("view:", 0), std::string::npos) << line;

    // Not cancelling: after recognition the held events flow on to the view.
    log.clear();
    pan->setCancelsTouchesInView(false);
    // Three steps of about 16.7 points: the first already passes the slop, so the pan begins there
    // and the held begin and move are released straight after its action. From then on the pan's
    // action precedes the view's callback for the same event.
    drag(4, {100, 100}, 0, 50, 3);
    EXPECT_THAT(log, ElementsAre("pan:began", "view:began 4", "view:moved 4", "pan:changed", "view:moved 4",
                                 "pan:changed", "view:moved 4", "pan:ended", "view:ended 4"));
}

TEST_F(GestureTest, AStylusOnlyRecogniserIgnoresFingers) {
    auto pen = add(std::make_shared<PanGestureRecognizer>(), "pen");
    pen->setAllowedTouchTypes(touchTypeMask(TouchType::Stylus));
    // The finger covers 50 points, enough to begin a pan that accepted it. The view's touch ends
    // normally because the recogniser never took part.
    drag(1, {100, 100}, 50, 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "view:ended 1"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "pen:began"), 0);

    log.clear();
    touches.down(2, {100, 100}, TouchType::Stylus);
    // A single 50-point jump begins the pan at once, so the view sees a cancellation and no move.
    touches.move(2, {150, 100});
    touches.up(2);
    EXPECT_THAT(log, ElementsAre("view:began 2", "pen:began", "view:cancelled 2", "pen:ended"));
}

// A recogniser that sets its own state, as drawing code does: begins at the first move, ends
// when its touch lifts, and notes every touch it is given (also after its reset).
class OwnStateRecognizer : public GestureRecognizer {
public:
    explicit OwnStateRecognizer(Log& log) : log_(log) {}
    // Records how many touches are new in this call against how many the event holds in total,
    // which shows whether an older finger is still down.
    void touchesBegan(const TouchSet& t, const Event& e) override {
        GestureRecognizer::touchesBegan(t, e);
        log_.push_back("own:touchesBegan " + std::to_string(t.size()) + " of " +
                       std::to_string(e.allTouches().size()));
    }
    void touchesMoved(const TouchSet& t, const Event& e) override {
        GestureRecognizer::touchesMoved(t, e);
        // A move after the reset fails the recogniser instead of beginning it. Failing runs no
        // action, so this line is the only trace, and the view keeps its touch.
        if (afterReset_) {
            log_.push_back("own:move after reset");
            setState(GestureState::Failed);
            return;
        }
        // The first move begins and later ones change; the choice rests on the state alone, so it
        // depends on reset() having put the state back to Possible.
        setState(state() == GestureState::Possible ? GestureState::Began : GestureState::Changed);
    }
    // Ends on the first lift, whichever finger it is, without asking whether others are still
    // down.
    void touchesEnded(const TouchSet& t, const Event& e) override {
        GestureRecognizer::touchesEnded(t, e);
        setState(GestureState::Ended);
    }
    // The base class resets first and the flag is set after it. The flag is never cleared, so the
    // recogniser can begin in its first round only.
    void reset() override {
        GestureRecognizer::reset();
        afterReset_ = true;
        log_.push_back("own:reset");
    }

private:
    // Refers to the fixture's log, so these entries interleave with those of the view and of the
    // action added under the name "own".
    Log& log_;
    bool afterReset_ = false;
};

TEST_F(GestureTest, ARecogniserThatSetsItsOwnStateIsResetAfterItsEndAndStartsOverWithNewTouches) {
    add(std::make_shared<OwnStateRecognizer>(log), "own");
    touches.down(1, {100, 100});
    touches.down(2, {200, 200});
    touches.move(1, {110, 100});
    touches.up(1);  // ends while finger 2 is down
    touches.move(2, {210, 200});  // settled: the reset recogniser hears no more of it
    touches.down(3, {300, 300});  // a new touch of the same sequence: it takes part again
    touches.move(3, {310, 300});
    touches.upTogether({2, 3});
    // The recogniser hears of a touch before the view does. Its start cancels finger 2 as well,
    // though only finger 1 moved, so finger 2 is missing from the later view entries. The second
    // "1 of 2" is finger 3 arriving beside finger 2, finger 1 having lifted.
    EXPECT_THAT(log, ElementsAre("own:touchesBegan 1 of 1", "view:began 1", "own:touchesBegan 1 of 2",
                                 "view:began 2", "own:began", "view:cancelled 1", "view:cancelled 2", "own:ended",
                                 "own:reset", "own:touchesBegan 1 of 2", "view:began 3", "own:move after reset",
                                 "view:moved 3", "view:ended 3", "own:reset"));
}

TEST_F(GestureTest, LongPressBeginsAfterItsDurationAndFailsWhenTheFingerWanders) {
    auto press = add(std::make_shared<LongPressGestureRecognizer>(), "press");
    // The two waits that follow, 0.59 s and then 0.02 s more, fall on either side of this
    // duration. The press begins from the clock alone, with no touch event to trigger it.
    press->setMinimumPressDuration(0.6);
    press->setCancelsTouchesInView(false);
    touches.down(1, {100, 100});
    shell->advance(0.59);
    EXPECT_EQ(press->state(), GestureState::Possible);
    shell->advance(0.02);
    EXPECT_EQ(press->state(), GestureState::Began);
    touches.move(1, {160, 100});  // once begun it follows the finger anywhere
    touches.up(1);
    EXPECT_THAT(log, ElementsAre("view:began 1", "press:began", "press:changed", "view:moved 1", "press:ended",
                                 "view:ended 1"));

    log.clear();
    touches.down(2, {100, 100});
    // 11 points of travel before the duration is up is enough to fail the press. The second of
    // waiting then shows that the failed press does not begin later.
    touches.move(2, {111, 100});
    shell->advance(1);
    touches.up(2);
    EXPECT_THAT(log, ElementsAre("view:began 2", "view:moved 2", "view:ended 2"));
}

TEST_F(GestureTest, SwipeAndEdgePanKeepToTheirDirectionAndEdge) {
    auto swipe = add(std::make_shared<SwipeGestureRecognizer>(), "swipe");
    swipe->setDirection(SwipeDirectionLeft);
    auto edge = add(std::make_shared<ScreenEdgePanGestureRecognizer>(), "edge");
    edge->setEdges(RectEdgeLeft);
    Together yes;
    // Lets the swipe recognise alongside the edge pan, so neither result below comes from one
    // recogniser shutting out the other.
    swipe->setDelegate(&yes);

    drag(1, {200, 300}, 80, 0);  // rightwards, away from the edge: neither
    // Counts the entries that do not start with "view", that is, whatever a recogniser reported.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& l) { return l.rfind("view", 0) != 0; }), 0);
    log.clear();
    drag(2, {200, 300}, -80, 0);  // leftwards: the swipe
    EXPECT_EQ(std::count(log.begin(), log.end(), "swipe:ended"), 1);
    log.clear();
    // Starts 10 points from the left side and moves inwards. The same movement is against the
    // swipe's direction, so the swipe must stay quiet.
    drag(3, {10, 300}, 80, 0);  // from the left edge: the edge pan
    EXPECT_EQ(std::count(log.begin(), log.end(), "edge:began"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "swipe:ended"), 0);
}

TEST_F(GestureTest, ShouldBeginAndShouldReceiveTouchAreAsked) {
    // Answers the two questions at different moments: whether a touch is given to the recogniser
    // at all, decided here by x below 300, and whether a recogniser that has matched may act,
    // decided by the flag.
    struct Picky : GestureRecognizerDelegate {
        bool begin = true;
        bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return begin; }
        bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch& t) override {
            return t.locationInView(nullptr).x < 300;
        }
    } picky;
    auto tap = add(std::make_shared<TapGestureRecognizer>(), "tap");
    tap->setDelegate(&picky);
    touches.down(1, {350, 100});  // refused: the tap never hears of it
    touches.up(1);
    EXPECT_THAT(log, ElementsAre("view:began 1", "view:ended 1"));
    log.clear();
    // This touch is at x 100, so the tap does receive it and is refused only when it is about to
    // recognise. The view then gets a normal end and no cancellation.
    picky.begin = false;
    touches.down(2, {100, 100});
    touches.up(2);
    EXPECT_THAT(log, ElementsAre("view:began 2", "view:ended 2"));
}

TEST_F(GestureTest, DisablingOrRemovingARunningRecogniserCancelsIt) {
    auto pan = add(std::make_shared<PanGestureRecognizer>(), "pan");
    touches.down(1, {100, 100});
    touches.move(1, {150, 100});
    // Disabling a pan that has begun reports "cancelled" through its action. The move and lift
    // that follow reach nobody: the view lost the touch when the pan began.
    pan->setEnabled(false);
    touches.move(1, {160, 100});
    touches.up(1);
    EXPECT_THAT(log, ElementsAre("view:began 1", "pan:began", "view:cancelled 1", "pan:cancelled"));

    // A recogniser whose view goes away mid-gesture is cancelled, nothing dangles.
    log.clear();
    pan->setEnabled(true);
    auto child = View::make<LogView>(makeRect(0, 0, 400, 600), log, "child");
    view->addSubview(child);
    // The child covers the whole content view, so the next touch lands on it, with a pan on the
    // child and another on its parent.
    auto childPan = add(std::make_shared<PanGestureRecognizer>(), "childPan", child.get());
    touches.down(2, {100, 100});
    touches.move(2, {150, 100});
    child->removeFromSuperview();
    // The test's own reference goes too, so the view is destroyed with the finger still down,
    // while childPan lives on through its shared pointer. The following move and lift must cope
    // with the missing view.
    child.reset();
    touches.move(2, {160, 100});
    touches.up(2);
    // Exactly one cancellation, and the recogniser's link to the destroyed view reads as null.
    EXPECT_EQ(std::count(log.begin(), log.end(), "childPan:cancelled"), 1);
    EXPECT_EQ(childPan->view(), nullptr);
}

TEST_F(GestureTest, TouchesKeepTheirIdentityLocationAndReadings) {
    auto inner = View::make<LogView>(makeRect(100, 100, 50, 50), log, "inner");
    // A quarter turn about the centre (125, 125), so movement along x on screen shows up along y
    // inside the view.
    inner->setTransform(AffineTransform::makeRotation(M_PI / 2));
    view->addSubview(inner);
    std::vector<Touch*> seen;
    struct Watch : GestureRecognizer {
        std::vector<Touch*>* seen;
        std::vector<Point> where;
        View* in;
        // Watch never sets its state or calls the base handlers, so it stays undecided and keeps
        // receiving the touch to the end.
        void touchesBegan(const TouchSet& t, const Event&) override { seen->push_back(t[0]); }
        void touchesMoved(const TouchSet& t, const Event& e) override {
            seen->push_back(t[0]);
            where.push_back(t[0]->locationInView(in));
            // Overwritten on each move, so the check at the end sees the value of the last one.
            coalesced = e.coalescedTouchesForTouch(t[0]).size();
        }
        void touchesEnded(const TouchSet& t, const Event&) override { seen->push_back(t[0]); }
        std::size_t coalesced = 0;
    };
    auto watch = std::make_shared<Watch>();
    watch->seen = &seen;
    watch->in = inner.get();
    watch->setCancelsTouchesInView(false);
    inner->addGestureRecognizer(watch);

    touches.defaults().force = 0;
    touches.down(1, {125, 125});  // the centre of the turned view
    // The record is built by hand because it has to carry a history sample, the merged position
    // (130, 125) passed on the way to (135, 125).
    TouchRecord r;
    r.sourceId = 1;
    r.phase = TouchPhase::Moved;
    r.location = {135, 125};  // 10 points right on screen is 10 points "up" in the turned view
    r.history = {TouchSample{{130, 125}, RunLoop::main().now(), 0.2, 3}};
    touches.send({r});
    touches.move(1, {400, 125});  // far outside the inner view: still its touch
    touches.up(1);

    ASSERT_EQ(seen.size(), 4u);
    // The same Touch object must be passed from begin to end, so recognisers can compare pointers
    // to follow a finger.
    for (Touch* t : seen) EXPECT_EQ(t, seen[0]);
    ASSERT_EQ(watch->where.size(), 2u);
    // On screen the finger is (10, 0) from the centre; undoing the quarter turn gives (0, -10),
    // and from the local centre (25, 25) that is (25, 15).
    EXPECT_NEAR(watch->where[0].x, 25, 1e-9);
    EXPECT_NEAR(watch->where[0].y, 15, 1e-9);
    // At x 400 the finger is 275 points from the centre, which gives a local y of -250: positions
    // outside the bounds are not clamped.
    EXPECT_NEAR(watch->where[1].y, 25 - 275, 1e-9);
    // A plain move still counts 1, so the list includes the touch itself.
    EXPECT_EQ(watch->coalesced, 1u);  // the last move merged nothing
    EXPECT_EQ(log.front(), "inner:began 1");
    EXPECT_EQ(log.back(), "inner:ended 1");
}

TEST_F(GestureTest, TapCountAndDefaultReadings) {
    std::vector<int> counts;
    std::vector<double> maxForces;
    struct Counter : View {
        std::vector<int>* counts;
        std::vector<double>* forces;
        using View::View;
        void touchesBegan(const TouchSet& t, const Event*) override {
            counts->push_back(t[0]->tapCount());
            forces->push_back(t[0]->maximumPossibleForce());
        }
    };
    auto counter = View::make<Counter>(makeRect(0, 0, 400, 600));
    // Both pointers have no initial value and must be set before the first touch arrives.
    counter->counts = &counts;
    counter->forces = &maxForces;
    // Added to the window after the content view, so it lies in front and takes the touches.
    window->addSubview(counter);
    touches.down(1, {100, 100});
    touches.up(1);
    shell->advance(0.2);
    // 5 points away and 0.2 s later still makes a second tap, even though the first was a finger
    // and this is a stylus.
    touches.down(2, {105, 100}, TouchType::Stylus);
    touches.up(2);
    shell->advance(0.2);
    touches.down(3, {300, 300});  // too far away: a new first tap
    touches.up(3);
    shell->advance(0.5);
    touches.down(4, {300, 300});  // too late
    touches.up(4);
    // Distance resets the count at the third touch and the 0.5 s pause at the fourth, which is in
    // the same place as the third.
    EXPECT_THAT(counts, ElementsAre(1, 2, 1, 1));
    EXPECT_THAT(maxForces, ElementsAre(kFingerMaximumForce, kStylusMaximumForce, 1, 1));
}

TEST_F(GestureTest, ViewsInAnAnimationTakeTouchesOnlyWhenItAllowsInteraction) {
    auto front = View::make<LogView>(makeRect(0, 0, 400, 600), log, "front");
    view->addSubview(front);
    for (std::uint32_t options : {AnimationOptionNone, AnimationOptionAllowUserInteraction}) {
        log.clear();
        // Runs for 1 s without delay, so the tap right after it falls inside the animation. When
        // the front view may not take it, the touch goes to the view behind.
        Animation::animate(1, 0, options, [&] { front->setAlpha(0.5); });
        touches.down(1, {100, 100});
        touches.up(1);
        EXPECT_EQ(log.front(), options ? "front:began 1" : "view:began 1");
        shell->advance(1.1);
        // Once the animation has run out, the view's own interaction flag must read true whichever
        // option was used.
        EXPECT_TRUE(front->isUserInteractionEnabled());
        // The next pass uses touch id 1 again, so the dispatcher starts it without anything
        // remembered from this one.
        TouchDispatcher::main().resetForTesting();
    }
}

TEST_F(GestureTest, RecordsThatMakeNoSenseAreDropped) {
    add(std::make_shared<PanGestureRecognizer>(), "pan");
    touches.move(7, {10, 10});  // never began
    touches.up(8);
    TouchRecord bad;
    bad.sourceId = 9;
    bad.location = {NAN, 4};
    // One coordinate that is not a number is enough for the whole record to be dropped, although
    // the other is valid.
    touches.send({bad});
    touches.down(1, {100, 100});
    // The second begin for an id that is still down is ignored, so the single lift ends the first
    // touch and the count of touches down returns to zero.
    touches.down(1, {200, 200});  // begins again while down
    touches.up(1);
    EXPECT_THAT(log, ElementsAre("view:began 1", "view:ended 1"));
    EXPECT_EQ(TouchDispatcher::main().touchesDown(), 0u);
}

}  // namespace
}  // namespace qvx::test
