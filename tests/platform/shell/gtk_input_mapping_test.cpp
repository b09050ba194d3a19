// The GTK input mapping as a table: event data in, touch records out.

#include "platform/shell/gtk/GtkInputMapping.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qvx {
namespace {

// Fields not passed in keep PointerEvent's own defaults, so a test that depends on pressure, tilt,
// button, sequence or modifiers sets them on the returned event.
PointerEvent event(PointerEventKind kind, PointerDevice device, double x, double y, double t = 1) {
    PointerEvent e;
    e.kind = kind;
    e.device = device;
    e.sample.x = x;
    e.sample.y = y;
    e.sample.time = t;
    return e;
}

TEST(GtkInputMapping, TiltBecomesAltitudeAndAzimuth) {
    // Tilts run from 0 (upright) to 1 (flat) and angles are in radians. Along a single axis the
    // altitude falls evenly: a tilt of 0.5 leaves half of the right angle, M_PI / 4. The azimuth
    // is the direction of the lean, measured from +x towards +y.
    struct Case {
        double xtilt, ytilt, altitude, azimuth;
    } cases[] = {
        {0, 0, M_PI / 2, 0},              // upright
        {0.5, 0, M_PI / 4, 0},            // leaning 45 degrees towards +x
        {-0.5, 0, M_PI / 4, M_PI},        // towards -x
        {0, 0.5, M_PI / 4, M_PI / 2},     // towards +y (down the screen)
        {1, 0, 0, 0},                     // flat
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xtilt);
        SCOPED_TRACE(c.ytilt);
        double alt, az;
        tiltToAltitudeAzimuth(c.xtilt, c.ytilt, alt, az);
        EXPECT_NEAR(alt, c.altitude, 1e-5);
        EXPECT_NEAR(az, c.azimuth, 1e-9);
    }
}

TEST(GtkInputMapping, PenPressesAreStylusTouchesWithForceAndTilt) {
    // Locations come out as (widget - offset) / scale. The press at (110, 220) below becomes ((110
    // - 10) / 2, (220 - 20) / 2) = (50, 100).
    InputMapping m({.scale = 2, .offsetX = 10, .offsetY = 20});
    EXPECT_TRUE(m.map(event(PointerEventKind::Motion, PointerDevice::Pen, 50, 50)).empty());  // hovering

    PointerEvent down = event(PointerEventKind::Press, PointerDevice::Pen, 110, 220);
    // Pressure and both tilts are given here, so nothing in the resulting record may be marked as
    // estimated.
    down.sample.pressure = 0.5;
    down.sample.xtilt = 0.5;
    down.sample.ytilt = 0;
    auto r = m.map(down);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].phase, TouchPhase::Began);
    EXPECT_EQ(r[0].type, TouchType::Stylus);
    EXPECT_EQ(r[0].location, (Point{50, 100}));
    EXPECT_DOUBLE_EQ(r[0].force, 0.5 * kStylusMaximumForce);
    EXPECT_DOUBLE_EQ(r[0].maximumPossibleForce, kStylusMaximumForce);
    EXPECT_NEAR(r[0].altitude, M_PI / 4, 1e-5);
    EXPECT_EQ(r[0].estimatedProperties, 0u);
    EXPECT_FALSE(r[0].eraserEnd);

    // A device without pressure or tilt: the readings are marked estimated.
    PointerEvent move = event(PointerEventKind::Motion, PointerDevice::Pen, 130, 220, 1.01);
    // Both history samples precede the event's own time of 1.01. The first has pressure but no
    // tilt, the second neither. Their positions go through the same offset and scale as the main
    // sample: x = 114 gives (114 - 10) / 2 = 52.
    move.history = {PointerSample{114, 220, 1.003, 0.25, {}, {}}, PointerSample{122, 220, 1.006, {}, {}, {}}};
    r = m.map(move);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].phase, TouchPhase::Moved);
    // A missing pressure reads as force 0, so the estimated flag is what tells it apart from a
    // real reading of zero.
    EXPECT_EQ(r[0].force, 0);
    EXPECT_EQ(r[0].estimatedProperties, TouchPropertyForce | TouchPropertyAltitude | TouchPropertyAzimuth);
    ASSERT_EQ(r[0].history.size(), 2u);  // merged motion unpacked, oldest first
    EXPECT_EQ(r[0].history[0].location, (Point{52, 100}));
    EXPECT_DOUBLE_EQ(r[0].history[0].force, 0.25 * kStylusMaximumForce);
    EXPECT_DOUBLE_EQ(r[0].history[1].timestamp, 1.006);

    // The release ends the pen contact, which lets the eraser press below start a new one on the
    // same mapping.
    r = m.map(event(PointerEventKind::Release, PointerDevice::Pen, 130, 220, 1.02));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].phase, TouchPhase::Ended);

    // The eraser end.
    r = m.map(event(PointerEventKind::Press, PointerDevice::Eraser, 10, 20));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].eraserEnd);
    EXPECT_EQ(r[0].type, TouchType::Stylus);
}

TEST(GtkInputMapping, MouseIsAFingerWithAContactRadius) {
    InputMapping m({.mouseContactRadius = 12});
    EXPECT_TRUE(m.map(event(PointerEventKind::Motion, PointerDevice::Mouse, 5, 5)).empty());
    PointerEvent right = event(PointerEventKind::Press, PointerDevice::Mouse, 5, 5);
    // Button 3 must not start a contact. The mapping is used again below, where the first plain
    // press still has to come out as Began.
    right.button = 3;
    EXPECT_TRUE(m.map(right).empty());
    struct Step {
        PointerEventKind kind;
        TouchPhase phase;
    } steps[] = {{PointerEventKind::Press, TouchPhase::Began},
                 {PointerEventKind::Motion, TouchPhase::Moved},
                 {PointerEventKind::Release, TouchPhase::Ended}};
    // The steps share one mapping and must run in this order, because a motion gives a record only
    // while the button is down. The same motion before any press gave none above.
    for (const Step& s : steps) {
        auto r = m.map(event(s.kind, PointerDevice::Mouse, 40, 30));
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].phase, s.phase);
        EXPECT_EQ(r[0].type, TouchType::Direct);
        EXPECT_EQ(r[0].sourceId, kMouseContact);
        EXPECT_EQ(r[0].majorRadius, 12);
    }
    // The loop has already released the contact, so a second release has nothing to end and must
    // not produce another Ended.
    EXPECT_TRUE(m.map(event(PointerEventKind::Release, PointerDevice::Mouse, 40, 30)).empty());  // not down
}

TEST(GtkInputMapping, TouchSequencesAreSeparateFingers) {
    InputMapping m;
    // All calls go through the same mapping, which remembers the sequences that are down. The
    // steps below therefore build on each other and cannot be reordered freely.
    auto touch = [&](PointerEventKind k, std::uint64_t seq, double x) {
        PointerEvent e = event(k, PointerDevice::Touchscreen, x, 10);
        e.sequence = seq;
        return m.map(e);
    };
    auto a = touch(PointerEventKind::TouchBegin, 7, 10);
    auto b = touch(PointerEventKind::TouchBegin, 9, 50);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NE(a[0].sourceId, b[0].sourceId);
    EXPECT_TRUE(touch(PointerEventKind::TouchBegin, 7, 10).empty());  // already down
    EXPECT_TRUE(touch(PointerEventKind::TouchUpdate, 8, 10).empty());  // never began
    auto moved = touch(PointerEventKind::TouchUpdate, 7, 20);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].sourceId, a[0].sourceId);
    // Ending sequence 7 leaves only sequence 9 down, which is what cancelAll is expected to report
    // next.
    EXPECT_EQ(touch(PointerEventKind::TouchEnd, 7, 20)[0].phase, TouchPhase::Ended);
    auto cancelled = m.cancelAll(2);
    ASSERT_EQ(cancelled.size(), 1u);  // only the contact still down
    EXPECT_EQ(cancelled[0].sourceId, b[0].sourceId);
    // The cancelled record carries the contact's last known place, here where sequence 9 began.
    EXPECT_EQ(cancelled[0].location, (Point{50, 10}));
}

TEST(GtkInputMapping, TouchpadPinchAndModifiedWheelBecomeTwoFingers) {
    // The spread is the distance between the two made-up fingers at scale 1, and so the base for
    // the distances checked below.
    InputMapping m({.virtualFingerSpread = 100});
    auto dist = [](const std::vector<TouchRecord>& r) {
        return std::hypot(r[1].location.x - r[0].location.x, r[1].location.y - r[0].location.y);
    };
    auto angle = [](const std::vector<TouchRecord>& r) {
        return std::atan2(r[1].location.y - r[0].location.y, r[1].location.x - r[0].location.x);
    };
    auto begin = m.map(event(PointerEventKind::PinchBegin, PointerDevice::Touchpad, 200, 200));
    ASSERT_EQ(begin.size(), 2u);
    EXPECT_NEAR(dist(begin), 100, 1e-9);
    PointerEvent upd = event(PointerEventKind::PinchUpdate, PointerDevice::Touchpad, 200, 200);
    // The scale applies to the spread, 100 * 1.5 = 150, and the angle delta turns the pair from
    // its level start to 0.3 radians.
    upd.pinchScale = 1.5;
    upd.pinchAngleDelta = 0.3;
    auto moved = m.map(upd);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0].phase, TouchPhase::Moved);
    EXPECT_NEAR(dist(moved), 150, 1e-9);
    EXPECT_NEAR(angle(moved), 0.3, 1e-9);
    // Both fingers have to end, so the second record is checked here.
    EXPECT_EQ(m.map(event(PointerEventKind::PinchEnd, PointerDevice::Touchpad, 0, 0))[1].phase, TouchPhase::Ended);

    // Ctrl + wheel zooms, Shift + wheel turns; the gesture ends once the wheel rests.
    PointerEvent wheel = event(PointerEventKind::Scroll, PointerDevice::Mouse, 100, 100, 5);
    EXPECT_TRUE(m.map(wheel).empty());  // a plain wheel is no gesture
    wheel.control = true;
    wheel.dy = -1;
    auto z = m.map(wheel);
    // The first wheel step has no gesture to join, so one call returns the pair's begins followed
    // by its first moves. That is why the distance is taken from records 2 and 3.
    ASSERT_EQ(z.size(), 4u);  // two begins, two moves
    EXPECT_EQ(z[0].phase, TouchPhase::Began);
    // One step of dy = -1 widens the pair by a tenth, from 100 to 110.
    EXPECT_NEAR(dist({z[2], z[3]}), 110, 1e-9);
    wheel.control = false;
    wheel.shift = true;
    wheel.dy = 2;
    wheel.sample.time = 5.1;
    auto t = m.map(wheel);
    // Changing from Ctrl to Shift within the gesture keeps the same fingers down: two moves come
    // back and no new begins.
    ASSERT_EQ(t.size(), 2u);
    // Each unit of dy turns the pair by 0.0872664626 radians, which is 5 degrees, so dy = 2 gives
    // 10 degrees.
    EXPECT_NEAR(angle(t), 2 * 0.0872664626, 1e-9);
    // The last wheel step was at 5.1. A rest of 0.1 s must keep the gesture open and one of 0.3 s
    // must end it, so the limit lies between the two.
    EXPECT_TRUE(m.idle(5.2).empty());
    auto end = m.idle(5.4);
    ASSERT_EQ(end.size(), 2u);
    EXPECT_EQ(end[0].phase, TouchPhase::Ended);
}

}  // namespace
}  // namespace qvx
