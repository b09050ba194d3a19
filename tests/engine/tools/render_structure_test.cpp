/*
 * Checks the record that tells the compositor what to draw: settings for the four bitmap slots A
 * to D, a separate eraser rectangle and the opacity for the whole. The update rectangles start
 * null, are set one by one, and are joined on request into the total area to redraw. Normalizing
 * turns them into whole points on the screen, and copying a rule carries the settings over but not
 * the rectangles.
 */
#include "engine/tools/RenderStructure.h"

#include "engine/services/ServicesFixture.h"
#include "platform/graphics/BitmapContext.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

using RenderRule = test::ServicesTest;  // the tablet profile: 768 x 1024 points

TEST_F(RenderRule, FreshRuleHasTheDefaults) {
    RenderStructure rule;
    EXPECT_TRUE(rule.TotalUpdateRec().isNull());
    for (int i = kBitmapA; i <= kBitmapD; ++i) {
        EXPECT_TRUE(rule.UpdateRect(i).isNull()) << i;
        EXPECT_EQ(rule.context(i), nullptr) << i;
        EXPECT_FALSE(rule.RenderContext(i)) << i;
        EXPECT_FALSE(rule.Pointilize(i)) << i;
        // Slot A is the only one with this flag set at the start.
        EXPECT_EQ(rule.ColorContext(i), i == kBitmapA) << i;
        EXPECT_EQ(rule.Blur(i), 0u) << i;
        EXPECT_EQ(rule.Alpha(i), 0.0) << i;
        EXPECT_EQ(rule.doubleRender(i), 0.0) << i;
        EXPECT_EQ(rule.ContextScale(i), 0.0) << i;
    }
    EXPECT_TRUE(rule.UpdateRectEraser().isNull());
    EXPECT_FALSE(rule.Predicted());
    EXPECT_EQ(rule.PrimaryAlpha(), 0.0);
}

TEST_F(RenderRule, TotalIsTheUnionOfAllFiveRects) {
    RenderStructure eraserOnly;
    eraserOnly.setUpdateRectEraser(makeRect(5, 6, 7, 8));
    EXPECT_EQ(eraserOnly.TotalUpdateRec(), makeRect(5, 6, 7, 8));

    RenderStructure rule;
    rule.setUpdateRectB(makeRect(10, 10, 5, 5));
    rule.setUpdateRectD(makeRect(30, 40, 10, 10));
    // Unset rectangles must not count as empty ones at the origin, or this union would start at
    // (0, 0). B ends at (15, 15) and D at (40, 50), hence 30 x 40 from (10, 10).
    EXPECT_EQ(rule.TotalUpdateRec(), makeRect(10, 10, 30, 40));
    rule.setUpdateRectEraser(makeRect(0, 0, 1, 1));
    EXPECT_EQ(rule.TotalUpdateRec(), makeRect(0, 0, 40, 50));
}

TEST_F(RenderRule, NormalizeRectMakesWholeAndKeepsOnScreen) {
    struct Case { Rect in; Rect out; const char* what; };
    // Edges are first made whole outwards, then the rectangle is moved in from the left and top,
    // and last cut at the right and bottom. In the first case x runs from -3.4 to 1.6, becomes -4
    // to 2, and moves to 0 with its width of 6.
    const Case cases[] = {
        {makeRect(-3.4, 10.2, 5.0, 5.0), makeRect(0, 10, 6, 6), "moved in from the left keeps its width"},
        {makeRect(10.5, 20.5, 3, 3), makeRect(10, 20, 4, 4), "made whole outwards"},
        {makeRect(760, 1000, 20, 50), makeRect(760, 1000, 8, 24), "cut at the right and bottom edges"},
        {makeRect(800, 1100, 10, 10), makeRect(800, 1100, 1, 1), "wholly beyond keeps 1 x 1"},
        {makeRect(-50, -50, 10, 10), makeRect(0, 0, 10, 10), "wholly above-left moves in"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RenderStructure::NormalizeRect(c.in, 123.0), c.out) << c.what;
    }
    // Null stays null, so an unused slot does not turn into a small area to redraw.
    EXPECT_TRUE(RenderStructure::NormalizeRect(Rect::null(), 0).isNull());
}

TEST_F(RenderRule, NormalizeUpdateRectsTouchesAllFiveAndLeavesNullAlone) {
    RenderStructure rule;
    rule.setUpdateRectA(makeRect(-1.5, 0.5, 2, 2));
    rule.setUpdateRectC(makeRect(767.5, 0, 10, 1));
    rule.setUpdateRectEraser(makeRect(1.2, 1.2, 1, 1));
    rule.NormalizeUpdateRects(0);
    EXPECT_EQ(rule.UpdateRectA(), makeRect(0, 0, 3, 3));
    EXPECT_TRUE(rule.UpdateRectB().isNull());
    // 767.5 to 777.5 becomes 767 to 778 and is cut at 768, which leaves one column.
    EXPECT_EQ(rule.UpdateRectC(), makeRect(767, 0, 1, 1));
    EXPECT_TRUE(rule.UpdateRectD().isNull());
    EXPECT_EQ(rule.UpdateRectEraser(), makeRect(1, 1, 2, 2));
}

TEST_F(RenderRule, CopyTakesEveryFieldButStartsTheRectsNull) {
    auto bitmap = BitmapContext::create(4, 4);
    RenderStructure source;
    // The values set here differ from the defaults, so a field the copy missed would show.
    source.setColorContextA(false);
    source.setColorContextC(true);
    source.setRenderContextD(true);
    source.setPointilizeB(true);
    source.setBlurC(4);
    source.setAlphaD(0.25);
    source.setDoubleRenderB(0.5);
    source.setContextScaleA(2.0);
    source.setContextB(bitmap.get());
    source.setPredicted(true);
    source.setPrimaryAlpha(0.75);
    source.setUpdateRectA(makeRect(1, 2, 3, 4));
    source.setUpdateRectEraser(makeRect(1, 2, 3, 4));

    auto copy = RenderStructure::initWithRenderStruct(source);
    EXPECT_FALSE(copy->ColorContextA());  // the default YES is overwritten
    EXPECT_TRUE(copy->ColorContextC());
    EXPECT_TRUE(copy->RenderContextD());
    EXPECT_TRUE(copy->PointilizeB());
    EXPECT_EQ(copy->BlurC(), 4u);
    EXPECT_EQ(copy->AlphaD(), 0.25);
    EXPECT_EQ(copy->doubleRenderB(), 0.5);
    EXPECT_EQ(copy->ContextScaleA(), 2.0);
    // The copy points at the same bitmap; no pixels are duplicated.
    EXPECT_EQ(copy->contextB(), bitmap.get());
    EXPECT_TRUE(copy->Predicted());
    EXPECT_EQ(copy->PrimaryAlpha(), 0.75);
    // The source has two rectangles set, so a null total proves that neither was carried over.
    EXPECT_TRUE(copy->TotalUpdateRec().isNull());
}

}  // namespace
}  // namespace qvx
