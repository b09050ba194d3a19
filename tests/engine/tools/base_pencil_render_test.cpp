// The tool base's render side: stroke bitmaps, the batch queue, one rule per frame, and the
// sketch point pool.

#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace qvx {
namespace {

using test::RecordingTool;
using test::sampleAt;

class ToolRendering : public test::ServicesTest {
protected:
    // A stroke from (0, 0) with `samples` samples 20 points apart along x.
    void strokeWith(int samples) {
        tool.strokeStart(sampleAt(0, 0));
        for (int i = 1; i <= samples; ++i) tool.stroke(sampleAt(20.0 * i, 0));
    }

    RecordingTool tool;
};

TEST_F(ToolRendering, WakeMakesFourBitmapsOfTheLayerSizeAndSleepReleasesThem) {
    ASSERT_TRUE(tool.wake());
    for (int i = kBitmapA; i <= kBitmapD; ++i) {
        ASSERT_NE(tool.strokecontext(i), nullptr) << i;
        EXPECT_EQ(tool.strokecontext(i)->width(), 32);
        EXPECT_EQ(tool.strokecontext(i)->height(), 24);
    }
    BitmapContext* a = tool.strokecontextA();
    EXPECT_TRUE(tool.wake());
    EXPECT_EQ(tool.strokecontextA(), a);  // existing bitmaps are kept
    tool.sleep();
    for (int i = kBitmapA; i <= kBitmapD; ++i) EXPECT_EQ(tool.strokecontext(i), nullptr);

    RecordingTool noLayers(Size{0, 0});
    EXPECT_FALSE(noLayers.wake());
    EXPECT_EQ(noLayers.strokecontextA(), nullptr);
}

TEST_F(ToolRendering, OneRulePerFrameOldestFirst) {
    strokeWith(3);
    ASSERT_EQ(tool.strokeQueueCount(), 3u);

    auto first = tool.getNextRenderStructure();
    // Every waiting batch was rendered in that frame, but only one rule left.
    EXPECT_EQ(tool.renderCalls, 3);
    EXPECT_FALSE(tool.needsStrokePurge());
    EXPECT_EQ(tool.renderStructureCount(), 2u);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->UpdateRectA().origin.x, 1);
    EXPECT_TRUE(first->RenderContextA());
    EXPECT_EQ(first->AlphaA(), 0.5);
    EXPECT_EQ(first->contextA(), tool.strokecontextA());
    EXPECT_EQ(first->contextD(), tool.strokecontextD());
    EXPECT_TRUE(first->UpdateRectEraser().isNull());

    EXPECT_EQ(tool.getNextRenderStructure()->UpdateRectA().origin.x, 2);
    EXPECT_EQ(tool.getNextRenderStructure()->UpdateRectA().origin.x, 3);
    EXPECT_EQ(tool.getNextRenderStructure(), nullptr);
    EXPECT_EQ(tool.renderCalls, 3);
}

TEST_F(ToolRendering, ToolsDrawInFlippedBitmapsAndTheStateIsRestored) {
    strokeWith(1);
    tool.getNextRenderStructure();
    EXPECT_TRUE(tool.flippedWhileRendering);
    for (int i = kBitmapA; i <= kBitmapD; ++i) {
        EXPECT_TRUE(tool.strokecontext(i)->currentTransform().isIdentity()) << i;
    }
}

TEST_F(ToolRendering, ToolWithoutARuleStillGivesAnEmptyRule) {
    tool.answerNoRule = true;
    strokeWith(1);
    auto rule = tool.getNextRenderStructure();
    ASSERT_TRUE(rule);
    EXPECT_TRUE(rule->TotalUpdateRec().isNull());  // the canvas skips it
    for (int i = kBitmapA; i <= kBitmapD; ++i) {
        EXPECT_FALSE(rule->RenderContext(i));
        EXPECT_FALSE(rule->ColorContext(i));
        EXPECT_EQ(rule->context(i), nullptr);
    }
}

TEST_F(ToolRendering, FailedWakeLogsAndKeepsLaterBatches) {
    strokeWith(3);
    tool.setLayerSize({0, 0});
    testing::internal::CaptureStderr();
    EXPECT_EQ(tool.getNextRenderStructure(), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Could not wake"), std::string::npos) << log;
    EXPECT_EQ(tool.renderCalls, 0);
    EXPECT_EQ(tool.strokeQueueCount(), 2u);  // the batch in hand is dropped, the rest wait

    tool.setLayerSize({32, 24});
    EXPECT_TRUE(tool.getNextRenderStructure());
    EXPECT_EQ(tool.renderCalls, 2);
}

TEST_F(ToolRendering, CancelDropsBatchesButKeepsMadeRules) {
    strokeWith(2);
    tool.getNextRenderStructure();  // both rendered, one rule left queued
    tool.stroke(sampleAt(100, 0));
    tool.stroke(sampleAt(120, 0));
    tool.cancelStrokes();
    EXPECT_FALSE(tool.needsStrokePurge());
    EXPECT_EQ(tool.renderStructureCount(), 1u);
    EXPECT_TRUE(tool.getNextRenderStructure());
    EXPECT_EQ(tool.getNextRenderStructure(), nullptr);
    EXPECT_EQ(tool.renderCalls, 2);
}

TEST_F(ToolRendering, SleepWaitsUntilQueuedRulesAreHandedOut) {
    strokeWith(2);
    auto first = tool.getNextRenderStructure();
    ASSERT_EQ(tool.renderStructureCount(), 1u);
    tool.sleep();  // e.g. the pencil left for the eraser with a rule still queued
    ASSERT_NE(tool.strokecontextA(), nullptr);
    auto second = tool.getNextRenderStructure();
    ASSERT_TRUE(second);
    // The rule's borrowed bitmap is still the tool's, alive through the frame that uses it.
    EXPECT_EQ(second->contextA(), tool.strokecontextA());
    EXPECT_EQ(second->contextA()->width(), 32);
    // The next frame completes the sleep.
    EXPECT_EQ(tool.getNextRenderStructure(), nullptr);
    EXPECT_EQ(tool.strokecontextA(), nullptr);
    // A new stroke wakes the tool again.
    strokeWith(1);
    EXPECT_NE(tool.strokecontextA(), nullptr);
}

TEST_F(ToolRendering, WakeCancelsAWaitingSleep) {
    strokeWith(1);
    tool.getNextRenderStructure();
    strokeWith(1);  // queued: one rule pending after the next frame
    tool.getNextRenderStructure();
    tool.stroke(sampleAt(200, 0));
    tool.getNextRenderStructure();
    tool.sleep();
    tool.wake();  // the tool is wanted again before the queue drained
    while (tool.getNextRenderStructure()) {}
    tool.getNextRenderStructure();
    EXPECT_NE(tool.strokecontextA(), nullptr);
}

TEST_F(ToolRendering, RenderedPointsAreReusedOnceAndNeverWhileHeldElsewhere) {
    tool.retireFirstPoint = true;  // the tool retires one point itself
    tool.keepSecondPoint = true;   // and something else keeps another
    tool.strokeStart(sampleAt(0, 0));
    tool.stroke(sampleAt(50, 0));
    tool.getNextRenderStructure();
    const std::size_t rendered = tool.rendered.back().size();
    ASSERT_GE(rendered, 3u);
    EXPECT_EQ(tool.sketchPointPoolCount(), rendered);  // the retired one is not pooled twice
    ASSERT_TRUE(tool.kept);
    const Point keptLocation = tool.kept->CGPointValue;

    // Points of the next stroke come from the pool, with the new location.
    SketchPointRef reused = tool.newSketchPoint({7, 8});
    EXPECT_EQ(tool.sketchPointPoolCount(), rendered - 1);
    EXPECT_FALSE(reused->retired);
    EXPECT_EQ(reused->CGPointValue, (Point{7, 8}));

    // Drain the pool: the point held elsewhere is never handed out again, nor moved.
    bool handedOutKept = reused == tool.kept;
    while (tool.sketchPointPoolCount() > 0) {
        if (tool.newSketchPoint({1, 1}) == tool.kept) handedOutKept = true;
    }
    EXPECT_FALSE(handedOutKept);
    EXPECT_EQ(tool.kept->CGPointValue, keptLocation);
    // With the pool empty a fresh point is made, marked as such.
    EXPECT_TRUE(tool.newSketchPoint({2, 2})->debugging);
}

TEST_F(ToolRendering, CleanupWithoutAStrokeQueuesThePointItself) {
    tool.cleanup_stroke({12, 34});
    auto batch = tool.getReadQueue();
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->size(), 1u);
    EXPECT_EQ((*batch)[0]->CGPointValue, (Point{12, 34}));
}

TEST_F(ToolRendering, TappingNeedsAQuickStylusTouchNearTheLastPoint) {
    tool.strokeStart(sampleAt(10, 10));
    QVXPoint pen = sampleAt(11, 12);
    pen.touchType = 2;
    QVXPoint finger = sampleAt(10, 10);
    EXPECT_TRUE(tool.tapping(pen, 0.5));
    EXPECT_FALSE(tool.tapping(finger, 0.1));
    EXPECT_TRUE(tool.tapping(pen, 0.5));  // a finger does not end the tap
    EXPECT_FALSE(tool.tapping(pen, 0.8));
    EXPECT_FALSE(tool.tapping(pen, 0.1));  // once failed, failed for the stroke
    tool.strokeStart(sampleAt(10, 10));
    EXPECT_TRUE(tool.tapping(pen, 0.1));
    EXPECT_FALSE(tool.tapping(sampleAt(20, 10), 0.1));
}

TEST_F(ToolRendering, GeometryHelpers) {
    EXPECT_TRUE(base_pencil::spiralPoints({5, 5}, 10, 0).empty());
    const auto spiral = base_pencil::spiralPoints({5, 5}, 10, 16);
    ASSERT_EQ(spiral.size(), 16u);
    EXPECT_EQ(spiral[0], (Point{5, 5}));
    for (std::size_t i = 0; i < spiral.size(); ++i) {
        const double r = std::hypot(spiral[i].x - 5, spiral[i].y - 5);
        EXPECT_NEAR(r, 10 * std::sqrt(double(i) / 16), 1e-5) << i;
    }
    EXPECT_NEAR(spiral[1].x, 5 + 2.5 * std::cos(2.399963229728653), 1e-5);

    EXPECT_TRUE(base_pencil::fillPoints({0, 0}, {10, 0}, 1, 0).empty());
    // Kept only more than the tolerance from the last kept point; the first always, also
    // next to the view's origin.
    const auto fill = base_pencil::fillPoints({0, 0}, {10, 0}, 10, 2.5);
    ASSERT_EQ(fill.size(), 3u);
    EXPECT_NEAR(fill[0].x, 1, 1e-6);
    EXPECT_NEAR(fill[1].x, 4, 1e-6);
    EXPECT_NEAR(fill[2].x, 7, 1e-6);
    EXPECT_EQ(base_pencil::fillPoints({100, 100}, {100, 140}, 4, 0).size(), 3u);
}

}  // namespace
}  // namespace qvx
