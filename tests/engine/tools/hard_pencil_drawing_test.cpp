// The hard pencil end to end through a drawing, in the canvas's calling order: where its marks
// land, what the stroke keeps, cross shading against an earlier stroke, shading, and undo.

#include "hard_pencil_fixture.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

using test::HardPencilWorld;
using test::pencilLine;

TEST_F(HardPencilWorld, IsTheDrawingsPencilAndActiveTool) {
    ASSERT_TRUE(pencil);
    EXPECT_EQ(drawing->active_tool(), drawing->hardpencil());
    EXPECT_TRUE(Drawing::toolIsKind(pencil.get(), ToolKind::HardPencil));
}

TEST_F(HardPencilWorld, MarksFollowThePathAndNothingElse) {
    ASSERT_TRUE(pencil);
    setRadius(20);
    pencil->setRotation(60);  // line width 5
    strokeThrough(pencilLine({40, 100}, {160, 100}, 60));

    // Ink along the whole path...
    for (int x = 45; x <= 155; x += 10) {
        EXPECT_GT(maxAlphaIn(x - 3, 96, x + 4, 105), 0) << "no mark near x = " << x;
    }
    // ... and nowhere away from it (blur and pointillizing spread a mark by a few pixels).
    EXPECT_EQ(inkOutside(25, 85, 176, 116), 0);

    Stroke* last = drawing->getLastStroke();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->count(), pencil->pointCount());  // every rendered point stored once
    EXPECT_GT(last->count(), 30u);
}

TEST_F(HardPencilWorld, UndoRestoresTheLayerExactlyAndRedoBringsTheStrokeBack) {
    ASSERT_TRUE(pencil);
    setRadius(30);
    pencil->setRotation(60);
    strokeThrough(pencilLine({30, 60}, {170, 60}, 50));
    const std::vector<PixelWord> before = pixels();

    strokeThrough(pencilLine({30, 80}, {170, 140}, 50, 1.0));
    const std::vector<PixelWord> after = pixels();
    ASSERT_NE(before, after);

    ASSERT_TRUE(drawing->undo());
    EXPECT_EQ(pixels(), before);
    drawing->redo();
    EXPECT_EQ(pixels(), after);
}

// Samples along a polyline, 240 a second.
std::vector<test::TimedSample> polyline(const std::vector<Point>& corners, int perLeg, double t0) {
    std::vector<test::TimedSample> out;
    for (std::size_t c = 0; c + 1 < corners.size(); ++c) {
        auto leg = pencilLine(corners[c], corners[c + 1], perLeg, t0 + double(out.size()) / 240);
        if (c > 0) leg.erase(leg.begin());
        out.insert(out.end(), leg.begin(), leg.end());
    }
    return out;
}

TEST_F(HardPencilWorld, HatchesJoinOwnPointsWithinFiftyPointsOnly) {
    ASSERT_TRUE(pencil);
    store().setBool("POINTILLISM_SHADER", false);  // sharp marks, so the band test is exact
    store().setBool("BLUR_PENCIL", false);
    pencil->setRandomSource([] { return 99u; });  // every hatch that may be drawn is drawn
    struct Case {
        double gap;
        bool joined;
    };
    for (Case c : {Case{30, true}, Case{60, false}}) {
        SCOPED_TRACE(c.gap);
        drawing->clearLayers();
        setRadius(25);
        pencil->setRotation(60);
        const double y0 = 40, y1 = 40 + c.gap;
        strokeThrough(polyline({{20, y0}, {180, y0}, {180, y1}, {20, y1}}, 40, 0));
        // The band between the two legs, away from the turn.
        const int inBand = maxAlphaIn(50, int(y0) + 8, 141, int(y1) - 7);
        if (c.joined) {
            EXPECT_GT(inBand, 0);
        } else {
            EXPECT_EQ(inBand, 0);
        }
    }
}

// An earlier stroke along y = 20; then a stroke that scribbles along y = 32 (each pass finds
// the earlier points again, which makes their cross-shade lines likelier) and ends with one
// batch running from beside the earlier stroke to far away from it.
class CrossShading : public HardPencilWorld {
protected:
    void drawBoth(double radius, bool betweenStrokes) {
        setRadius(radius);
        pencil->setRotation(60);
        pencil->setShadeBetweenStrokes(betweenStrokes);
        pencil->setRandomSource([] { return 99u; });
        strokeThrough(pencilLine({20, 20}, {180, 20}, 40));
        rules.clear();
        auto scribble = polyline({{60, 32}, {140, 32}, {60, 32}, {140, 32}, {100, 32}}, 20, 1.0);
        scribble.push_back(test::pencilFinger(100, 190, scribble.back().t + 1.0 / 240));
        strokeThrough(scribble);
    }
    // The rule of the last batch: the only one whose line reaches down past y = 150.
    const test::RuleSeen* lastBatchRule() const {
        for (const auto& r : rules)
            if (!r.rectA.isNull() && rectGetMaxY(r.rectA) > 150) return &r;
        return nullptr;
    }
};

TEST_F(CrossShading, LinesToAnEarlierStrokeAreCompositedWithTheirBatch) {
    ASSERT_TRUE(pencil);
    drawBoth(80, true);
    const test::RuleSeen* r = lastBatchRule();
    // The batch's last point draws no cross-shade line, yet the lines its first points drew
    // are composited with the batch's rule.
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->renderC);
    EXPECT_NEAR(r->alphaC, 0.3, 1e-12);  // R / 100 - 0.5
    ASSERT_FALSE(r->rectC.isNull());
    EXPECT_LE(rectGetMinY(r->rectC), 25);  // reaches the earlier stroke
    EXPECT_LT(rectGetMaxY(r->rectC), 130);  // and never points beyond 50 from it
}

TEST_F(CrossShading, OffOrAtSmallRadiiItShowsNothing) {
    ASSERT_TRUE(pencil);
    drawBoth(80, false);
    for (const auto& r : rules) {
        EXPECT_FALSE(r.renderC);
        EXPECT_TRUE(r.rectC.isNull());
    }

    drawing->clearLayers();
    drawBoth(50, true);
    const test::RuleSeen* r = lastBatchRule();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->renderC);
    EXPECT_EQ(r->alphaC, 0.0);
}

}  // namespace
}  // namespace qvx
