// The legacy hard pencil: its dial, step and scan rules (the zoom guard included), the
// "radius_shade" setting, the drawing's hard pencil while "use_legacy_pencil" is on, marks only
// along the path, coarser stepping in crowded places, thinning over its own line, and undo.

#include "more_pencils_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace qvx {
namespace {

using test::PencilWorld;
using test::pencilLine;
using test::pencilPolyline;

class LegacyPencilWorld : public PencilWorld {
protected:
    void SetUp() override {
        store().setBool("use_legacy_pencil", true);
        makeDrawing();
        pencil = std::dynamic_pointer_cast<hard_legacy_pencil>(drawing->hardpencil());
        ASSERT_TRUE(pencil);
    }
    // Drives the pencil directly (no per-sample radius rules): start, samples, one purge.
    void drawDirect(const std::vector<Point>& path) {
        pencil->setDrawing(drawing.get());
        pencil->strokeStart(test::sampleAt(path.front().x, path.front().y));
        for (std::size_t i = 1; i < path.size(); ++i) {
            pencil->stroke(test::sampleAt(path[i].x, path[i].y));
            pencil->purgeStrokes();
            optimized = optimized || pencil->needOptimize();
        }
    }
    std::shared_ptr<hard_legacy_pencil> pencil;
    bool optimized = false;
};

TEST_F(LegacyPencilWorld, IsTheDrawingsActiveHardPencilWhileTheSettingIsOn) {
    EXPECT_EQ(drawing->active_tool(), drawing->hardpencil());
    EXPECT_TRUE(Drawing::toolIsKind(pencil.get(), ToolKind::LegacyHardPencil));
    EXPECT_FALSE(Drawing::toolIsKind(pencil.get(), ToolKind::HardPencil));
    EXPECT_FALSE(pencil->allowColoring());
    EXPECT_EQ(pencil->getStepLength(), 5.0);
}

TEST_F(LegacyPencilWorld, DialGivesLineWidthClampedToOneAndFive) {
    struct Case {
        double dial, width;
    };
    for (Case c : {Case{6, 1}, Case{36, 3}, Case{60, 5}, Case{100, 5}, Case{-1, 1}}) {
        SCOPED_TRACE(c.dial);
        EXPECT_DOUBLE_EQ(pencil->setRotation(c.dial), c.width);
    }
}

TEST_F(LegacyPencilWorld, OwnScanStartFollowsZoomAndRadius) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::size_t n;
        double R, zoom, scale;
        std::size_t first;
    };
    const Case cases[] = {
        {1000, 50, 2, 2, 899},  // 100 points before the newest
        {50, 50, 2, 2, 0},      // never before the stroke's first point
        {2000, 8, 1, 1, 749},
        {1000, 50, 0, 1, 799},   // a quarter turn: a = 0, the transform's scale is used
        {1000, 50, -1, 1, 799},  // half a turn
        {1000, 50, 0, 0, 799},   // an all-zero transform: as unzoomed
        {1000, 50, nan, nan, 799},
        {0, 50, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.R << " " << c.zoom);
        EXPECT_EQ(hard_legacy_pencil::ownScanStart(c.n, c.R, c.zoom, c.scale), c.first);
    }
}

TEST_F(LegacyPencilWorld, RadiusShadeIsWrittenWhenAbsentAndReadWhenPresent) {
    EXPECT_TRUE(store().objectIsPresent("radius_shade"));
    EXPECT_FALSE(pencil->legacyPencil());
    store().setBool("radius_shade", true);
    hard_legacy_pencil other(drawing.get());
    EXPECT_TRUE(other.legacyPencil());
    store().setBool("radius_shade", false);
    other.defaultsChanged();
    EXPECT_FALSE(other.legacyPencil());
}

TEST_F(LegacyPencilWorld, MarksFollowThePathAndNothingElse) {
    pencil->setRadius(20);
    pencil->setRotation(36);
    strokeThrough(pencilPolyline({{30, 60}, {170, 60}, {100, 160}}, 50));
    for (int x = 40; x <= 160; x += 20) EXPECT_GT(maxAlphaIn(x - 3, 56, x + 4, 65), 0) << "x = " << x;
    EXPECT_GT(maxAlphaIn(131, 106, 140, 116), 0);  // on the second leg
    // Hairlines reach 50 points at most, and only their middle part is drawn.
    EXPECT_EQ(inkOutside({{20, 50, 180, 72}, {90, 50, 180, 170}}), 0);
}

TEST_F(LegacyPencilWorld, UndoRestoresTheLayerExactlyAndRedoBringsTheStrokeBack) {
    pencil->setRadius(30);
    pencil->setRotation(36);
    strokeThrough(pencilLine({30, 60}, {170, 60}, 50));
    const std::vector<PixelWord> before = pixels();
    strokeThrough(pencilLine({30, 80}, {170, 140}, 50, 1.0));  // crosses nothing, joins the first
    const std::vector<PixelWord> after = pixels();
    ASSERT_NE(before, after);

    ASSERT_TRUE(drawing->undo());
    EXPECT_EQ(pixels(), before);
    drawing->redo();
    EXPECT_EQ(pixels(), after);
}

TEST_F(LegacyPencilWorld, ACrowdedPlaceSwitchesToCoarseSteppingForTheNextSamples) {
    pencil->setRadius(50);
    for (int row = 0; row < 12; ++row) {
        const double y = 70 + 5 * row;
        drawDirect({{40, y}, {160, y}});
        pencil->strokeEnd(test::sampleAt(160, y));
        while (pencil->getNextRenderStructure()) {
        }
        pencil->strokeFinalize(test::sampleAt(160, y));
    }
    EXPECT_FALSE(optimized);  // the rows themselves stay below the bound until the last ones...
    optimized = false;
    drawDirect({{100, 20}, {100, 100}});
    EXPECT_TRUE(optimized);  // ...a point amid them has more than 150 neighbours
    EXPECT_EQ(pencil->getStepLength(), 10.0);
    drawDirect({{150, 190}, {190, 190}});  // open ground again
    EXPECT_EQ(pencil->getStepLength(), 5.0);
}

TEST_F(LegacyPencilWorld, LingeringOverItsOwnLineThinsThePencilUntilTheStrokeEnds) {
    pencil->setRadius(40);
    // Out and back one point beside the outward line.
    drawDirect({{40, 100}, {160, 100}, {160, 101}, {40, 101}});
    EXPECT_EQ(pencil->tempRadius(), 40);
    EXPECT_LT(pencil->getRadius(), 40);
    EXPECT_GE(pencil->getRadius(), hard_legacy_pencil::kThinRadius);
    pencil->strokeEnd(test::sampleAt(40, 101));
    EXPECT_EQ(pencil->getRadius(), 40);
    EXPECT_FALSE(pencil->strokeStarted());
}

TEST_F(LegacyPencilWorld, AZeroZoomStillDrawsAlongThePath) {
    // The canvas's transform before its view exists answers all zeros.
    drawing->setGetTransformBlock([] { return AffineTransform{0, 0, 0, 0, 0, 0}; });
    pencil->setRadius(20);
    drawDirect({{40, 100}, {160, 100}});
    Stroke* last = drawing->getLastStroke();
    ASSERT_NE(last, nullptr);
    EXPECT_GT(last->count(), 10u);
    std::unique_ptr<RenderStructure> rule = pencil->getNextRenderStructure();
    ASSERT_TRUE(rule);
    EXPECT_TRUE(rule->RenderContextA());
    EXPECT_FALSE(rule->UpdateRectA().isNull());
}

}  // namespace
}  // namespace qvx
