// Compositing a render rule into scratch 1 and layer 0: placement, orientation, blend modes,
// tint, the filtered channels, consumption of the tool's marks, the refusals, and the scratch
// window.

#include "drawing_fixture.h"

#include "engine/tools/RenderStructure.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NamedException.h"

#include <cstdlib>

namespace qvx::test {
namespace {

// Channels differ by at most one step where pixman's 8-bit premultiplied arithmetic rounds.
::testing::AssertionResult near(PixelWord got, PixelWord want, int tol = 1) {
    // Differences are signed and taken per channel, alpha included, so an error in one channel
    // cannot be hidden by the others. With the default tolerance, a red of 127 matches 128 but 126
    // does not.
    const int d[4] = {alphaOf(got) - alphaOf(want), redOf(got) - redOf(want), greenOf(got) - greenOf(want),
                      blueOf(got) - blueOf(want)};
    for (int v : d) {
        if (std::abs(v) > tol) {
            return ::testing::AssertionFailure()
                   << std::hex << "got 0x" << got << " want 0x" << want;
        }
    }
    return ::testing::AssertionSuccess();
}

// Gives each test a drawing, its active tool and a separate stroke bitmap to paint in. A test
// paints with mark(), describes the area with ruleA() and runs composite(), then reads the scratch
// bitmap and layer 0 back. Rects given to mark() and ruleA() are in view points, while pixels read
// back are in bitmap pixels, two per point.
class CompositingTest : public DrawingTest {
protected:
    // The downcast holds because the DrawingTest constructor has already registered TestTool
    // subclasses for the tool kinds before makeDrawing() runs.
    CompositingTest() : d(makeDrawing()), tool(static_cast<TestTool&>(*d->active_tool())) {
        marks = BitmapContext::create(320, 480);
    }

    // Fills a view rect of the stroke bitmap (one pixel per point, top-left rows).
    void mark(Rect r, PixelWord colour) {
        // Bounds are half-open and truncated to whole pixels: makeRect(10, 20, 8, 3) fills x 10 to
        // 17 and y 20 to 22.
        for (int y = int(r.origin.y); y < int(r.origin.y + r.size.height); ++y)
            for (int x = int(r.origin.x); x < int(r.origin.x + r.size.width); ++x) marks->setPixel(x, y, colour);
    }

    // The rule is handed a raw pointer to marks, which the fixture owns, so a rule must not be
    // used after the fixture is gone. The colour flag is off, so marks keep the colours they were
    // painted with unless a test turns it on.
    RenderStructure ruleA(Rect u, double alpha = 1.0) {
        RenderStructure rule;
        rule.setContextA(marks.get());
        rule.setRenderContextA(true);
        rule.setColorContextA(false);
        rule.setAlphaA(alpha);
        rule.setUpdateRectA(u);
        return rule;
    }

    void composite(RenderStructure& rule, const AffineTransform& t = AffineTransform::identity()) {
        d->updateDisplayContext(&rule, t, d->primarycontext(), d->getScratchContext());
    }

    // A null bitmap also counts as blank, because pixelsOf() returns an empty list for it.
    static bool blank(const BitmapContext* b) {
        for (PixelWord p : pixelsOf(b))
            if (p != 0) return false;
        return true;
    }

    // Whether any pixel outside r (pixels) is set.
    static bool anythingOutside(const BitmapContext* b, Rect r) {
        // The rect is half-open and in bitmap pixels, not points. A bitmap with nothing drawn
        // passes as well, so a caller that expects a mark must also check a pixel inside the rect.
        for (int y = 0; y < b->height(); ++y)
            for (int x = 0; x < b->width(); ++x) {
                const bool inside = x >= r.origin.x && x < r.origin.x + r.size.width && y >= r.origin.y &&
                                    y < r.origin.y + r.size.height;
                if (!inside && b->pixel(x, y) != 0) return true;
            }
        return false;
    }

    // Must stay declared before tool: members are initialised in declaration order, and tool is
    // bound to an object obtained from this drawing.
    std::unique_ptr<Drawing> d;
    TestTool& tool;
    std::unique_ptr<BitmapContext> marks;
};

TEST_F(CompositingTest, PlainChannelLandsUprightInScratchAndLayerAndIsConsumed) {
    const PixelWord red = opaque(255, 0, 0), blue = opaque(0, 0, 255);
    // View rect (10, 20, 8, 6): red top half, blue bottom half.
    mark(makeRect(10, 20, 8, 3), red);
    mark(makeRect(10, 23, 8, 3), blue);
    RenderStructure rule = ruleA(makeRect(10, 20, 8, 6));
    composite(rule);

    // One point is two scratch pixels: the rect lands at (20, 40, 16, 12), top still on top.
    for (BitmapContext* b : {d->getScratchContext(), d->primarycontext()}) {
        // Rows 40 to 45 should be red and 46 to 51 blue. Rows 41 and 50 mirror each other about
        // the middle of the rect, so an upside-down result would swap the two colours and fail
        // both checks.
        EXPECT_TRUE(near(b->pixel(26, 41), red));
        EXPECT_TRUE(near(b->pixel(26, 50), blue));
        EXPECT_FALSE(anythingOutside(b, makeRect(20, 40, 16, 12)));
    }
    // Compositing leaves the rule's own rect as it was; what it takes away is the pixels in the
    // stroke bitmap.
    EXPECT_EQ(rule.UpdateRectA(), makeRect(10, 20, 8, 6));
    // The tool's marks in the rect are taken.
    EXPECT_TRUE(blank(marks.get()));
}

// Half-transparent marks make a repeat visible: drawing alpha 128 over itself would raise it to
// about 192, whereas opaque black drawn twice would look the same as once.
TEST_F(CompositingTest, SameRuleTwiceDrawsNothingTheSecondTime) {
    mark(makeRect(10, 20, 8, 6), makePixel(128, 0, 0, 0));  // half-transparent black
    RenderStructure rule = ruleA(makeRect(10, 20, 8, 6));
    composite(rule);
    const auto scratchOnce = pixelsOf(d->getScratchContext());
    const auto layerOnce = pixelsOf(d->primarycontext());
    // Without this check the comparisons below would also pass if the first call had drawn
    // nothing.
    ASSERT_NE(d->getScratchContext()->pixel(26, 45), 0u);
    composite(rule);
    EXPECT_EQ(pixelsOf(d->getScratchContext()), scratchOnce);
    EXPECT_EQ(pixelsOf(d->primarycontext()), layerOnce);
}

// The channel bitmap is made with the tool's blend mode too, so only modes that draw onto an
// empty bitmap (as every pencil's do) pass marks through; the eraser writes directly instead.
TEST_F(CompositingTest, ToolBlendModeAppliesToScratchAndLayer) {
    // A mid grey backdrop tells the modes apart. Normal replaces it with red; Darken keeps the
    // lower value of each channel, min(128, 255) = 128 and min(128, 0) = 0; DestinationOver puts
    // the red behind opaque grey, so it stays hidden.
    const PixelWord grey = opaque(128, 128, 128);
    const struct {
        BlendMode mode;
        PixelWord want;
    } cases[] = {
        {BlendMode::Normal, opaque(255, 0, 0)},
        {BlendMode::Darken, opaque(128, 0, 0)},
        {BlendMode::DestinationOver, grey},
    };
    for (const auto& c : cases) {
        for (BitmapContext* b : {d->getScratchContext(), d->primarycontext()}) {
            // Both targets are reset for each mode so the previous result does not become the next
            // backdrop. The grey block covers x 10 to 49 and y 30 to 69, which encloses the
            // landing rect (20, 40, 16, 12).
            b->clearAll();
            for (int y = 30; y < 70; ++y)
                for (int x = 10; x < 50; ++x) b->setPixel(x, y, grey);
        }
        // The mode comes from the tool and not from the rule, so it has to be set before
        // compositing.
        tool.blend = c.mode;
        mark(makeRect(10, 20, 8, 6), opaque(255, 0, 0));
        RenderStructure rule = ruleA(makeRect(10, 20, 8, 6));
        composite(rule);
        EXPECT_TRUE(near(d->getScratchContext()->pixel(26, 45), c.want)) << int(c.mode);
        EXPECT_TRUE(near(d->primarycontext()->pixel(26, 45), c.want)) << int(c.mode);
    }
}

TEST_F(CompositingTest, ColourFlagTintsWithTheToolColourAndAlphaScales) {
    // The marks are black and the tool is blue, so any blue in the result can only come from the
    // tint.
    tool.setDrawColor(Color(0, 0, 1, 1));
    mark(makeRect(10, 20, 8, 6), opaque(0, 0, 0));
    RenderStructure rule = ruleA(makeRect(10, 20, 8, 6), 0.5);
    rule.setColorContextA(true);
    composite(rule);
    const PixelWord p = d->getScratchContext()->pixel(26, 45);
    // Pixels are premultiplied, so a rule alpha of 0.5 brings both alpha and blue to about 128,
    // rather than leaving blue at 255.
    EXPECT_NEAR(alphaOf(p), 128, 2);
    EXPECT_NEAR(blueOf(p), 128, 2);
    EXPECT_EQ(redOf(p), 0);
    EXPECT_EQ(greenOf(p), 0);
}

TEST_F(CompositingTest, BlurSpreadsTheMarkWithinTheRuleRect) {
    const Rect u = makeRect(10, 20, 20, 20);
    mark(makeRect(18, 28, 4, 4), opaque(0, 0, 0));
    RenderStructure rule = ruleA(u);
    rule.setBlurA(4);
    composite(rule);
    BitmapContext* s = d->getScratchContext();
    // Two points left of the mark: clear without the blur, reached by it.
    EXPECT_GT(alphaOf(s->pixel(2 * 16 + 1, 2 * 30)), 0);
    EXPECT_GT(alphaOf(s->pixel(2 * 20, 2 * 30)), 0);
    EXPECT_LT(alphaOf(s->pixel(2 * 20, 2 * 30)), 255);  // the centre is softened too
    // The blur may spread past the mark but not past the rule rect, which is (20, 40, 40, 40) in
    // scratch pixels.
    EXPECT_FALSE(anythingOutside(s, makeRect(20, 40, 40, 40)));
    EXPECT_EQ(pixelsOf(d->primarycontext()), pixelsOf(s));
    EXPECT_TRUE(blank(marks.get()));
}

TEST_F(CompositingTest, PointillizeBreaksUpTheMarkAndUsesTheRuleOriginAsCentre) {
    const Rect u = makeRect(10, 20, 24, 24);
    mark(makeRect(10, 20, 12, 24), opaque(0, 0, 0));  // left half
    RenderStructure plainRule = ruleA(u);
    composite(plainRule);
    const auto plain = pixelsOf(d->getScratchContext());
    // The unfiltered result is kept only for comparison. Both targets are emptied and the marks
    // painted again, since the first composite consumed them.
    d->getScratchContext()->clearAll();
    d->primarycontext()->clearAll();

    mark(makeRect(10, 20, 12, 24), opaque(0, 0, 0));
    RenderStructure rule = ruleA(u);
    rule.setPointilizeA(true);
    composite(rule);
    BitmapContext* s = d->getScratchContext();
    EXPECT_NE(pixelsOf(s), plain);
    EXPECT_FALSE(blank(s));
    EXPECT_FALSE(anythingOutside(s, makeRect(20, 40, 48, 48)));
    EXPECT_TRUE(blank(marks.get()));

    // With a blur as well, the filter's centre is the rule rect's origin.
    mark(makeRect(10, 20, 12, 24), opaque(0, 0, 0));
    // The targets are not cleared before this third pass, so only the shared centre and the
    // consumed marks are checked, not the pixels.
    RenderStructure both = ruleA(u);
    both.setPointilizeA(true);
    both.setBlurA(4);
    composite(both);
    // Stops the test before the next line dereferences a centre that was not set.
    ASSERT_TRUE(UtilClass::sharedPointillizeCenter());
    // The centre is in view points: (10, 20), not the scratch position (20, 40).
    EXPECT_EQ(*UtilClass::sharedPointillizeCenter(), (Point{10, 20}));
    EXPECT_TRUE(blank(marks.get()));
}

TEST_F(CompositingTest, FlagsAndEmptyRectsSkipChannels) {
    mark(makeRect(10, 20, 8, 6), opaque(0, 0, 0));
    RenderStructure none = ruleA(makeRect(10, 20, 8, 6));
    none.setRenderContextA(false);
    composite(none);
    RenderStructure nullRect = ruleA(Rect::null());
    composite(nullRect);
    // Any channel, not only A, with an empty rect is passed over.
    RenderStructure emptyB;
    emptyB.setContextB(marks.get());
    emptyB.setRenderContextB(true);
    emptyB.setUpdateRectB(makeRect(10, 20, 0, 6));
    composite(emptyB);
    EXPECT_TRUE(blank(d->getScratchContext()));
    EXPECT_TRUE(blank(d->primarycontext()));
    // A skipped channel is not consumed, so its marks are still there for a later rule.
    EXPECT_EQ(marks->pixel(12, 22), opaque(0, 0, 0));
}

TEST_F(CompositingTest, OverDrawingReachesScratchOnly) {
    // Must be set before compositing, which then leaves the layer alone while the stroke still
    // shows in scratch.
    d->setDrawingOver(true);
    mark(makeRect(10, 20, 8, 6), opaque(0, 0, 0));
    RenderStructure rule = ruleA(makeRect(10, 20, 8, 6));
    composite(rule);
    EXPECT_FALSE(blank(d->getScratchContext()));
    EXPECT_TRUE(blank(d->primarycontext()));
}

TEST_F(CompositingTest, LockedDrawingTakesNoMarks) {
    auto token = std::make_shared<DrawingToken>(d->uuid());
    token->locked = true;
    // The lambda holds its own shared pointer, so the locked token lives as long as the drawing
    // keeps the block.
    d->setGetTokenBlock([token](Drawing&) { return token; });
    mark(makeRect(10, 20, 8, 6), opaque(0, 0, 0));
    RenderStructure rule = ruleA(makeRect(10, 20, 8, 6));
    composite(rule);
    EXPECT_TRUE(blank(d->getScratchContext()));
    EXPECT_TRUE(blank(d->primarycontext()));
    EXPECT_TRUE(blank(marks.get()));  // consumed, so they do not pile up in the tool
}

TEST_F(CompositingTest, WindowOffsetMovesScratchAndCanvasTranslationMovesLayer) {
    d->setScratchRectWindow(makeRect(0, 16, 320, 480));
    mark(makeRect(30, 20, 8, 6), opaque(0, 0, 0));
    RenderStructure rule = ruleA(makeRect(30, 20, 8, 6));
    // The canvas moved 10 points right: the mark seen at x = 30 is at x = 20 on the page.
    composite(rule, AffineTransform::makeTranslation(10, 0));
    // Scratch ignores the canvas translation and adds the window origin: x is 30 * 2 = 60 and y is
    // 20 * 2 + 16 = 56.
    EXPECT_FALSE(anythingOutside(d->getScratchContext(), makeRect(60, 56, 16, 12)));
    EXPECT_TRUE(near(d->getScratchContext()->pixel(66, 61), opaque(0, 0, 0)));
    // The layer ignores the window and undoes the translation: x is (30 - 10) * 2 = 40 and y is 20
    // * 2 = 40.
    EXPECT_FALSE(anythingOutside(d->primarycontext(), makeRect(40, 40, 16, 12)));
    EXPECT_TRUE(near(d->primarycontext()->pixel(46, 45), opaque(0, 0, 0)));
}

TEST_F(CompositingTest, FailedWorkBitmapsFreeMemoryOnceAndKeepTheMarks) {
    drawStroke(*d, {40, 40}, 3);
    // There must be a stroke that can be freed, or the later check that none is left would prove
    // nothing.
    ASSERT_NE(d->findStrokeForMemoryWarning(), nullptr);
    int calls = 0;
    d->setWorkBitmapMakerForTesting([&calls](double, double) {
        ++calls;
        return std::unique_ptr<BitmapContext>();
    });
    // Taken after the stroke above, which has already painted the layer, so the comparison
    // isolates what the failed composite does.
    const auto layerBefore = pixelsOf(d->primarycontext());
    const auto scratchBefore = pixelsOf(d->getScratchContext());
    mark(makeRect(10, 20, 8, 6), opaque(0, 0, 0));
    RenderStructure rule = ruleA(makeRect(10, 20, 8, 6));
    rule.setBlurA(4);
    composite(rule);
    EXPECT_EQ(calls, 4);  // two work bitmaps, tried twice
    EXPECT_EQ(d->findStrokeForMemoryWarning(), nullptr) << "every entry was cached";
    EXPECT_EQ(pixelsOf(d->primarycontext()), layerBefore);
    EXPECT_EQ(pixelsOf(d->getScratchContext()), scratchBefore);
    // Unlike on a locked drawing, marks survive a failed allocation, so the stroke is not lost.
    EXPECT_EQ(marks->pixel(12, 22), opaque(0, 0, 0));
    waitForBackgroundWork();
}

TEST_F(CompositingTest, ScaleFactorBeforeTheCanvasHasDrawn) {
    EXPECT_EQ(d->getScaleFactor(kPoints), 2.0);
    // A zero frame gives no width to divide by, so the 160 point wide screen is used: 320 / 160 =
    // 2.
    d->setOutputFrameSize({0, 0});
    EXPECT_EQ(d->getScaleFactor({0, 0}), 2.0);  // the portrait screen stands in
}

TEST_F(CompositingTest, RebuildingScratchNeedsALayer) {
    try {
        d->buildPrimaryScratchContext(AffineTransform::identity(), nullptr);
        // Reached only if nothing was thrown; FAIL also leaves the test here.
        FAIL() << "no exception";
    } catch (const NamedException& e) {
        EXPECT_EQ(e.name(), "NULLContext");
    }
    // With a layer, scratch mirrors it.
    paintLayer(*d, makeRect(5, 5, 10, 10), opaque(9, 9, 9));
    // paintLayer() wrote to the layer alone, so equal bitmaps afterwards show that the rebuild
    // copied it across.
    d->rebuildScratchContext();
    EXPECT_EQ(pixelsOf(d->getScratchContext()), pixelsOf(d->primarycontext()));
}

// The function is static and works from sizes and a transform alone, so no drawing or device is
// set up. In the taller case the width stays 320, the height becomes 320 * 320 / 480 = 640 / 3,
// and the window is centred at (480 - 640 / 3) / 2 = 400 / 3. Equal sizes give the full window
// even under a rotation, and neither the scale nor the translation case changes the window's size.
TEST(ScratchWindowTest, WindowFollowsAspectAndTransform) {
    const Size s{320, 480};
    const auto rot = AffineTransform::makeRotation(0.3);
    const struct {
        Size scratch, layer;
        AffineTransform t;
        Rect want;
    } cases[] = {
        {s, s, rot, makeRect(0, 0, 320, 480)},                                          // equal sizes
        {s, {640, 960}, AffineTransform::identity(), makeRect(0, 0, 320, 480)},          // same aspect
        {s, {480, 320}, AffineTransform::identity(), makeRect(0, 400.0 / 3, 320, 640.0 / 3)},  // taller
        {{480, 320}, s, AffineTransform::identity(), makeRect(0, 0, 480, 320)},          // wider
        {s, {640, 960}, AffineTransform::makeScale(2, 2), makeRect(0, 0, 320, 480)},     // clamped at 0
        {s, {640, 960}, AffineTransform::makeTranslation(0, 50), makeRect(0, 50, 320, 480)},
    };
    for (const auto& c : cases) {
        const Rect r = Drawing::calcScratchRectWindow(c.scratch, c.layer, c.t);
        // Compared with a tolerance because values such as 400 / 3 have no exact double.
        EXPECT_NEAR(r.origin.x, c.want.origin.x, 1e-9);
        EXPECT_NEAR(r.origin.y, c.want.origin.y, 1e-9);
        EXPECT_NEAR(r.size.width, c.want.size.width, 1e-9);
        EXPECT_NEAR(r.size.height, c.want.size.height, 1e-9);
    }
}

}  // namespace
}  // namespace qvx::test
