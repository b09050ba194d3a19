// The soft pencil: its dial, step and blur rules, the pointillize setting from the first
// stroke on, the neighbour list following the pencil on any axis, marks only along the path
// (an L-shaped stroke leaves nothing inside its corner), and undo.

#include "more_pencils_fixture.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

using test::PencilWorld;
using test::pencilLine;
using test::pencilPolyline;

class SketchPencilWorld : public PencilWorld {
protected:
    void SetUp() override {
        makeDrawing();
        pencil = std::dynamic_pointer_cast<sketch_pencil>(drawing->sketchpencil());
        ASSERT_TRUE(pencil);
        use(drawing->sketchpencil());
    }
    std::shared_ptr<sketch_pencil> pencil;
};

TEST_F(SketchPencilWorld, IsTheDrawingsSoftPencil) {
    EXPECT_EQ(drawing->pencil(), drawing->sketchpencil());
    EXPECT_TRUE(pencil->soft());
    EXPECT_TRUE(Drawing::toolIsKind(pencil.get(), ToolKind::SketchPencil));
    EXPECT_FALSE(Drawing::toolIsKind(pencil.get(), ToolKind::HardPencil));
    EXPECT_TRUE(pencil->allowColoring());
    EXPECT_EQ(pencil->blendMode(), BlendMode::Normal);
}

TEST_F(SketchPencilWorld, DialGivesLineWidthClampedToOneAndTen) {
    struct Case {
        double dial, width;
    };
    for (Case c : {Case{186, 100.0 / 12}, Case{6, 1}, Case{60, 5}, Case{-4, 1}}) {
        SCOPED_TRACE(c.dial);
        EXPECT_NEAR(pencil->setRotation(c.dial), c.width, 1e-12);
    }
}

TEST_F(SketchPencilWorld, StepAndBlurFollowPointillizeAndBlurring) {
    struct Case {
        bool pointillize, blur;
        double value;
        double step;
        std::uint64_t radius;
    };
    const Case cases[] = {
        {true, true, 0, 5, 1},   {true, false, 0, 5, 1},  {false, true, 0, 7, 0},
        {false, false, 0, 7, 0}, {true, true, 91, 5, 2},  {false, true, 91, 7, 2},
        {false, false, 91, 7, 0}, {true, false, 90, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pointillize << c.blur << " " << c.value);
        store().setBool("supports_soft_blur", c.blur);
        pencil->setPointillize(c.pointillize);
        pencil->strokeStart(test::sampleAt(50, 50));  // reads the blur setting
        EXPECT_EQ(pencil->getStepLength(), c.step);
        EXPECT_EQ(pencil->getBlurRadius(c.value), c.radius);
        pencil->strokeEnd(test::sampleAt(50, 50));
        pencil->strokeFinalize(test::sampleAt(50, 50));
    }
}

TEST_F(SketchPencilWorld, PointillizeSettingHoldsFromCreationAndFollowsChanges) {
    EXPECT_TRUE(pencil->Pointillize());  // on by default, before any change of the defaults
    store().setBool("POINTILLISM_SHADER_SOFT", false);
    sketch_pencil fresh(drawing.get());
    EXPECT_FALSE(fresh.Pointillize());
    EXPECT_EQ(fresh.getStepLength(), 7.0);
    store().setBool("POINTILLISM_SHADER_SOFT", true);
    fresh.defaultsChanged();
    EXPECT_TRUE(fresh.Pointillize());
}

TEST_F(SketchPencilWorld, StrokeStartCountsItsAction) {
    const auto before = QuorvixActions::getActionCount(sketch_pencil::kActionSketchStroke);
    strokeThrough(pencilLine({40, 40}, {60, 40}, 5));
    EXPECT_EQ(QuorvixActions::getActionCount(sketch_pencil::kActionSketchStroke), before + 1);
}

TEST_F(SketchPencilWorld, NeighbourListIsRenewedAlongAHorizontalDrag) {
    pencil->setRotation(24);
    strokeThrough(pencilLine({20, 100}, {180, 100}, 60));
    // The list follows the pencil: about one search per 5-point step, not one for the stroke.
    EXPECT_GT(pencil->neighbourSearches(), 20u);
}

TEST_F(SketchPencilWorld, MarksFollowAnLShapedPathAndNothingElse) {
    pencil->setRotation(24);  // line width 2
    strokeThrough(pencilPolyline({{20, 40}, {160, 40}, {160, 180}}, 60));

    for (int x = 30; x <= 150; x += 20) EXPECT_GT(maxAlphaIn(x - 3, 36, x + 4, 45), 0) << "x = " << x;
    for (int y = 50; y <= 170; y += 20) EXPECT_GT(maxAlphaIn(156, y - 3, 165, y + 4), 0) << "y = " << y;
    // Hairlines join points within 40 of each other, so near the corner they cut across it;
    // further inside there is nothing (hairlines from the vertical leg reaching back to the
    // horizontal one would cross it), nor anywhere else. Pointillizing and blur spread marks
    // a little.
    EXPECT_EQ(inkOutside({{8, 28, 172, 52}, {148, 28, 172, 192}, {128, 28, 172, 72}}), 0);
}

TEST_F(SketchPencilWorld, UndoRestoresTheLayerExactlyAndRedoBringsTheStrokeBack) {
    pencil->setRotation(36);
    strokeThrough(pencilLine({30, 60}, {170, 60}, 50));
    const std::vector<PixelWord> before = pixels();
    strokeThrough(pencilPolyline({{30, 80}, {100, 140}, {170, 90}}, 30, 1.0));
    const std::vector<PixelWord> after = pixels();
    ASSERT_NE(before, after);

    ASSERT_TRUE(drawing->undo());
    EXPECT_EQ(pixels(), before);
    drawing->redo();
    EXPECT_EQ(pixels(), after);
}

TEST_F(SketchPencilWorld, ABatchWithNowhereToKeepItsPointsYieldsNoRule) {
    auto token = std::make_shared<DrawingToken>();
    token->locked = true;
    drawing->setGetTokenBlock([token](Drawing&) { return token; });
    pencil->strokeStart(test::sampleAt(50, 50));
    pencil->stroke(test::sampleAt(90, 50));
    ASSERT_EQ(pencil->strokeQueueCount(), 1u);
    pencil->purgeStrokes();
    // The queued copy of "no rule" composites nothing.
    std::unique_ptr<RenderStructure> rule = pencil->getNextRenderStructure();
    ASSERT_TRUE(rule);
    EXPECT_FALSE(rule->RenderContextA());
    EXPECT_TRUE(rule->TotalUpdateRec().isNull());
}

}  // namespace
}  // namespace qvx
