#include "ImagingTestImages.h"

#include "platform/imaging/BlurKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace qvx {
namespace {

using testing::Pixels;

struct BlurCase {
    std::string label;
    std::function<void(PixelRows, MutablePixelRows, FilterScratch&)> run;
    int spread;  // how far (pixels) a single pixel reaches
};

std::vector<BlurCase> blurCases() {
    auto gauss = [](double sigma) {
        std::array<int, 3> h = boxHalfWidthsForGaussian(sigma);
        return BlurCase{"gaussian " + std::to_string(sigma),
                        [sigma](PixelRows in, MutablePixelRows out, FilterScratch& s) {
                            gaussianBlurRows(in, out, sigma, s);
                        },
                        h[0] + h[1] + h[2]};
    };
    auto disc = [](double radius) {
        return BlurCase{"disc " + std::to_string(radius),
                        [radius](PixelRows in, MutablePixelRows out, FilterScratch& s) {
                            discBlurRows(in, out, radius, s);
                        },
                        int(std::floor(radius))};
    };
    return {gauss(1.0), gauss(2.0), gauss(4.0), disc(1.5), disc(3.0), disc(4.7)};
}

TEST(BoxHalfWidths, ThreeBoxesMatchTheGaussianVariance) {
    for (double sigma : {1.0, 2.0, 4.0, 9.0, 25.0}) {
        const auto h = boxHalfWidthsForGaussian(sigma);
        double variance = 0;
        for (int r : h) variance += ((2.0 * r + 1) * (2.0 * r + 1) - 1) / 12.0;
        EXPECT_NEAR(std::sqrt(variance), sigma, 0.35 * sigma) << sigma;
    }
    EXPECT_EQ(boxHalfWidthsForGaussian(0.0), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(boxHalfWidthsForGaussian(-3.0), (std::array<int, 3>{0, 0, 0}));
}

// A small opaque block in the middle of a transparent field: the blur spreads it evenly in
// every direction (mirror and transpose symmetry), reaches exactly as far as its kernel, and
// keeps the total alpha up to rounding.
TEST(BlurKernels, OpaqueBlockSpreadsSymmetricallyAndKeepsItsAlpha) {
    for (const BlurCase& c : blurCases()) {
        SCOPED_TRACE(c.label);
        const int size = 2 * (c.spread + 4) + 5;
        const int mid = size / 2;
        Pixels in(size, size);
        for (int y = mid - 2; y <= mid + 2; ++y)
            for (int x = mid - 2; x <= mid + 2; ++x) in.at(x, y) = makePixel(255, 200, 100, 50);
        Pixels out(size, size, 0xDEADBEEF);
        FilterScratch scratch;
        c.run(in.rows(), out.mutableRows(), scratch);

        double alpha = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const PixelWord p = out.at(x, y);
                alpha += alphaOf(p);
                ASSERT_EQ(p, out.at(size - 1 - x, y)) << x << "," << y;
                ASSERT_EQ(p, out.at(x, size - 1 - y)) << x << "," << y;
                ASSERT_EQ(p, out.at(y, x)) << x << "," << y;
                const bool reachable = std::abs(x - mid) <= 2 + c.spread && std::abs(y - mid) <= 2 + c.spread;
                if (!reachable) {
                    ASSERT_EQ(p, 0u) << x << "," << y;
                }
            }
        }
        EXPECT_NEAR(alpha, 25 * 255.0, 0.02 * 25 * 255);
        // It did blur: the block's corner lost alpha, and the first ring outside gained some.
        EXPECT_LT(alphaOf(out.at(mid - 2, mid - 2)), 255);
        EXPECT_GT(alphaOf(out.at(mid - 3, mid)), 0);
        // Alpha falls off away from the middle.
        for (int x = mid; x + 1 < size; ++x) {
            EXPECT_GE(alphaOf(out.at(x, mid)), alphaOf(out.at(x + 1, mid))) << x;
        }
    }
}

// Blurring one colour everywhere gives the same colour wherever the kernel stays inside the
// image; nearer the edge it fades, because outside the image counts as transparent.
TEST(BlurKernels, UniformImageIsUnchangedInsideAndFadesAtTheEdge) {
    const PixelWord colour = makePixel(200, 120, 60, 30);
    for (const BlurCase& c : blurCases()) {
        SCOPED_TRACE(c.label);
        const int w = 2 * c.spread + 9, h = 2 * c.spread + 6;
        Pixels in(w, h, colour), out(w, h);
        FilterScratch scratch;
        c.run(in.rows(), out.mutableRows(), scratch);
        for (int y = c.spread; y < h - c.spread; ++y)
            for (int x = c.spread; x < w - c.spread; ++x) ASSERT_EQ(out.at(x, y), colour) << x << "," << y;
        EXPECT_LT(alphaOf(out.at(0, 0)), 200);
        EXPECT_GT(alphaOf(out.at(0, 0)), 0);
    }
}

// The output over the input's extent is what blurring the input inside a wide transparent
// border and cutting the border off again gives: near the edge too, the passes see what the
// earlier ones spread outside.
TEST(BlurKernels, EdgesMatchBlurringInsideATransparentBorder) {
    for (const BlurCase& c : blurCases()) {
        SCOPED_TRACE(c.label);
        const int w = 19, h = 11, pad = c.spread + 2;
        const Pixels in = testing::randomPremultiplied(w, h, 31);
        Pixels framed(w + 2 * pad, h + 2 * pad);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) framed.at(x + pad, y + pad) = in.at(x, y);
        Pixels out(w, h), framedOut(framed.width, framed.height);
        FilterScratch scratch;
        c.run(in.rows(), out.mutableRows(), scratch);
        c.run(framed.rows(), framedOut.mutableRows(), scratch);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const PixelWord a = out.at(x, y), b = framedOut.at(x + pad, y + pad);
                // Float sums taken in another order may round one step apart.
                ASSERT_LE(std::abs(alphaOf(a) - alphaOf(b)), 1) << x << "," << y;
                ASSERT_LE(std::abs(redOf(a) - redOf(b)), 1) << x << "," << y;
            }
        }
    }
}

TEST(BlurKernels, TooSmallARadiusCopiesTheInput) {
    const Pixels in = testing::randomPremultiplied(13, 7, 11);
    FilterScratch scratch;
    for (double r : {0.0, -2.0, 0.4}) {
        Pixels gauss(13, 7), disc(13, 7);
        gaussianBlurRows(in.rows(), gauss.mutableRows(), r, scratch);
        discBlurRows(in.rows(), disc.mutableRows(), r, scratch);
        EXPECT_EQ(gauss, in) << r;
        EXPECT_EQ(disc, in) << r;
    }
    Pixels disc(13, 7);
    discBlurRows(in.rows(), disc.mutableRows(), 0.99, scratch);
    EXPECT_EQ(disc, in);
}

// Each blur weighs all four channels alike, so random premultiplied input stays valid; a
// reused scratch (grown by a bigger call first) gives the same answer as a fresh one.
TEST(BlurKernels, RandomInputStaysPremultipliedAndScratchReuseIsClean) {
    FilterScratch used;
    {
        const Pixels big = testing::randomPremultiplied(90, 70, 5);
        Pixels sink(90, 70);
        gaussianBlurRows(big.rows(), sink.mutableRows(), 6, used);
        discBlurRows(big.rows(), sink.mutableRows(), 6, used);
    }
    for (const BlurCase& c : blurCases()) {
        SCOPED_TRACE(c.label);
        const Pixels in = testing::randomPremultiplied(37, 23, 3);
        Pixels fresh(37, 23), reused(37, 23);
        FilterScratch scratch;
        c.run(in.rows(), fresh.mutableRows(), scratch);
        c.run(in.rows(), reused.mutableRows(), used);
        EXPECT_TRUE(testing::allPremultipliedValid(fresh));
        EXPECT_EQ(fresh, reused);
    }
}

// One-pixel-high and one-pixel-wide images are the thinnest the kernels see.
TEST(BlurKernels, SinglePixelImages) {
    for (const BlurCase& c : blurCases()) {
        SCOPED_TRACE(c.label);
        Pixels in(1, 1, makePixel(255, 255, 255, 255)), out(1, 1);
        FilterScratch scratch;
        c.run(in.rows(), out.mutableRows(), scratch);
        EXPECT_LT(alphaOf(out.at(0, 0)), 255);  // most of it spread outside and was cut off
        EXPECT_TRUE(testing::allPremultipliedValid(out));
    }
}

}  // namespace
}  // namespace qvx
