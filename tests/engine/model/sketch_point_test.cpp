/*
 * Checks how a sketch point is built, copied, grown, destroyed and archived. Each test makes
 * points through the static factories, changes public fields directly and reads them back, with
 * tables where several inputs share the same expectations. Points are held by shared references; a
 * copy refers back to its source only weakly, and a point reports its own destruction to its
 * delegate. The archive test has to register the model classes before it writes or reads anything.
 */
#include "engine/model/ModelArchive.h"
#include "engine/model/SketchPoint.h"
#include "platform/foundation/ArchiveObjects.h"
#include "platform/foundation/KeyedArchive.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvx {
namespace {

// Strokes are only referred to by points, never dereferenced: distinct addresses suffice.
alignas(8) char strokeStorage[2];
Stroke* const kStroke = reinterpret_cast<Stroke*>(&strokeStorage[0]);

// Runs each factory through the same checks. The radius argument has to reach both pathMajorRadius
// and toolRadius, and a point made without a stroke leaves both at 0.
TEST(SketchPoint, FactoriesSetTheirFields) {
    struct Case {
        const char* name;
        SketchPointRef point;
        std::int32_t type;
        bool pointilization;
        // Separates the null rect from the zero rect: the plain factory starts with Rect{}, while
        // the factories that take a stroke start with the null one.
        bool nullChangedRec;
        Stroke* stroke;
        double radius;
    };
    const Point at{12, 34};
    const std::vector<Case> cases = {
        {"plain", SketchPoint::newSketchPointWithCGPoint(at), 0, false, false, nullptr, 0},
        {"stroke", SketchPoint::newSketchPointWithCGPoint(at, kStroke, 7), 0, false, true, kStroke, 7},
        {"fill", SketchPoint::newFillPointWithCGPoint(at, kStroke, 7), 2, false, true, kStroke, 7},
        {"eraser", SketchPoint::newEraserPointWithCGPoint(at, kStroke, 7), 3, false, true, kStroke, 7},
        {"pointilization", SketchPoint::newPointilizationPointWithCGPoint(at, kStroke, 7), 0, true, true, kStroke, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.point->CGPointValue, at);
        EXPECT_EQ(c.point->pointType, c.type);
        EXPECT_EQ(c.point->pointilization, c.pointilization);
        EXPECT_TRUE(c.point->enabled);
        EXPECT_FALSE(c.point->isCopy());
        EXPECT_EQ(c.point->stroke, c.stroke);
        EXPECT_EQ(c.point->pathMajorRadius, c.radius);
        EXPECT_EQ(c.point->toolRadius, c.radius);
        EXPECT_EQ(c.point->changedRec().isNull(), c.nullChangedRec);
        // Not being null would also fit an ordinary rect, so the plain point is pinned to the zero
        // rect as well.
        if (!c.nullChangedRec) {
            EXPECT_EQ(c.point->changedRec(), Rect{});
        }
    }
}

// Several sample fields change their name on the way: rotation becomes calculatedRotation, radius
// becomes calculatedRadius and velocity becomes speed. Nearly all values differ, so two swapped
// assignments would show.
TEST(SketchPoint, FromSampleTakesTheSampleFields) {
    QVXPoint s;
    s.fatScore = 0.25;
    s.skinnyScore = 0.5;
    s.azimuthAngle = 1.25;
    s.azimuthVector = {0.6, 0.8};
    s.location = {5, 6};
    s.predicted = true;
    s.pathMajorRadius = 9;
    s.rotation = 0.75;
    s.radius = 4;
    s.touchType = 2;
    s.velocity = 3.5;
    s.force = 0.9;  // not carried
    const auto p = SketchPoint::newSketchPointWithQVXPoint(s);
    EXPECT_EQ(p->fatScore, 0.25);
    EXPECT_EQ(p->skinnyScore, 0.5);
    EXPECT_EQ(p->azimuth, 1.25);
    EXPECT_EQ(p->azimuthVector, (Point{0.6, 0.8}));
    EXPECT_EQ(p->CGPointValue, (Point{5, 6}));
    EXPECT_TRUE(p->predicted);
    EXPECT_EQ(p->pathMajorRadius, 9);
    EXPECT_EQ(p->calculatedRotation, 0.75);
    EXPECT_EQ(p->calculatedRadius, 4);
    EXPECT_EQ(p->touchType, 2);
    EXPECT_EQ(p->speed, 3.5);
    // The sample's force of 0.9 must not turn up here; a point made from a sample starts with no
    // pressure.
    EXPECT_EQ(p->pressure, 0);
    EXPECT_TRUE(p->enabled);
    EXPECT_TRUE(p->changedRec().isNull());
}

// Gives the source values that differ from a new point's, so a field lost in copying fails its own
// check below.
TEST(SketchPoint, CopyCarriesTheCopiedFieldsOnly) {
    auto s = SketchPoint::newFillPointWithCGPoint({1, 2}, kStroke, 3);
    s->findCount = 4; s->fatScore = 0.1; s->skinnyScore = 0.2; s->predicted = true; s->alpha = 0.3;
    s->rotationalValue = 0.4; s->azimuth = 0.5; s->azimuthVector = {1, 0}; s->calculatedRotation = 0.6;
    s->calculatedRadius = 0.7; s->toolRadius = 8; s->touchType = 2; s->speed = 9; s->pathMajorRadius = 10;
    s->deleted = true; s->setChangedRec(makeRect(1, 1, 2, 2)); s->pressure = 0.8; s->vector = {0, 1};
    s->strokeindex = 11; s->time_stamp = 12;
    // Not copied:
    s->retired = true; s->skipHashAdd = true; s->debugging = true; s->flagged = true;
    // A copy of a pointilization point is therefore no longer marked as one, although its
    // pointType is carried over.
    s->pointilization = true; s->spiderVisitCount = 13;

    const auto c = SketchPoint::copySketchPoint(*s);
    EXPECT_EQ(c->findCount, 4u); EXPECT_EQ(c->fatScore, 0.1); EXPECT_EQ(c->skinnyScore, 0.2);
    EXPECT_TRUE(c->predicted); EXPECT_EQ(c->alpha, 0.3); EXPECT_EQ(c->rotationalValue, 0.4);
    EXPECT_EQ(c->azimuth, 0.5); EXPECT_EQ(c->azimuthVector, (Point{1, 0}));
    EXPECT_EQ(c->calculatedRotation, 0.6); EXPECT_EQ(c->calculatedRadius, 0.7); EXPECT_EQ(c->toolRadius, 8);
    EXPECT_EQ(c->touchType, 2); EXPECT_EQ(c->CGPointValue, (Point{1, 2})); EXPECT_EQ(c->stroke, kStroke);
    EXPECT_TRUE(c->enabled); EXPECT_EQ(c->speed, 9); EXPECT_EQ(c->pathMajorRadius, 10); EXPECT_TRUE(c->deleted);
    EXPECT_EQ(c->changedRec(), makeRect(1, 1, 2, 2)); EXPECT_EQ(c->pressure, 0.8);
    EXPECT_EQ(c->vector, (Point{0, 1})); EXPECT_EQ(c->pointType, 2); EXPECT_EQ(c->strokeindex, 11u);
    EXPECT_EQ(c->time_stamp, 12);
    EXPECT_FALSE(c->retired); EXPECT_FALSE(c->skipHashAdd); EXPECT_FALSE(c->debugging);
    EXPECT_FALSE(c->flagged); EXPECT_FALSE(c->pointilization); EXPECT_EQ(c->delegate, nullptr);
    EXPECT_EQ(c->spiderVisitCount, 0u);
}

// Copying a copy passes on the source's own reference, so second leads to original and not to
// first. Chains stay one step deep however often a point is copied.
TEST(SketchPoint, CopyOfACopyPointsAtTheFirstOfTheChain) {
    auto original = SketchPoint::newSketchPointWithCGPoint({1, 1});
    auto first = SketchPoint::copySketchPoint(*original);
    auto second = SketchPoint::copySketchPoint(*first);
    EXPECT_EQ(first->copyOfPoint().lock(), original);
    EXPECT_EQ(second->copyOfPoint().lock(), original);
    // A copy does not keep its source alive.
    original.reset();
    EXPECT_TRUE(second->copyOfPoint().expired());
    // isCopy has to hold after the source is gone, so it cannot be answered by asking whether the
    // weak reference still locks.
    EXPECT_TRUE(second->isCopy());
}

// A rect without area is replaced, because a union with it would stretch the result to its corner:
// 0 by 8 at the origin joined with a would give 15 by 15 instead of a. For the normal case, (0,
// 0)..(2, 2) and (10, 10)..(15, 15) join to (0, 0, 15, 15).
TEST(SketchPoint, ChangedRecReplacesAnEmptyRectAndUnionsOtherwise) {
    struct Case {
        const char* name;
        Rect start;
        Rect arg;
        Rect expected;
    };
    const Rect a = makeRect(10, 10, 5, 5);
    const std::vector<Case> cases = {
        {"null", Rect::null(), a, a},
        {"zero", Rect{}, a, a},
        {"zero width", makeRect(0, 0, 0, 8), a, a},
        {"normal", makeRect(0, 0, 2, 2), a, makeRect(0, 0, 15, 15)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = SketchPoint::newSketchPointWithCGPoint({0, 0});
        p->setChangedRec(c.start);  // the zero start rect is replaced by the start rect
        p->setChangedRec(c.arg);
        EXPECT_EQ(p->changedRec(), c.expected);
    }
}

// Keeps the addresses of the points that report their end. They are for comparing only, since the
// points are gone afterwards.
struct CountingDelegate : BeforeDeallocDelegateProtocol {
    std::vector<SketchPoint*> seen;
    void onDealloc(SketchPoint* p) override { seen.push_back(p); }
};

TEST(SketchPoint, DestructionTellsTheDelegateOnce) {
    CountingDelegate d;
    auto p = SketchPoint::newSketchPointWithCGPoint({0, 0});
    // The address is taken while p still owns the point, as it is needed for the comparison after
    // the reset.
    SketchPoint* raw = p.get();
    p->delegate = &d;
    auto copy = SketchPoint::copySketchPoint(*p);  // a copy has no delegate
    copy.reset();
    EXPECT_TRUE(d.seen.empty());
    p.reset();
    ASSERT_EQ(d.seen.size(), 1u);
    EXPECT_EQ(d.seen[0], raw);
}

// Only type and position survive the round trip; the other fields come back at their defaults.
TEST(SketchPoint, ArchiveKeepsTypeAndPositionOnly) {
    registerModelArchiveClasses();
    // Type 3 differs from the default 0, so a lost type would show. Both coordinates are exact
    // binary fractions, which allows comparing them with equality.
    auto p = SketchPoint::newEraserPointWithCGPoint({3.5, 7.25}, kStroke, 6);
    p->strokeindex = 5;
    p->setChangedRec(makeRect(0, 0, 4, 4));
    std::string error;
    auto bytes = archive(*p, true, &error);
    ASSERT_TRUE(bytes) << error;
    auto back = unarchiveObjectOf<SketchPoint>(*bytes, {SketchPoint::kClassName}, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->CGPointValue, (Point{3.5, 7.25}));
    EXPECT_EQ(back->pointType, 3);
    EXPECT_FALSE(back->enabled);  // so unforced and sampled searches pass over it
    EXPECT_EQ(back->stroke, nullptr);
    EXPECT_EQ(back->strokeindex, 0u);
    EXPECT_EQ(back->toolRadius, 0);
    // The 4 by 4 rect is dropped and the zero rect takes its place, not the null rect that the
    // eraser factory sets.
    EXPECT_EQ(back->changedRec(), Rect{});
    EXPECT_FALSE(back->isCopy());
}

}  // namespace
}  // namespace qvx
