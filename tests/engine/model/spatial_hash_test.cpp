/*
 * Exercises the grid index of sketch points: its geometry, adding, removing, searching,
 * transforming and archiving. A point lands in the 32 by 32 cell that holds its position, and
 * searches gather cells around a query and filter their points by distance, type, stroke and
 * flags. Whether an add stores a copy or the caller's own object matters throughout: tests that
 * read or change a point after adding it need the object itself, or must fetch the stored one. The
 * archive tests share a fixture that registers the classes and sets a phone profile, from which a
 * default-built index takes its size.
 */
#include "engine/model/ModelArchive.h"
#include "engine/model/SpatialHash.h"
#include "engine/services/DeviceProfile.h"
#include "engine/services/GeometryHelpers.h"
#include "platform/foundation/ArchiveObjects.h"
#include "platform/foundation/KeyedArchive.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace qvx {
namespace {

// Strokes are told apart by address alone here, so two different bytes of storage serve as two
// strokes without building either.
alignas(8) char strokeStorage[3];
Stroke* const kStrokeA = reinterpret_cast<Stroke*>(&strokeStorage[0]);
Stroke* const kStrokeB = reinterpret_cast<Stroke*>(&strokeStorage[1]);

const Size kTablet{768, 1024};
const Size kPhone{375, 667};

// Starts from the stroke factory, so the point is enabled, and then overwrites the type: 0 for a
// plain point, 2 for fill, 3 for eraser. One helper can thus fill an index with all three.
SketchPointRef pointAt(double x, double y, Stroke* stroke = kStrokeA, int type = 0) {
    auto p = SketchPoint::newSketchPointWithCGPoint({x, y}, stroke, 4);
    p->pointType = type;
    return p;
}

// Turns cells into (column, row) pairs and keeps their order, because the spiral tests compare the
// order as well as the members.
std::vector<std::pair<int, int>> cellsOf(const std::vector<QVXMutableSet*>& cells) {
    std::vector<std::pair<int, int>> out;
    for (auto* c : cells) out.emplace_back(int(c->location.x), int(c->location.y));
    return out;
}

TEST(SpatialHashGrid, CoversTheWholeScreenIncludingTheLastPartialCells) {
    SpatialHash phone(kPhone);
    EXPECT_EQ(phone.columns(), 12);  // 375 / 32 = 11.7: the partial column counts
    EXPECT_EQ(phone.rows(), 21);
    // The width is that of the whole cells, 12 * 32 = 384, and so exceeds the screen's 375.
    EXPECT_EQ(phone.width(), 384);
    SpatialHash tablet(kTablet);
    EXPECT_EQ(tablet.columns(), 24);
    EXPECT_EQ(tablet.rows(), 32);

    // Points in the right and bottom strips are stored and found.
    EXPECT_TRUE(phone.addWithTolerance(pointAt(360, 660), 2.0));
    // The stored point lies in cell (11, 20), the last column and row, about 2.8 from the query.
    EXPECT_EQ(phone.findPoints({362, 662}, 10, false).size(), 1u);
    EXPECT_EQ(phone.findPointCount({362, 662}, 10, nullptr, 0, false), 1u);
    // Outside the grid nothing is stored, whatever the tolerance.
    EXPECT_FALSE(phone.addWithTolerance(pointAt(400, 10), 2.0));
    // At -40 the quotient by 32 is below -1, so the column is negative whichever way it is
    // rounded.
    EXPECT_FALSE(phone.addWithTolerance(pointAt(-40, 10), 0.0));
    EXPECT_EQ(phone.pointCount(), 1u);
}

TEST(SpatialHashGrid, HashPointAndCellRects) {
    SpatialHash h(kTablet);
    // 64 / 32 = 2 and 96 / 32 = 3: a position on a border belongs to the cell that begins there.
    EXPECT_EQ(SpatialHash::hashPoint({64, 96}), (Point{2, 3}));
    EXPECT_EQ(h.PointToSet({70, 100}), h.cellAt(2, 3));
    EXPECT_EQ(h.cellAt(2, 3)->rect, makeRect(64, 96, 32, 32));
    // 800 / 32 gives column 25, past the last column 23. The answer is null, so callers have to
    // test it before use.
    EXPECT_EQ(h.PointToSet({800, 10}), nullptr);
    // The fractions are dropped before scaling: 2.7 becomes 2 and then 64, where scaling first
    // would give 86.4.
    EXPECT_EQ(SpatialHash::cellToRect({2.7, 1.2}), makeRect(64, 32, 32, 32));
}

TEST(SpatialHashAdd, TolerantAddRules) {
    SpatialHash h(kTablet);
    // A fresh index has no previous add: a point near the origin is stored.
    EXPECT_TRUE(h.addWithTolerance(pointAt(1, 1), 2.0));
    // Too close to the last added position.
    EXPECT_FALSE(h.addWithTolerance(pointAt(2, 2), 2.0));
    // Far from the last add but near a stored point of a neighbour cell.
    EXPECT_TRUE(h.addWithTolerance(pointAt(100, 31), 2.0));
    // Moves the last added position far away, so that the refusal on the next line can only come
    // from a stored point.
    EXPECT_TRUE(h.addWithTolerance(pointAt(200, 200), 2.0));
    // This position falls in cell (3, 1), while the point 1.5 away at (100, 31) sits in cell (3,
    // 0). Looking only into the own cell would miss it.
    EXPECT_FALSE(h.addWithTolerance(pointAt(100, 32.5), 2.0));
    EXPECT_EQ(h.cellAt(3, 0)->count(), 1u);
    EXPECT_EQ(h.cellAt(3, 1)->count(), 0u);
    // The index stores a copy, not the caller's point.
    auto mine = pointAt(300, 300);
    EXPECT_TRUE(h.addWithTolerance(mine, 2.0));
    const auto inPlace = h.findAllPointsInPlace({300, 300}, 1);
    ASSERT_EQ(inPlace.size(), 1u);
    // A different object that names the caller's point as its source: changing mine later does not
    // change what the index holds.
    EXPECT_NE(inPlace[0], mine);
    EXPECT_EQ(inPlace[0]->copyOfPoint().lock(), mine);
    // A tolerance below 0.01 stores without any proximity test.
    EXPECT_TRUE(h.addWithTolerance(pointAt(300, 300), 0.0));
    EXPECT_EQ(h.cellAt(9, 9)->count(), 2u);
}

// Tolerant adds compare with the last added position as well as with stored points. Clearing only
// the cells would leave (50, 50) remembered, and the same point would be turned away.
TEST(SpatialHashAdd, ClearAllForgetsTheLastAdd) {
    SpatialHash h(kTablet);
    auto p = pointAt(50, 50);
    EXPECT_TRUE(h.addPoint(p));
    h.clearAll();
    EXPECT_EQ(h.pointCount(), 0u);
    EXPECT_TRUE(h.addPoint(p));  // the cleared index holds nothing that p would repeat
}

TEST(SpatialHashAdd, PredictedCopiesAreListedUntilCommittedOrFlushed) {
    SpatialHash h(kTablet);
    auto p = pointAt(10, 10);
    p->predicted = true;
    // The index stores a copy, and copying carries the predicted flag along. That lets the index
    // list this point, while the next one, not predicted, stays off the list.
    h.addPoint(p);
    h.addPoint(pointAt(40, 40));
    EXPECT_EQ(h.predictedCount(), 1u);
    h.commitPredicted();
    EXPECT_EQ(h.predictedCount(), 0u);
    EXPECT_EQ(h.pointCount(), 2u);  // the stored points stay
}

TEST(SpatialHashAdd, BulkAddTestsOnlyTheOwnCell) {
    SpatialHash h(kTablet);
    auto a = pointAt(10, 10), b = pointAt(11, 10), c = pointAt(33, 10);
    // Without copying, the cells hold a, b and c themselves, so membership can be asked by address
    // below. b is only 1 away from a and is dropped.
    h.addWithToleranceBulk({a, b, c}, 2.0, /*wantCopy=*/false);
    EXPECT_EQ(h.cellAt(0, 0)->count(), 1u);  // b lies within 2 of a in the same cell
    EXPECT_TRUE(h.cellAt(0, 0)->member(a.get()));
    EXPECT_EQ(h.cellAt(1, 0)->count(), 1u);  // c is near a, but in another cell
    h.addWithToleranceBulk({pointAt(100, 100)}, 0.0, /*wantCopy=*/true);
    // The three are a, c and the point at (100, 100); b was not stored.
    EXPECT_EQ(h.pointCount(), 3u);
}

TEST(SpatialHashAdd, FillPointsAndFastAdd) {
    SpatialHash h(kTablet);
    auto fill = h.newMaybeAddFillPoint({50, 50}, 2.0);
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->pointType, 2);
    EXPECT_EQ(h.cellAt(1, 1)->fillCount, 1u);
    // Only 1 away from the fill point just stored, so the result is null and not a reference to
    // the existing point.
    EXPECT_FALSE(h.newMaybeAddFillPoint({51, 50}, 2.0));
    EXPECT_FALSE(h.newMaybeAddFillPoint({900, 50}, 0.0));  // outside: nothing stored
    auto p = pointAt(60, 60, nullptr);
    // Writes the stroke into the caller's point, which was made without one, before the index
    // shares that same object.
    h.fastAddSketchPoint(p, kStrokeB);
    EXPECT_EQ(p->stroke, kStrokeB);
    EXPECT_TRUE(h.cellAt(1, 1)->member(p.get()));  // the point itself, no copy
}

TEST(SpatialHashRemove, DeleteBoxAndMarks) {
    SpatialHash h(kTablet);
    h.addWithTolerance(pointAt(50, 50), 0);
    h.addWithTolerance(pointAt(51.9, 50), 0);
    h.addWithTolerance(pointAt(52, 50), 0);  // |dx| = 2 is outside the strict box
    h.addWithTolerance(pointAt(60, 60, kStrokeA, 2), 0);
    // Removes each point with |dx| and |dy| both below 2. The points at 50 and 51.9 go; the one at
    // 52 and the fill point at (60, 60) remain.
    h.removePoint({50, 50});
    EXPECT_EQ(h.cellAt(1, 1)->count(), 2u);

    // A list whose first point lies outside the grid still marks the later points.
    h.markAsDeleted({pointAt(-100, -100), pointAt(60, 60)}, true);
    // The point handed in at (60, 60) is a new object of type 0, yet the stored fill point gets
    // the mark: marking goes by position, not by identity or type.
    EXPECT_EQ(h.getPointsFlaggedForDelete().size(), 1u);
    // A marked point disappears from searches at once but stays in its cell, and in the cell's
    // counters, until the deletes are finalized.
    EXPECT_EQ(h.findAllPointsInPlace({60, 60}, 5).size(), 0u);
    EXPECT_EQ(h.cellAt(1, 1)->fillCount, 1u);
    h.finalizeDeletes(kStrokeA);
    // Only the point at (52, 50) is left; the fill point went and took its count with it.
    EXPECT_EQ(h.cellAt(1, 1)->count(), 1u);
    EXPECT_EQ(h.cellAt(1, 1)->fillCount, 0u);
    h.removeAllPointsFromStroke(kStrokeA);
    EXPECT_EQ(h.pointCount(), 0u);
    // An emptied cell is no longer dirty.
    EXPECT_FALSE(h.cellAt(1, 1)->dirty);
}

TEST(SpatialHashRemove, CountersNeverWrapBelowZero) {
    QVXMutableSet cell;
    auto fill = pointAt(1, 1, kStrokeA, 2);
    cell.initWithSet({fill, pointAt(2, 2)});
    EXPECT_EQ(cell.fillCount, 1u);  // recounted from the contents
    cell.fillCount = 0;             // a counter that missed the point
    // Removing a fill point lowers fillCount, which already stands at 0 here. Subtracting without
    // a check would wrap an unsigned counter round to a huge number.
    cell.removeObject(fill.get());
    EXPECT_EQ(cell.fillCount, 0u);
    // The cell still holds the point at (2, 2), so it stays dirty until the last one goes.
    EXPECT_TRUE(cell.dirty);
    cell.removeAllObjects();
    EXPECT_FALSE(cell.dirty);
    EXPECT_EQ(cell.pointilizationCount, 0u);
}

TEST(SpatialHashFind, WindowReachesEveryNeighbourTheCircleOverlaps) {
    SpatialHash h(kTablet);
    // Queries in cell (5, 5) = (160..192, 160..192) with radius 10 near each border: points
    // just across the left, top, right and bottom borders are found.
    h.addWithTolerance(pointAt(159, 168), 0);  // cell (4, 5)
    h.addWithTolerance(pointAt(168, 159), 0);  // cell (5, 4)
    h.addWithTolerance(pointAt(188, 183), 0);  // cell (5, 5)
    h.addWithTolerance(pointAt(193, 188), 0);  // cell (6, 5)
    h.addWithTolerance(pointAt(188, 193), 0);  // cell (5, 6)
    const Point nearTopLeft{168, 168}, nearBottomRight{188, 188};
    // From (168, 168) the points across the left and top borders are both 9 away; the others are
    // out of reach.
    EXPECT_EQ(h.findPoints(nearTopLeft, 10, false).size(), 2u);
    // From (188, 188) the point in the same cell and the ones across the right and bottom borders
    // are each 5 away. They are too far from one another to be merged, so all three come back.
    EXPECT_EQ(h.findPoints(nearBottomRight, 10, false).size(), 3u);
    EXPECT_EQ(h.findPointCount(nearBottomRight, 10, nullptr, 0, false), 3u);
    EXPECT_EQ(h.findAllPointsInPlace(nearBottomRight, 10).size(), 3u);
    EXPECT_EQ(h.findPointCount(nearTopLeft, 10, nullptr, 0, false), 2u);
}

// Every search that answers "the points within r" must agree with looking at every point,
// wherever the query falls (cell borders, grid edges) and whatever the radius.
TEST(SpatialHashFind, RadiusSearchesAgreeWithAScanOfEveryPoint) {
    SpatialHash h(kPhone);
    // A fixed seed gives the same points and queries in each run, so a failure can be repeated.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> x(0, kPhone.width), y(0, kPhone.height);
    std::vector<SketchPointRef> all;
    for (int i = 0; i < 3000; ++i) all.push_back(pointAt(x(random), y(random)));
    // Tolerance 0 keeps points that lie close together, so the index and the list in all hold the
    // same 3000 points. Any thinning would make the counts disagree.
    h.addWithToleranceBulk(all, 0, false);
    // The upper end is almost three cell widths, so queries reach over several rings of cells.
    std::uniform_real_distribution<double> radius(0.5, 90);
    for (int n = 0; n < 300; ++n) {
        const Point q{x(random), y(random)};
        const double r = radius(random);
        std::size_t expected = 0;
        // The plain scan is the reference. The comparison is strict: a point exactly r away does
        // not count.
        for (const auto& p : all)
            if (double(squaredDistance(p->CGPointValue, q)) < r * r) ++expected;
        // findPoints is left out because it merges neighbours and would return fewer. The
        // assertion stops at the first mismatch and prints its query.
        ASSERT_EQ(h.findAllPointsInPlace(q, r).size(), expected) << q.x << "," << q.y << " r " << r;
        ASSERT_EQ(h.findPointCount(q, r, nullptr, 0, false), expected);
    }
}

TEST(SpatialHashFind, FiltersAndMerging) {
    SpatialHash h(kTablet);
    auto deleted = pointAt(100, 100);
    deleted->deleted = true;
    auto disabled = pointAt(104, 100);
    disabled->enabled = false;
    const std::vector<SketchPointRef> stored = {
        deleted, disabled,
        pointAt(100, 104, kStrokeA, 3),  // eraser
        pointAt(100, 96, kStrokeA, 2),   // fill
        pointAt(96, 100, kStrokeB),
        pointAt(130, 130),               // out of radius
    };
    // Copies are stored, which works here because copying carries the type and the deleted and
    // enabled flags that the searches filter by.
    h.addWithToleranceBulk(stored, 0, true);
    EXPECT_EQ(h.findPoints({100, 100}, 10, false).size(), 1u);           // stroke B
    // Forcing brings back the disabled point only. Deleted, eraser and fill points stay out.
    EXPECT_EQ(h.findPoints({100, 100}, 10, true).size(), 2u);            // + disabled
    EXPECT_EQ(h.findPoints({100, 100}, 10, true, kStrokeB).size(), 1u);  // only stroke B

    // Two consecutive points of one stroke 1.0 apart come back as one midpoint copy, and only
    // the first one's find count grows.
    SpatialHash m(kTablet);
    auto a = pointAt(200, 200), b = pointAt(201, 201);
    // Copying is off so that the find counts the search changes can be read from a and b.
    m.addWithToleranceBulk({a, b}, 0, false);
    const auto found = m.findPoints({200, 200}, 10, false);
    ASSERT_EQ(found.size(), 1u);
    // The midpoint is a new object, so moving it leaves a and b where they are: (200 + 201) / 2 =
    // 200.5.
    EXPECT_EQ(found[0]->CGPointValue, (Point{200.5, 200.5}));
    EXPECT_EQ(a->findCount, 1u);
    EXPECT_EQ(b->findCount, 0u);
    // A second point that the search would pass over is not merged into the result.
    b->deleted = true;
    const auto alone = m.findPoints({200, 200}, 10, false);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0]->CGPointValue, (Point{200, 200}));
}

TEST(SpatialHashFind, MergedResultsStopACellAt251) {
    SpatialHash h(kTablet);
    std::vector<SketchPointRef> pts;
    // Lays 20 points to a row over 30 rows, half a unit apart, from (300, 300) to (309.5, 314.5).
    // All of them fall in cell (9, 9).
    for (int i = 0; i < 600; ++i) pts.push_back(pointAt(300 + (i % 20) * 0.5, 300 + (i / 20) * 0.5));
    h.addWithToleranceBulk(pts, 0, false);
    // Each of the 600 points is within the radius, and merging them in pairs would still leave
    // 300, so the limit per cell is what ends the search.
    EXPECT_EQ(h.findPoints({305, 305}, 30, false).size(), 251u);
}

TEST(SpatialHashFind, SearchCellsSpiralFromTheQueryCell) {
    SpatialHash h(kTablet);
    // Cell (1, 1) with a radius inside one ring: the cell, then ring 1 in spiral order, all
    // eight neighbours included.
    const auto ring = cellsOf(h.getSearchCells({48, 48}, 20));
    // Cell (0, 0) is listed although its nearest corner is 22.6 from the query and the radius is
    // 20. The list serves any query position inside cell (1, 1), which is why another position
    // there can reuse it.
    const std::vector<std::pair<int, int>> expected = {{1, 1}, {2, 1}, {2, 0}, {1, 0}, {0, 0},
                                                       {0, 1}, {0, 2}, {1, 2}, {2, 2}};
    EXPECT_EQ(ring, expected);
    // At the grid's corner only existing cells are listed; radius 40 reaches ring 2 at most.
    const auto corner = cellsOf(h.getSearchCells({5, 5}, 40));
    EXPECT_EQ(corner.front(), (std::pair<int, int>{0, 0}));
    // A set drops duplicates, so equal sizes mean that no cell is listed twice and no point would
    // be searched twice.
    EXPECT_EQ(std::set(corner.begin(), corner.end()).size(), corner.size());
    for (auto [i, j] : corner) EXPECT_TRUE(i <= 2 && j <= 2 && i >= 0 && j >= 0);
    // Nine cells lie within two steps of the corner. The gap from (32, 32) to (64, 64) is 45.3,
    // which rules out the ninth.
    EXPECT_EQ(corner.size(), 8u);  // (2, 2) lies farther than 40 from every point of (0, 0)
    // The same cell and radius answer the cached list.
    EXPECT_EQ(cellsOf(h.getSearchCells({40, 60}, 20)), expected);
}

TEST(SpatialHashFind, SpiralStepsRingAfterRing) {
    SpatialHash h(kTablet);
    // The walk is measured from this cell, so it has to be set before the first step. (10, 10) is
    // far enough from the edges for two full rings.
    h.setSpiralStart({10, 10});
    std::vector<std::pair<int, int>> walk;
    Point c{10, 10};
    for (int n = 0; n < 13; ++n) {
        // Each step takes the cell returned by the step before.
        c = h.spiralSearch(c, 0);
        walk.emplace_back(int(c.x) - 10, int(c.y) - 10);
    }
    // Eight steps close ring 1, from (1, 0) round to (1, 1); the walk then moves out to (2, 1) and
    // the last five steps belong to ring 2.
    const std::vector<std::pair<int, int>> expected = {{1, 0},  {1, -1}, {0, -1}, {-1, -1}, {-1, 0},
                                                       {-1, 1}, {0, 1},  {1, 1},  {2, 1},   {2, 0},
                                                       {2, -1}, {2, -2}, {1, -2}};
    EXPECT_EQ(walk, expected);
}

TEST(SpatialHashFind, ModesOverOnePointOfEachType) {
    SpatialHash h(kTablet);
    // All four points are within 3.2 of the query (101, 101), so only mode and stroke decide the
    // counts.
    h.addWithToleranceBulk({pointAt(100, 100, kStrokeA, 0), pointAt(102, 100, kStrokeA, 2),
                            pointAt(104, 100, kStrokeA, 3), pointAt(100, 104, kStrokeB, 0)},
                           0, false);
    struct Case {
        int mode;
        std::uint64_t all, strokeA;
    };
    // Each row holds the mode, the count over all strokes and the count for stroke A. Mode 2 sees
    // the two type 0 points, one per stroke; mode 7 counts the same as mode 0.
    for (const Case& c : {Case{0, 3, 2}, Case{1, 1, 1}, Case{2, 2, 1}, Case{3, 1, 1}, Case{7, 3, 2}}) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(h.findPointCount({101, 101}, 10, nullptr, c.mode, false), c.all);
        EXPECT_EQ(h.findPointCount({101, 101}, 10, kStrokeA, c.mode, false), c.strokeA);
    }
    EXPECT_TRUE(h.findPointAny({101, 101}, 10, kStrokeA, 1));
    // A null stroke means something else here than in findPointCount: it matches only points that
    // have no stroke, instead of lifting the filter.
    EXPECT_FALSE(h.findPointAny({101, 101}, 10, nullptr, 0));  // no point without a stroke
    h.setFillEnabled(false);
    EXPECT_EQ(h.findPointCount({101, 101}, 10, nullptr, 1, false), 0u);
    // The force argument overrides the fill switch. findPointAny and findPointsNew take no such
    // argument and find nothing while fill is off.
    EXPECT_EQ(h.findPointCount({101, 101}, 10, nullptr, 1, true), 1u);
    EXPECT_FALSE(h.findPointAny({101, 101}, 10, kStrokeA, 1));
    EXPECT_TRUE(h.findPointsNew({101, 101}, 10, 1).empty());
    // The scale multiplies the radius, 10 * 0.1 = 1, while the nearest point is 1.4 away.
    h.setScaleFactor(0.1);  // radius 1: nothing within reach
    EXPECT_EQ(h.findPointCount({101, 101}, 10, nullptr, 0, false), 0u);
}

TEST(SpatialHashFind, SampledSearch) {
    SpatialHash h(kTablet);
    h.setRandomSeed(7);
    std::vector<SketchPointRef> few;
    for (int i = 0; i < 3; ++i) few.push_back(pointAt(100 + i * 3, 100));
    h.addWithToleranceBulk(few, 0, false);
    auto found = h.findPointsNew({100, 100}, 20, 0);
    EXPECT_EQ(found.size(), 3u);  // fewer than 10 candidates: each once

    SpatialHash many(kTablet);
    many.setRandomSeed(7);
    std::vector<SketchPointRef> pts;
    for (int i = 0; i < 30; ++i) pts.push_back(pointAt(300 + i * 0.5, 300));
    many.addWithToleranceBulk(pts, 0, false);
    // All 30 points are within the radius, but with 10 or more candidates the search draws ten
    // instead of returning each one.
    EXPECT_EQ(many.findPointsNew({305, 300}, 20, 0).size(), 10u);  // ten draws
    many.disableAll();
    // This search cannot be forced, so disabled points yield nothing until they are enabled again.
    EXPECT_TRUE(many.findPointsNew({305, 300}, 20, 0).empty());
    many.enableAll();
    EXPECT_EQ(many.findPointsNew({305, 300}, 20, 0).size(), 10u);
}

TEST(SpatialHashFind, EraserPointsAcrossCellsAndOfOneStroke) {
    SpatialHash h(kTablet);
    h.addWithToleranceBulk({pointAt(100, 100, kStrokeA, 3), pointAt(140, 100, kStrokeA, 3),
                            pointAt(60, 100, kStrokeA, 3), pointAt(100, 100, kStrokeB, 3),
                            pointAt(101, 100, kStrokeA, 0)},
                           0, false);
    // The points at 60 and 140 are 40 away, in columns 1 and 4, while the query is in column 3, so
    // the search has to reach two cells to the left. The type 0 point at 101 is left out.
    EXPECT_EQ(h.findEraserPoints({100, 100}, 45, kStrokeA).size(), 3u);
    EXPECT_EQ(h.findEraserPoints({100, 100}, 45, kStrokeB).size(), 1u);
    EXPECT_EQ(h.findEraserPoints({100, 100}, 5, kStrokeA).size(), 1u);
}

TEST(SpatialHashFlags, FlagWalkAndFindCounts) {
    SpatialHash h(kTablet);
    h.addWithToleranceBulk({pointAt(10, 10), pointAt(100, 100)}, 0, false);
    // The first argument is the flag state to look for, the second the state to leave behind. This
    // call finds both points unflagged and flags them, so the next finds none; the third finds
    // both again and clears them.
    EXPECT_EQ(h.getMaybeFlaggedPoints(false, true).size(), 2u);
    EXPECT_EQ(h.getMaybeFlaggedPoints(false, false).size(), 0u);
    EXPECT_EQ(h.getMaybeFlaggedPoints(true, false).size(), 2u);
    auto stored = h.findAllPointsInPlace({10, 10}, 1);
    ASSERT_EQ(stored.size(), 1u);
    // The search returns the stored objects and not copies, so writing here changes what the index
    // holds.
    stored[0]->findCount = 25;
    h.reduceFindCount();
    EXPECT_EQ(stored[0]->findCount, 2u);
}

TEST(SpatialHashTransform, KeepsEveryPointAndDropsDeletedOnes) {
    SpatialHash h(kTablet);
    std::vector<SketchPointRef> pts;
    for (int i = 0; i < 20; ++i) pts.push_back(pointAt(100 + i * 2.5, 200));
    // The mark must be set before the add, because the index takes its copies at that moment.
    pts.back()->deleted = true;
    h.addWithToleranceBulk(pts, 0, true);
    // Even an identity transform drops the deleted point, but it must not thin out the others as a
    // tolerant add might.
    h.transformPoints(AffineTransform::identity());
    EXPECT_EQ(h.pointCount(), 19u);  // points 2.5 apart all stay
    // A half turn about the screen's centre maps every point one to one.
    const AffineTransform turn{-1, 0, 0, -1, 768, 1024};
    h.transformPoints(turn);
    EXPECT_EQ(h.pointCount(), 19u);
    // (100, 200) goes to (668, 824), which lies in another cell. It is found there only if the
    // points were sorted into cells again.
    EXPECT_EQ(h.findAllPointsInPlace({768 - 100, 1024 - 200}, 0.5).size(), 1u);
}

TEST(SpatialHashDelegate, DeprecateDelegateClearsMatchingDelegates) {
    struct D : BeforeDeallocDelegateProtocol {
        void onDealloc(SketchPoint*) override {}
    } d;
    SpatialHash h(kTablet);
    auto p = pointAt(10, 10);
    p->delegate = &d;
    // The fast add stores p itself. A copy would carry no delegate, and there would be nothing to
    // clear.
    h.fastAddSketchPoint(p, kStrokeA);
    h.deprecateDelegate(&d);
    EXPECT_EQ(p->delegate, nullptr);
}

class SpatialHashArchive : public ::testing::Test {
protected:
    // Both steps must come before a test body runs: archiving needs the registered classes, and an
    // index built without a size takes its grid from the profile.
    void SetUp() override {
        registerModelArchiveClasses();
        setCurrentDeviceProfile(DeviceProfile::phone());
    }
    // The profile is global state, so it is put back for the tests that follow.
    void TearDown() override { resetDeviceProfileForTesting(); }
    test::TempHome home_;
};

TEST_F(SpatialHashArchive, RoundTripKeepsPointsNameAndEdgeCells) {
    SpatialHash h;  // the phone's grid, 12 x 21
    h.setName("Layer.LAYER_HASH2");
    auto edge = pointAt(370, 660);  // last column and row
    edge->findCount = 55;
    h.addWithToleranceBulk({pointAt(10, 10), edge, pointAt(200, 300, kStrokeA, 2)}, 0, false);
    std::string error;
    auto bytes = archive(h, true, &error);
    ASSERT_TRUE(bytes) << error;
    auto back = unarchiveObjectOf<SpatialHash>(*bytes, SpatialHash::archiveClasses(), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->name(), "Layer.LAYER_HASH2");
    EXPECT_EQ(back->pointCount(), 3u);
    EXPECT_FALSE(back->fillEnabled());
    // The count sees the read point without being forced, while findPoints below does not:
    // counting does not look at the enabled flag.
    EXPECT_EQ(back->findPointCount({370, 660}, 3, nullptr, 2, false), 1u);
    // Read points are disabled: only forced searches see them.
    EXPECT_TRUE(back->findPoints({370, 660}, 3, false).empty());
    EXPECT_EQ(back->findPoints({370, 660}, 3, true).size(), 1u);
    EXPECT_EQ(back->findPointCount({200, 300}, 3, nullptr, 1, false), 0u);  // fill off when read
    // Forcing lets the count see the fill point although fill is switched off after reading.
    EXPECT_EQ(back->findPointCount({200, 300}, 3, nullptr, 1, true), 1u);
}

TEST_F(SpatialHashArchive, WritesOnlyCellsThatHoldPoints) {
    SpatialHash h;
    h.addWithToleranceBulk({pointAt(40, 40)}, 0, false);
    // Leaves cell (1, 1) used but empty, so the archive is written from a grid in which one cell
    // has been filled and cleared.
    h.clearAll();
    h.addWithToleranceBulk({pointAt(70, 40)}, 0, false);
    std::string error;
    auto bytes = archive(h, true, &error);
    ASSERT_TRUE(bytes) << error;
    auto back = unarchiveObjectOf<SpatialHash>(*bytes, SpatialHash::archiveClasses(), &error);
    ASSERT_TRUE(back) << error;
    // The cell exists after reading even though it held nothing, so callers can still ask for it.
    EXPECT_EQ(back->cellAt(1, 1)->count(), 0u);
    EXPECT_EQ(back->cellAt(2, 1)->count(), 1u);
    EXPECT_TRUE(back->cellAt(2, 1)->dirty);
}

TEST_F(SpatialHashArchive, AGridFromALargerScreenKeepsItsCells) {
    SpatialHash big(kTablet);
    big.addWithToleranceBulk({pointAt(700, 1000)}, 0, false);
    std::string error;
    auto bytes = archive(big, true, &error);
    ASSERT_TRUE(bytes) << error;
    auto back = unarchiveObjectOf<SpatialHash>(*bytes, SpatialHash::archiveClasses(), &error);
    ASSERT_TRUE(back) << error;
    // The point's cell is (21, 31), outside the phone's 12 by 21 grid. The size therefore has to
    // come from the archive and not from the current profile.
    EXPECT_EQ(back->columns(), 24);
    EXPECT_EQ(back->pointCount(), 1u);
}

TEST_F(SpatialHashArchive, ABackgroundArchiveAndMainThreadAddsDoNotCollide) {
    SpatialHash h;
    // Fills rows from y = 5 to y = 203, 6 apart. That is wider than the removal box, so each
    // removal below takes only its own point.
    for (int i = 0; i < 2000; ++i) h.addWithTolerance(pointAt(5 + (i % 60) * 6, 5 + (i / 60) * 6), 0);
    // Archives five times while the main thread changes the same index, so each archive must read
    // a consistent state.
    std::thread saver([&] {
        for (int n = 0; n < 5; ++n) {
            std::string error;
            auto bytes = archive(h, true, &error);
            EXPECT_TRUE(bytes) << error;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // New points start at y = 300, well below the area being emptied, so adds and removals do
        // not undo each other.
        h.addPoint(pointAt(7 + (i % 50) * 7, 300 + (i / 50) * 7));
        h.removePoint({5.0 + (i % 60) * 6, 5.0 + (i / 60) * 6});
    }
    // Joining comes first: the thread uses h by reference, and destroying a thread that is still
    // joinable would end the program.
    saver.join();
    EXPECT_GT(h.pointCount(), 0u);
}

TEST_F(SpatialHashArchive, DamagedArchivesAnswerAnError) {
    SpatialHash h;
    h.addWithToleranceBulk({pointAt(40, 40), pointAt(90, 90)}, 0, false);
    auto bytes = archive(h, true);
    ASSERT_TRUE(bytes);
    // Covers no data at all, a short beginning, half of the data and a loss of just the last byte.
    // Each must give null and a message, not a partly filled index.
    for (std::size_t cut : {std::size_t(0), std::size_t(8), bytes->size() / 2, bytes->size() - 1}) {
        std::string error;
        Data truncated(bytes->begin(), bytes->begin() + std::ptrdiff_t(cut));
        EXPECT_FALSE(unarchiveObjectOf<SpatialHash>(truncated, SpatialHash::archiveClasses(), &error));
        EXPECT_FALSE(error.empty());
    }
    // A reader that does not expect an index refuses it.
    std::string error;
    // The data is intact here; reading fails because the list of accepted class names lacks the
    // index.
    EXPECT_FALSE(unarchiveObjectOf<SpatialHash>(*bytes, {"Layer"}, &error));
}

}  // namespace
}  // namespace qvx
