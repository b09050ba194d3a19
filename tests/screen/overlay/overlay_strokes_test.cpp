// The overlay controller's stroke road: samples from the stroke filter reach the canvas once
// each, with the app states, the hard pencil's shading inputs, the tray's retreat, the backup
// rule and the refusal of touches on a locked drawing.

#include "overlay_fixture.h"

#include "engine/services/SettingsKeys.h"
#include "engine/services/UtilClass.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/shell/headless/HeadlessShell.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TouchDispatcher.h"
#include "platform/ui/Window.h"
#include "screen/input/QVXDrawingRecognizer.h"

#include <set>

namespace qvx::test {
namespace {

using namespace settings;

class OverlayStrokes : public OverlayTest {};

// Runs the same stroke for a finger and a stylus. The start and end land in their own lists, so
// the seven samples in the middle must be exactly seven on the canvas.
TEST_F(OverlayStrokes, FingerAndStylusSamplesReachTheCanvasOnceEach) {
    for (std::int64_t type : {0, 2}) {
        host.samples.clear();
        host.starts.clear();
        host.ends.clear();
        strokeThroughFilter(7, type);
        EXPECT_EQ(host.starts.size(), 1u) << "touch type " << type;
        EXPECT_EQ(host.samples.size(), 7u) << "touch type " << type;
        EXPECT_EQ(host.ends.size(), 1u) << "touch type " << type;
        // Sample i was sent at x = 11 + i, so this checks the order as well as the count.
        for (std::size_t i = 0; i < host.samples.size(); ++i)
            EXPECT_DOUBLE_EQ(host.samples[i].location.x, 11.0 + double(i));
    }
    EXPECT_TRUE(host.frameLoopOn);
    // These counters are not cleared inside the loop, so 2 means one for each of the two strokes.
    EXPECT_EQ(host.drawingStrokeStarts, 2);
    EXPECT_EQ(host.configures, 2);
}

// Real touches on the overlay view: recogniser, stroke filter, controller, canvas.
TEST_F(OverlayStrokes, TouchesOnTheOverlayReachTheCanvasOncePerSample) {
    HeadlessShell shell(ScreenProfile::tablet());
    // The dispatcher is shared by the whole process, so it is reset before the test and again at
    // its end to keep touches from carrying over between tests.
    TouchDispatcher::main().resetForTesting();
    auto window = View::make<Window>(shell.screen().bounds());
    window->makeKeyAndVisible();
    // The overlay takes the full screen bounds so that the touches sent below land on it.
    controller->view()->setFrame(shell.screen().bounds());
    window->addSubview(controller->viewRef());
    ASSERT_NE(controller->drawingRecognizer(), nullptr);
    // Puts the recogniser on the run loop's clock, the same one the touch timestamps below are
    // taken from.
    controller->drawingRecognizer()->setClock([] { return RunLoop::main().now(); });
    for (TouchType type : {TouchType::Stylus, TouchType::Direct}) {
        host.samples.clear();
        host.starts.clear();
        host.ends.clear();
        const int moves = 12;
        double t = RunLoop::main().now() + 0.01;
        // Sends one touch record at time t and then steps t by 1/120 s. The run loop is first
        // brought forward to t, so that by the time a touch arrives the clock agrees with its
        // timestamp.
        auto send = [&](TouchPhase phase, Point at) {
            TouchRecord r;
            // The same id in each phase makes the records one continuing touch.
            r.sourceId = 7;
            r.phase = phase;
            r.type = type;
            r.location = at;
            r.timestamp = t;
            r.force = 0.5;
            r.majorRadius = type == TouchType::Stylus ? 0 : 20;
            if (t > RunLoop::main().now()) RunLoop::main().advanceBy(t - RunLoop::main().now());
            TouchDispatcher::main().dispatch({r});
            t += 1.0 / 120;
        };
        send(TouchPhase::Began, {100, 100});
        for (int i = 1; i <= moves; ++i) send(TouchPhase::Moved, {100.0 + 5 * i, 100});
        send(TouchPhase::Ended, {100.0 + 5 * moves, 100});
        shell.runUntilIdle();
        EXPECT_EQ(host.starts.size(), 1u) << int(type);
        EXPECT_EQ(host.ends.size(), 1u) << int(type);
        // The moves are 5 points apart, from x = 105 to 160, so no two share an x. A set smaller
        // than the sample list therefore means a repeat, including the case where the lift at 160
        // is drawn as one more sample.
        std::set<double> xs;
        for (const QVXPoint& p : host.samples) xs.insert(p.location.x);
        EXPECT_EQ(xs.size(), host.samples.size()) << "a sample reached the canvas twice, type " << int(type);
        // Up to three of the twelve moves may be missing, since the recogniser can use up early
        // moves before it hands the stroke on; at least nine must arrive.
        EXPECT_GE(host.samples.size(), std::size_t(moves - 3)) << int(type);
    }
    TouchDispatcher::main().resetForTesting();
}

// A stroke can finish by ending or by being cancelled, and both must leave the app waiting with
// the controller's stroke flag down. The cancel is called on the controller itself, not through
// the filter.
TEST_F(OverlayStrokes, StatesBracketTheStroke) {
    QuorvixStateManager& state = QuorvixStateManager::globalState();
    filter.StrokeStart(sample(10, 100));
    EXPECT_EQ(state.getState(), QVXState_DrawingActual);
    EXPECT_TRUE(controller->strokestart());
    filter.Stroke(sample(12, 100));
    filter.StrokeEnd(sample(14, 100));
    EXPECT_EQ(state.getState(), QVXState_DrawingWaiting);
    EXPECT_FALSE(controller->strokestart());

    filter.StrokeStart(sample(10, 100));
    controller->StrokeCanceled();
    EXPECT_EQ(state.getState(), QVXState_DrawingWaiting);
    EXPECT_FALSE(controller->strokestart());
}

TEST_F(OverlayStrokes, FatFingerFeedsGaugeAndHardPencilButNotRestrokes) {
    // The smudge checks below read the hard pencil, so they mean something only while it is the
    // active tool.
    ASSERT_EQ(drawing().active_tool(), drawing().hardpencil());
    controller->StrokeStart(sample(10, 100, 0, 0.8));
    controller->Stroke(sample(11, 100, 0, 0.8));
    EXPECT_DOUBLE_EQ(gauge->progress(), 0.8);
    // Must be an assertion that stops the test, because the next line dereferences the optional.
    ASSERT_TRUE(gauge->progressTintColor().has_value());
    EXPECT_DOUBLE_EQ(gauge->progressTintColor()->green(), 1.0);
    EXPECT_EQ(label->text(), OverLayController::kFatFingerText);
    EXPECT_DOUBLE_EQ(drawing().hardpencil()->smudgeValue(), 0.8);

    // A restroke sample with a low score of 0.3 still changes the label and turns the tint from
    // green to blue, but the pencil keeps the 0.8 from the sample before.
    QVXPoint re = sample(12, 100, 0, 0.3);
    re.restroke = true;
    controller->Stroke(re);
    EXPECT_DOUBLE_EQ(drawing().hardpencil()->smudgeValue(), 0.8) << "restroke samples leave it";
    EXPECT_EQ(label->text(), OverLayController::kSkinnyFingerText);
    EXPECT_DOUBLE_EQ(gauge->progressTintColor()->blue(), 1.0);
}

TEST_F(OverlayStrokes, StylusNeverShadesAsAFatFinger) {
    // A finger stroke leaves a smudge value behind; the first stylus sample must not see it.
    controller->StrokeStart(sample(10, 100, 0, 0.9));
    controller->Stroke(sample(11, 100, 0, 0.9));
    controller->StrokeEnd(sample(12, 100, 0, 0.9));
    // Seeds a shade value by hand, so a zero seen during the stylus stroke has to come from a
    // reset and not from a value that was zero already.
    drawing().hardpencil()->setShadeScore(0.7);
    host.smudgeSeen.clear();
    host.shadeSeen.clear();
    controller->StrokeStart(sample(10, 100, 2));
    controller->Stroke(sample(11, 100, 2));
    controller->Stroke(sample(12, 100, 2));
    // Checked before the loops, which would pass without testing anything on empty lists. The host
    // adds to both lists together, so the shade list has two entries as well.
    ASSERT_EQ(host.smudgeSeen.size(), 2u);
    for (double v : host.smudgeSeen) EXPECT_DOUBLE_EQ(v, 0.0);
    for (double v : host.shadeSeen) EXPECT_DOUBLE_EQ(v, 0.0);
}

// With both settings on, the stylus stroke switches the circle off and it stays off after that
// stroke ends. The end of the next finger stroke switches it back on and sets the puck's fade
// rate.
TEST_F(OverlayStrokes, StylusStrokeTurnsFocusCircleOffUntilAFingerStrokeEnds) {
    controller->setFocusCircleEnabledSetting(true);
    controller->setApplePencilFocusCircleOverride(true);
    controller->StrokeStart(sample(10, 100, 2));
    controller->StrokeEnd(sample(11, 100, 2));
    EXPECT_FALSE(UtilClass::focusCircleEnabled());
    controller->StrokeStart(sample(10, 100, 0));
    controller->StrokeEnd(sample(11, 100, 0));
    EXPECT_TRUE(UtilClass::focusCircleEnabled());
    EXPECT_DOUBLE_EQ(puck.fadeRate, 0.25);
}

TEST_F(OverlayStrokes, TrayRetreatsFromTheDrawingHand) {
    // The tray's top edge is at y = 600; distances are vertical.
    struct Case {
        double y;
        bool dismissed;
        bool faded;
    };
    // With the edge at 600, y = 576 is 24 points away and both dismisses and fades; 551 is 49 away
    // and only dismisses; 550 is exactly 50 away and does nothing, so the dismiss limit is
    // exclusive. 650 is 50 below the edge and is left alone too.
    const Case cases[] = {{576, true, true}, {551, true, false}, {550, false, false}, {650, false, false}};
    for (const Case& c : cases) {
        int hides = 0, dismisses = 0;
        auto h = NotificationCenter::defaultCenter().addObserver("hideMenu", [&](const Notification&) { ++hides; });
        auto d = NotificationCenter::defaultCenter().addObserver("dismissMenu", [&](const Notification&) { ++dismisses; });
        // The action count runs on from one case to the next, so each case compares the difference
        // and not the total.
        const auto before = QuorvixActions::getActionCount(OverLayController::kActionMenuHidFromFinger);
        controller->handleMenuRunAway({10, c.y});
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(dismisses > 0, c.dismissed) << "y " << c.y;
        EXPECT_EQ(hides > 0, c.faded) << "y " << c.y;
        EXPECT_EQ(QuorvixActions::getActionCount(OverLayController::kActionMenuHidFromFinger) - before,
                  c.dismissed ? 1 : 0)
            << "y " << c.y;
    }
}

TEST_F(OverlayStrokes, StrokeEndFarFromTheTrayBringsItBack) {
    int requests = 0;
    auto r = NotificationCenter::defaultCenter().addObserver("requestMenu", [&](const Notification&) { ++requests; });
    // The tray comes back only for a distance above 200, so of these two strokes the one at 399
    // asks for it and the one at 400 does not, which makes the expected total 1.
    for (double y : {399.0, 400.0}) {  // 201 and 200 points above the tray
        controller->StrokeStart(sample(10, y));
        controller->StrokeEnd(sample(10, y));
    }
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(requests, 1);

    store().setBool(std::string(kLegacyToolTray.key), true);
    // At y = 100 the stroke is 500 points above the tray, far enough to bring it back but for the
    // setting, so the total must stay at 1.
    controller->StrokeStart(sample(10, 100));
    controller->StrokeEnd(sample(10, 100));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(requests, 1) << "the legacy tray never comes back by itself";
}

// The wait is measured from the last backup, or from loading before there is one, and is looked at
// when strokes happen. Loading is at 1000, so the stroke at 1100 is too early and the one at
// 1120.5 backs up. At 1220.5 only 100 s have passed since then; at 1241.5 it is 121 s, though just
// 21 s since the previous stroke.
TEST_F(OverlayStrokes, BackupEveryHundredTwentySecondsOfStrokes) {
    auto stroke = [&] {
        controller->StrokeStart(sample(10, 100));
        controller->StrokeEnd(sample(11, 100));
    };
    clockNow += 100;  // since the view loaded
    stroke();
    EXPECT_EQ(host.backups, 0);
    clockNow += 20.5;
    stroke();
    EXPECT_EQ(host.backups, 1);
    clockNow += 100;
    stroke();
    EXPECT_EQ(host.backups, 1);
    clockNow += 21;
    stroke();
    EXPECT_EQ(host.backups, 2);
}

TEST_F(OverlayStrokes, LockedDrawingRefusesStrokesBeforeTheyTouchIt) {
    // The host hands out this same object, so changing its locked flag later is enough for the
    // controller to see the drawing as unlocked.
    host.token = std::make_shared<DrawingToken>(drawing().uuid());
    host.token->locked = true;
    const auto state = QuorvixStateManager::globalState().getState();
    // Seven calls go into the filter here, a start, five samples and an end, yet they must raise a
    // single alert and leave the app state as it was.
    strokeThroughFilter(5);
    EXPECT_TRUE(host.starts.empty());
    EXPECT_TRUE(host.samples.empty());
    EXPECT_TRUE(host.ends.empty());
    EXPECT_EQ(host.configures, 0);
    EXPECT_EQ(QuorvixStateManager::globalState().getState(), state);
    ASSERT_EQ(host.alerts.size(), 1u) << "one alert per refused touch";
    EXPECT_EQ(host.alerts[0].title, "Locked drawing");
    EXPECT_EQ(host.alerts[0].message, "This drawing is locked and will no longer be editable until unlocked");
    EXPECT_EQ(host.alerts[0].actionTitle, "Okay");

    // An eraser dab would change it too; a pencil tap does not and passes.
    controller->selectEraser();
    controller->Tapped(sample(20, 100));
    EXPECT_TRUE(host.taps.empty());
    // The list still holds the alert from the refused stroke, so 2 means the tap added one.
    EXPECT_EQ(host.alerts.size(), 2u);

    // Unlocked, the next touch draws again.
    host.token->locked = false;
    controller->selectPencil();
    strokeThroughFilter(3);
    EXPECT_EQ(host.samples.size(), 3u);
    EXPECT_EQ(host.ends.size(), 1u);
}

// The stylus is turned away when the hard pencil, soft pencil and eraser are all set to finger
// only. The lists are still empty after that, so the finger stroke's four samples can be counted
// without clearing.
TEST_F(OverlayStrokes, StylusRefusedWhenEveryToolIsFingerOnly) {
    for (auto key : {kHardFingerTouchOnly.key, kSoftFingerTouchOnly.key, kEraserFingerTouchOnly.key})
        store().setBool(std::string(key), true);
    strokeThroughFilter(4, 2);
    EXPECT_TRUE(host.starts.empty());
    EXPECT_TRUE(host.samples.empty());
    EXPECT_TRUE(host.ends.empty());
    strokeThroughFilter(4, 0);
    EXPECT_EQ(host.samples.size(), 4u) << "fingers still draw";
}

// The hard pencil is active at first, so the first tap tests the pencil and the second, after the
// switch, the eraser.
TEST_F(OverlayStrokes, EraserTapDabsAndSettlesInWaiting) {
    controller->Tapped(sample(20, 100));
    EXPECT_TRUE(host.taps.empty()) << "a pencil tap leaves no dab";
    controller->selectEraser();
    controller->Tapped(sample(20, 100));
    EXPECT_EQ(host.taps.size(), 1u);
    EXPECT_EQ(QuorvixStateManager::globalState().getState(), QVXState_DrawingWaiting);
}

TEST_F(OverlayStrokes, SamplesWithoutADrawingAreDropped) {
    // Parks the drawing in a local instead of destroying it, and gives it back at the end. Until
    // then the fixture's drawing() must not be called, since it dereferences the empty pointer.
    auto d = std::move(host.drawing_);
    strokeThroughFilter(3);
    controller->Tapped(sample(1, 1));
    EXPECT_TRUE(host.starts.empty());
    EXPECT_TRUE(host.samples.empty());
    EXPECT_TRUE(host.ends.empty());
    host.drawing_ = std::move(d);
}

TEST_F(OverlayStrokes, ContextAnswersFollowTheActiveTool) {
    EXPECT_EQ(controller->activeTool(), drawing().hardpencil().get());
    EXPECT_TRUE(controller->isPencil());
    // A radius of exactly 70 still counts as in focus; only a larger one, such as 70.01, is
    // focused out.
    drawing().hardpencil()->setRadius(70.0);
    EXPECT_FALSE(controller->isFocusedOut());
    drawing().hardpencil()->setRadius(70.01);
    EXPECT_TRUE(controller->isFocusedOut());
    controller->selectEraser();
    EXPECT_TRUE(controller->isEraser());
    EXPECT_FALSE(controller->isPencil());
    EXPECT_FALSE(controller->puckInStorage());
    puck.storage = 1;
    EXPECT_TRUE(controller->puckInStorage());
}

// The points sit at x = 50, 52 and 54, at most 4 from the centre and well inside the radius of 10,
// so a count of zero can only be due to their types.
TEST_F(OverlayStrokes, FillPointsNeverCountsSketchOrEraserPoints) {
    SpatialHash* hash = drawing().hash();
    ASSERT_NE(hash, nullptr);
    double x = 50;
    for (int type : {kSketchPointTypeSketch, kSketchPointTypeEraser, kSketchPointTypeSketch}) {
        auto p = SketchPoint::newSketchPointWithCGPoint({x, 50}, nullptr, 5);
        p->pointType = type;
        // Stops the test if a point is not stored, because an empty hash would also give the zero
        // expected below.
        ASSERT_TRUE(hash->addPoint(p));
        x += 2;
    }
    EXPECT_EQ(controller->fillPoints({50, 50}, 10), 0u);
    // Without a drawing there is no hash to search, and the answer must be zero too.
    auto d = std::move(host.drawing_);
    EXPECT_EQ(controller->fillPoints({50, 50}, 10), 0u);
    host.drawing_ = std::move(d);
}

}  // namespace
}  // namespace qvx::test
