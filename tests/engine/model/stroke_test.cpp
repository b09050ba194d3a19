/*
 * Checks how a stroke stores its points, searches them and takes back its pixel changes. The
 * StrokePoints tests build strokes with no layer, so storage and searches run without undo data.
 * The StrokeUndo tests draw on a fixture layer: a stroke is opened, fed points and painted,
 * strokeEnd turns that into undo data, undo cuts the redo snapshot, and redo writes that snapshot
 * back. The tests depend on this order, and they compare the layer with pixel dumps taken before
 * and after the drawing.
 */
#include "UndoFixture.h"

#include "engine/model/ContextManager.h"
#include "engine/model/Stroke.h"
#include "engine/services/GeometryHelpers.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

SketchPointRef pointAt(double x, double y, Rect changed = Rect::null()) {
    auto p = SketchPoint::newSketchPointWithCGPoint({x, y});
    // A null rect leaves the new point's own changed rect alone, so tests about positions need not
    // supply one.
    if (!changed.isNull()) p->setChangedRec(changed);
    return p;
}

// Passes a null layer, so the stroke can be searched but has nothing to undo. List order becomes
// stroke index order, which the expected indexes below rely on.
std::unique_ptr<Stroke> strokeOf(const std::vector<Point>& positions) {
    auto s = std::make_unique<Stroke>(nullptr, AffineTransform::identity(), 1, nullptr);
    for (Point p : positions) s->stroke(pointAt(p.x, p.y));
    return s;
}

TEST(StrokePoints, StoredCopiesCarryTheirPositionAsStrokeIndex) {
    Stroke s(nullptr, AffineTransform::identity(), 1, nullptr);
    SketchPointRef fifth;
    for (int i = 0; i < 5; ++i) {
        // The index is written to the caller's point as well as to the stored copy, so both must
        // report i although they are different objects.
        auto p = pointAt(i, 0);
        auto stored = s.stroke(p);
        EXPECT_NE(stored, p);  // the entry keeps its own copy
        EXPECT_EQ(stored->strokeindex, std::uint64_t(i));
        EXPECT_EQ(p->strokeindex, std::uint64_t(i));
        EXPECT_EQ(stored->delegate, &s);
        if (i == 4) fifth = p;
    }
    EXPECT_EQ(fifth->strokeindex, 4u);
    EXPECT_FALSE(s.canUndo());  // no layer: nothing to undo
}

// Each case gives the index of the point hit. An index of 0 is ambiguous: it stands for a hit on
// point 0, for an empty stroke and for a walk that found nothing.
TEST(StrokePoints, FindACollisionWalksBackInGrowingSteps) {
    struct Case {
        std::vector<Point> points;
        Point probe;
        int radius;
        std::uint64_t limit;
        std::uint64_t expected;
    };
    std::vector<Point> line;
    // Point i sits at x = 10 * i, so an expected index can be read off the probe. For (52, 1),
    // point 5 at (50, 0) is about 2.2 away, while point 6 is about 8 away and outside the radius
    // of 5.
    for (int i = 0; i < 20; ++i) line.push_back({double(i) * 10, 0});
    const Case cases[] = {
        {{}, {0, 0}, 5, 0, 0},
        {{{0, 0}}, {0, 0}, 5, 0, 0},
        {{{0, 0}, {50, 0}}, {52, 0}, 5, 0, 1},
        {line, {1000, 1000}, 5, 0, 0},   // never near: steps 2, 3, 4 ... run off the front
        {line, {52, 1}, 5, 0, 5},        // 19, 17, 14, 10, 5: point 5 is within 5
        {line, {1000, 1000}, 5, 3, 17},  // the limit stops the walk after point 19 and 17
        {line, {192, 0}, 5, 0, 19},
    };
    for (const auto& c : cases) {
        auto s = strokeOf(c.points);
        EXPECT_EQ(s->findACollision(c.probe, c.radius, c.limit), c.expected)
            << c.points.size() << " points, probe " << c.probe.x << "," << c.probe.y << " limit " << c.limit;
    }
}

// A limit of 1 returns the newest point alone, and a limit of 0 means no limit.
TEST(StrokePoints, HeadPointsAreNewestFirstWithinDistanceAndLimit) {
    auto s = strokeOf({{0, 0}, {100, 0}, {4, 0}, {2, 0}, {0, 1}});
    auto one = s->FindHeadPointsWithMaxSpatialDist(10, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], s->points().back());
    auto near = s->FindHeadPointsWithMaxSpatialDist(10, 0);
    ASSERT_EQ(near.size(), 4u);  // (100, 0) is too far
    EXPECT_EQ(near[0], s->points()[4]);
    // The far point (100, 0) is skipped and does not end the search: the last entry is point 0,
    // which is older than it. The result is therefore points 4, 3, 2, 0.
    EXPECT_EQ(near[1], s->points()[3]);
    EXPECT_EQ(near[3], s->points()[0]);
    EXPECT_EQ(s->FindHeadPointsWithMaxSpatialDist(1000, 0).size(), 5u);
}

// Strokes get the layer as a raw pointer while the fixture holds it in a shared_ptr. The strokes
// are locals of the tests, so they are gone before the fixture lets go of the layer.
class StrokeUndo : public test::UndoTest {
protected:
    // A 256 x 256 pixel layer shown in a 128 x 128 point frame: view points are 2 pixels.
    StrokeUndo() : layer(test::makeLayer(256, 256, 21)) {}

    // The stroke's points touch cells (0, 0) and (1, 1); the "compositing" paints there.
    std::unique_ptr<Stroke> drawStroke(std::uint64_t id) {
        // Returns the stroke still open, so a test can dump the painted pixels first and then
        // choose the transform for strokeEnd. Each changed rect doubles into the pixels painted
        // below: 8..12 becomes 16..24 in cell (0, 0), and 98..102 becomes 196..204 in cell (1, 1).
        // Paint outside those cells would not be restored by undo.
        auto s = std::make_unique<Stroke>(layer.get(), AffineTransform::identity(), id, nullptr);
        s->setOutputFrameSize({128, 128});
        s->strokeStart(QVXPoint{}, 3);
        s->stroke(pointAt(10, 10, makeRect(8, 8, 4, 4)));
        s->stroke(pointAt(100, 100, makeRect(98, 98, 4, 4)));
        // Fill points are kept in a list of their own, so the stroke still has two ordinary
        // points.
        s->AddFillPoint(pointAt(11, 11));
        test::paintRect(*layer->context(), 16, 16, 8, 8, makePixel(255, 0, 0, 0));
        test::paintRect(*layer->context(), 196, 196, 8, 8, makePixel(128, 0, 0, 128));
        return s;
    }

    std::shared_ptr<Layer> layer;
};

TEST_F(StrokeUndo, UndoAndRedoRestoreTheLayerAndTheIndexExactly) {
    const auto before = test::pixelsOf(*layer->context());
    auto s = drawStroke(7);
    const auto after = test::pixelsOf(*layer->context());
    s->strokeEnd(QVXPoint{}, AffineTransform::identity());
    EXPECT_FALSE(s->hasLayerCopy());
    ASSERT_TRUE(s->canUndo());
    std::vector<Rect> cells;
    // Just the two touched cells are saved. Their neighbours (1, 0) and (0, 1) lie between the
    // points but were not reached by a changed rect.
    for (const auto& b : s->abstractContextForUndo()->getBlocks()) cells.push_back(b->rect());
    EXPECT_EQ(cells, (std::vector<Rect>{makeRect(0, 0, 128, 128), makeRect(128, 128, 128, 128)}));

    SpatialHash* H = layer->sketch_hash.get();
    // The hash gets copies, so undo has to find the stroke's points there and cannot rely on
    // sharing objects with the stroke.
    for (const auto& p : s->points()) H->addPoint(SketchPoint::copySketchPoint(*p));
    ASSERT_EQ(H->getPoints().size(), 2u);

    ASSERT_TRUE(s->undo(H));
    EXPECT_EQ(test::pixelsOf(*layer->context()), before);
    EXPECT_TRUE(H->getPoints().empty());  // marked deleted
    const AbstractContext* redo = s->abstractContextForRedo();
    ASSERT_NE(redo, nullptr);
    // The redo snapshot's ID is the stroke ID negated in unsigned 64-bit arithmetic, so 7 becomes
    // 2^64 - 7.
    EXPECT_EQ(redo->strokeID(), std::uint64_t(0) - 7);

    // The layer already shows the old pixels here. A new redo snapshot cut now would hold those,
    // and redo would no longer bring the stroke back.
    ASSERT_TRUE(s->undo(H));  // a second undo changes nothing and keeps the first redo snapshot
    EXPECT_EQ(test::pixelsOf(*layer->context()), before);
    EXPECT_EQ(s->abstractContextForRedo(), redo);

    ASSERT_TRUE(s->redo(H));
    EXPECT_EQ(test::pixelsOf(*layer->context()), after);
    EXPECT_EQ(H->getPoints().size(), 2u);
}

TEST_F(StrokeUndo, MemoryWarningCachesBothSnapshotsAndUndoStillRestoresExactly) {
    const auto before = test::pixelsOf(*layer->context());
    auto s = drawStroke(3);
    const auto after = test::pixelsOf(*layer->context());
    s->strokeEnd(QVXPoint{}, AffineTransform::identity());
    // Undo is what creates the redo snapshot, so this round trip gives the stroke both snapshots
    // and leaves the layer painted.
    ASSERT_TRUE(s->undo(layer->sketch_hash.get()));
    ASSERT_TRUE(s->redo(layer->sketch_hash.get()));
    s->didRecieveMemoryWarning();
    EXPECT_TRUE(s->isCached);
    // The blocks give up their pixels in background work, so the check below has to wait for it.
    waitForBackgroundWork();
    for (const auto* snap : {s->abstractContextForUndo(), s->abstractContextForRedo()})
        for (const auto& b : snap->getBlocks()) EXPECT_FALSE(b->isInMemory());
    ASSERT_TRUE(s->undo(layer->sketch_hash.get()));
    EXPECT_EQ(test::pixelsOf(*layer->context()), before);
    ASSERT_TRUE(s->redo(layer->sketch_hash.get()));
    EXPECT_EQ(test::pixelsOf(*layer->context()), after);
}

TEST_F(StrokeUndo, EndMovesPointsIntoLayerSpaceOnce) {
    auto s = drawStroke(1);
    const AffineTransform zoom = AffineTransform::makeScale(2, 2);
    s->strokeEnd(QVXPoint{}, zoom);
    // The inverse of a 2x zoom halves the distance to the screen centre. On a 768 x 1024 point
    // screen, (10, 10) becomes (384 - 187, 512 - 251) = (197, 261).
    const Point expected =
        transformPointAboutCenter(zoom.inverted(), {10, 10}, UtilClassScreen::screenSizePotraitInPoints());
    EXPECT_EQ(s->points()[0]->CGPointValue, expected);
    EXPECT_EQ(s->fillPoints()[0]->CGPointValue,
              transformPointAboutCenter(zoom.inverted(), {11, 11}, UtilClassScreen::screenSizePotraitInPoints()));
    s->strokeEnd(QVXPoint{}, zoom);  // ignored: it would move the points twice
    EXPECT_EQ(s->points()[0]->CGPointValue, expected);
    EXPECT_TRUE(s->canUndo());
}

// Releasing drops the points along with the snapshots, and undo and redo then report failure
// through their return value.
TEST_F(StrokeUndo, ReleasingUndoDataLeavesNothingToUndo) {
    auto s = drawStroke(2);
    s->strokeEnd(QVXPoint{}, AffineTransform::identity());
    s->releaseImageRef(layer->sketch_hash.get());
    EXPECT_FALSE(s->canUndo());
    EXPECT_EQ(s->count(), 0u);
    EXPECT_TRUE(s->fillPoints().empty());
    EXPECT_FALSE(s->undo(layer->sketch_hash.get()));
    EXPECT_FALSE(s->redo(layer->sketch_hash.get()));
}

TEST_F(StrokeUndo, WithoutAnOutputFrameTheScreenSizeMapsThePoints) {
    // No frame reported yet: the portrait screen (768 x 1024 points on a 1536 x 2048 layer).
    layer = test::makeLayer(1536, 2048, 5);
    Stroke s(layer.get(), AffineTransform::identity(), 4, nullptr);
    // The scale is 1536 / 768 = 2, so 98..102 becomes pixels 196..204 in cell (1, 1). Taken as
    // pixels without scaling, the rect would fall in cell (0, 0), so the expected block shows that
    // the screen size was used.
    s.stroke(pointAt(100, 100, makeRect(98, 98, 4, 4)));
    s.strokeEnd(QVXPoint{}, AffineTransform::identity());
    ASSERT_TRUE(s.canUndo());
    ASSERT_EQ(s.abstractContextForUndo()->blockCount(), 1u);
    EXPECT_EQ(s.abstractContextForUndo()->getBlocks()[0]->rect(), makeRect(128, 128, 128, 128));
}

}  // namespace
}  // namespace qvx
