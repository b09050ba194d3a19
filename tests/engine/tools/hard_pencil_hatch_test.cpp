// The pencil's direct line drawing against the general path renderer it stands in for: the
// same pixels for dashed hatch lines (both sample pixel centres), the same coverage within
// antialiasing for the visible line, and the refusal of transforms it does not handle.

#include "engine/tools/hard_pencil_hatch.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/PixelFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace qvx {
namespace {

const std::vector<double> kDash{1, 2, 1, 2, 1};

std::unique_ptr<BitmapContext> flippedBitmap() {
    auto b = BitmapContext::create(64, 64);
    b->flip();  // the tools' top-left drawing space
    return b;
}

struct Diff {
    int inkA = 0, inkB = 0, mismatched = 0, maxDelta = 0;
};

Diff compare(const BitmapContext& a, const BitmapContext& b) {
    Diff d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const int pa = alphaOf(a.pixel(x, y));
            const int pb = alphaOf(b.pixel(x, y));
            d.inkA += pa > 0;
            d.inkB += pb > 0;
            if ((pa > 0) != (pb > 0)) ++d.mismatched;
            d.maxDelta = std::max(d.maxDelta, std::abs(pa - pb));
        }
    return d;
}

TEST(HardPencilHatch, DashedLinesCoverWhatTheStrokerCovers) {
    struct Case {
        Point p, q;
        double width;
    };
    const Case cases[] = {
        {{5.2, 10.3}, {58.7, 10.3}, 2.0},   // horizontal
        {{30.5, 3.1}, {30.5, 60.2}, 1.7},   // vertical
        {{4.4, 6.6}, {55.3, 49.9}, 2.5},    // diagonal
        {{50.2, 8.1}, {12.9, 40.4}, 3.4},   // the other way
        {{10.1, 30.2}, {20.6, 33.9}, 0.9},  // short and thin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << " - " << c.q.x << "," << c.q.y);
        auto ours = flippedBitmap();
        auto theirs = flippedBitmap();
        ASSERT_TRUE(drawHatchLine(*ours, c.p, c.q, c.width, 0.4, HatchDash(1, kDash)));
        theirs->setShouldAntialias(false);
        theirs->setBlendMode(BlendMode::Darken);
        theirs->setStrokeColor(0, 0, 0, 0.4);
        theirs->setLineWidth(c.width);
        theirs->setLineDash(1, kDash);
        theirs->beginPath();
        theirs->moveTo(c.p.x, c.p.y);
        theirs->addLineTo(c.q.x, c.q.y);
        theirs->strokePath();
        const Diff d = compare(*ours, *theirs);
        ASSERT_GT(d.inkB, 0);
        // Pixels at a dash's ends may go either way: the stroker places slanted dash ends on its
        // own fixed-point grid, so a few more or fewer pixels end a dash.
        EXPECT_LE(d.mismatched, std::max(4, d.inkB / 5)) << "ours " << d.inkA << ", theirs " << d.inkB;
        EXPECT_LE(d.maxDelta, 102);  // where both draw, the same opacity (0.4 of 255)
    }
}

TEST(HardPencilHatch, OverlapsBuildUpAndAPointDrawsNothing) {
    auto b = flippedBitmap();
    const HatchDash solid;
    ASSERT_TRUE(drawHatchLine(*b, {0, 20}, {64, 20}, 4, 0.5, solid));
    ASSERT_TRUE(drawHatchLine(*b, {0, 20}, {64, 20}, 4, 0.5, solid));
    EXPECT_NEAR(alphaOf(b->pixel(30, 20)), 191, 1);  // 1 - 0.5 x 0.5
    EXPECT_EQ(alphaOf(b->pixel(30, 30)), 0);

    auto dot = flippedBitmap();
    ASSERT_TRUE(drawHatchLine(*dot, {20, 20}, {20, 20}, 4, 1.0, solid));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(dot->pixel(x, y), 0u);
}

TEST(HardPencilHatch, TheDashFollowsThePathRenderersRules) {
    // An odd pattern repeats once with on and off swapped: on 1, off 2, on 1, off 2, on 1,
    // off 1, on 2, off 1, on 2, off 1 (period 14), read from one unit in.
    const HatchDash dash(1, kDash);
    const bool expected[] = {false, false, true, false, false, true, false, true, true, false, true, true, false, true};
    for (int t = 0; t < 28; ++t) EXPECT_EQ(dash.on(t + 0.5), expected[t % 14]) << "t = " << t;
    EXPECT_TRUE(HatchDash(0, {-1, 2}).solid());
    EXPECT_TRUE(HatchDash(0, {0, 0}).solid());
}

TEST(HardPencilHatch, RoundLinesMatchTheStrokerWithinAntialiasing) {
    struct Case {
        Point p, q;
        double width;
    };
    for (Case c : {Case{{8.3, 12.1}, {50.6, 40.2}, 5.0}, Case{{32, 32}, {32, 32}, 6.0}, Case{{10, 50}, {54, 50}, 2.0}}) {
        auto ours = flippedBitmap();
        auto theirs = flippedBitmap();
        ASSERT_TRUE(drawRoundLine(*ours, c.p, c.q, c.width, 0.6));
        theirs->setLineCap(LineCap::Round);
        theirs->setBlendMode(BlendMode::Darken);
        theirs->setStrokeColor(0, 0, 0, 0.6);
        theirs->setLineWidth(c.width);
        theirs->beginPath();
        theirs->moveTo(c.p.x, c.p.y);
        theirs->addLineTo(c.q.x, c.q.y);
        theirs->strokePath();
        const Diff d = compare(*ours, *theirs);
        ASSERT_GT(d.inkB, 0);
        // Inside the line both are at the full opacity; at the rim coverage estimates differ.
        EXPECT_NEAR(alphaOf(ours->pixel(int(c.p.x), int(c.p.y))), 153, 1);
        EXPECT_LE(d.maxDelta, 60);
        EXPECT_LE(d.mismatched, std::max(6, d.inkB / 6));
    }
}

TEST(HardPencilHatch, RefusesTransformsItDoesNotHandle) {
    auto b = flippedBitmap();
    b->rotate(0.3);
    EXPECT_FALSE(drawHatchLine(*b, {0, 0}, {10, 10}, 2, 1, HatchDash()));
    EXPECT_FALSE(drawRoundLine(*b, {0, 0}, {10, 10}, 2, 1));
    auto s = flippedBitmap();
    s->scale(2, 1);
    EXPECT_FALSE(drawRoundLine(*s, {0, 0}, {10, 10}, 2, 1));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(b->pixel(x, y), 0u);
}

}  // namespace
}  // namespace qvx
