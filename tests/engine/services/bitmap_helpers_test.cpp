/*
 * Checks UtilClass's bitmap operations by drawing into small bitmaps and reading single pixels
 * back. Two vertical directions meet here: pixel(x, y) counts rows from the top in memory, while
 * drawing space is y-up until a context is flipped, so in a bitmap 4 high the drawing origin is
 * row 3. Pixel words put alpha first and hold premultiplied colour, so half-opaque red is (128,
 * 128, 0, 0). The fixtures exist because the device profile and the shared filters are global and
 * would carry over into later tests.
 */
#include "engine/services/DeviceProfile.h"
#include "engine/services/GeometryHelpers.h"
#include "engine/services/UtilClass.h"
#include "platform/graphics/PixelFormat.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvx {
namespace {

ImageRef onePixel(PixelWord p) { return Image::make(1, 1, {p}); }

// In the first four cases the opacity that comes out is the alpha that went in minus the grey
// level: opaque grey gives 255 - 128 = 127, half black gives 128 - 0 = 128. The tint is then
// premultiplied by that, which is why red equals alpha in the results.
TEST(BitmapTint, DarknessBecomesTheOpacityOfTheColour) {
    struct Case {
        const char* name;
        PixelWord in;
        PixelWord out;
    };
    const std::vector<Case> cases = {
        {"opaque black", makePixel(255, 0, 0, 0), makePixel(255, 255, 0, 0)},
        {"opaque white", makePixel(255, 255, 255, 255), makePixel(0, 0, 0, 0)},
        {"opaque grey", makePixel(255, 128, 128, 128), makePixel(127, 127, 0, 0)},
        {"half black", makePixel(128, 0, 0, 0), makePixel(128, 128, 0, 0)},
        // Nearly transparent pixels vanish entirely, colour included.
        {"alpha 2", makePixel(2, 1, 2, 2), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The raw pointer comes from a temporary that lives until the end of this statement, so
        // the source is valid during the call but not after it.
        ImageRef tinted = UtilClass::replaceColor(Color(1, 0, 0, 1), onePixel(c.in).get());
        ASSERT_TRUE(tinted);
        EXPECT_EQ(tinted->pixel(0, 0), c.out);
    }
    // Components are rounded half away from zero: 0.5 * 255 = 127.5 -> 128.
    ImageRef half = UtilClass::replaceColor(Color::white(0.5, 1), onePixel(makePixel(255, 0, 0, 0)).get());
    EXPECT_EQ(half->pixel(0, 0), makePixel(255, 128, 128, 128));
    EXPECT_EQ(UtilClass::replaceColor(Color(1, 0, 0, 1), nullptr), nullptr);
}

TEST(BitmapFill, FillLeavesCopySetOnTheBitmap) {
    auto ctx = createBitmapContext(4, 4);
    ASSERT_TRUE(ctx);
    UtilClass::fillContext(ctx.get(), Color(0, 0, 1, 1), makeRect(0, 0, 4, 4));
    EXPECT_EQ(ctx->pixel(0, 0), makePixel(255, 0, 0, 255));
    EXPECT_EQ(ctx->blendMode(), BlendMode::Copy);
    // A later draw without setting a mode replaces the pixels, alpha included.
    ctx->setFillColor(Color(1, 0, 0, 0.0));
    // The colour has alpha 0. Under Normal blending it would leave the blue as it was; under Copy
    // it writes 0 over columns 0 and 1, while column 3 lies outside the rectangle.
    ctx->fillRect(makeRect(0, 0, 2, 4));
    EXPECT_EQ(ctx->pixel(0, 0), 0u);
    EXPECT_EQ(ctx->pixel(3, 0), makePixel(255, 0, 0, 255));
    UtilClass::fillContext(nullptr, Color(0, 0, 1, 1), makeRect(0, 0, 4, 4));  // nothing happens
}

TEST(BitmapFill, FlipAndClear) {
    auto ctx = createBitmapContext(4, 4);
    ASSERT_TRUE(ctx);
    UtilClass::fillContext(ctx.get(), Color(0, 0, 0, 1), makeRect(0, 0, 4, 4));
    ctx->saveGState();
    UtilClass::flipContext(ctx.get());
    // Without the flip the same rectangle would hit row 3, the bottom row, and the two checks
    // below would swap.
    UtilClass::clearContext(ctx.get(), makeRect(0, 0, 1, 1));  // top-left once flipped
    ctx->restoreGState();
    EXPECT_EQ(ctx->pixel(0, 0), 0u);
    EXPECT_EQ(ctx->pixel(0, 3), makePixel(255, 0, 0, 0));
    UtilClass::flipContext(nullptr);  // logged, nothing else
    UtilClass::clearContext(ctx.get());
    EXPECT_EQ(ctx->pixel(0, 3), 0u);
}

TEST(BitmapCopy, CopyContextDataCropsTintsAndBlends) {
    auto src = createBitmapContext(4, 4);
    auto dst = createBitmapContext(4, 4);
    ASSERT_TRUE(src && dst);
    // Source: only its top-left pixel (in memory) is black.
    src->setPixel(0, 0, makePixel(255, 0, 0, 0));
    const Color red(1, 0, 0, 1);
    // The 2 x 2 destination at the y-up origin covers memory rows 2 and 3, so source pixel (0, 0)
    // lands at (0, 2). The tint turns black into opaque red and leaves the clear neighbours clear.
    ASSERT_TRUE(UtilClass::copyContextData(src.get(), dst.get(), makeRect(0, 0, 2, 2), makeRect(0, 0, 2, 2), &red,
                                           /*Normal*/ 0, 1.0));
    // The crop counts from the top-left and lands upright in y-up space: bottom-left block.
    EXPECT_EQ(dst->pixel(0, 2), makePixel(255, 255, 0, 0));
    EXPECT_EQ(dst->pixel(1, 3), 0u);
    EXPECT_EQ(dst->pixel(0, 0), 0u);
    // The state is restored afterwards; alpha scales the draw.
    EXPECT_EQ(dst->blendMode(), BlendMode::Normal);
    // Full alpha times 0.5 is 127.5, hence the tolerance of 1. The 1 x 1 destination at the y-up
    // origin is row 3 in memory.
    auto half = createBitmapContext(4, 4);
    ASSERT_TRUE(UtilClass::copyContextData(src.get(), half.get(), makeRect(0, 0, 1, 1), makeRect(0, 0, 1, 1),
                                           nullptr, 0, 0.5));
    EXPECT_NEAR(alphaOf(half->pixel(0, 3)), 128, 1);

    EXPECT_FALSE(UtilClass::copyContextData(nullptr, dst.get(), {}, {}, nullptr, 0, 1));
    EXPECT_FALSE(UtilClass::copyContextData(src.get(), dst.get(), makeRect(10, 10, 2, 2), makeRect(0, 0, 2, 2),
                                            nullptr, 0, 1));  // nothing to crop
}

TEST(BitmapCopy, CopyImageDataIntoAFlippedBitmapKeepsTheTopOnTop) {
    // 1 x 2 image: red on top, blue below.
    ImageRef image = Image::make(1, 2, {makePixel(255, 255, 0, 0), makePixel(255, 0, 0, 255)});
    auto dst = createBitmapContext(1, 2);
    ASSERT_TRUE(dst);
    dst->saveGState();
    // Flipped space runs top-down, so this destination starts at the top edge; the image must
    // still come out upright, red on row 0.
    UtilClass::flipContext(dst.get());
    ASSERT_TRUE(UtilClass::copyImageData(image.get(), dst.get(), makeRect(0, 0, 1, 2), makeRect(0, 0, 1, 2)));
    dst->restoreGState();
    EXPECT_EQ(dst->pixel(0, 0), makePixel(255, 255, 0, 0));
    EXPECT_EQ(dst->pixel(0, 1), makePixel(255, 0, 0, 255));
    // A missing image (a failed filter render) is refused, not fatal.
    EXPECT_FALSE(UtilClass::copyImageData(nullptr, dst.get(), makeRect(0, 0, 1, 1), makeRect(0, 0, 1, 1)));
}

class BitmapScreen : public ::testing::Test {
protected:
    void SetUp() override { setCurrentDeviceProfile(DeviceProfile::tablet()); }
    void TearDown() override { resetDeviceProfileForTesting(); }
    test::TempHome home_;
};

TEST_F(BitmapScreen, PixelColourIsReadInScreenPointsAndBoundsChecked) {
    auto ctx = createBitmapContext(1536, 20);  // the tablet's width in pixels: 2 per point
    ASSERT_TRUE(ctx);
    ctx->setPixel(20, 10, makePixel(255, 51, 102, 0));
    // A marker at the start of row 11. In row 10 the column 768 * 2 = 1536 is one past the last,
    // and unchecked indexing would run on to exactly this pixel.
    ctx->setPixel(0, 11, makePixel(255, 1, 1, 1));
    const auto c = UtilClass::getPixelColorAtLocation({10, 5}, ctx.get());
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(float(c->red()), 0.2f);
    EXPECT_FLOAT_EQ(float(c->green()), 0.4f);
    EXPECT_EQ(c->alpha(), 1.0);
    // Past the right edge is outside, not the start of the next row.
    EXPECT_FALSE(UtilClass::getPixelColorAtLocation({768, 5}, ctx.get()));
    EXPECT_FALSE(UtilClass::getPixelColorAtLocation({-1, 5}, ctx.get()));
    // The bitmap is 20 pixels high, which is 10 points, so y = 10 is the first position outside.
    EXPECT_FALSE(UtilClass::getPixelColorAtLocation({5, 10}, ctx.get()));
    EXPECT_FALSE(UtilClass::getPixelColorAtLocation({5, 5}, nullptr));
}

TEST(BitmapImages, MadeImages) {
    ImageRef filled = UtilClass::imageWithColor(Color(0, 1, 0, 1), makeRect(0, 0, 3, 2));
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->width(), 3);
    EXPECT_EQ(filled->pixel(2, 1), makePixel(255, 0, 255, 0));
    ImageRef scaled = UtilClass::scaleImage(*filled, {6, 4});
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->width(), 6);
    EXPECT_EQ(scaled->pixel(5, 3), makePixel(255, 0, 255, 0));
    auto ctx = createBitmapContext(2, 2);
    ctx->setPixel(1, 0, makePixel(255, 9, 9, 9));
    ImageRef snap = UtilClass::contextRefToUIImage(ctx.get());
    EXPECT_EQ(snap->pixel(1, 0), makePixel(255, 9, 9, 9));
    EXPECT_TRUE(UtilClass::contextToData(ctx.get()));
    EXPECT_FALSE(UtilClass::contextToData(nullptr));
}

TEST(BitmapImages, RenderImageRefKeepsLeftAndRight) {
    // 2 x 2 image: left column red, right column blue, drawn centred in a 4 x 4 bitmap.
    const PixelWord r = makePixel(255, 255, 0, 0), b = makePixel(255, 0, 0, 255);
    ImageRef image = Image::make(2, 2, {r, b, r, b});
    auto ctx = createBitmapContext(4, 4);
    // Anchored at its middle, the 2 x 2 image covers columns and rows 1 and 2 and leaves the
    // border clear.
    UtilClass::renderImageRef(image.get(), *ctx, {2, 2}, AffineTransform::identity(), {0.5, 0.5});
    EXPECT_EQ(ctx->pixel(1, 1), r);
    EXPECT_EQ(ctx->pixel(2, 2), b);
    EXPECT_EQ(ctx->pixel(0, 0), 0u);
    UtilClass::renderImageRef(nullptr, *ctx, {2, 2}, AffineTransform::identity(), {0.5, 0.5});  // logged
}

// A quarter turn swaps the sides. In double arithmetic cos(pi / 2) is about 6e-17 rather than 0,
// so a computed width can come out a hair over 4 and must not be rounded up to 5.
TEST(BitmapImages, RotatedBitmapHasTheTurnedSize) {
    auto ctx = createBitmapContext(10, 4);
    auto turned = UtilClass::CGContext(*ctx, std::numbers::pi / 2);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width(), 4);
    EXPECT_EQ(turned->height(), 10);
}

class SharedFilters : public ::testing::Test {
protected:
    void SetUp() override { UtilClass::resetSharedFiltersForTesting(); }
    void TearDown() override { UtilClass::resetSharedFiltersForTesting(); }
};

// Two values are at play: the radius the shared filter has now and the one the last init was
// given. The run goes init 4 (now 4), blur 9 (now 9), init 4 (still 9), init 5 (now 5). Repeating
// the same init after a blur therefore does not bring the old radius back.
TEST_F(SharedFilters, BlurRadiusIsRememberedOnlyByInit) {
    UtilClass::initCoreImageFilters(6.0, 4.0);
    EXPECT_EQ(UtilClass::sharedBlurRadius(), 4.0);
    auto src = createBitmapContext(8, 8), dst = createBitmapContext(8, 8);
    UtilClass::CIBlur(*src, *dst, 9);
    EXPECT_EQ(UtilClass::sharedBlurRadius(), 9.0);
    // The remembered radius is still 4, so asking for 4 again changes nothing.
    UtilClass::initCoreImageFilters(6.0, 4.0);
    EXPECT_EQ(UtilClass::sharedBlurRadius(), 9.0);
    UtilClass::initCoreImageFilters(6.0, 5.0);
    EXPECT_EQ(UtilClass::sharedBlurRadius(), 5.0);
}

TEST_F(SharedFilters, CentreGivenWithBlurStaysForLaterPointillize) {
    auto src = createBitmapContext(16, 16), dst = createBitmapContext(16, 16);
    UtilClass::pointillizeWithBlur(*src, *dst, 3, 2, {5, 5});
    EXPECT_EQ(UtilClass::sharedPointillizeCenter(), (Point{5, 5}));
    // No centre is passed here, so the filter keeps the one set together with the blur.
    UtilClass::pointillize(*src, *dst, 4);
    EXPECT_EQ(UtilClass::sharedPointillizeCenter(), (Point{5, 5}));
    EXPECT_EQ(UtilClass::sharedPointillizeRadius(), 4.0);
}

TEST_F(SharedFilters, BlurKeepsTheImageUpright) {
    // Top half opaque red (in memory), bottom half clear.
    auto src = createBitmapContext(32, 32), dst = createBitmapContext(32, 32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) src->setPixel(x, y, makePixel(255, 255, 0, 0));
    UtilClass::CIBlur(*src, *dst, 1.0);
    // Rows 2 and 29 mirror each other, so an upside-down result would fail both checks. They sit
    // 13 rows from the colour edge, far beyond a radius of 1.
    EXPECT_GT(alphaOf(dst->pixel(16, 2)), 200);
    EXPECT_LT(alphaOf(dst->pixel(16, 29)), 50);
    UtilClass::stackBlur2(*src, *dst, 2.0);
    EXPECT_EQ(dst->pixel(16, 2), makePixel(255, 255, 0, 0));
    EXPECT_EQ(dst->pixel(16, 29), 0u);
    EXPECT_GT(alphaOf(dst->pixel(16, 15)), 0);
    EXPECT_LT(alphaOf(dst->pixel(16, 15)), 255);
}

}  // namespace
}  // namespace qvx
