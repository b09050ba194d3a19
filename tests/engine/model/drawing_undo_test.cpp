// The stroke road through the drawing and the stroke list as undo stack: dirty marking, exact
// undo and redo of pixels and points, the redo tail, the undo depth, cancelling, erasing,
// locking, clearing and the memory warning.

#include "drawing_fixture.h"

#include "engine/model/EraseStroke.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Pasteboard.h"

namespace qvx::test {
namespace {

using DrawingUndoTest = DrawingTest;

// Each case runs on its own new drawing, so the flag reflects only what that case did. Cases that
// need an earlier stroke clear the flag themselves before the action under test.
TEST_F(DrawingUndoTest, WhatMarksTheDrawingDirty) {
    const struct {
        const char* what;
        std::function<void(Drawing&)> act;
        bool dirty;
    } cases[] = {
        {"one-point stroke", [](Drawing& d) { drawStroke(d, {20, 20}, 1); }, true},
        {"four-point stroke", [](Drawing& d) { drawStroke(d, {20, 20}, 4); }, true},
        {"stroke without points",
         [](Drawing& d) {
             // A start, end and finalise with no sample between them leave the drawing unmarked.
             // The eraser tap at the end of the table also adds no point, yet is expected to mark
             // it.
             QVXPoint s;
             d.strokeStart(s, 10, false);
             d.strokeEnd(s);
             d.strokeFinalize(s);
         },
         false},
        {"undo with nothing to undo", [](Drawing& d) { d.undo(); }, false},
        {"undo",
         [](Drawing& d) {
             drawStroke(d, {20, 20}, 5);
             // The stroke has already set the flag. Without this reset the case would pass even if
             // undo marked nothing.
             d.setDirty(false);
             d.undo();
         },
         true},
        {"redo after a save",
         [](Drawing& d) {
             drawStroke(d, {20, 20}, 5);
             d.undo();
             // Cleared after the undo, which marks the drawing as well, so that only the redo can
             // raise the flag again.
             d.setDirty(false);
             d.redo();
         },
         true},
        {"delete with the paper colour",
         [](Drawing& d) { d.deleteAll(Drawing::currentPaperColor()); }, true},
        {"delete with another colour", [](Drawing& d) { d.deleteAll(Color(1, 0, 0, 1)); }, true},
        {"eraser tap without points",
         [](Drawing& d) {
             // The eraser has to be on top of the stack before the tap starts, so that the tap
             // runs with it as the active tool.
             d.pushTool(d.eraser());
             QVXPoint s;
             d.tapStart(s, 10, false);
             d.tapEnd(&s);
         },
         true},
    };
    for (const auto& c : cases) {
        auto d = makeDrawing();
        c.act(*d);
        EXPECT_EQ(d->dirty(), c.dirty) << c.what;
    }
}

// The whole road as the canvas drives it: tool start, samples, one rule a frame composited,
// end, finalise on the first frame without a rule.
TEST_F(DrawingUndoTest, StrokeThroughAToolReachesTheLayerAndUndoes) {
    auto d = makeDrawing();
    // Copied before any stroke, so the undo at the end can be compared with the untouched layer
    // pixel by pixel.
    const auto blankLayer = pixelsOf(d->primarycontext());
    ToolRef tool = d->active_tool();
    QVXPoint s;
    s.location = {20, 30};
    tool->strokeStart(s);
    ASSERT_NE(d->getCurrentStroke(), nullptr);
    // Three samples 20 apart carry the stroke from x = 20 to x = 80 on the same row.
    for (double x : {40.0, 60.0, 80.0}) {
        s.location = {x, 30};
        tool->stroke(s);
        // Takes every rule the tool has ready after this sample. The loop has to empty the queue,
        // because the check after strokeEnd expects no rule left before finalising.
        while (auto rule = tool->getNextRenderStructure())
            d->updateDisplayContext(rule.get(), d->transform(), d->primarycontext(), d->getScratchContext());
    }
    tool->strokeEnd(s);
    EXPECT_EQ(tool->getNextRenderStructure(), nullptr);
    tool->strokeFinalize(s);

    ASSERT_EQ(d->strokeCount(), 1u);
    EXPECT_GE(d->getLastStroke()->count(), 5u);  // points about 10 apart from x = 20 to 80
    EXPECT_TRUE(d->dirty());
    // The dots along view row 30 are layer pixels around row 60, upright.
    int marked = 0;
    // Scans the whole 320 by 480 layer. View coordinates double here, so x from 20 to 80 becomes
    // 40 to 160, and the bounds leave a few pixels for the width of the dots. A mark outside them
    // means a wrong scale, offset or flip.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 320; ++x)
            if (d->primarycontext()->pixel(x, y) != 0) {
                ++marked;
                EXPECT_TRUE(y >= 56 && y < 64 && x >= 40 && x < 166) << x << "," << y;
            }
    // The loop checks only pixels that are set, so a blank layer would pass it; this count rules
    // that out.
    EXPECT_GT(marked, 0);
    EXPECT_EQ(pixelsOf(d->getScratchContext()), pixelsOf(d->primarycontext()));
    // Every point of the finished stroke must be in the layer's index, no more and no fewer.
    EXPECT_EQ(livePoints(layerHash(*d)), d->getLastStroke()->count());
    ASSERT_TRUE(d->undo());
    EXPECT_EQ(pixelsOf(d->primarycontext()), blankLayer);
    EXPECT_EQ(livePoints(d->hash()), 0u);
}

// The strokes overlap in different colours, so undo has to bring back the covered pixels of the
// first one. Merely clearing the second stroke's area would fail the comparison.
TEST_F(DrawingUndoTest, UndoAndRedoRestorePixelsAndPointsExactly) {
    auto d = makeDrawing();
    drawStroke(*d, {20, 20}, 6, opaque(10, 20, 30));
    const auto before = pixelsOf(d->primarycontext());
    const std::size_t pointsBefore = livePoints(d->hash());
    drawStroke(*d, {22, 24}, 6, opaque(200, 0, 0));  // overlaps the first
    const auto after = pixelsOf(d->primarycontext());
    // If the second stroke changed nothing, the comparisons below would hold without undo doing
    // any work, so the test stops here.
    ASSERT_NE(before, after);
    ASSERT_GT(livePoints(d->hash()), pointsBefore);
    // The index counts from zero: with two strokes in the list, the newest is 1.
    EXPECT_EQ(d->activeStrokeIndex(), 1);

    ASSERT_TRUE(d->undo());
    EXPECT_EQ(pixelsOf(d->primarycontext()), before);
    EXPECT_EQ(pixelsOf(d->getScratchContext()), before);  // scratch rebuilt from the layer
    EXPECT_EQ(livePoints(d->hash()), pointsBefore);
    EXPECT_TRUE(d->redoAvailable());

    d->redo();
    EXPECT_EQ(pixelsOf(d->primarycontext()), after);
    EXPECT_EQ(pixelsOf(d->getScratchContext()), after);
    EXPECT_GT(livePoints(d->hash()), pointsBefore);
    EXPECT_FALSE(d->redoAvailable());
    EXPECT_EQ(d->activeStrokeIndex(), 1);
}

// Both strokes are undone but still listed, ready for redo. Whatever makes the next entry must
// discard the two, which leaves a count of 1 and an active index of 0.
TEST_F(DrawingUndoTest, NewEntryAfterUndoDropsTheRedoTail) {
    const struct {
        const char* what;
        std::function<void(Drawing&)> act;
    } cases[] = {
        {"stroke", [](Drawing& d) { drawStroke(d, {60, 60}, 3); }},
        {"clear", [](Drawing& d) { d.clearLayers(); }},
        {"layer transform", [](Drawing& d) { d.commitTransform(nullptr); }},
    };
    for (const auto& c : cases) {
        auto d = makeDrawing();
        drawStroke(*d, {20, 20}, 3);
        drawStroke(*d, {40, 40}, 3);
        d->undo();
        d->undo();
        ASSERT_TRUE(d->redoAvailable());
        c.act(*d);
        EXPECT_EQ(d->strokeCount(), 1u) << c.what;
        EXPECT_FALSE(d->redoAvailable()) << c.what;
        EXPECT_EQ(d->activeStrokeIndex(), 0) << c.what;
        // The new entry is now the first in the list, so its back link must not lead to a dropped
        // stroke.
        EXPECT_EQ(d->getLastStroke()->previous, nullptr) << c.what;
    }
}

// Makes 126 strokes, one more than can be undone. The first has its own colour, so what remains
// after all the undos can be told from the rest.
TEST_F(DrawingUndoTest, OnlyTheNewest125EntriesCanBeUndone) {
    auto d = makeDrawing();
    const auto blankLayer = pixelsOf(d->primarycontext());
    drawStroke(*d, {20, 20}, 2, opaque(1, 1, 1));
    const auto afterFirst = pixelsOf(d->primarycontext());
    // i runs from 1 to 125, so y goes from 61 to 185 without wrapping while x wraps back to 20 at
    // i = 100. No two of these strokes start at the same place.
    for (int i = 1; i < 126; ++i) drawStroke(*d, {double(20 + i % 100), double(60 + i % 150)}, 2, opaque(2, 2, 2));
    const auto last = pixelsOf(d->primarycontext());

    // The oldest entry keeps its place but lost its undo data.
    ASSERT_EQ(d->strokeCount(), 126u);
    EXPECT_FALSE(d->strokes()[0]->canUndo());
    EXPECT_EQ(d->strokes()[0]->count(), 0u);
    EXPECT_TRUE(d->strokes()[1]->canUndo());

    int undone = 0;
    while (d->undoAvailable()) {
        ASSERT_TRUE(d->undo());
        ++undone;
    }
    // 126 entries less the released one gives 125 undos. The walk therefore ends on index 0 with
    // the first stroke still drawn, not on -1 with a blank layer.
    EXPECT_EQ(undone, 125);
    EXPECT_FALSE(d->undo());
    EXPECT_EQ(d->activeStrokeIndex(), 0);
    EXPECT_EQ(pixelsOf(d->primarycontext()), afterFirst);
    EXPECT_NE(afterFirst, blankLayer);

    while (d->redoAvailable()) d->redo();
    EXPECT_EQ(pixelsOf(d->primarycontext()), last);
    EXPECT_EQ(d->activeStrokeIndex(), 125);
}

// The strokes start one unit apart, so their points are near neighbours in the indexes. Releasing
// the older entry must pick points by the stroke that owns them, not by position.
TEST_F(DrawingUndoTest, ReleasingAnOldEntryKeepsNewerStrokesPoints) {
    auto d = makeDrawing();
    drawStroke(*d, {20, 20}, 4);
    drawStroke(*d, {21, 20}, 4);  // within 3 points of the first
    const std::size_t layerPoints = livePoints(layerHash(*d));
    d->cleanupUndo(1, 5);
    EXPECT_FALSE(d->strokes()[0]->canUndo());
    EXPECT_TRUE(d->strokes()[1]->canUndo());
    EXPECT_EQ(d->undoLevels(), 1u);
    // Only the released entry's own points left the indexes.
    const std::size_t left = livePoints(layerHash(*d));
    EXPECT_LT(left, layerPoints);
    // Each remaining point has to belong to the second stroke; a leftover from the first would
    // refer to an entry whose undo data is gone.
    for (const SketchPointRef& p : layerHash(*d)->getPoints()) EXPECT_EQ(p->stroke, d->strokes()[1].get());
    // The working index and the layer's index must lose the same points and end with equal counts.
    EXPECT_EQ(livePoints(d->hash()), left);
}

TEST_F(DrawingUndoTest, CancelDropsTheStrokeItsMarksAndItsPreparedEntry) {
    auto d = makeDrawing();
    d->cancelStrokeInProgress();  // idle: nothing happens
    EXPECT_EQ(d->strokeCount(), 0u);
    const auto blankLayer = pixelsOf(d->primarycontext());

    QVXPoint s;
    d->strokeStart(s, 10, false);
    addPoint(*d, {30, 30}, opaque(0, 0, 0));
    addPoint(*d, {34, 30}, opaque(0, 0, 0));
    // Confirms that a stroke is open, since cancelling while idle does nothing and would make the
    // checks below meaningless.
    ASSERT_TRUE(d->isStroking());
    d->cancelStrokeInProgress();
    EXPECT_FALSE(d->isStroking());
    EXPECT_EQ(d->strokeCount(), 0u);
    // An active index of -1 means no entry is active, as in a drawing without strokes.
    EXPECT_EQ(d->activeStrokeIndex(), -1);
    EXPECT_EQ(d->getCurrentStroke(), nullptr);
    EXPECT_EQ(pixelsOf(d->primarycontext()), blankLayer);
    EXPECT_EQ(livePoints(d->hash()), 0u);

    // The next stroke starts empty rather than with the cancelled points.
    d->strokeStart(s, 10, false);
    addPoint(*d, {60, 60}, opaque(0, 0, 0));
    EXPECT_EQ(d->getCurrentStroke()->count(), 1u);
}

// The second start comes while the first stroke has ended but has not been finalised. Neither
// stroke may replace the other or take over its point, although finalise is called only once.
TEST_F(DrawingUndoTest, StrokeStartedBeforeTheLastOneWasFinalisedKeepsBoth) {
    auto d = makeDrawing();
    QVXPoint s;
    d->strokeStart(s, 10, false);
    addPoint(*d, {30, 30}, opaque(0, 0, 0));
    d->strokeEnd(s);  // rules still pending: not finalised yet
    d->strokeStart(s, 10, false);
    addPoint(*d, {60, 60}, opaque(0, 0, 0));
    d->strokeEnd(s);
    d->strokeFinalize(s);
    ASSERT_EQ(d->strokeCount(), 2u);
    EXPECT_NE(d->strokes()[0], d->strokes()[1]);
    EXPECT_EQ(d->strokes()[0]->count(), 1u);
    EXPECT_EQ(d->strokes()[1]->count(), 1u);
    // Two successful undos show that the first stroke also got its undo data, not just a place in
    // the list.
    EXPECT_TRUE(d->undo());
    EXPECT_TRUE(d->undo());
}

TEST_F(DrawingUndoTest, ErasingRemovesIndexPointsAndUndoBringsThemBack) {
    auto d = makeDrawing();
    drawStroke(*d, {40, 40}, 5);
    drawStroke(*d, {40, 120}, 5);  // far from the eraser
    const std::size_t working = livePoints(d->hash()), layer = livePoints(layerHash(*d));
    // Five points from each stroke. The eraser at (48, 40) with size 12 is 80 units above the
    // second stroke's start, so exactly five should survive.
    ASSERT_EQ(layer, 10u);

    d->pushTool(d->eraser());
    QVXPoint s;
    d->strokeStart(s, 12, false);
    // strokeStart takes the kind of stroke from the active tool, so the eraser must be pushed
    // first.
    ASSERT_TRUE(d->getCurrentStroke()->eraser());
    addPoint(*d, {48, 40}, 0, 12);
    d->strokeEnd(s);
    d->strokeFinalize(s);
    EXPECT_EQ(livePoints(layerHash(*d)), 5u);
    // The eraser puts points of its own into the working index, as the spiral test below shows, so
    // this only checks that the count fell. After undo it must match exactly.
    EXPECT_LT(livePoints(d->hash()), working);

    ASSERT_TRUE(d->undo());
    EXPECT_EQ(livePoints(layerHash(*d)), layer);
    EXPECT_EQ(livePoints(d->hash()), working);
    d->redo();
    EXPECT_EQ(livePoints(layerHash(*d)), 5u);
}

// The counts are read while the stroke is still open; nothing has been ended or finalised yet.
TEST_F(DrawingUndoTest, EraserStrokeAddsSpiralPointsToTheWorkingIndex) {
    auto d = makeDrawing();
    d->pushTool(d->eraser());
    QVXPoint s;
    d->strokeStart(s, 30, false);
    addPoint(*d, {80, 80}, 0, 30);  // 30 / 3 = 10 eraser points
    EXPECT_EQ(d->hash()->pointCount(), 10u);
    EXPECT_EQ(livePoints(d->hash()), 10u);
}

TEST_F(DrawingUndoTest, LockedDrawingMakesNoEntryAndIndexesNothing) {
    auto d = makeDrawing();
    auto token = std::make_shared<DrawingToken>(d->uuid());
    token->locked = true;
    // The drawing reads its lock through the token, so the lock takes effect only once this block
    // is set.
    d->setGetTokenBlock([token](Drawing&) { return token; });
    // The cast relies on the registry having made a TestTool, whose starts counter is read below.
    auto& tool = static_cast<TestTool&>(*d->active_tool());
    QVXPoint s;
    d->strokeStart(s, 10, false);
    EXPECT_EQ(d->getCurrentStroke(), nullptr);
    auto p = SketchPoint::newSketchPointWithCGPoint({30, 30});
    EXPECT_EQ(d->stroke(p), nullptr);
    EXPECT_EQ(tool.starts, 1);  // the tool was asked to start, and the start was refused again
    EXPECT_EQ(livePoints(d->hash()), 0u);
    // Input may still deliver the end of a refused stroke, so ending and finalising without a
    // current stroke must do nothing.
    d->strokeEnd(s);
    d->strokeFinalize(s);
    EXPECT_EQ(d->strokeCount(), 0u);
    EXPECT_FALSE(d->dirty());
}

// Unlike clearLayers, clearAll leaves no entry to undo: it empties the stroke list and clears the
// dirty flag.
TEST_F(DrawingUndoTest, ClearAllEmptiesTheDocumentAndTheNextStrokeUndoesToBlank) {
    auto d = makeDrawing();
    drawStroke(*d, {20, 20}, 5);
    drawStroke(*d, {60, 60}, 5);
    d->clearAll();
    EXPECT_EQ(d->strokeCount(), 0u);
    EXPECT_EQ(d->activeStrokeIndex(), -1);
    EXPECT_FALSE(d->dirty());
    EXPECT_EQ(livePoints(layerHash(*d)), 0u);
    // Taken after the clear, so the undo below must return to the cleared layer and not to the two
    // earlier strokes.
    const auto blankLayer = pixelsOf(d->primarycontext());
    for (PixelWord p : blankLayer) ASSERT_EQ(p, 0u);
    ASSERT_TRUE(d->backgroundColor());
    EXPECT_EQ(*d->backgroundColor(), Drawing::currentPaperColor());

    drawStroke(*d, {100, 100}, 3);
    ASSERT_TRUE(d->undo());
    EXPECT_EQ(pixelsOf(d->primarycontext()), blankLayer);
}

// The clear is an entry in its own right, so one undo brings back both the pixels and the five
// indexed points.
TEST_F(DrawingUndoTest, ClearLayersIsUndoable) {
    auto d = makeDrawing();
    drawStroke(*d, {20, 20}, 5);
    const auto drawn = pixelsOf(d->primarycontext());
    d->clearLayers();
    for (PixelWord p : pixelsOf(d->primarycontext())) ASSERT_EQ(p, 0u);
    EXPECT_EQ(livePoints(layerHash(*d)), 0u);
    ASSERT_TRUE(d->undo());
    EXPECT_EQ(pixelsOf(d->primarycontext()), drawn);
    EXPECT_EQ(livePoints(layerHash(*d)), 5u);
}

TEST_F(DrawingUndoTest, MemoryWarningCachesEveryEntryAndUndoStaysExact) {
    auto d = makeDrawing();
    drawStroke(*d, {20, 20}, 5, opaque(5, 6, 7));
    const auto before = pixelsOf(d->primarycontext());
    drawStroke(*d, {24, 22}, 5, opaque(50, 60, 70));
    const auto after = pixelsOf(d->primarycontext());
    d->didRecieveMemoryWarning();
    // Caching goes on in the background, so the checks below must wait for it. Afterwards there is
    // no stroke left to find and cacheStroke has nothing to do.
    waitForBackgroundWork();
    EXPECT_EQ(d->findStrokeForMemoryWarning(), nullptr);
    EXPECT_FALSE(d->cacheStroke());
    // The undo data has been cached by now, so the exact match also shows that it survives being
    // stored and loaded.
    ASSERT_TRUE(d->undo());
    EXPECT_EQ(pixelsOf(d->primarycontext()), before);
    d->redo();
    EXPECT_EQ(pixelsOf(d->primarycontext()), after);
    // Lets any work started by the undo and redo finish before the test ends, so that none runs on
    // into the next one.
    waitForBackgroundWork();
}

TEST_F(DrawingUndoTest, PasteWithoutAnImageMakesNoEntry) {
    // The general pasteboard is shared by the whole process. An empty one in memory takes its
    // place here, and the returned one is kept for restoring.
    auto previous = Pasteboard::setGeneral(std::make_shared<MemoryPasteboard>());
    auto d = makeDrawing();
    drawStroke(*d, {20, 20}, 3);
    // Leaves one undone stroke in the list. An entry made by the paste would drop it, which the
    // redo check would show.
    d->undo();
    d->setDirty(false);
    EXPECT_EQ(d->paste(AffineTransform::identity()), nullptr);
    EXPECT_EQ(d->strokeCount(), 1u);
    EXPECT_TRUE(d->redoAvailable());  // nothing happened, so the redo is still there
    EXPECT_FALSE(d->dirty());
    // Later tests would otherwise see the empty pasteboard. Checks above this line should stay
    // EXPECT, because a failing ASSERT returns early and skips the restore.
    Pasteboard::setGeneral(previous);
}

}  // namespace
}  // namespace qvx::test
