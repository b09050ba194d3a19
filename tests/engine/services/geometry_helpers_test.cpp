/*
 * Pins down the numbers that come out of the geometry, colour, shape and bitmap-size helpers,
 * using small inputs that can be checked by hand. The tests share no state; only the averaging
 * test depends on the order of its calls. Exact comparison suits results that binary arithmetic
 * hits exactly, and a tolerance covers those where pi, exp or decimal fractions bring in rounding.
 * A rewritten formula that is equal on paper can therefore still fail an exact check.
 */
#include "engine/services/GeometryHelpers.h"
#include "engine/services/RunningAverage.h"
#include "engine/services/UtilClass.h"
#include "platform/foundation/NamedException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace qvx {
namespace {

constexpr double kPi = std::numbers::pi;

void expectRectNear(Rect a, Rect b, double tol = 1e-9) {
    EXPECT_NEAR(a.origin.x, b.origin.x, tol);
    EXPECT_NEAR(a.origin.y, b.origin.y, tol);
    EXPECT_NEAR(a.size.width, b.size.width, tol);
    EXPECT_NEAR(a.size.height, b.size.height, tol);
}

TEST(GeometryCurves, LinearMapClamped) {
    struct Case {
        double x, x1, y1, x2, y2, expected;
    };
    // Row four, worked: x = 0.65 is half way from 1 to 0.3, and half way from -50 to 2 is -24. The
    // x ends run downwards there, so x = 2 lies before the start and gives -50, while x = 0 lies
    // past the end and gives 2.
    const std::vector<Case> cases = {
        {5, 0, 1, 10, 0, 0.5}, {-5, 0, 1, 10, 0, 1}, {15, 0, 1, 10, 0, 0},
        // A rising map clamps to the range it spans, not to the constant y2.
        {0.65, 1, -50, 0.3, 2, -24}, {2, 1, -50, 0.3, 2, -50}, {0, 1, -50, 0.3, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(linearMapClamped(c.x, c.x1, c.y1, c.x2, c.y2), c.expected, 1e-9);
    }
}

TEST(GeometryCurves, LogisticAndAngles) {
    // The value is L / (1 + e^(-k(x - x0))) with the arguments in the order x, L, x0, k. At x = x0
    // = 3 the exponent is 0 whatever k is, so the result is half of L = 2.
    EXPECT_DOUBLE_EQ(logisticCurve(3, 2, 3, 10), 1.0);
    EXPECT_NEAR(logisticCurve(100, 2, 3, 1), 2.0, 1e-12);
    EXPECT_NEAR(logisticCurve(4, 1, 3, 1), 1 / (1 + std::exp(-1.0)), 1e-15);
    EXPECT_DOUBLE_EQ(degreesToRadians(180), kPi);
    EXPECT_DOUBLE_EQ(radiansToDegrees(kPi / 2), 90);
}

TEST(GeometryPoints, SinglePrecisionDistances) {
    // The differences and the sum are single floats: 1e-8 vanishes next to 1.
    EXPECT_EQ(squaredDistance({1.00000001, 0}, {0, 0}), 1.0f);
    EXPECT_EQ(squaredDistance({3, 4}, {0, 0}), 25.0f);
    EXPECT_EQ(pointDistance({3, 4}, {0, 0}), 5.0f);
    EXPECT_DOUBLE_EQ(vectorLength({3, 4}), 5.0);
    EXPECT_FLOAT_EQ(vectorAngle({0, 1}), float(kPi / 2));
    // A zero vector has no direction: dividing by its length is 0 / 0, so callers must rule it out
    // or expect NaN.
    EXPECT_TRUE(std::isnan(normalizeVector({0, 0}).x));
}

TEST(GeometryPoints, VectorHelpers) {
    EXPECT_EQ(scalePoint({1, 2}, 3), (Point{3, 6}));
    EXPECT_EQ(addPoints({1, 2}, {3, 4}), (Point{4, 6}));
    EXPECT_EQ(subtractPoints({1, 2}, {3, 4}), (Point{-2, -2}));
    EXPECT_EQ(midPoint({0, 0}, {2, 4}), (Point{1, 2}));
    EXPECT_EQ(lerpPoint({0, 0}, {10, 20}, 0.25), (Point{2.5, 5}));
    EXPECT_EQ(interpolatePoints({0, 0}, {10, 20}, 0.25), (Point{2.5, 5}));
    EXPECT_EQ(rectArea(makeRect(1, 1, 3, 4)), 12);
    EXPECT_EQ(multiplyValues(3, 4), 12);
}

TEST(GeometryPoints, TransformPointAboutCenter) {
    const Size screen{768, 1024};
    EXPECT_EQ(transformPointAboutCenter(AffineTransform::identity(), {10, 20}, screen), (Point{10, 20}));
    // A half turn about the centre.
    const Point turned = transformPointAboutCenter(AffineTransform::makeRotation(kPi), {10, 20}, screen);
    EXPECT_NEAR(turned.x, 758, 1e-9);
    EXPECT_NEAR(turned.y, 1004, 1e-9);
    // Scale by 2 about the centre, then move by (5, 0).
    const Point scaled = transformPointAboutCenter({2, 0, 0, 2, 5, 0}, {384 + 10, 512}, screen);
    // The centre is (384, 512). The offset of 10 is doubled to 20 before the 5 is added, giving
    // 25; moving first would give (10 + 5) * 2 = 30.
    EXPECT_EQ(scaled, (Point{384 + 25, 512}));
}

TEST(GeometryRects, WindowsAndGrowth) {
    // 1 * 2 + 10 = 12 and 2 * 2 + 20 = 24. The window contributes only its origin; the 999s must
    // leave no trace.
    EXPECT_EQ(scaleRectToWindow(makeRect(1, 2, 3, 4), 2, makeRect(10, 20, 999, 999)), makeRect(12, 24, 6, 8));
    EXPECT_EQ(growRectByHalfWidth(makeRect(10, 10, 4, 4), 2), makeRect(9, 9, 6, 6));
    EXPECT_TRUE(growRectByHalfWidth(Rect::null(), 2).isNull());
}

TEST(GeometryRects, UtilClassSpaces) {
    // Identity, input 768 x 1024 into output 1536 x 2048.
    EXPECT_EQ(UtilClass::TransformRectSpace(makeRect(10, 20, 30, 40), AffineTransform::identity(), {768, 1024},
                                            {1536, 2048}, 7.0),
              makeRect(20, 40, 60, 80));
    expectRectNear(UtilClass::transformRect(makeRect(0, 0, 20, 10), AffineTransform::makeRotation(kPi / 2)),
                   makeRect(5, -5, 10, 20));
    // Partial cells count as whole ones: 300 / 128 = 2.34 needs 3, while 256 is exactly 2 and gets
    // no spare cell.
    EXPECT_EQ(UtilClass::CellsFromSize({256, 300}, 128), (Size{2, 3}));
    EXPECT_EQ(UtilClass::CellsFromSize({255.99, 128}, 128), (Size{2, 1}));
    EXPECT_EQ(UtilClass::rectFromHashLocation(2, 3, 128), makeRect(256, 384, 128, 128));
    EXPECT_TRUE(UtilClass::aspectMatch({768, 1024}, {1536, 2048}));
    EXPECT_FALSE(UtilClass::aspectMatch({768, 1024}, {1024, 768}));
    EXPECT_EQ(UtilClass::zoomOffsetToRect(2, {10, 20}, makeRect(99, 99, 40, 60)), makeRect(5, 10, 20, 30));
    // Into zoom space the offset is added before dividing, (10 + 2) / 2 = 6; on the way back it is
    // subtracted after multiplying, 6 * 2 - 2 = 10. The two undo each other, and the rectangle
    // versions below keep the same order.
    EXPECT_EQ(UtilClass::screenToZoom({10, 20}, {2, 4}, 2), (Point{6, 12}));
    EXPECT_EQ(UtilClass::zoomToScreen(10, 20, {2, 4}, 2), (Point{18, 36}));
    EXPECT_EQ(UtilClass::rectToScreenSpace(makeRect(1, 2, 3, 4), {1, 1}, 2), makeRect(1, 3, 6, 8));
    EXPECT_EQ(UtilClass::rectToZoomSpace(makeRect(2, 4, 6, 8), {2, 2}, 2), makeRect(2, 3, 3, 4));
    // Scale 2 about the bounds: offset of the grown rect's corner, corrected by the growth.
    EXPECT_EQ(UtilClass::getOffsetFromTransform(AffineTransform::makeScale(2, 2), makeRect(0, 0, 100, 50)),
              (Point{-50, -25}));
    EXPECT_DOUBLE_EQ(UtilClass::pointOnLine({5, 0}, {0, 0}, {10, 0}), 1.0);
    // Off the line the result grows past 1 instead of dropping to 0, so it must be compared with 1
    // and not used as a yes or no.
    EXPECT_GT(UtilClass::pointOnLine({5, 5}, {0, 0}, {10, 0}), 1.0);
}

TEST(GeometryColours, ComparisonsAndLerps) {
    const simpleColor a{0.1, 0.2, 0.3, 1.0}, b{0.15, 0.2, 0.3, 0.0};
    EXPECT_TRUE(UtilClass::colorsAreSame(a, b, 0.05 + 1e-12));  // alpha plays no part
    EXPECT_FALSE(UtilClass::colorsAreSame(a, b, 0.04));
    const simpleColor l = UtilClass::lerp({0, 0, 0, 1}, {1, 1, 1, 1}, 0.25);
    EXPECT_EQ(l.red, 0.25);
    EXPECT_EQ(l.alpha, 0.25);  // the step itself
    const Color c = UtilClass::lerpColor(Color(0, 0, 0, 0.2), Color(1, 0, 0, 0.4), 0.5);
    EXPECT_EQ(c, Color(0.5, 0, 0, 1.0));
}

struct Sample {
    Point location;
    double pathMajorRadius = 0;
};

std::vector<Sample> circle(int n, double radius, Point centre) {
    std::vector<Sample> out;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * kPi * i / n;
        out.push_back({{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)}, 0});
    }
    return out;
}

TEST(GeometryShapes, CircleTests) {
    const auto ring = circle(40, 50, {100, 100});
    EXPECT_TRUE(UtilClass::pathIsCircle(std::span<const Sample>(ring)));
    const circleDef def = UtilClass::pathIsCircleSP(std::span<const Sample>(ring));
    EXPECT_TRUE(def.isCircle);
    EXPECT_NEAR(def.center.x, 100, 1e-9);
    EXPECT_NEAR(def.radius, 50 * 39.0 / 40.0, 1e-6);  // n - 1 distances over n
    EXPECT_NEAR(UtilClass::stdDeviationOfRadius(std::span<const Sample>(ring)), 0, 1e-9);

    // A step shorter than 2.0 rules the path out, whatever its shape.
    const auto tight = circle(400, 50, {100, 100});
    EXPECT_FALSE(UtilClass::pathIsCircle(std::span<const Sample>(tight)));
    std::vector<Sample> line;
    for (int i = 0; i < 20; ++i) line.push_back({{10.0 * i, 0}, 0});
    EXPECT_FALSE(UtilClass::pathIsCircle(std::span<const Sample>(line)));
    EXPECT_FALSE(UtilClass::pathIsCircleSP(std::span<const Sample>(line)).isCircle);
    const std::vector<Sample> one = {{{1, 1}, 0}};
    EXPECT_FALSE(UtilClass::pathIsCircle(std::span<const Sample>(one)));
}

TEST(GeometryShapes, RadiusSlope) {
    std::vector<Sample> growing;
    // The locations are all equal, so the 0.5 found is growth per sample, not per distance.
    for (int i = 0; i < 5; ++i) growing.push_back({{0, 0}, 2.0 + 0.5 * i});
    EXPECT_NEAR(UtilClass::slope(std::span<const Sample>(growing)), 0.5, 1e-12);
    EXPECT_TRUE(std::isnan(UtilClass::slope(std::span<const Sample>())));
}

TEST(GeometryNames, OrientationNames) {
    EXPECT_STREQ(imageOrientationName(0), "UIImageOrientationUp");
    EXPECT_STREQ(imageOrientationName(7), "UIImageOrientationRightMirrored");
    // Out-of-range values end differently: null here, "..." for device orientations, so this
    // result needs a check before use.
    EXPECT_EQ(imageOrientationName(8), nullptr);
    EXPECT_STREQ(deviceOrientationName(1), "UIDeviceOrientationPortrait");
    EXPECT_STREQ(deviceOrientationName(6), "UIDeviceOrientationFaceDown");
    EXPECT_STREQ(deviceOrientationName(7), "...");
}

TEST(GeometryBitmaps, CreationTruncatesAndSizes) {
    auto ctx = createBitmapContext(100.999, 50.001);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(getContextSize(ctx.get()), (Size{100, 50}));
    EXPECT_EQ(ctx->bytesPerRow(), 400u);
    EXPECT_EQ(createBitmapContext(0.5, 10), nullptr);
    // EXPECT_THROW would check only the type of the exception, and the name has to be checked too.
    try {
        getContextSize(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const NamedException& e) {
        EXPECT_EQ(e.name(), "NullContext");
    }
}

TEST(GeometryBitmaps, AddScaledLine) {
    auto ctx = createBitmapContext(20, 20);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(addScaledLine(*ctx, {8, 6}, {2, 9}, 2), makeRect(2, 6, 6, 3));
    // The origin is raised to 0, the size kept.
    EXPECT_EQ(addScaledLine(*ctx, {-3, 4}, {2, -1}, 1), makeRect(0, 0, 5, 5));
}

TEST(GeometryAverages, AverageShadeScore) {
    RunningAverage avg(3);
    EXPECT_NEAR(averageShadeScore(avg, 0, 50, 1), 0.5, 1e-6);   // a = 0 counts as 1
    EXPECT_NEAR(averageShadeScore(avg, 2, 50, 1), 0.75, 1e-6);  // mean of 0.5 and 1.0
    // Had the third sample been capped before averaging, the mean would be (0.5 + 1 + 1) / 3 =
    // 0.83, so the cap applies to the result.
    EXPECT_EQ(averageShadeScore(avg, 2, 50, 10), 1.0);          // capped at 1
}

}  // namespace
}  // namespace qvx
