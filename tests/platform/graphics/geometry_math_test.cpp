// Rect rules around the null rect, and affine transforms (composition order, inversion).

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/RectMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace qvx {
namespace {

const Rect kNull = Rect::null();

TEST(RectMath, NullRectRules) {
    const Rect r = makeRect(1, 2, 3, 4);
    // Null is the neutral element of union, so a running union can start from it without pulling
    // in the origin.
    EXPECT_EQ(rectUnion(kNull, r), r);
    EXPECT_EQ(rectUnion(r, kNull), r);
    EXPECT_TRUE(rectUnion(kNull, kNull).isNull());
    EXPECT_TRUE(rectIntegral(kNull).isNull());
    EXPECT_TRUE(rectInset(kNull, 1, 1).isNull());
    EXPECT_TRUE(rectOffset(kNull, 1, 1).isNull());
    EXPECT_TRUE(rectApplyAffineTransform(kNull, AffineTransform::makeScale(2, 2)).isNull());
    EXPECT_TRUE(rectIntersection(kNull, r).isNull());
    // Null counts as empty, but an empty rect need not be null: the touching-edges row in the next
    // test yields a zero-width strip that keeps its position.
    EXPECT_TRUE(rectIsEmpty(kNull));
    EXPECT_FALSE(rectContainsPoint(kNull, {0, 0}));
}

TEST(RectMath, IntersectionUnionIntegralTable) {
    struct Case { Rect a, b, intersection, unionRect; };
    const Case cases[] = {
        // overlapping
        {makeRect(0, 0, 10, 10), makeRect(5, 5, 10, 10), makeRect(5, 5, 5, 5), makeRect(0, 0, 15, 15)},
        // disjoint: null intersection, union spans both
        {makeRect(0, 0, 2, 2), makeRect(5, 5, 1, 1), kNull, makeRect(0, 0, 6, 6)},
        // touching edges: a zero-width strip, not null
        {makeRect(0, 0, 10, 10), makeRect(10, 0, 5, 10), makeRect(10, 0, 0, 10), makeRect(0, 0, 15, 10)},
        // negative sizes are standardised first
        {makeRect(10, 10, -10, -10), makeRect(2, 2, 2, 2), makeRect(2, 2, 2, 2), makeRect(0, 0, 10, 10)},
    };
    for (const Case& c : cases) {
        // The disjoint row compares against kNull with ==, so two null rects have to be equal to
        // each other.
        EXPECT_EQ(rectIntersection(c.a, c.b), c.intersection) << c.a.origin.x << "," << c.b.origin.x;
        EXPECT_EQ(rectUnion(c.a, c.b), c.unionRect);
    }
    // This is stricter than having a non-null intersection. The same pair gives a zero-width strip
    // in the table, yet it does not intersect because no area is shared.
    EXPECT_FALSE(rectIntersects(makeRect(0, 0, 10, 10), makeRect(10, 0, 5, 10)));
    EXPECT_TRUE(rectIntersects(makeRect(0, 0, 10, 10), makeRect(9, 0, 5, 10)));

    // The origin rounds down and the far edge rounds up, so the result covers the input: 0.5..1.5
    // becomes 0..2.
    EXPECT_EQ(rectIntegral(makeRect(0.5, 0.5, 1, 1)), makeRect(0, 0, 2, 2));
    // Rounding down also holds below zero: x runs from -0.5 to 1.5 and becomes -1..2, width 3,
    // while y 1.25..1.75 becomes 1..2.
    EXPECT_EQ(rectIntegral(makeRect(-0.5, 1.25, 2, 0.5)), makeRect(-1, 1, 3, 1));
    // The negative width is standardised before rounding: x covers 1.5..3, which grows to 1..3.
    EXPECT_EQ(rectIntegral(makeRect(3, 3, -1.5, 1)), makeRect(1, 3, 2, 1));
    EXPECT_EQ(rectInset(makeRect(0, 0, 10, 10), -1, -1), makeRect(-1, -1, 12, 12));
    // Each side moves in by 6, leaving a width of 10 - 12 = -2. One negative dimension is enough
    // for null, even though the height would still be 8.
    EXPECT_TRUE(rectInset(makeRect(0, 0, 10, 10), 6, 1).isNull());
}

TEST(RectMath, TransformedRectIsTheBoundingBox) {
    // Turning by 45 degrees sends (2, 0) to (√2, √2), (0, 2) to (-√2, √2) and (2, 2) to (0, 2√2),
    // which gives the box checked below.
    const Rect r = rectApplyAffineTransform(makeRect(0, 0, 2, 2), AffineTransform::makeRotation(M_PI / 4));
    EXPECT_NEAR(r.origin.x, -std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(r.origin.y, 0, 1e-12);
    EXPECT_NEAR(r.size.width, 2 * std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(r.size.height, 2 * std::sqrt(2.0), 1e-12);
    // A y flip keeps a positive size.
    EXPECT_EQ(rectApplyAffineTransform(makeRect(1, 1, 2, 3), AffineTransform{1, 0, 0, -1, 0, 10}),
              makeRect(1, 6, 2, 3));
}

TEST(AffineTransform, ComposesInContextOrder) {
    // translated(): the translation applies first, then the scale already there.
    const AffineTransform t = AffineTransform::makeScale(2, 3).translated(1, 1);
    // The origin moves to (1, 1) and is then scaled to (2, 3). The opposite order would give (1,
    // 1).
    const Point p = applyTransform({0, 0}, t);
    EXPECT_EQ(p, (Point{2, 3}));
    // concat: this first, then the argument.
    const AffineTransform u = AffineTransform::makeTranslation(1, 0).concat(AffineTransform::makeScale(10, 10));
    EXPECT_EQ(applyTransform({1, 1}, u), (Point{20, 10}));
    // A size goes through the linear part only, so the translation of 10 held in u is dropped.
    EXPECT_EQ(applyTransformToSize({1, 1}, u), (Size{10, 10}));
}

TEST(AffineTransform, InvertsAndLeavesSingularUnchanged) {
    // Rotation, unequal scales, a mirrored axis and a translation together leave no coefficient at
    // a trivial value. The determinant is 2 * -0.5 = -1.
    const AffineTransform t = AffineTransform::makeRotation(0.3).scaled(2, -0.5).translated(7, -3);
    const AffineTransform round = t.concat(t.inverted());
    EXPECT_NEAR(round.a, 1, 1e-12);
    EXPECT_NEAR(round.b, 0, 1e-12);
    EXPECT_NEAR(round.c, 0, 1e-12);
    EXPECT_NEAR(round.d, 1, 1e-12);
    EXPECT_NEAR(round.tx, 0, 1e-12);
    EXPECT_NEAR(round.ty, 0, 1e-12);

    // The rank-one entry has determinant 1*4 - 2*2 = 0 although none of its coefficients is zero.
    // The NAN entry has a NaN determinant, which a plain comparison with zero would not catch.
    const AffineTransform singulars[] = {
        {0, 0, 0, 0, 0, 0},        // the zero transform (no drawing yet)
        {0, 0, 0, 0, 12, -4},      // zero with a translation
        {1, 2, 2, 4, 3, 3},        // rank one
        {NAN, 0, 0, 1, 0, 0},
    };
    for (const AffineTransform& s : singulars) {
        const AffineTransform inv = s.inverted();
        // Bytes are compared because NaN is unequal to itself, so == would fail on the last entry
        // even when it came back untouched.
        EXPECT_EQ(std::memcmp(&inv, &s, sizeof s), 0);
        EXPECT_FALSE(s.isInvertible());
    }
    EXPECT_TRUE(AffineTransform::identity().isIdentity());
}

}  // namespace
}  // namespace qvx
