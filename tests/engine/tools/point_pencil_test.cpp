// The stipple pencil: its rule per radius, its dial, the tap series that grows its dots, and,
// driven directly on the tool stack, dots only along the path (none on the way from an
// earlier stroke) that undo takes back exactly.

#include "more_pencils_fixture.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

using test::PencilWorld;
using test::pencilLine;

// Reaches the stipple pencil through the drawing that owns it, without making it the active tool.
// Tests either call the pencil directly or first switch to it with use().
class PointPencilWorld : public PencilWorld {
protected:
    void SetUp() override {
        makeDrawing();
        pencil = std::dynamic_pointer_cast<point_pencil>(drawing->pointpencil());
        ASSERT_TRUE(pencil);
        // Tap timing reads this clock, so a test sets the seconds between taps by changing now.
        pencil->setClock([this] { return now; });
    }
    // A tap that reports force. The supportsForce flag matters apart from the force value:
    // clearing it alone makes the pencil ignore the tap.
    QVXPoint forceTap(double x, double y) {
        QVXPoint p = test::sampleAt(x, y);
        p.supportsForce = true;
        p.force = 0.5;
        p.pathMajorRadius = 6;
        return p;
    }
    std::shared_ptr<point_pencil> pencil;
    double now = 0;
};

// Making a drawing creates this pencil along with the others but does not select it.
TEST_F(PointPencilWorld, IsMadeButNeverActive) {
    EXPECT_NE(drawing->active_tool(), drawing->pointpencil());
    EXPECT_TRUE(Drawing::toolIsKind(pencil.get(), ToolKind::PointPencil));
    EXPECT_TRUE(pencil->bufferPrimed());
    EXPECT_EQ(pencil->multiplier(), 1.0);
}

TEST_F(PointPencilWorld, RuleOpacitiesFollowTheRadius) {
    struct Case {
        double radius, alphaA, primary;
    };
    // The cases fit 8 / radius for bitmap A, while the primary opacity does not go below 0.5:
    // radius 12 gives 0.667 for both, and radius 32 gives 0.25 and 0.5.
    for (Case c : {Case{8, 1.0, 1.0}, Case{32, 0.25, 0.5}, Case{12, 8.0 / 12, 8.0 / 12}}) {
        SCOPED_TRACE(c.radius);
        pencil->setRadius(c.radius);
        // The drawing is set before the stroke starts, in the order the canvas uses.
        pencil->setDrawing(drawing.get());
        pencil->strokeStart(test::sampleAt(50, 50));
        pencil->stroke(test::sampleAt(70, 50));
        std::unique_ptr<RenderStructure> rule = pencil->getNextRenderStructure();
        ASSERT_TRUE(rule);
        EXPECT_DOUBLE_EQ(rule->AlphaA(), c.alphaA);
        EXPECT_DOUBLE_EQ(rule->PrimaryAlpha(), c.primary);
        EXPECT_TRUE(rule->RenderContextA());
        EXPECT_FALSE(rule->RenderContextB());
        EXPECT_EQ(rule->BlurA(), 4u);
        EXPECT_TRUE(rule->PointilizeA());
        EXPECT_FALSE(rule->PointilizeB());
        EXPECT_TRUE(rule->ColorContextA());
        EXPECT_TRUE(rule->ColorContextB());
        EXPECT_FALSE(rule->ColorContextC());
        EXPECT_EQ(rule->AlphaC(), 1.0);
        EXPECT_FALSE(rule->UpdateRectA().isNull());
        // Closing the stroke here lets the next radius begin with a stroke of its own.
        pencil->strokeEnd(test::sampleAt(70, 50));
        pencil->strokeFinalize(test::sampleAt(70, 50));
    }
}

TEST_F(PointPencilWorld, DialGivesLineWidthClampedToOneAndTen) {
    // The dial is divided by 12: 60 gives 5, while 6 would give 0.5 and is raised to 1.
    EXPECT_DOUBLE_EQ(pencil->setRotation(6), 1);
    EXPECT_DOUBLE_EQ(pencil->setRotation(60), 5);
    // Without an upper limit this would be 15.5; the answer is about 8.33.
    EXPECT_DOUBLE_EQ(pencil->setRotation(186), 100.0 / 12);
}

TEST_F(PointPencilWorld, QuickRepeatedForceTapsGrowTheDotsAndAFarTapResets) {
    now = 0.1;
    pencil->handleTap(forceTap(50, 50), 0);  // far from the last (none): a new series
    EXPECT_EQ(pencil->multiplier(), 1.0);
    now = 0.4;
    pencil->handleTap(forceTap(53, 52), 0);
    now = 0.7;
    pencil->handleTap(forceTap(51, 49), 0);
    // Two close taps, each 0.3 s after the one before, take the multiplier from 1 to 1.5.
    EXPECT_EQ(pencil->multiplier(), 1.5);
    EXPECT_EQ(pencil->tapPoints().size(), 2u);  // the two close taps were averaged
    EXPECT_EQ(pencil->firstTapLocation(), (Point{50, 50}));
    EXPECT_GE(pencil->getRadius(), 8);

    now = 0.9;
    // Only 0.2 s have passed since the last tap, so here the distance alone ends the series, and
    // this tap becomes the first of a new one.
    pencil->handleTap(forceTap(62, 49), 0);  // 11 points away
    EXPECT_EQ(pencil->multiplier(), 1.0);
    EXPECT_EQ(pencil->firstTapLocation(), (Point{62, 49}));

    now = 1.2;
    pencil->handleTap(forceTap(62, 49), 0);  // close, but 0.75 s and more after the last...
    now = 2.0;
    // The place is the same but 0.8 s have passed, so here the time alone ends the series.
    pencil->handleTap(forceTap(62, 49), 0);
    EXPECT_EQ(pencil->multiplier(), 1.0);  // ...restarts the series
}

TEST_F(PointPencilWorld, TapsWithoutForceChangeNothing) {
    pencil->setRadius(30);
    now = 0.1;
    QVXPoint p = forceTap(50, 50);
    // The force value stays at 0.5, so the flag alone makes the difference. An ignored tap also
    // leaves no location behind.
    p.supportsForce = false;
    pencil->handleTap(p, 0);
    pencil->handleTap(p, 0);
    EXPECT_EQ(pencil->multiplier(), 1.0);
    EXPECT_EQ(pencil->getRadius(), 30);
    EXPECT_TRUE(pencil->tapPoints().empty());
    EXPECT_EQ(pencil->lastTapLocation(), (Point{0, 0}));
}

TEST_F(PointPencilWorld, AveragesTheTapLocations) {
    pencil->averageLocation({10, 20});
    // The second call answers the mean of both points: (10 + 30) / 2 = 20 and (20 + 40) / 2 = 30.
    EXPECT_EQ(pencil->averageLocation({30, 40}), (Point{20, 30}));
}

TEST_F(PointPencilWorld, DrivenOnTheToolStackItDotsOnlyAlongThePathAndUndoTakesTheDotsBack) {
    // strokeThrough drives whichever tool is active, so the switch must come first.
    use(drawing->pointpencil());
    pencil->setRadius(8);
    pencil->setRotation(48);  // dots 4 points wide
    strokeThrough(pencilLine({150, 40}, {170, 40}, 10));
    const std::vector<PixelWord> before = pixels();
    // A second stroke far from the first: nothing on the way between them.
    strokeThrough(pencilLine({30, 150}, {130, 150}, 40, 1.0));
    const std::vector<PixelWord> after = pixels();
    ASSERT_NE(before, after);
    for (int x = 40; x <= 120; x += 20) EXPECT_GT(maxAlphaIn(x - 4, 145, x + 5, 156), 0) << "x = " << x;
    // The boxes are the two paths with a margin of 8 to 12 points. Dots on a line joining the end
    // of the first stroke to the start of the second would fall outside both.
    EXPECT_EQ(inkOutside({{20, 138, 142, 162}, {138, 28, 182, 52}}), 0);

    ASSERT_TRUE(drawing->undo());
    // Comparing with the picture after the first stroke shows that undo removes the second stroke
    // only.
    EXPECT_EQ(pixels(), before);
    drawing->redo();
    EXPECT_EQ(pixels(), after);
}

}  // namespace
}  // namespace qvx
