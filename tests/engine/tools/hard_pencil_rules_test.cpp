// The hard pencil's own numbers: line width from the dial, radius averaging, opacities and
// blurs, the reach of the own-stroke scan and the joined part of a segment, settings, and the
// actions a stroke counts.

#include "engine/services/QuorvixActions.h"
#include "engine/services/ServicesFixture.h"
#include "engine/tools/hard_pencil.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

// Holds one pencil built on nullptr instead of a drawing, so these tests cover only numbers that
// can be asked of the tool alone. The fixed seed makes its random draws repeat from run to run.
class HardPencilRules : public test::ServicesTest {
protected:
    HardPencilRules() : pencil(nullptr) { pencil.setRandomSeed(11); }
    void settleRadius(double r) {  // the radius averages over two values on the tablet
        pencil.setRadius(r);
        // The second call pushes the previous radius out of the average: after 20, a single call
        // with 40 gives 30, and only the next gives 40.
        pencil.setRadius(r);
    }
    hard_pencil pencil;
};

TEST_F(HardPencilRules, TheDialGivesTheLineWidth) {
    struct Case {
        double dial, lineWidth, storedDial;
    };
    // The cases fit a twelfth of the dial held to 1..15: 60 / 12 = 5, 186 / 12 = 15.5 gives 15,
    // and 6 / 12 = 0.5 gives 1. The dial itself is stored clamped to 0..186, so -3 is kept as 0
    // yet still draws at width 1.
    for (Case c : {Case{186, 15, 186}, Case{6, 1, 6}, Case{60, 5, 60}, Case{250, 15, 186}, Case{-3, 1, 0}}) {
        EXPECT_EQ(pencil.setRotation(c.dial), c.lineWidth) << "dial " << c.dial;
        EXPECT_EQ(pencil.getRotation(), c.storedDial);
        EXPECT_EQ(pencil.lineWidth(), c.lineWidth * pencil.drawScaleA());
    }
}

TEST_F(HardPencilRules, RadiusIsAveragedExceptWhileTheStrokeEnds) {
    pencil.setRadius(20);
    pencil.setRadius(20);
    EXPECT_EQ(pencil.setRadius(40), 30);
    EXPECT_EQ(pencil.setRadius(200), 100);  // mean 120, then the clamp

    QVXPoint end;
    pencil.strokeEnd(end);
    // Averaging with the earlier 200 would give 125, clamped to 100; an exact 50 shows that
    // strokeEnd turned the averaging off.
    EXPECT_EQ(pencil.setRadius(50), 50);
}

TEST_F(HardPencilRules, OpacitiesAndBlursFollowTheRadius) {
    struct Case {
        double radius, alphaB, calcAlpha;
        std::uint64_t blur;
    };
    // The cases fit alphaB = radius / 25 capped at 1 (8 / 25 = 0.32) and calcAlpha(1.0) = 0.8 /
    // radius capped at 0.05 (0.8 / 20 = 0.04, while 0.8 / 8 = 0.1 is cut to 0.05).
    for (Case c : {Case{8, 0.32, 0.05, 1}, Case{20, 0.8, 0.04, 2}, Case{40, 1.0, 0.02, 3}, Case{100, 1.0, 0.008, 3}}) {
        settleRadius(c.radius);
        EXPECT_DOUBLE_EQ(pencil.alphaB(), c.alphaB) << "radius " << c.radius;
        EXPECT_DOUBLE_EQ(pencil.calcAlpha(1.0), c.calcAlpha);
        EXPECT_EQ(pencil.getBlurRadius(0), c.blur);
    }
    EXPECT_EQ(pencil.blendMode(), BlendMode::Normal);
    pencil.setUnderDrawing(true);
    EXPECT_EQ(pencil.blendMode(), BlendMode::DestinationOver);
    EXPECT_EQ(pencil.maxRotationInDegrees(), 186);
}

TEST_F(HardPencilRules, OwnStrokeScanReachesBackByRadius) {
    struct Case {
        std::size_t n;
        double radius;
        std::size_t first;
    };
    // Counted back from the newest index, n - 1, the reach fits 1.5 x radius below 25 and 10000 /
    // radius from 25 up: 999 - 36 = 963, but 999 - 400 = 599. A reach longer than the stroke
    // starts at 0.
    for (Case c : {Case{1000, 24, 963}, Case{1000, 25, 599}, Case{1000, 100, 899}, Case{1000, 8, 987},
                   Case{50, 25, 0}, Case{1, 100, 0}}) {
        EXPECT_EQ(hard_pencil::ownScanStart(c.n, c.radius), c.first) << c.n << " points, radius " << c.radius;
    }
}

TEST_F(HardPencilRules, JoinedPartOfASegment) {
    // The part from L + k (q - L) to q - k (q - L) covers 2k - 1 of the segment.
    pencil.setVxAdjust(false);
    // 0.36 means k = 0.68, so the joined part runs from 0.32 to 0.68 of the segment. With the
    // adjustment on, only the large radius here gets a longer part.
    EXPECT_NEAR(2 * pencil.segmentKeep(100) - 1, 0.36, 1e-12);
    pencil.setVxAdjust(true);
    EXPECT_NEAR(2 * pencil.segmentKeep(100) - 1, 0.90, 1e-12);
    EXPECT_NEAR(2 * pencil.segmentKeep(25) - 1, 0.36, 1e-12);
    EXPECT_NEAR(2 * pencil.segmentKeep(10) - 1, 0.36, 1e-12);
}

TEST_F(HardPencilRules, AStrokeCountsItsTouchKind) {
    QVXPoint stylus;
    stylus.touchType = base_pencil::kTouchTypeStylus;
    pencil.strokeEnd(stylus);
    EXPECT_EQ(QuorvixActions::getActionCount(39), 1);
    EXPECT_EQ(QuorvixActions::getActionCount(38), 0);
    // Action 37 counts strokes of both touch kinds, so it rises along with either 39 or 38.
    EXPECT_EQ(QuorvixActions::getActionCount(37), 1);

    QVXPoint finger;
    pencil.strokeEnd(finger);
    EXPECT_EQ(QuorvixActions::getActionCount(39), 1);
    EXPECT_EQ(QuorvixActions::getActionCount(38), 1);
    EXPECT_EQ(QuorvixActions::getActionCount(37), 2);
}

TEST_F(HardPencilRules, StrokeStartReadsItsSettings) {
    store().setInteger("CROSS_DRAW_FOO", 70);
    store().setBool("LEGACY_CROSS_SHADE", true);
    store().setBool("VX_RADIUS", false);
    store().setBool("POINTILLISM_SHADER", false);
    store().setFloat("FAT_FINGER_THRESHOLD", 0.25f);
    QVXPoint p;
    p.pathMajorRadius = 6;
    pencil.strokeStart(p);
    // The stored value is inverted: 100 - 70 = 30. The pencil existed before these settings were
    // stored and the main loop has not run since, so strokeStart has to read them itself.
    EXPECT_EQ(pencil.foo(), 30);
    EXPECT_TRUE(pencil.legacyCrossShade());
    EXPECT_FALSE(pencil.vxAdjust());
    EXPECT_FALSE(pencil.Pointillize());
    EXPECT_EQ(pencil.defaultSmudge(), 0.25);
    EXPECT_EQ(pencil.startTouchRadius(), 9);
    EXPECT_EQ(pencil.smudgeValue(), 0);
    EXPECT_TRUE(pencil.strokeStarted());
}

// Kept apart from HardPencilRules because that fixture's pencil member would write "radius_shade"
// before the test could see it absent.
class HardPencilDefaults : public test::ServicesTest {};

TEST_F(HardPencilDefaults, CreationStoresRadiusShadeAndChangesAreFollowed) {
    ASSERT_FALSE(store().objectIsPresent("radius_shade"));
    {
        hard_pencil fresh(nullptr);
        EXPECT_TRUE(store().objectIsPresent("radius_shade"));
        EXPECT_FALSE(store().boolForKey("radius_shade"));
        EXPECT_FALSE(fresh.legacyPencil());
    }
    store().setBool("radius_shade", true);
    // A value already present is read, not overwritten with the default false.
    hard_pencil pencil(nullptr);
    EXPECT_TRUE(pencil.legacyPencil());
    EXPECT_TRUE(pencil.Pointillize());

    store().setBool("POINTILLISM_SHADER", false);
    store().setBool("radius_shade", false);
    RunLoop::main().advanceBy(0.1);  // the store announces its changes on the main loop
    EXPECT_FALSE(pencil.Pointillize());
    EXPECT_FALSE(pencil.legacyPencil());
}

}  // namespace
}  // namespace qvx
