// The eraser on a real drawing: stamps taken out of the layer and the scratch bitmap where the
// stroke went and nowhere else, undo putting every pixel back, taps, the empty batch, the layer
// rect following the canvas transform, and the smart eraser scrubbing harder.

#include "eraser_fixture.h"

#include "engine/services/QuorvixActions.h"
#include "engine/services/UtilClassSettings.h"

#include <cmath>

namespace qvx {
namespace {

using test::EraserWorld;

// Runs strokes and taps against opaque black bitmaps and reads the remaining alpha back from the
// layer and the scratch bitmap. The constructor fixes radius and dial under the override, so each
// expected edge follows from a disc of radius 10 around the path. The fixture's strokeThrough and
// tapThrough feed the tool and composite its rules, and the tests then look at pixels, undo
// entries and the drawing's point hash. The smart mode tests first take back the constructor's
// setting and override.
class EraserRender : public EraserWorld {
protected:
    EraserRender() {
        UtilClassSettings::setBool(settings::kSmartEraser.key, false);
        // select() clears the override, so it has to come before the line that sets it.
        select(eraser);
        eraser->setSmartOverride(true);  // radius and dial as set by hand
        eraser->setRadius(10);
        eraser->setRotation(0);  // a hard disc at full opacity
        // Comes last in the setup: it prepares the undo entry once the layer is black, so an undo
        // returns to full alpha.
        blacken();
    }
    // Takes view points and doubles them to pixels, dropping any fraction: 49.5 points is pixel
    // 99.
    static int alphaAt(const BitmapContext* b, double xPoints, double yPoints) {
        return alphaOf(b->pixel(int(xPoints * 2), int(yPoints * 2)));
    }
};

TEST_F(EraserRender, StrokeErasesAlongItsPathOnly) {
    // The first sketch point lies one step (2 points) past the touch's start.
    const std::vector<QVXPoint> samples = line({20, 40}, {45, 40}, 6);
    strokeThrough(*eraser, samples);
    BitmapContext* layer = drawing->primarycontext();
    BitmapContext* scratch = drawing->getScratchContext();
    for (const BitmapContext* b : {layer, scratch}) {
        for (double x : {20.0, 30.0, 45.0}) EXPECT_EQ(alphaAt(b, x, 40), 0) << x;
        // The path runs along y = 40 with radius 10, so 46 is 6 points off it and 52 is 12 off.
        // The two end checks below also stand 12 points away, at 20 - 12 = 8 and 45 + 12 = 57.
        EXPECT_EQ(alphaAt(b, 30, 46), 0) << "inside the radius";
        EXPECT_EQ(alphaAt(b, 30, 52), 255) << "beyond the radius";
        EXPECT_EQ(alphaAt(b, 30, 20), 255);
        EXPECT_EQ(alphaAt(b, 8, 40), 255) << "before the stroke's start";
        EXPECT_EQ(alphaAt(b, 57, 40), 255) << "after its end";
    }
    EXPECT_EQ(QuorvixActions::getActionCount(pencil_eraser::kActionStrokeEraser), 1);
    ASSERT_GE(drawing->strokeCount(), 1u);
    Stroke* entry = drawing->getLastStroke();
    ASSERT_TRUE(entry && entry->eraser());
    const Rect bound = entry->getUpdateRect();
    // The first point at 22 less the radius gives 12. On the right, 45 + 10 = 55 is relaxed by one
    // step to 53, as the last point may fall short of the touch's end.
    EXPECT_LE(rectGetMinX(bound), 12.0);
    EXPECT_GE(rectGetMaxX(bound), 53.0);
    EXPECT_EQ(drawing->hash()->pointCount(), 0u) << "no eraser points outside smart mode";
}

TEST_F(EraserRender, UndoPutsEveryPixelBackAndRedoErasesAgain) {
    ImageRef before = drawing->primarycontext()->makeImage();
    strokeThrough(*eraser, line({10, 10}, {50, 70}, 8));
    ImageRef erased = drawing->primarycontext()->makeImage();
    // Without this a stroke that erased nothing would pass the undo check.
    ASSERT_NE(before->copyPixels(), erased->copyPixels());
    ASSERT_TRUE(drawing->undo());
    EXPECT_EQ(drawing->primarycontext()->makeImage()->copyPixels(), before->copyPixels());
    drawing->redo();
    EXPECT_EQ(drawing->primarycontext()->makeImage()->copyPixels(), erased->copyPixels());
}

TEST_F(EraserRender, PartialOpacityLeavesPartOfTheGraphite) {
    eraser->setRotation(30);  // step 1: a tap erases at 0.75 with a soft-edged stamp
    tapThrough(*eraser, test::finger(30, 40));
    ASSERT_TRUE(eraser->stamp());
    // At scale 1 the stamp image is 20 pixels wide, twice the radius, so (10, 10) is its centre.
    const double centre = alphaOf(eraser->createShapeImage(1)->pixel(10, 10)) / 255.0;
    EXPECT_GT(centre, 0.5);
    EXPECT_LT(centre, 1.0) << "stacked discs at a third each never reach full cover";
    // The tap removes its opacity times the stamp's own cover. If the centre were 0.8, 0.6 would
    // go and 255 * 0.4 = 102 would stay; the 2 allows for rounding to bytes.
    EXPECT_NEAR(alphaAt(drawing->primarycontext(), 30, 40), 255 * (1 - 0.75 * centre), 2);
    // 49.5 lies 9.5 points from the centre, just inside the radius.
    EXPECT_GT(alphaAt(drawing->primarycontext(), 30, 49.5), alphaAt(drawing->primarycontext(), 30, 40))
        << "the edge erases less than the centre";
}

TEST_F(EraserRender, TapErasesOneStampStoredOnce) {
    tapThrough(*eraser, test::finger(30, 40));
    BitmapContext* layer = drawing->primarycontext();
    EXPECT_EQ(alphaAt(layer, 30, 40), 0);
    // 8 points from the centre, inside the disc; 52 below is 12 away and untouched.
    EXPECT_EQ(alphaAt(layer, 30, 48), 0);
    EXPECT_EQ(alphaAt(layer, 30, 52), 255);
    EXPECT_EQ(alphaAt(layer, 15, 40), 255);
    EXPECT_EQ(QuorvixActions::getActionCount(pencil_eraser::kActionTapEraser), 1);
    Stroke* entry = drawing->getLastStroke();
    ASSERT_TRUE(entry && entry->eraser());
    EXPECT_EQ(entry->count(), 1u) << "the tap's point is stored in its entry once";
    EXPECT_FALSE(eraser->tapping());
    ASSERT_TRUE(drawing->undo());
    EXPECT_EQ(alphaAt(layer, 30, 40), 255);
}

TEST_F(EraserRender, SmartTapLeavesNoEraserPointsBehind) {
    UtilClassSettings::setBool(settings::kSmartEraser.key, true);
    eraser->setSmartOverride(false);
    // Smart mode is set by hand because tapThrough makes no strokeStart call.
    eraser->setSmart(true);
    tapThrough(*eraser, test::finger(30, 40, 14));
    EXPECT_DOUBLE_EQ(eraser->getTapRadius(test::finger(0, 0, 14)), 14.0);
    EXPECT_LT(alphaAt(drawing->primarycontext(), 30, 40), 255) << "the dab erased some graphite";
    // The hash may hold points of other kinds, so the kind is checked and not the count.
    for (const SketchPointRef& p : drawing->hash()->getPoints()) EXPECT_NE(p->pointType, kSketchPointTypeEraser);
    EXPECT_EQ(drawing->getLastStroke()->count(), 1u);
}

TEST_F(EraserRender, EmptyBatchAnswersNoEraserRect) {
    eraser->setDrawing(drawing.get());
    eraser->strokeStart(test::finger(10, 10));
    SketchBatch none;
    // The batch goes straight to internalStroke, past the read queue. The rule must exist but
    // carry null rects, which frame() takes as nothing to composite.
    std::unique_ptr<RenderStructure> rule = eraser->internalStroke(none);
    ASSERT_TRUE(rule);
    EXPECT_TRUE(rule->UpdateRectEraser().isNull());
    EXPECT_TRUE(rule->TotalUpdateRec().isNull());
}

TEST_F(EraserRender, LayerStampFollowsTheCanvasTransform) {
    // The canvas shows the layer moved 10 points right: a view point x lies over layer x - 10.
    drawing->setGetTransformBlock([] { return AffineTransform::makeTranslation(10, 0); });
    tapThrough(*eraser, test::finger(30, 40));
    EXPECT_EQ(alphaAt(drawing->getScratchContext(), 30, 40), 0);
    // The scratch bitmap is in view space, so its disc spans x 20 to 40. The layer's disc is
    // centred on 20 and spans 10 to 30, which is why 38 survives there and 12 does not.
    EXPECT_EQ(alphaAt(drawing->getScratchContext(), 38, 40), 0);
    EXPECT_EQ(alphaAt(drawing->primarycontext(), 20, 40), 0);
    EXPECT_EQ(alphaAt(drawing->primarycontext(), 38, 40), 255);
    EXPECT_EQ(alphaAt(drawing->primarycontext(), 12, 40), 0);
}

TEST_F(EraserRender, SmartEraserGrowsStrongerWhereItScrubs) {
    UtilClassSettings::setBool(settings::kSmartEraser.key, true);
    eraser->setSmartOverride(false);
    // Back and forth over one place: the eraser points this stroke lays there pile up.
    std::vector<QVXPoint> samples;
    // Even passes run from 30 to 50 and odd ones back, five samples each, 60 in all. The sample at
    // each turn comes twice.
    for (int pass = 0; pass < 12; ++pass)
        for (int i = 0; i <= 4; ++i) samples.push_back(test::finger(pass % 2 ? 50 - 5 * i : 30 + 5 * i, 30, 12));
    // The stroke is driven by hand, not through strokeThrough, because master_alpha has to be read
    // after each frame.
    eraser->archiveRadius();
    eraser->archiveRotation();
    QVXPoint s = samples.front();
    eraser->setTouchType(0);
    eraser->HandleQVXPoint(s);
    eraser->setDrawing(drawing.get());
    eraser->strokeStart(s);
    EXPECT_DOUBLE_EQ(eraser->master_alpha(), 0.01);
    double strongest = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        QVXPoint p = samples[i];
        eraser->HandleQVXPoint(p);
        eraser->stroke(p);
        frame(*eraser);
        // Keeps the peak, since the value after the last sample need not be the highest.
        strongest = std::max(strongest, eraser->master_alpha());
    }
    EXPECT_GT(strongest, 0.01) << "dense eraser points raise the opacity";
    EXPECT_LE(strongest, 1.0);
    // Has to be checked before strokeFinalize, after which no eraser points may be left.
    EXPECT_GT(drawing->hash()->pointCount(), 0u);
    eraser->strokeEnd(s);
    // strokeEnd may leave batches waiting, so frames run until one has no work; only then is the
    // stroke finalized.
    while (frame(*eraser)) {
    }
    eraser->strokeFinalize(s);
    // The stroke's own eraser points do not outlive it.
    for (const SketchPointRef& p : drawing->hash()->getPoints())
        EXPECT_NE(p->pointType, kSketchPointTypeEraser);
    EXPECT_LT(alphaAt(drawing->primarycontext(), 40, 30), 255);
}

TEST_F(EraserRender, StampIsRebuiltOnlyWhenRadiusOrDialChanged) {
    strokeThrough(*eraser, {test::finger(20, 20)});
    const StampLayer* first = eraser->stamp();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 20) << "2r by 2r";
    strokeThrough(*eraser, {test::finger(40, 60)});
    // The same pointer after a stroke elsewhere means the stamp was reused, as radius and dial had
    // not changed.
    EXPECT_EQ(eraser->stamp(), first);
    eraser->setRadius(16);
    // setRadius just marks the stamp stale. The next stroke rebuilds it at 2 * 16 = 32 and clears
    // the mark.
    EXPECT_TRUE(eraser->imagedirty());
    strokeThrough(*eraser, {test::finger(20, 40)});
    ASSERT_TRUE(eraser->stamp());
    EXPECT_EQ(eraser->stamp()->width(), 32);
    EXPECT_FALSE(eraser->imagedirty());
}

}  // namespace
}  // namespace qvx
