// The canvas stack's frame loop: one display link, one render rule a frame, only the rule's
// rect redrawn and blitted exactly, the stroke finalised on the first frame without work.

#include "canvas_fixture.h"

#include "engine/model/LayerManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/PixelFormat.h"
#include "platform/graphics/RectMath.h"

namespace qvx::test {
namespace {

class FrameLoop : public CanvasTest {};

TEST_F(FrameLoop, TurningOnTwiceKeepsOneLinkAndOffStopsIt) {
    pencil()->scripted = true;
    main()->drawingActive(true);
    main()->drawingActive(true);
    shell_.stepFrame();
    EXPECT_EQ(pencil()->ruleRequests, 1) << "two links would ask twice a frame";

    main()->drawingActive(false);
    EXPECT_FALSE(main()->hasDisplayLink());
    EXPECT_FALSE(main()->isDrawingActive());
    shell_.advance(0.5);
    EXPECT_EQ(pencil()->ruleRequests, 1) << "no frame may reach the canvas once the loop is off";
}

TEST_F(FrameLoop, TakesOneRuleAFrameAndMarksOnlyItsRect) {
    pencil()->scripted = true;
    shell_.stepFrame();  // the stack's first whole draw
    pencil()->script = {makeRect(10, 12, 6, 4), makeRect(40, 50, 8, 8), makeRect(70, 90, 2, 2)};
    main()->redraw();
    EXPECT_EQ(pencil()->script.size(), 2u);
    EXPECT_EQ(main()->pendingDisplayRect(), makeRect(10, 12, 6, 4));
    EXPECT_EQ(main()->compositedFrames(), 1u);

    // Through the shell: one rule per frame, and each frame redraws only what its rule named.
    shell_.stepFrame();  // draws the first rect, takes the second
    const std::uint64_t draws = main()->drawCount();
    shell_.stepFrame();
    EXPECT_EQ(pencil()->script.size(), 0u);
    EXPECT_EQ(main()->drawCount(), draws + 1);
    EXPECT_EQ(main()->compositedFrames(), 3u);
}

TEST_F(FrameLoop, RuleWithoutWorkNeitherCompositesNorRedraws) {
    pencil()->scripted = true;
    pencil()->script = {Rect::null(), makeRect(5, 5, 0, 0)};
    shell_.stepFrame();  // the first frame pass draws the whole stack once
    const std::uint64_t draws = main()->drawCount();
    shell_.stepFrame();
    shell_.stepFrame();
    EXPECT_EQ(main()->compositedFrames(), 0u);
    EXPECT_EQ(main()->drawCount(), draws);
    EXPECT_TRUE(main()->pendingDisplayRect().isNull());
}

TEST_F(FrameLoop, BlitCopiesTheScratchPixelsOfTheDirtyRectThroughTheWindow) {
    // A scratch window that starts off the bitmap's corner, and partly transparent pixels: the
    // blit must take the pixels at (r * scale + window origin) and replace, not blend.
    BitmapContext* scratch = drawing().getScratchContext();
    ASSERT_NE(scratch, nullptr);
    Rect window = drawing().getScratchRectWindow();
    window.origin = {8, 6};
    drawing().setScratchRectWindow(window);
    const Rect r = makeRect(10, 10, 5, 5);  // points; pixels (28, 26) .. (38, 36) of the scratch
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) scratch->setPixel(28 + x, 26 + y, makePixel(128, std::uint8_t(x * 10), std::uint8_t(y * 10), 0));
    shell_.stepFrame();
    BitmapContext* store = main()->backingStore();
    ASSERT_NE(store, nullptr);
    // Something opaque already where the rect will be drawn: copy must replace it.
    for (int y = 20; y < 30; ++y)
        for (int x = 20; x < 30; ++x) store->setPixel(x, y, makePixel(255, 255, 255, 255));
    main()->setNeedsDisplayInRect(r);
    shell_.stepFrame();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(store->pixel(20 + x, 20 + y), makePixel(128, std::uint8_t(x * 10), std::uint8_t(y * 10), 0))
                << "at " << x << ", " << y;

    // needsClear shows nothing once, then the scratch again.
    main()->setNeedsClear(true);
    main()->setNeedsDisplayInRect(r);
    shell_.stepFrame();
    EXPECT_EQ(store->pixel(25, 25), 0u);
    EXPECT_FALSE(main()->needsClear());
    main()->setNeedsDisplayInRect(r);
    shell_.stepFrame();
    EXPECT_EQ(store->pixel(25, 25), makePixel(128, 50, 50, 0));
}

TEST_F(FrameLoop, PencilFrameDropsQueuedEraserBatches) {
    ScriptedEraser* e = eraser();
    ASSERT_NE(e, nullptr);
    e->setDrawing(&drawing());
    e->strokeStart(sample({20, 20}));
    e->stroke(sample({60, 60}));
    ASSERT_TRUE(e->needsStrokePurge());
    pencil()->scripted = true;
    pencil()->script = {Rect::null()};
    main()->redraw();
    EXPECT_TRUE(e->needsStrokePurge()) << "a frame without work leaves the eraser alone";
    pencil()->script = {makeRect(1, 1, 4, 4)};
    main()->redraw();
    EXPECT_FALSE(e->needsStrokePurge());
}

TEST_F(FrameLoop, FrameWithoutDrawingDoesNothing) {
    auto taken = controller_->takeDrawing();
    main()->redraw();
    main()->setNeedsDisplay();
    shell_.stepFrame();
    EXPECT_EQ(main()->compositedFrames(), 0u);
    controller_->setDrawing(std::move(taken));
}

TEST_F(FrameLoop, FrameSizeAndNativeFrameKeepTheViewCentredOnItsSuperviewsOrigin) {
    for (Rect f : {makeRect(0, 0, 100, 80), makeRect(37, -12, 100, 80), makeRect(-500, 900, 100, 80)}) {
        main()->setFrame(f);
        EXPECT_EQ(main()->center(), (Point{0, 0}));
        EXPECT_EQ(main()->bounds().size, (Size{100, 80}));
    }
    const AffineTransform zoom = AffineTransform::makeScale(2, 2);
    main()->setTransformNative(zoom);
    main()->setNativeFrame(makeRect(50, 50, 120, 200));
    EXPECT_EQ(main()->transform(), zoom);
    EXPECT_EQ(main()->actualFrameSize(), (Size{120, 200}));
    EXPECT_EQ(main()->center(), (Point{0, 0}));
}

TEST_F(FrameLoop, DrawHooksRunOnceAfterTheNextDraw) {
    main()->setDidDrawRect(DidDrawRectHook::didDrawRect2);
    shell_.stepFrame();
    EXPECT_EQ(main()->didDrawRect(), DidDrawRectHook::None);

    for (View* v : {static_cast<View*>(main()), static_cast<View*>(controller_->middleView()),
                    static_cast<View*>(controller_->backgroundView())})
        v->setAlpha(0);
    main()->setDidDrawRect(DidDrawRectHook::fadein);
    main()->setNeedsDisplay();
    shell_.stepFrame();
    EXPECT_EQ(main()->didDrawRect(), DidDrawRectHook::None);
    EXPECT_EQ(main()->alpha(), 1.0) << "the model value is set at once";
    EXPECT_LT(main()->presentedAlpha(), 0.5) << "and shown over 0.25 s";
    shell_.advance(0.3);
    EXPECT_EQ(main()->presentedAlpha(), 1.0);
    EXPECT_EQ(controller_->backgroundView()->presentedAlpha(), 1.0);
}

}  // namespace
}  // namespace qvx::test
