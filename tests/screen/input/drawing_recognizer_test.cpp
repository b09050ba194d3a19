// The drawing recogniser under scripted touches on the headless screen: when strokes start,
// what a tap is, how other fingers and the owner end things, and what a sample carries.

#include "screen/input/InputFixture.h"
#include "screen/input/QuorvixPinchGestureRecognizer.h"

#include "engine/services/SettingsKeys.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"

#include <gtest/gtest.h>

namespace qvx::test {
namespace {

// Plays touch records at set times and checks which calls the recogniser makes on its delegate, in
// what order and with which sample values. Records go through the dispatcher to the overlay, and
// the resulting samples are logged as calls such as start, stroke, end and tap, which most checks
// read as one string. The virtual clock only runs forward, so a test with several touches gives
// each a later start and clears the log in between. Moves are mostly spaced by this constant, 120
// a second.
constexpr double kDt = 1.0 / 120;

class DrawingRecognizerTest : public InputScreenTest {};

// The log is traced by position, since the points lie 2 apart. With four moves the start is at
// 102, the strokes at 104 and 108, and the end at 108; the third move, 106, only completes the
// count and yields no sample.
TEST_F(DrawingRecognizerTest, FingerStrokeStartsAfterTwoCountedMovesWithTheBufferReplayed) {
    struct Case {
        int moves;
        const char* ops;
    } cases[] = {
        // move 1 counted and buffered, move 2 buffered, move 3 counted: start + replay.
        {3, "start stroke end"},
        {4, "start stroke stroke end"},
        {6, "start stroke stroke stroke stroke end"},
    };
    double t0 = 0.01;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moves);
        log_.calls.clear();
        std::vector<Point> path{{100, 100}};
        for (int i = 1; i <= c.moves; ++i) path.push_back({100.0 + 2 * i, 100});
        stroke(7, path, t0);
        // A second is far longer than any of these strokes, so the next one begins after the
        // clock's present time.
        t0 += 1;
        EXPECT_EQ(log_.ops(), c.ops);
        // The checks below index the first entries, so a short log has to stop the test here.
        ASSERT_GE(log_.calls.size(), 3u);
        // The stroke begins at the first move, never at touch-down.
        EXPECT_EQ(log_.calls[0].p.location, (Point{102, 100}));
        EXPECT_EQ(log_.calls[1].p.location, (Point{104, 100}));
        if (c.moves >= 4) {
            EXPECT_EQ(log_.calls[2].p.location, (Point{108, 100}));  // move 3 was only counted
        }
        EXPECT_EQ(log_.calls.back().p.location, path.back());
    }
}

TEST_F(DrawingRecognizerTest, FingerThatStaysWithinOnePointIsATap) {
    // A scale other than 1 makes it visible that the tap's force went through the pressure
    // setting.
    UserDefaults::standard().setDouble(std::string(settings::kPressureScalingNew.key), 0.5);
    send(record(1, TouchPhase::Began, {200, 200}, 0.01, TouchType::Direct, 0.3, 25));
    send(record(1, TouchPhase::Moved, {200.5, 200}, 0.02, TouchType::Direct, 0.8, 30));
    // Exactly one point from the touch-down, which still does not count as movement. The other two
    // moves are about 0.5 and 0.94 points away.
    send(record(1, TouchPhase::Moved, {201, 200}, 0.03, TouchType::Direct, 0.6, 30));
    // The force falls again before the lift, so a tap that carried the last force would give 0.2
    // instead of the peak's 0.4.
    send(record(1, TouchPhase::Moved, {200.8, 200.5}, 0.04, TouchType::Direct, 0.4, 30));
    send(record(1, TouchPhase::Ended, {200.8, 200.5}, 0.2, TouchType::Direct, 0.4, 30));
    ASSERT_EQ(log_.ops(), "tap");
    const QVXPoint tap = log_.calls[0].p;
    EXPECT_EQ(tap.pathMajorRadius, 25);  // the radius at touch-down
    // The peak force, normalised and scaled like every other sample (pencil, scale 0.5).
    EXPECT_DOUBLE_EQ(tap.force, 0.5 * 0.8);
}

// The rows bracket both limits: 29 points is a tap and 31 is not, 0.49 seconds is a tap and 0.6 is
// not. Both must hold, as the last row is near enough but too late.
TEST_F(DrawingRecognizerTest, TapNeedsToEndNearItsStartAndSoon) {
    struct Case {
        double distance, duration;
        bool tap;
    } cases[] = {
        {0, 0.2, true}, {29, 0.3, true}, {31, 0.3, false}, {0, 0.49, true}, {0, 0.6, false}, {5, 0.6, false},
    };
    double t0 = 0.01;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << " pt, " << c.duration << " s");
        log_.calls.clear();
        send(record(3, TouchPhase::Began, {300, 300}, t0));
        // A single move, however long, is one counted move and cannot start a finger stroke, so a
        // touch that misses the limits leaves the log empty and not a start and an end.
        if (c.distance > 0) send(record(3, TouchPhase::Moved, {300 + c.distance, 300}, t0 + 0.01));
        send(record(3, TouchPhase::Ended, {300 + c.distance, 300}, t0 + c.duration));
        EXPECT_EQ(log_.ops(), c.tap ? "tap" : "");
        t0 += 2;
    }
}

// A stylus needs no counted moves. Its first move gives the start, later moves give strokes, and
// the touch-down point at 50 is not reported.
TEST_F(DrawingRecognizerTest, StylusStartsAtItsFirstMoveAndTapsWithoutMoving) {
    stroke(1, {{50, 50}, {60, 50}, {70, 50}}, 0.01, kDt, TouchType::Stylus, 2.0);
    EXPECT_EQ(log_.ops(), "start stroke end");
    EXPECT_EQ(log_.calls[0].p.location, (Point{60, 50}));
    EXPECT_EQ(log_.calls[0].p.touchType, 2);

    log_.calls.clear();
    // A path of one point sends only a touch-down and a lift.
    stroke(2, {{80, 80}}, 1.0, kDt, TouchType::Stylus, 2.0);
    EXPECT_EQ(log_.ops(), "tap");

    log_.calls.clear();
    // With one move there is a start and an end but no stroke between them.
    stroke(3, {{80, 80}, {90, 80}}, 2.0, kDt, TouchType::Stylus, 2.0);
    EXPECT_EQ(log_.ops(), "start end");
}

TEST_F(DrawingRecognizerTest, SecondFingerBeforeTheStartFailsTheRecognizerAndThePinchGetsTheTouches) {
    auto pinch = std::make_shared<PinchGestureRecognizer>();
    int pinchActions = 0;
    pinch->addAction([&](GestureRecognizer&) { ++pinchActions; });
    overlay_->addGestureRecognizer(pinch);

    send(record(1, TouchPhase::Began, {300, 300}, 0.01));
    // One counted move is not enough to start, so the recogniser is still undecided when the
    // second finger lands and can give way without having sent anything.
    send(record(1, TouchPhase::Moved, {302, 300}, 0.02));
    send(record(2, TouchPhase::Began, {400, 300}, 0.03));
    EXPECT_EQ(recognizer_->state(), GestureState::Failed);
    double t = 0.03;
    for (int i = 1; i <= 10; ++i) {
        t += kDt;
        // Both fingers move in one event. The distance grows from 98 to 178 points, about 1.8
        // times; the check below asks only for 1.2, which leaves room for a pinch that starts
        // measuring late.
        send({record(1, TouchPhase::Moved, {302.0 - 4 * i, 300}, t), record(2, TouchPhase::Moved, {400.0 + 4 * i, 300}, t)});
    }
    EXPECT_GT(pinch->scale(), 1.2);
    t += kDt;
    send({record(1, TouchPhase::Ended, {262, 300}, t), record(2, TouchPhase::Ended, {440, 300}, t)});
    EXPECT_GT(pinchActions, 0);
    EXPECT_EQ(log_.ops(), "");  // no samples at all

    // Two fingers landing together fail it at once.
    t += 1;
    // Both records share one event, so the recogniser never sees a moment with a single finger.
    send({record(3, TouchPhase::Began, {300, 300}, t), record(4, TouchPhase::Began, {400, 300}, t)});
    EXPECT_EQ(recognizer_->state(), GestureState::Failed);
    send({record(3, TouchPhase::Ended, {300, 300}, t + 0.1), record(4, TouchPhase::Ended, {400, 300}, t + 0.1)});
    EXPECT_EQ(log_.ops(), "");
}

TEST_F(DrawingRecognizerTest, SecondFingerAfterTheStartChangesNothingAndIsNoTapLater) {
    double t = 0.01;
    send(record(1, TouchPhase::Began, {100, 100}, t));
    // Four moves are enough to start: 103 is the start, 106 and 112 are strokes and 109 is only
    // counted.
    for (int i = 1; i <= 4; ++i) send(record(1, TouchPhase::Moved, {100.0 + 3 * i, 100}, t += kDt));
    // A second finger lands near the first one's start while the stroke runs.
    send(record(2, TouchPhase::Began, {105, 105}, t += kDt));
    send(record(1, TouchPhase::Moved, {115, 100}, t += kDt));
    send(record(1, TouchPhase::Ended, {115, 100}, t += kDt));
    // The second finger lifts soon after: it was never tracked, so it is no tap.
    send(record(2, TouchPhase::Ended, {105, 105}, t += kDt));
    EXPECT_EQ(log_.ops(), "start stroke stroke stroke end");
    EXPECT_EQ(log_.of("end")[0].p.location, (Point{115, 100}));
}

TEST_F(DrawingRecognizerTest, EndsOfAStrokeByThePlatformAndByTheOwner) {
    // The platform cancels the touch: the stroke still ends.
    double t = 0.01;
    send(record(1, TouchPhase::Began, {100, 100}, t));
    for (int i = 1; i <= 4; ++i) send(record(1, TouchPhase::Moved, {100.0 + 3 * i, 100}, t += kDt));
    // A cancel by the platform is reported as an end, so the delegate can keep what was drawn.
    // Only the owner's own cancel, tested next, gives StrokeCanceled.
    TouchDispatcher::main().cancelAll(t += kDt);
    EXPECT_EQ(log_.ops(), "start stroke stroke end");

    // The owner cancels: StrokeCanceled only, nothing at the lift.
    log_.calls.clear();
    t += 1;
    send(record(2, TouchPhase::Began, {100, 100}, t));
    for (int i = 1; i <= 4; ++i) send(record(2, TouchPhase::Moved, {100.0 + 3 * i, 100}, t += kDt));
    // The finger is still down. The move and the lift that follow must not revive the stroke or
    // add an end to the cancel.
    recognizer_->cancel();
    send(record(2, TouchPhase::Moved, {120, 100}, t += kDt));
    send(record(2, TouchPhase::Ended, {120, 100}, t += kDt));
    EXPECT_EQ(log_.ops(), "start stroke stroke cancel");

    // The owner suspends (and ends the stroke itself): the next move fails the recogniser and
    // no end follows, even when another finger lands in between.
    log_.calls.clear();
    t += 1;
    send(record(3, TouchPhase::Began, {100, 100}, t));
    for (int i = 1; i <= 4; ++i) send(record(3, TouchPhase::Moved, {100.0 + 3 * i, 100}, t += kDt));
    // Suspending reports nothing by itself, and neither do the later records. Whoever suspends
    // during a stroke has to finish it, since the delegate gets no end from here.
    recognizer_->setSuspended(true);
    send(record(4, TouchPhase::Began, {300, 300}, t += kDt));
    send(record(3, TouchPhase::Moved, {120, 100}, t += kDt));
    send(record(3, TouchPhase::Moved, {125, 100}, t += kDt));
    send(record(3, TouchPhase::Ended, {125, 100}, t += kDt));
    send(record(4, TouchPhase::Ended, {300, 300}, t += kDt));
    EXPECT_EQ(log_.ops(), "start stroke stroke");
}

TEST_F(DrawingRecognizerTest, AStrokeTakenAwayByAnotherGestureStillGetsOneEnd) {
    // The owner makes the recogniser wait for its long press; a slow stroke that stays still
    // long enough becomes a long press after it started.
    auto press = std::make_shared<LongPressGestureRecognizer>();
    overlay_->addGestureRecognizer(press);
    // The dependency lets the press take the touch even after the stroke has begun, which is the
    // case under test.
    recognizer_->requireGestureRecognizerToFail(press);
    double t = 0.01;
    send(record(1, TouchPhase::Began, {100, 100}, t));
    // The third move is only counted, so the last sample sent is the one at 104. That is the place
    // the end must repeat, not 106 or the later 108.
    for (int i = 1; i <= 3; ++i) send(record(1, TouchPhase::Moved, {100.0 + 2 * i, 100}, t += kDt));
    EXPECT_EQ(log_.ops(), "start stroke");
    // No record arrives during this time: the press is recognised by the run loop's clock alone.
    RunLoop::main().advanceBy(0.6);
    EXPECT_EQ(press->state(), GestureState::Began);
    // The clock has run 0.6 seconds past the script, so t is set from it again; the old t would
    // stamp the record in the past.
    send(record(1, TouchPhase::Moved, {108, 100}, t = RunLoop::main().now()));
    send(record(1, TouchPhase::Ended, {108, 100}, t += kDt));
    // Two more records came after the press took over, and they must add neither a stroke nor a
    // second end.
    EXPECT_EQ(log_.ops(), "start stroke end");
    EXPECT_EQ(log_.of("end")[0].p.location, (Point{104, 100}));  // the last sample it sent
}

// Force is first divided by the device's maximum, then scaled by the setting unless an eraser is
// active. For the stylus that is 2.0 / 4 = 0.5, then 0.5 * 0.5 = 0.25; forceUnscaled keeps the
// value before the second step.
TEST_F(DrawingRecognizerTest, SampleForceRadiusAndFirstSample) {
    UserDefaults::standard().setDouble(std::string(settings::kPressureScalingNew.key), 0.5);
    struct Case {
        bool eraser;
        TouchType type;
        double rawForce;
        double force, unscaled, radius;
    } cases[] = {
        {false, TouchType::Direct, 0.5, 0.25, 0.5, 20},  // pencil: scaled by the setting
        {true, TouchType::Direct, 0.5, 0.5, 0.5, 20},    // eraser: not scaled
        {false, TouchType::Stylus, 2.0, 0.25, 0.5, 2},   // the pen's maximum is 4
    };
    double t0 = 0.01;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "eraser " << c.eraser << " type " << int(c.type));
        log_.calls.clear();
        context_.eraser = c.eraser;
        // The radius of 20 applies to fingers only. The fixture writes 0 into stylus records, so
        // the expected 2 is supplied by the recogniser.
        stroke(5, {{100, 100}, {103, 100}, {106, 100}, {109, 100}}, t0, kDt, c.type, c.rawForce, 20);
        t0 += 1;
        ASSERT_FALSE(log_.calls.empty());
        const QVXPoint s = log_.calls[0].p;
        EXPECT_DOUBLE_EQ(s.force, c.force);
        EXPECT_DOUBLE_EQ(s.forceUnscaled, c.unscaled);
        EXPECT_EQ(s.pathMajorRadius, c.radius);
        EXPECT_TRUE(s.wantAveraging);
        // The touch-down sample has no speed and no time since a previous sample.
        EXPECT_EQ(recognizer_->startPoint().velocity, 0);
        EXPECT_EQ(recognizer_->startPoint().timedelta, 0);
        // The second logged call is the second move, one step after the first, for finger and
        // stylus alike.
        EXPECT_NEAR(log_.calls[1].p.timedelta, kDt, 1e-9);
        EXPECT_GT(log_.calls[1].p.velocity, 0);
    }
}

TEST_F(DrawingRecognizerTest, StylusWithAnEstimatedAltitude) {
    TouchRecord down = record(1, TouchPhase::Began, {100, 100}, 0.01, TouchType::Stylus, 2.0);
    down.altitude = 0.5;
    // Marks the altitude of 0.5 as an estimate. The sample then carries 1.0 in its place and is
    // flagged as unreliable, so the reported angle must not show up in the result.
    down.estimatedProperties = TouchPropertyAltitude;
    TouchRecord move = down;
    move.phase = TouchPhase::Moved;
    move.location = {110, 100};
    move.timestamp = 0.02;
    // The touch is left down on purpose of the check: one stylus move gives the start alone, and
    // the fixture resets the dispatcher at the end.
    send(down);
    send(move);
    ASSERT_EQ(log_.ops(), "start");
    EXPECT_TRUE(log_.calls[0].p.altitudeIsUnreliable);
    EXPECT_DOUBLE_EQ(log_.calls[0].p.altitudeAngle, 1.0);
    EXPECT_TRUE(log_.calls[0].p.supportsForce);
}

TEST_F(DrawingRecognizerTest, SamplesAreInTheCanvasUntransformedSpace) {
    // A zoomed and turned canvas would shift the points in an ordinary conversion. The samples
    // must still come out as on an untransformed canvas, with the first move at (203, 300).
    canvas_->setTransform(AffineTransform::makeScale(2, 2).concat(AffineTransform::makeRotation(0.3)));
    stroke(1, {{200, 300}, {203, 300}, {206, 300}, {209, 300}});
    ASSERT_EQ(log_.ops(), "start stroke end");
    EXPECT_NEAR(log_.calls[0].p.location.x, 203, 1e-9);
    EXPECT_NEAR(log_.calls[0].p.location.y, 300, 1e-9);
    // The conversion must leave the view as it found it, since the page would otherwise jump while
    // drawing.
    EXPECT_EQ(canvas_->transform(), AffineTransform::makeScale(2, 2).concat(AffineTransform::makeRotation(0.3)));
}

// The third touch must fail the pinch whether it comes later or in the same event as the first
// two. The check after two touches shows that it is the third that does it.
TEST_F(DrawingRecognizerTest, FocusPinchFailsOnAThirdTouch) {
    auto pinch = std::make_shared<QuorvixPinchGestureRecognizer>();
    overlay_->addGestureRecognizer(pinch);
    // One after the other.
    send(record(1, TouchPhase::Began, {300, 300}, 0.01));
    send(record(2, TouchPhase::Began, {400, 300}, 0.02));
    EXPECT_NE(pinch->state(), GestureState::Failed);
    send(record(3, TouchPhase::Began, {350, 400}, 0.03));
    EXPECT_EQ(pinch->state(), GestureState::Failed);
    send({record(1, TouchPhase::Ended, {300, 300}, 0.1), record(2, TouchPhase::Ended, {400, 300}, 0.1),
          record(3, TouchPhase::Ended, {350, 400}, 0.1)});
    // Together.
    send({record(4, TouchPhase::Began, {300, 300}, 1), record(5, TouchPhase::Began, {400, 300}, 1),
          record(6, TouchPhase::Began, {350, 400}, 1)});
    EXPECT_EQ(pinch->state(), GestureState::Failed);
    send({record(4, TouchPhase::Ended, {300, 300}, 1.1), record(5, TouchPhase::Ended, {400, 300}, 1.1),
          record(6, TouchPhase::Ended, {350, 400}, 1.1)});
    // After the lifts no touch may stay counted, even though the recogniser had failed, or the
    // next pinch would begin with too many.
    EXPECT_EQ(pinch->count(), 0u);
}

}  // namespace
}  // namespace qvx::test
