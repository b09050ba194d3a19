// The smudge tool behind the eraser's zero-opacity dial: its mask, the first point only
// recording its place, the drag of the picture by a quarter of the movement under the mask and
// nowhere else, the refresh schedule, and harder, more frequent drags over scrubbed ground.

#include "eraser_fixture.h"

#include "engine/services/QuorvixActions.h"

namespace qvx {
namespace {

using test::EraserWorld;

// Sets the eraser up so that its strokes go to its smudge tool, and feeds that tool either through
// the eraser or with batches built by hand. At two pixels a point, a point at x 30 lies over pixel
// 60.
class Smudge : public EraserWorld {
protected:
    Smudge() {
        select(eraser);
        eraser->setSmartOverride(true);
        eraser->setRadius(10);
        eraser->setRotation(90);
        // Called for its effect on the eraser, not for its answer; the first check below relies on
        // smudging being on afterwards.
        eraser->getAlpha(true, false);  // the focus circle's preview: smudging on
        smudge = eraser->smudge_tool();
    }

    // A clear page with a black bar 4 pixels wide (x 60..63) from top to bottom.
    void bar() {
        // The layer and the scratch bitmap get the same picture because a drag changes each of
        // them on its own.
        for (BitmapContext* b : {drawing->primarycontext(), drawing->getScratchContext()}) {
            paint(b, 0);
            for (int y = 0; y < b->height(); ++y)
                for (int x = 60; x < 64; ++x) b->setPixel(x, y, makePixel(255, 0, 0, 0));
        }
        drawing->prepNextStroke();
    }

    // Passes one batch straight to the smudge tool, past the eraser's event handling. The tool
    // remembers the last point between calls, so a movement can be split over two batches.
    std::unique_ptr<RenderStructure> batchAt(std::vector<Point> points) {
        SketchBatch batch;
        for (Point p : points) {
            SketchPointRef sp = smudge->newSketchPoint(p);
            // Points made here need the radius filled in by hand before they are passed on.
            sp->toolRadius = smudge->getRadius();
            batch.push_back(sp);
        }
        return smudge->internalStroke(batch);
    }

    // Begins through the eraser, which starts its smudge tool in turn. The drawing has to be set
    // first.
    void start(Point p) {
        eraser->setDrawing(drawing.get());
        eraser->strokeStart(test::finger(p.x, p.y));
    }

    // Borrowed from the eraser, which keeps the tool.
    SmudgeTool* smudge = nullptr;
};

TEST_F(Smudge, EraserHandsStrokesToItsSmudgeTool) {
    ASSERT_TRUE(eraser->smudging());
    EXPECT_DOUBLE_EQ(smudge->getRadius(), 10.0);
    start({30, 40});
    // A smudging stroke counts as its own action and not as an erasing one as well.
    EXPECT_EQ(QuorvixActions::getActionCount(pencil_eraser::kActionStrokeSmudge), 1);
    EXPECT_EQ(QuorvixActions::getActionCount(pencil_eraser::kActionStrokeEraser), 0);
    EXPECT_DOUBLE_EQ(smudge->renderScale(), 2.0);
    EXPECT_DOUBLE_EQ(smudge->divisor(), 4.0);
    EXPECT_EQ(smudge->refreshcounter(), 5);
    ASSERT_TRUE(drawing->getCurrentStroke());
    EXPECT_TRUE(drawing->getCurrentStroke()->eraser());
    EXPECT_EQ(smudge->smudgeRadius(), 10.0f);
    EXPECT_DOUBLE_EQ(eraser->getStepLength(), 10.0);
    EXPECT_EQ(smudge->blendMode(), BlendMode::Luminosity);
}

TEST_F(Smudge, MaskRisesFromTheRimToTheCentre) {
    start({30, 40});
    const ImageRef& mask = smudge->maskImage();
    ASSERT_TRUE(mask);
    // The mask is as wide as twice the radius.
    ASSERT_EQ(mask->width(), 20);
    // Starting below 0 lets a fully clear rim pixel pass the first comparison.
    int previous = -1;
    for (int x = 0; x <= 10; ++x) {
        const int a = alphaOf(mask->pixel(x, 10));
        EXPECT_GE(a, previous) << x;
        previous = a;
    }
    EXPECT_LT(alphaOf(mask->pixel(0, 10)), 40);
    EXPECT_GT(alphaOf(mask->pixel(10, 10)), 140);
    // The corner lies about 14 pixels from the centre, beyond the radius of 10.
    EXPECT_EQ(alphaOf(mask->pixel(0, 0)), 0) << "a disc, not a square";
}

TEST_F(Smudge, FirstPointOnlyRecordsItsPlace) {
    bar();
    start({30, 40});
    ImageRef before = drawing->primarycontext()->makeImage();
    std::unique_ptr<RenderStructure> rule = batchAt({{31, 40}});
    ASSERT_TRUE(rule);
    // With no earlier point there is no movement to drag by, so nothing needs redrawing; the place
    // is kept in pixels, 31 * 2 = 62.
    EXPECT_TRUE(rule->UpdateRectEraser().isNull());
    EXPECT_EQ(drawing->primarycontext()->makeImage()->copyPixels(), before->copyPixels());
    ASSERT_TRUE(smudge->lastRenderPointScratch());
    EXPECT_EQ(smudge->lastRenderPointScratch()->x, 62);
}

TEST_F(Smudge, DragsThePictureAQuarterOfTheMovementUnderTheMask) {
    bar();
    start({31, 40});
    batchAt({{29, 40}});                                    // records (58, 80) px
    // From pixel 58 to 66 is 8, and the starting divisor of 4 makes that a drag of 2. The bar at
    // 60..63 therefore lands on 62..65.
    std::unique_ptr<RenderStructure> rule = batchAt({{33, 40}});  // moved 8 px right: drag 2 px
    ASSERT_TRUE(rule);
    const Rect r = rule->UpdateRectEraser();
    // The rectangle is in points and must cover the whole mask: centre 33, radius 10, so 23 to 43.
    EXPECT_LE(rectGetMinX(r), 23);
    EXPECT_GE(rectGetMaxX(r), 43);

    for (const BitmapContext* b : {drawing->getScratchContext(), drawing->primarycontext()}) {
        // Row 80 runs through the mask's centre (66, 80).
        const int leftEdge = alphaOf(b->pixel(60, 80));
        const int newEdge = alphaOf(b->pixel(64, 80));
        EXPECT_LT(leftEdge, 255) << "the bar's left edge was dragged away";
        EXPECT_GT(newEdge, 0) << "the bar reaches two pixels further right";
        EXPECT_GT(alphaOf(b->pixel(65, 80)), 0);
        EXPECT_EQ(alphaOf(b->pixel(66, 80)), 0) << "no further than the drag";
        // Pixel 62 is black both before and after the shift, so blending the two leaves it solid.
        EXPECT_EQ(alphaOf(b->pixel(62, 80)), 255);
        // Outside the mask nothing changed.
        EXPECT_EQ(alphaOf(b->pixel(60, 30)), 255);
        EXPECT_EQ(alphaOf(b->pixel(64, 30)), 0);
        EXPECT_EQ(alphaOf(b->pixel(60, 130)), 255);
    }
}

TEST_F(Smudge, LayerStepFollowsTheCanvasTransform) {
    bar();
    // The canvas shows the layer moved 10 points right: view x lies over layer x - 10, so the
    // layer's bar (layer x 30..32) shows at view x 40..42, the scratch's own bar stays at 30..32.
    drawing->setGetTransformBlock([] { return AffineTransform::makeTranslation(10, 0); });
    // View x 39 and 43 lie over layer x 29 and 33, the same places as in the untransformed drag,
    // so the layer must change in the same way.
    start({39, 40});
    batchAt({{39, 40}});
    batchAt({{43, 40}});
    const BitmapContext* layer = drawing->primarycontext();
    EXPECT_GT(alphaOf(layer->pixel(64, 80)), 0) << "the layer's bar dragged right";
    EXPECT_LT(alphaOf(layer->pixel(60, 80)), 255);
    EXPECT_EQ(alphaOf(layer->pixel(66, 80)), 0);
    const BitmapContext* scratch = drawing->getScratchContext();
    // In the scratch bitmap the mask is centred on pixel 86 and begins at 66, to the right of the
    // bar there.
    EXPECT_EQ(alphaOf(scratch->pixel(60, 80)), 255) << "out of the mask in view space";
    EXPECT_EQ(alphaOf(scratch->pixel(64, 80)), 0);
}

TEST_F(Smudge, RefreshesEveryFifthPointOverFreshGround) {
    start({5, 5});
    std::vector<Point> points;
    for (int i = 0; i < 12; ++i) points.push_back({5.0 + 4 * i, 10 + 5.0 * (i % 3)});
    batchAt(points);
    // With the counter at 5 the refreshes fall on points 0, 5 and 10.
    const std::vector<bool> expected{true, false, false, false, false, true, false, false, false, false, true, false};
    EXPECT_EQ(smudge->lastBatchRefreshes(), expected);
    EXPECT_EQ(smudge->refreshcounter(), 5);
    EXPECT_DOUBLE_EQ(smudge->divisor(), 4.0);
}

TEST_F(Smudge, ScrubbedGroundDragsHarderAndMoreOften) {
    start({30, 40});
    Stroke* current = drawing->getCurrentStroke();
    // With its usual tolerance the point store could drop points this close together, and the
    // ground would not count as scrubbed.
    drawing->hash()->setDeleteTolerance(0);  // keep every point, however close
    for (int i = 0; i < 60; ++i)
        drawing->hash()->addPoint(SketchPoint::newEraserPointWithCGPoint({30 + 0.01 * i, 40}, current, 10));
    batchAt({{30, 40}, {30.5, 40}, {31, 40}, {30.5, 40}, {30, 40}, {30.5, 40}});
    // A divisor of 2 drags by half the movement instead of a quarter, so 8 pixels would give 4,
    // and a counter of 1 refreshes at each point.
    EXPECT_DOUBLE_EQ(smudge->divisor(), 2.0);
    EXPECT_EQ(smudge->refreshcounter(), 1);
    // Every point re-samples now.
    batchAt({{30, 40}, {30.2, 40}, {30.4, 40}});
    EXPECT_EQ(smudge->lastBatchRefreshes(), (std::vector<bool>{true, true, true}));
    // A new stroke starts over.
    eraser->strokeEnd(test::finger(30, 40));
    eraser->strokeFinalize(test::finger(30, 40));
    start({10, 10});
    // The harder settings belong to the stroke that met the scrubbed ground and must not leak into
    // the next one.
    EXPECT_DOUBLE_EQ(smudge->divisor(), 4.0);
    EXPECT_EQ(smudge->refreshcounter(), 5);
}

TEST_F(Smudge, CancelledStrokeLeavesNoBatchToStartAnother) {
    bar();
    // Taken before the stroke begins, so an entry added by the start or by a late batch would show
    // as a difference.
    const std::uint64_t entries = drawing->strokeCount();
    start({30, 20});
    for (double y : {30.0, 45.0, 60.0}) {
        QVXPoint p = test::finger(30, y);
        eraser->stroke(p);
    }
    // Makes sure there are points waiting when the stroke is cancelled; otherwise the checks below
    // would prove nothing.
    ASSERT_TRUE(smudge->needsStrokePurge());
    ImageRef before = drawing->primarycontext()->makeImage();
    drawing->cancelStrokeInProgress();  // a menu request interrupts the stroke
    // Runs frames until the tool has no rule left, giving a leftover batch every chance to act.
    while (frame(*eraser)) {
    }
    EXPECT_EQ(drawing->strokeCount(), entries) << "no entry appears for the dropped batches";
    EXPECT_EQ(drawing->getCurrentStroke(), nullptr);
    EXPECT_EQ(drawing->primarycontext()->makeImage()->copyPixels(), before->copyPixels());
}

TEST_F(Smudge, RadiusChangeRebuildsTheMaskAtTheNextStart) {
    start({30, 40});
    eraser->setRadius(16);
    // Changing the radius only marks the mask as out of date, so a stroke under way keeps one mask
    // from start to end.
    EXPECT_TRUE(smudge->imagedirty());
    EXPECT_EQ(smudge->maskImage()->width(), 20) << "not before the next stroke";
    eraser->strokeEnd(test::finger(30, 40));
    eraser->strokeFinalize(test::finger(30, 40));
    start({30, 40});
    // The next start builds the new mask, 2 * 16 = 32 wide, and clears the mark.
    EXPECT_EQ(smudge->maskImage()->width(), 32);
    EXPECT_FALSE(smudge->imagedirty());
}

}  // namespace
}  // namespace qvx
