// Soft clips to a mask image and transparency layers: coverage, orientation, how they combine
// with the blend mode and the outer alpha.

#include "GraphicsTestSupport.h"

#include "platform/graphics/BitmapContext.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

using testing::Hex;
using testing::kHalfRed;
using testing::kOpaqueBlue;
using testing::kOpaqueRed;

PixelWord alphaWord(std::uint8_t a) { return makePixel(a, 0, 0, 0); }

TEST(ClipToMask, CopyUnderASoftClipMixesByTheMaskAlpha) {
    auto ctx = BitmapContext::create(4, 1);
    testing::fillWith(*ctx, kOpaqueBlue);
    ctx->setBlendMode(BlendMode::Copy);
    ctx->clipToMask(makeRect(0, 0, 4, 1),
                    *testing::imageOf(4, 1, {alphaWord(0), alphaWord(255), alphaWord(128), 0xFF808080}));
    ctx->setFillColor(1, 0, 0, 1);
    ctx->fillRect(makeRect(0, 0, 4, 1));
    EXPECT_EQ(Hex{ctx->pixel(0, 0)}, Hex{kOpaqueBlue}) << "mask alpha 0 keeps the pixel";
    EXPECT_EQ(Hex{ctx->pixel(1, 0)}, Hex{kOpaqueRed});
    EXPECT_EQ(Hex{ctx->pixel(2, 0)}, Hex{0xFF80007F}) << "128: red*m + blue*(1-m)";
    EXPECT_EQ(Hex{ctx->pixel(3, 0)}, Hex{kOpaqueRed}) << "the mask's alpha counts, not its colour";
}

TEST(ClipToMask, MaskIsPlacedLikeAnImageAndNothingOutsideItsRect) {
    // Top row of the mask opaque, bottom row clear.
    ImageRef mask = testing::imageOf(1, 2, {alphaWord(255), alphaWord(0)});
    for (bool flipped : {false, true}) {
        auto ctx = BitmapContext::create(2, 2);
        if (flipped) ctx->flip();
        ctx->clipToMask(makeRect(0, 0, 1, 2), *mask);
        ctx->setFillColor(1, 0, 0, 1);
        ctx->fillRect(makeRect(0, 0, 2, 2));
        const int drawnRow = flipped ? 1 : 0;  // upside down when flipped
        EXPECT_EQ(Hex{ctx->pixel(0, drawnRow)}, Hex{kOpaqueRed}) << "flipped " << flipped;
        EXPECT_EQ(Hex{ctx->pixel(0, 1 - drawnRow)}, Hex{0}) << "flipped " << flipped;
        EXPECT_EQ(Hex{ctx->pixel(1, 0)}, Hex{0}) << "outside the mask rect nothing is drawn";
        EXPECT_EQ(Hex{ctx->pixel(1, 1)}, Hex{0});
    }
}

TEST(ClipToMask, MasksMultiplyAndRestoreRemovesThem) {
    auto ctx = BitmapContext::create(1, 1);
    ImageRef half = testing::imageOf(1, 1, {alphaWord(128)});
    ctx->saveGState();
    ctx->clipToMask(makeRect(0, 0, 1, 1), *half);
    ctx->clipToMask(makeRect(0, 0, 1, 1), *half);
    ctx->setFillColor(1, 0, 0, 1);
    ctx->fillRect(makeRect(0, 0, 1, 1));
    EXPECT_EQ(Hex{ctx->pixel(0, 0)}, Hex{0x40400000}) << "128 x 128 / 255 = 64";
    ctx->restoreGState();
    ctx->setBlendMode(BlendMode::Copy);
    ctx->setFillColor(0, 0, 1, 1);
    ctx->fillRect(makeRect(0, 0, 1, 1));
    EXPECT_EQ(Hex{ctx->pixel(0, 0)}, Hex{kOpaqueBlue});
}

TEST(ClipToMask, ImagesAndStrokesAreClippedToo) {
    auto ctx = BitmapContext::create(2, 1);
    ctx->clipToMask(makeRect(0, 0, 2, 1), *testing::imageOf(2, 1, {alphaWord(255), alphaWord(0)}));
    ctx->drawImage(makeRect(0, 0, 2, 1), *Image::filled(2, 1, kOpaqueRed));
    EXPECT_EQ(Hex{ctx->pixel(0, 0)}, Hex{kOpaqueRed});
    EXPECT_EQ(Hex{ctx->pixel(1, 0)}, Hex{0});
    ctx->setStrokeColor(0, 0, 1, 1);
    ctx->setLineWidth(4);
    ctx->strokeLine({0, 0.5}, {2, 0.5});
    EXPECT_EQ(Hex{ctx->pixel(0, 0)}, Hex{kOpaqueBlue});
    EXPECT_EQ(Hex{ctx->pixel(1, 0)}, Hex{0});
}

TEST(TransparencyLayer, CompositesOnceWithTheOuterAlpha) {
    // Two overlapping opaque rects at alpha 128/255: drawn directly the overlap darkens twice,
    // inside a layer the layer is opaque and is composited once.
    const double alpha = 128.0 / 255;  // exact in 8 bits
    for (bool layered : {false, true}) {
        auto ctx = BitmapContext::create(3, 1);
        testing::fillWith(*ctx, kOpaqueBlue);
        ctx->setAlpha(alpha);
        if (layered) {
            ctx->beginTransparencyLayer();
            EXPECT_EQ(ctx->alpha(), 1.0) << "inside a layer alpha starts at 1";
        }
        ctx->setFillColor(1, 0, 0, 1);
        ctx->fillRect(makeRect(0, 0, 2, 1));
        ctx->fillRect(makeRect(1, 0, 2, 1));
        if (layered) ctx->endTransparencyLayer();
        EXPECT_EQ(ctx->alpha(), alpha) << "the outer state is back after the layer";
        EXPECT_EQ(Hex{ctx->pixel(0, 0)}, Hex{0xFF80007F});
        EXPECT_EQ(Hex{ctx->pixel(1, 0)}, Hex{layered ? 0xFF80007Fu : 0xFFC0003Fu});
        EXPECT_EQ(Hex{ctx->pixel(2, 0)}, Hex{0xFF80007F});
    }
}

TEST(TransparencyLayer, OuterCopyReplacesTheBackdropWithTheLayer) {
    // Inside the layer the blend mode is Normal; at the end the layer (transparent where nothing
    // was drawn) replaces everything under the clip, as Copy does.
    auto ctx = BitmapContext::create(2, 1);
    testing::fillWith(*ctx, kOpaqueBlue);
    ctx->setBlendMode(BlendMode::Copy);
    ctx->beginTransparencyLayer();
    EXPECT_EQ(ctx->blendMode(), BlendMode::Normal);
    ctx->setFillColor(1, 0, 0, 0.5);
    ctx->fillRect(makeRect(0, 0, 1, 1));
    ctx->fillRect(makeRect(0, 0, 1, 1));  // Normal inside: 128 over 128 gives alpha 192
    ctx->endTransparencyLayer();
    EXPECT_EQ(Hex{ctx->pixel(0, 0)}, Hex{0xC0C00000});
    EXPECT_EQ(Hex{ctx->pixel(1, 0)}, Hex{0});
}

TEST(TransparencyLayer, RespectsTheSoftClipAtTheEndAndIgnoresUnmatchedCalls) {
    auto ctx = BitmapContext::create(2, 1);
    ctx->endTransparencyLayer();  // unmatched: logged, ignored
    ctx->clipToMask(makeRect(0, 0, 2, 1), *testing::imageOf(2, 1, {alphaWord(128), alphaWord(0)}));
    ctx->beginTransparencyLayer();
    ctx->saveGState();  // left open: closed by the end
    ctx->setFillColor(1, 0, 0, 1);
    ctx->fillRect(makeRect(0, 0, 2, 1));
    ctx->restoreGState();
    ctx->restoreGState();  // would reach outside the layer: ignored
    ctx->endTransparencyLayer();
    EXPECT_EQ(Hex{ctx->pixel(0, 0)}, Hex{kHalfRed});
    EXPECT_EQ(Hex{ctx->pixel(1, 0)}, Hex{0});
}

}  // namespace
}  // namespace qvx
