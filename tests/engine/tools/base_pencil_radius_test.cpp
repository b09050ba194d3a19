// Radius and dial of the tool base: clamps, response curves, fat fingering and the per-sample
// rule, against numbers worked out by hand from the curves.

#include "ToolTestSupport.h"

#include "engine/services/SettingsKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qvx {
namespace {

using test::RecordingTool;

constexpr double kHalfPi = std::numbers::pi / 2;

class RadiusAndDial : public test::ServicesTest {
protected:
    // A finger sample whose scaled force gives f on the drawing curve logistic(x; 1, 0.15, 10).
    static QVXPoint fingerWithForceCurve(double f) {
        QVXPoint p;
        p.force = 0.15 + std::log(f / (1 - f)) / 10.0;
        p.supportsForce = true;
        return p;
    }
    // A stylus sample with force 0.5 (the stylus curve's midpoint, f = 0.5).
    static QVXPoint stylus(double altitude) {
        QVXPoint p;
        p.touchType = 2;
        p.force = 0.5;
        p.altitudeAngle = altitude;
        p.supportsForce = true;
        return p;
    }

    RecordingTool tool;
};

TEST_F(RadiusAndDial, SettersClamp) {
    struct Case { double in, radius; };
    for (const Case c : {Case{5, 8}, Case{120, 100}, Case{50, 50}, Case{8, 8}}) {
        EXPECT_EQ(tool.setRadius(c.in), c.radius) << c.in;
        EXPECT_EQ(tool.getRadius(), c.radius);
    }
    tool.set_rotation_offset(7);
    EXPECT_EQ(tool.setRotation(40), 40);
    EXPECT_EQ(tool.rotation_offset(), 7);  // inside the range the offset stays
    EXPECT_EQ(tool.setRotation(-3), 0);
    EXPECT_EQ(tool.rotation_offset(), 0);
    EXPECT_EQ(tool.setRotations(250), 100);
    EXPECT_EQ(tool.rotation_offset(), 100);
}

TEST_F(RadiusAndDial, ArchiveAndRestore) {
    tool.setRadius(30);
    tool.setRotation(20);
    EXPECT_EQ(tool.archiveRadius(), 30);
    EXPECT_EQ(tool.archiveRotation(), 20);
    tool.setRadius(90);
    tool.setRotation(90);
    EXPECT_EQ(tool.restoreArchivedRadius(), 30);
    EXPECT_EQ(tool.restoreArchivedRotation(), 20);
    EXPECT_EQ(tool.maxAutomaticRotationInDegrees(0), 100);
    EXPECT_EQ(tool.maxAutomaticRotationInDegrees(35), 35);
}

TEST_F(RadiusAndDial, TouchRadiusAndDialFollowForce) {
    const QVXPoint hard = [] { auto p = fingerWithForceCurve(0.8); p.hardPencil = true; return p; }();
    const QVXPoint soft = fingerWithForceCurve(0.8);
    EXPECT_NEAR(tool.scaleForceDrawing(soft), 0.8, 1e-12);
    // max(40 + min(0, 100 - 160), 2) = 2
    EXPECT_NEAR(tool.calcTouchRadius(40, soft), 2, 1e-9);
    // A light touch (f under 0.5) leaves the radius alone; a radius never leaves [2, 100].
    EXPECT_NEAR(tool.calcTouchRadius(40, fingerWithForceCurve(0.3)), 40, 1e-9);
    EXPECT_NEAR(tool.calcTouchRadius(150, fingerWithForceCurve(0.3)), 100, 1e-9);
    // Hard pencil: min(100 f, v); others: max(v - 100 f, 4).
    EXPECT_NEAR(tool.calcTouchRotation(95, hard), 80, 1e-9);
    EXPECT_NEAR(tool.calcTouchRotation(50, hard), 50, 1e-9);
    EXPECT_NEAR(tool.calcTouchRotation(95, soft), 15, 1e-9);
    EXPECT_NEAR(tool.calcTouchRotation(50, soft), 4, 1e-9);
}

TEST_F(RadiusAndDial, ForceGatesFollowTheSettings) {
    const QVXPoint hard = [] { auto p = fingerWithForceCurve(0.8); p.hardPencil = true; return p; }();
    const QVXPoint soft = fingerWithForceCurve(0.8);
    store().setBool(settings::kSoftPressureActive.key, false);
    EXPECT_EQ(tool.calcTouchRadius(40, soft), 40);
    EXPECT_EQ(tool.calcTouchRotation(60, soft), 60);
    EXPECT_NEAR(tool.calcTouchRadius(40, hard), 2, 1e-9);  // the hard pencil follows pressure
    store().setFloat(settings::kPressureScalingNew.key, 0);  // pressure off
    EXPECT_EQ(tool.calcTouchRadius(40, hard), 40);
    EXPECT_EQ(tool.calcTouchRotation(60, hard), 60);
}

TEST_F(RadiusAndDial, StylusCurves) {
    QVXPoint p = stylus(kHalfPi);
    EXPECT_NEAR(tool.scaleForceDrawing(p), 0.5, 1e-12);
    // base = linearMap(0.5; 1, r, 0.3, 2) = 2 + (r - 2) * 2/7; the tilt adds
    // linearMap(pi/2 - altitude + 1; 2, 50, 1, 0), capped by r.
    struct Case { double altitude, r, expected; const char* what; };
    const Case cases[] = {
        {kHalfPi, 100, 30, "upright: no tilt bonus"},
        {kHalfPi - 0.5, 100, 55, "half tilted: half the bonus"},
        {kHalfPi - 1, 100, 80, "tilted: the full 50"},
        {0.0, 100, 80, "lying flat: still 50"},
        {-0.3, 100, 80, "a negative altitude counts as 0"},
        {kHalfPi - 1, 60, 60, "capped by the radius passed in"},
    };
    for (const auto& c : cases) {
        p.altitudeAngle = c.altitude;
        EXPECT_NEAR(tool.calcApplePencilRadius(c.r, p), c.expected, 1e-9) << c.what;
    }
    EXPECT_NEAR(tool.lastGoodAltitude(), kHalfPi - 1, 1e-12);  // the last altitude seen
    p.hardPencil = true;
    EXPECT_NEAR(tool.calcApplePencilRotation(80, p), 40, 1e-9);  // linearMap(0.5; 1, 80, 0, 0)
    p.hardPencil = false;
    EXPECT_NEAR(tool.calcApplePencilRotation(80, p), 30, 1e-9);
    EXPECT_NEAR(tool.calcApplePencilRotation(30, p), 4, 1e-9);
}

TEST_F(RadiusAndDial, AltitudeToMaxRadiusKeepsTheLastGoodAltitude) {
    QVXPoint p = stylus(0.35 * kHalfPi);  // normalised 0.35: the curve's midpoint
    EXPECT_NEAR(tool.altitudeToMaxRadius(p), 50, 1e-9);
    p.altitudeAngle = kHalfPi;
    p.altitudeIsUnreliable = true;  // ignored in favour of the last good value
    EXPECT_NEAR(tool.altitudeToMaxRadius(p), 50, 1e-9);
    p.altitudeIsUnreliable = false;
    EXPECT_LT(tool.altitudeToMaxRadius(p), 0.01);
}

TEST_F(RadiusAndDial, FatFingering) {
    const double m = std::max(1.9 / (1 + std::exp(-5.0)), 1.0);  // fat score 1 with the defaults
    struct Case {
        double fat, skinny, collide;
        int renderState;
        double radius, dial;
        const char* what;
    };
    const Case cases[] = {
        {1.0, 0.0, 0.0, 0, 20 * m, 10 + 55 * m - 55, "broad finger grows radius and dial"},
        {0.0, 0.0, 0.0, 0, 20, 10, "a slim finger changes nothing"},
        {1.0, 0.0, 0.0, 1, 20 * m, 10, "shading keeps the dial"},
        // s = max(0.1, 1 - logistic(1; 1, 0.1, 10)) = 0.1: a colliding skinny touch shrinks.
        {0.0, 1.0, 1.0, 0, 8, 10 + 55 - 55 * 0.1, "colliding skinny touch shrinks (to the clamp)"},
    };
    for (const auto& c : cases) {
        RecordingTool t;
        t.setRadius(20);
        t.setRotation(10);
        t.setCollideScore(c.collide);
        t.setSketchRenderState(c.renderState);
        QVXPoint p;
        p.fatScore = c.fat;
        p.skinnyScore = c.skinny;
        t.HandleFatFingering(p);
        EXPECT_NEAR(t.getRadius(), c.radius, 1e-9) << c.what;
        EXPECT_NEAR(t.getRotation(), c.dial, 1e-9) << c.what;
    }
    QVXPoint pen;
    pen.touchType = 2;
    pen.fatScore = 1;
    tool.setRadius(20);
    tool.HandleFatFingering(pen);
    EXPECT_EQ(tool.getRadius(), 20);  // stylus samples are left alone
}

TEST_F(RadiusAndDial, ModifiersUseTheStrokeStartSettings) {
    store().setFloat(settings::kSurfaceAdjustFocus.key, 10);
    store().setFloat(settings::kSurfaceAdjustWidth.key, 4);
    tool.strokeStart(test::sampleAt(0, 0));
    QVXPoint p;
    p.skinnyScore = 0.5;
    p.fatScore = 2;
    // The tablet senses no force, so the focus circle is on by default: R0 is the radius given.
    EXPECT_NEAR(tool.ModifyRadius(p, 30), 25, 1e-9);
    EXPECT_NEAR(tool.ModifyRadiusWithPressure(p, 3), 1, 1e-9);
    EXPECT_NEAR(tool.ModifyRotationFromForce(p, 20), 12, 1e-9);
    EXPECT_NEAR(tool.ModifyRotationFromTouchArea(p, 20), 12, 1e-9);  // once: not pressure sensitive
    store().setBool(settings::kFocusCircleEnabled.key, false);
    tool.strokeStart(test::sampleAt(0, 0));
    EXPECT_NEAR(tool.ModifyRadius(p, 30), 95, 1e-9);  // without the circle R0 is 100
}

TEST_F(RadiusAndDial, PerSampleRuleForAFinger) {
    tool.strokeStart(test::sampleAt(0, 0));  // focus circle on (the tablet's default)
    tool.setRadius(40);
    tool.setRotation(60);
    tool.archiveRadius();
    tool.archiveRotation();
    tool.setRadius(90);  // every finger sample starts again from the archived values

    QVXPoint light = fingerWithForceCurve(0.3);
    tool.HandleQVXPoint(light);
    EXPECT_NEAR(tool.getRadius(), 40, 1e-9);
    EXPECT_NEAR(tool.getRotation(), 30, 1e-9);  // max(60 - 30, 4)

    QVXPoint firm = fingerWithForceCurve(0.8);
    tool.HandleQVXPoint(firm);
    EXPECT_EQ(tool.getRadius(), 8);  // calcTouchRadius gives 2, the clamp 8
    EXPECT_NEAR(tool.getRotation(), 4, 1e-9);

    // Without force reports only fat fingering applies.
    QVXPoint noForce;
    tool.HandleQVXPoint(noForce);
    EXPECT_NEAR(tool.getRadius(), 40, 1e-9);
    EXPECT_NEAR(tool.getRotation(), 60, 1e-9);
}

TEST_F(RadiusAndDial, PerSampleRuleForAStylusWritesTheSample) {
    store().setBool(settings::kFocusCircleClamp.key, true);
    tool.strokeStart(test::sampleAt(0, 0));
    tool.setRadius(60);
    tool.setRotation(80);
    tool.archiveRadius();
    tool.archiveRotation();
    QVXPoint p = stylus(kHalfPi - 1);
    tool.HandleQVXPoint(p);
    // Clamped to the focus circle: radius from the archived 60 (18.57 + 50, capped at 60), dial
    // from the archived 80 (max(80 - 50, 4)).
    EXPECT_NEAR(p.radius, 60, 1e-9);
    EXPECT_NEAR(p.rotation, 30, 1e-9);
    EXPECT_NEAR(tool.getRadius(), 60, 1e-9);
    EXPECT_NEAR(tool.getRotation(), 30, 1e-9);
}

}  // namespace
}  // namespace qvx
