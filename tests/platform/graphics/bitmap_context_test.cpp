// Bitmap contexts: creation limits, the y-up base space and flips, blend modes pixel for pixel,
// snapshots and crops, state save/restore, and refusal of settings that would break drawing.

#include "GraphicsTestSupport.h"

#include "platform/foundation/Color.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/RectMath.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>

namespace qvx {
namespace {

using testing::Hex;
using testing::kHalfRed;
using testing::kOpaqueBlue;
using testing::kOpaqueRed;

TEST(BitmapContext, CreationTruncatesAndRefusesBelowOnePixel) {
    struct Case { double w, h; int ew, eh; };  // ew == 0: no bitmap
    // Sizes are cut to whole pixels before the lower limit applies, so 2.7 x 3.9 gives 2 x 3 while
    // 0.99 becomes 0 and is refused. NaN and infinity are refused too. 40000 is too long for one
    // side; 30000 x 30000 would need 3.6 billion bytes at four bytes per pixel.
    const Case cases[] = {
        {1, 1, 1, 1}, {2.7, 3.9, 2, 3}, {0.99, 10, 0, 0}, {10, 0.5, 0, 0}, {0, 0, 0, 0},
        {-4, 4, 0, 0}, {NAN, 4, 0, 0}, {INFINITY, 4, 0, 0}, {40000, 1, 0, 0}, {30000, 30000, 0, 0},
    };
    for (const Case& c : cases) {
        auto ctx = BitmapContext::create(c.w, c.h);
        if (c.ew == 0) {
            EXPECT_EQ(ctx, nullptr) << c.w << " x " << c.h;
            continue;
        }
        ASSERT_NE(ctx, nullptr) << c.w << " x " << c.h;
        EXPECT_EQ(ctx->width(), c.ew);
        EXPECT_EQ(ctx->height(), c.eh);
        // Rows are packed without padding, so the stride is exactly four bytes per pixel.
        EXPECT_EQ(ctx->bytesPerRow(), std::size_t(c.ew) * 4);
        EXPECT_EQ(Hex{ctx->pixel(0, 0)}, Hex{0}) << "a new bitmap is transparent";
    }
}

TEST(BitmapContext, PixelAccessIsBoundedAndCountsFromTopLeft) {
    auto ctx = BitmapContext::create(3, 2);
    ctx->setPixel(2, 1, 0xFF112233);
    ctx->setPixel(3, 0, 0xFFFFFFFF);   // outside: ignored
    ctx->setPixel(-1, 0, 0xFFFFFFFF);  // outside: ignored
    // row() takes y and is then indexed by x, the reverse of the argument order of pixel().
    EXPECT_EQ(Hex{ctx->row(1)[2]}, Hex{0xFF112233});
    // Reading outside the bitmap gives transparent black and touches no memory beyond the buffer.
    EXPECT_EQ(Hex{ctx->pixel(5, 5)}, Hex{0});
    EXPECT_EQ(redOf(ctx->pixel(2, 1)), 0x11);
    EXPECT_EQ(blueOf(ctx->pixel(2, 1)), 0x33);
    // Dumping every pixel shows that the outside writes did not wrap: with a width of 3, an
    // unchecked write to (3, 0) would land on the first pixel of row 1.
    EXPECT_EQ(testing::pixelsOf(*ctx), (std::vector<PixelWord>{0, 0, 0, 0, 0, 0xFF112233}));
}

TEST(BitmapContext, UserSpaceIsYUpAndFlipsCompose) {
    auto ctx = BitmapContext::create(4, 4);
    EXPECT_TRUE(ctx->currentTransform().isIdentity());
    ctx->setFillColor(Color(1, 0, 0, 1));
    // User space has y pointing up while pixel rows count down, so the unit square at the origin
    // is row 3 of 4.
    ctx->fillRect(makeRect(0, 0, 1, 1));
    EXPECT_EQ(Hex{ctx->pixel(0, 3)}, Hex{kOpaqueRed}) << "origin is the bottom-left pixel";
    EXPECT_EQ(Hex{ctx->pixel(0, 0)}, Hex{0});

    ctx->clearAll();
    ctx->flip();
    // This matrix maps y to 4 - y, which carries the unit square to the top row. A second flip
    // gives 4 - (4 - y) = y, hence the identity checked further down.
    EXPECT_EQ(ctx->currentTransform(), (AffineTransform{1, 0, 0, -1, 0, 4}));
    ctx->fillRect(makeRect(0, 0, 1, 1));
    EXPECT_EQ(Hex{ctx->pixel(0, 0)}, Hex{kOpaqueRed}) << "flipped: origin is the top-left pixel";

    ctx->clearAll();
    ctx->flip();
    EXPECT_TRUE(ctx->currentTransform().isIdentity()) << "two flips cancel";
    ctx->fillRect(makeRect(0, 0, 1, 1));
    EXPECT_EQ(Hex{ctx->pixel(0, 3)}, Hex{kOpaqueRed});
}

TEST(BitmapContext, ImagesDrawUprightInYUpSpaceAndUpsideDownWhenFlipped) {
    const PixelWord A = 0xFF0000A0, B = 0xFF0000B0, C = 0xFF0000C0, D = 0xFF0000D0;
    ImageRef img = testing::imageOf(2, 2, {A, B, C, D});  // A B on the top row
    struct Case { int flips; PixelWord topLeft, topRight, bottomLeft; };
    // An odd number of flips turns the image over vertically only: C D comes to the top with left
    // and right unchanged. Two flips restore it.
    const Case cases[] = {{0, A, B, C}, {1, C, D, A}, {2, A, B, C}};
    for (const Case& c : cases) {
        auto ctx = BitmapContext::create(2, 2);
        for (int i = 0; i < c.flips; ++i) ctx->flip();
        ctx->drawImage(makeRect(0, 0, 2, 2), *img);
        EXPECT_EQ(Hex{ctx->pixel(0, 0)}, Hex{c.topLeft}) << c.flips << " flip(s)";
        EXPECT_EQ(Hex{ctx->pixel(1, 0)}, Hex{c.topRight}) << c.flips << " flip(s)";
        EXPECT_EQ(Hex{ctx->pixel(0, 1)}, Hex{c.bottomLeft}) << c.flips << " flip(s)";
    }
    // A snapshot drawn back at the origin reproduces the bitmap exactly.
    auto ctx = BitmapContext::create(2, 2);
    ctx->drawImage(makeRect(0, 0, 2, 2), *img);
    auto other = BitmapContext::create(2, 2);
    other->drawImage(makeRect(0, 0, 2, 2), *ctx->makeImage());
    EXPECT_EQ(testing::pixelsOf(*other), img->copyPixels());
}

// One source drawn over one destination; both premultiplied words. Expected values follow the
// Porter-Duff and separable PDF formulas with 8-bit rounding to nearest.
struct BlendCase {
    BlendMode mode;
    PixelWord dst, src, expected;
    double alpha = 1;  // the global alpha
};

// Scales 255 to exactly 128, the alpha of kHalfRed, so the half-strength rows can be compared with
// whole words and no rounding doubt.
constexpr double kHalf = 128.0 / 255;  // alpha one half, exact in 8 bits

// Worked through for the first row: red is 128 + 0, blue is 255 x 127/255 = 127 and alpha is 128 +
// 127 = 255, giving 0xFF80007F. Rounding shows in DestinationOver at half alpha: red is 128 x
// 127/255 = 63.75, which becomes 64 (0x40), and alpha is 128 + 64 = 192 (0xC0).
const BlendCase kBlendCases[] = {
    {BlendMode::Normal, kOpaqueBlue, kHalfRed, 0xFF80007F},       // s + d(1 - sa)
    {BlendMode::Normal, kOpaqueBlue, 0, kOpaqueBlue},
    {BlendMode::Normal, 0, kHalfRed, kHalfRed},
    {BlendMode::Darken, kOpaqueBlue, kHalfRed, 0xFF00007F},       // s(1-da) + d(1-sa) + min(s da, d sa)
    {BlendMode::Darken, 0xFFC86432, 0xFF649632, 0xFF646432},      // opaque: per-channel minimum
    {BlendMode::Darken, 0, kHalfRed, kHalfRed},
    {BlendMode::Copy, kOpaqueBlue, kHalfRed, kHalfRed},            // the source, alpha included
    {BlendMode::Copy, kOpaqueBlue, 0, 0},
    {BlendMode::DestinationOver, kOpaqueBlue, kHalfRed, kOpaqueBlue},  // d + s(1 - da)
    {BlendMode::DestinationOver, 0x80000080, kOpaqueRed, 0xFF7F0080},
    {BlendMode::DestinationOver, 0, kHalfRed, kHalfRed},
    {BlendMode::DestinationOut, kOpaqueBlue, kHalfRed, 0x7F00007F},    // d(1 - sa)
    {BlendMode::DestinationOut, kOpaqueBlue, kOpaqueRed, 0},
    {BlendMode::DestinationOut, kOpaqueBlue, 0, kOpaqueBlue},
    // At alpha one half: the source counts at half strength; Copy writes source x alpha.
    {BlendMode::Normal, kOpaqueBlue, kOpaqueRed, 0xFF80007F, kHalf},
    {BlendMode::Darken, kOpaqueBlue, kOpaqueRed, 0xFF00007F, kHalf},
    {BlendMode::Copy, kOpaqueBlue, kOpaqueRed, kHalfRed, kHalf},
    {BlendMode::DestinationOver, 0x80000080, kOpaqueRed, 0xC0400080, kHalf},
    {BlendMode::DestinationOut, kOpaqueBlue, kOpaqueRed, 0x7F00007F, kHalf},
};

TEST(BitmapContext, BlendModesPixelForPixel) {
    for (const BlendCase& c : kBlendCases) {
        auto ctx = BitmapContext::create(3, 3);
        // Sets the raw words directly, so the destination is exact and not itself a product of
        // blending.
        testing::fillWith(*ctx, c.dst);
        ctx->setBlendMode(c.mode);
        ctx->setAlpha(c.alpha);
        // The image has the size of the bitmap, so pixels map one to one and no resampling can
        // disturb the expected words.
        ctx->drawImage(makeRect(0, 0, 3, 3), *Image::filled(3, 3, c.src));
        for (PixelWord p : testing::pixelsOf(*ctx))
            ASSERT_EQ(Hex{p}, Hex{c.expected}) << "mode " << int(c.mode) << " dst " << Hex{c.dst}
                                               << " src " << Hex{c.src} << " alpha " << c.alpha;
    }
}

TEST(BitmapContext, BlendModesWithOpaqueFillColours) {
    // Colour fills go through the same operators; opaque colours are exact in 8 bits.
    for (const BlendCase& c : kBlendCases) {
        // The test is on the alpha of the source word, so the half-strength rows with an opaque
        // source stay in: their translucency comes from the global alpha instead.
        if (alphaOf(c.src) != 255) continue;
        auto ctx = BitmapContext::create(2, 2);
        testing::fillWith(*ctx, c.dst);
        ctx->setBlendMode(c.mode);
        ctx->setAlpha(c.alpha);
        // Turns each 8-bit channel into the 0 to 1 range; 0x64, for example, becomes 100/255 and
        // has to round back to 100 when painted.
        ctx->setFillColor(redOf(c.src) / 255.0, greenOf(c.src) / 255.0, blueOf(c.src) / 255.0, 1);
        ctx->fillRect(makeRect(0, 0, 2, 2));
        EXPECT_EQ(Hex{ctx->pixel(1, 1)}, Hex{c.expected}) << "mode " << int(c.mode) << " alpha " << c.alpha;
    }
}

TEST(BitmapContext, CopyChangesOnlyTheDrawnRect) {
    auto ctx = BitmapContext::create(4, 4);
    testing::fillWith(*ctx, kOpaqueBlue);
    // With the flip, rects count from the top-left like the expected list below, so the rect at
    // (3, 3) fills the last pixel and not the top-right one.
    ctx->flip();
    ctx->setBlendMode(BlendMode::Copy);
    // Copying a transparent image erases the four centre pixels, where Normal would leave them as
    // they were. The ring around them must survive, so the operator may not reach past the drawn
    // rect.
    ctx->drawImage(makeRect(1, 1, 2, 2), *Image::filled(2, 2, 0));
    ctx->setFillColor(1, 0, 0, 1);
    ctx->fillRect(makeRect(3, 3, 1, 1));
    const PixelWord b = kOpaqueBlue, r = kOpaqueRed;
    EXPECT_EQ(testing::pixelsOf(*ctx), (std::vector<PixelWord>{b, b, b, b, b, 0, 0, b, b, 0, 0, b, b, b, b, r}));
}

TEST(BitmapContext, GlobalAlphaIsClampedAndCopyKeepsSourceAtAlpha) {
    auto ctx = BitmapContext::create(1, 1);
    // Out-of-range values are clamped to the nearer end of 0 to 1 rather than rejected, so the
    // previous alpha does not linger.
    ctx->setAlpha(1.09);  // a pressure curve can overshoot
    EXPECT_EQ(ctx->alpha(), 1.0);
    ctx->setAlpha(-2);
    EXPECT_EQ(ctx->alpha(), 0.0);

    // Copy at alpha a writes the source times a (it does not mix in the old pixel).
    testing::fillWith(*ctx, kOpaqueBlue);
    ctx->setBlendMode(BlendMode::Copy);
    ctx->setAlpha(128.0 / 255);
    ctx->drawImage(makeRect(0, 0, 1, 1), *Image::filled(1, 1, kOpaqueRed));
    EXPECT_EQ(Hex{ctx->pixel(0, 0)}, Hex{kHalfRed});
    ctx->setAlpha(0.5);  // 127.5 rounds up
    ctx->drawImage(makeRect(0, 0, 1, 1), *Image::filled(1, 1, kOpaqueRed));
    EXPECT_EQ(Hex{ctx->pixel(0, 0)}, Hex{kHalfRed});
}

TEST(BitmapContext, ClearRectIgnoresBlendModeAndAlpha) {
    auto ctx = BitmapContext::create(2, 1);
    testing::fillWith(*ctx, kOpaqueBlue);
    // DestinationOver cannot alter an opaque pixel, and a quarter alpha would only weaken the
    // effect, so a fully cleared pixel shows that both settings were bypassed.
    ctx->setBlendMode(BlendMode::DestinationOver);
    ctx->setAlpha(0.25);
    ctx->clearRect(makeRect(0, 0, 1, 1));
    EXPECT_EQ(Hex{ctx->pixel(0, 0)}, Hex{0});
    EXPECT_EQ(Hex{ctx->pixel(1, 0)}, Hex{kOpaqueBlue});
}

TEST(BitmapContext, SnapshotsAreImmutableAndCheapWhenNothingChanged) {
    auto ctx = BitmapContext::create(2, 2);
    testing::fillWith(*ctx, kOpaqueBlue);
    ImageRef first = ctx->makeImage();
    ImageRef again = ctx->makeImage();
    // Compares the row addresses, not the pixel values: equal pointers mean that the second
    // snapshot made no copy of its own.
    EXPECT_EQ(first->row(0), again->row(0)) << "no change: the same pixels are shared";

    // From here on the bitmap changes while first still shares its pixels, so the context has to
    // separate its storage before writing. The fill at user y 0 lands on the bottom row, pixel (1,
    // 1).
    ctx->setPixel(0, 0, kOpaqueRed);
    ctx->setFillColor(0, 1, 0, 1);
    ctx->fillRect(makeRect(1, 0, 1, 1));
    EXPECT_EQ(Hex{first->pixel(0, 0)}, Hex{kOpaqueBlue}) << "earlier snapshot unchanged";
    EXPECT_EQ(Hex{first->pixel(1, 1)}, Hex{kOpaqueBlue});
    ImageRef later = ctx->makeImage();
    EXPECT_EQ(Hex{later->pixel(0, 0)}, Hex{kOpaqueRed});
    EXPECT_EQ(Hex{later->pixel(1, 1)}, Hex{0xFF00FF00});

    // Writes through row() count as changes too.
    ctx->row(1)[0] = 0xFF123456;
    // The caller writes through a bare pointer that the bitmap cannot observe, so handing out the
    // row must itself make the next snapshot a fresh one.
    EXPECT_EQ(Hex{ctx->makeImage()->pixel(0, 1)}, Hex{0xFF123456});
    // Destroys the context while later is still held, so a snapshot must keep its pixels alive by
    // itself.
    ctx.reset();
    EXPECT_EQ(Hex{later->pixel(0, 0)}, Hex{kOpaqueRed}) << "a snapshot outlives its bitmap";
}

TEST(BitmapContext, CropsCountFromTopLeftAndClipToTheImage) {
    auto ctx = BitmapContext::create(4, 3);
    // Each pixel stores its own position, y in green and x in blue, so the colour found in a crop
    // tells which source pixel it came from.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) ctx->setPixel(x, y, makePixel(255, 0, uint8_t(y), uint8_t(x)));
    struct Case { Rect r; int w, h; PixelWord first; };  // w == 0: null
    // Crop rects are in pixels from the top-left, unlike drawing rects. A rect is first widened to
    // whole pixels: 0.5 to 1.5 becomes 0 to 2, hence a 2 x 2 crop. Then it is cut to the 4 x 3
    // image, so the rect at (2, 2) keeps only 2 x 1.
    const Case cases[] = {
        {makeRect(1, 1, 2, 2), 2, 2, makePixel(255, 0, 1, 1)},
        {makeRect(2, 2, 10, 10), 2, 1, makePixel(255, 0, 2, 2)},    // clipped
        {makeRect(-1, -1, 2, 2), 1, 1, makePixel(255, 0, 0, 0)},    // clipped at the origin
        {makeRect(0.5, 0.5, 1, 1), 2, 2, makePixel(255, 0, 0, 0)},  // made integral first
        {makeRect(5, 0, 2, 2), 0, 0, 0},                            // outside
        {Rect::null(), 0, 0, 0},
    };
    ImageRef whole = ctx->makeImage();
    for (const Case& c : cases) {
        // Cropping an existing snapshot and asking the context for a part must agree, including a
        // null result when nothing of the rect is left.
        for (ImageRef crop : {whole->cropped(c.r), ctx->makeImage(c.r)}) {
            if (c.w == 0) {
                EXPECT_EQ(crop, nullptr);
                continue;
            }
            ASSERT_NE(crop, nullptr);
            EXPECT_EQ(crop->width(), c.w);
            EXPECT_EQ(crop->height(), c.h);
            EXPECT_EQ(Hex{crop->pixel(0, 0)}, Hex{c.first});
            // Finds the last pixel of the crop in the whole image: the widened origin, raised to 0
            // if negative, plus the size minus one. For the rect at (2, 2) that is x = 2 + 2 - 1 =
            // 3 and y = 2 + 1 - 1 = 2.
            EXPECT_EQ(Hex{crop->pixel(c.w - 1, c.h - 1)},
                      Hex{whole->pixel(int(rectIntegral(c.r).origin.x < 0 ? 0 : rectIntegral(c.r).origin.x) + c.w - 1,
                                       int(rectIntegral(c.r).origin.y < 0 ? 0 : rectIntegral(c.r).origin.y) + c.h - 1)});
        }
    }
    // A crop of a crop still counts from its own top-left.
    ImageRef inner = whole->cropped(makeRect(1, 1, 3, 2))->cropped(makeRect(1, 0, 1, 1));
    // The offsets add up: (1, 1) plus (1, 0) is source pixel (2, 1), so green holds 1 and blue
    // holds 2.
    EXPECT_EQ(Hex{inner->pixel(0, 0)}, Hex{makePixel(255, 0, 1, 2)});
}

TEST(BitmapContext, StateIsSavedAndRestoredAsAWhole) {
    auto ctx = BitmapContext::create(4, 4);
    ctx->setFillColor(1, 0, 0, 1);
    // Saved after the red fill is set, so restoring brings back red and not the initial fill
    // colour.
    ctx->saveGState();
    ctx->setFillColor(0, 1, 0, 1);
    ctx->setAlpha(0.5);
    ctx->setBlendMode(BlendMode::DestinationOut);
    ctx->translate(2, 2);
    ctx->clipToRect(makeRect(0, 0, 1, 1));
    ctx->setInterpolationQuality(InterpolationQuality::None);
    ctx->restoreGState();
    ctx->restoreGState();  // unmatched: ignored
    EXPECT_EQ(ctx->alpha(), 1.0);
    EXPECT_EQ(ctx->blendMode(), BlendMode::Normal);
    EXPECT_EQ(ctx->interpolationQuality(), InterpolationQuality::Default);
    EXPECT_TRUE(ctx->currentTransform().isIdentity());
    // Covers the whole bitmap; a leftover clip, translation, blend mode or green fill would show
    // up in at least one pixel.
    ctx->fillRect(makeRect(0, 0, 4, 4));
    for (PixelWord p : testing::pixelsOf(*ctx)) ASSERT_EQ(Hex{p}, Hex{kOpaqueRed}) << "no clip left";
}

TEST(BitmapContext, FillAndStrokeColoursAreSeparate) {
    auto ctx = BitmapContext::create(8, 8);
    // Hard edges make the sampled pixels pure colours that can be compared exactly.
    ctx->setShouldAntialias(false);
    ctx->setFillColor(1, 0, 0, 1);
    ctx->setStrokeColor(0, 0, 1, 1);
    ctx->setLineWidth(2);
    ctx->fillRect(makeRect(2, 2, 4, 4));
    ctx->strokeRect(makeRect(1, 1, 6, 6));
    EXPECT_EQ(Hex{ctx->pixel(4, 4)}, Hex{kOpaqueRed});
    EXPECT_EQ(Hex{ctx->pixel(0, 4)}, Hex{kOpaqueBlue});
    EXPECT_EQ(Hex{ctx->pixel(4, 1)}, Hex{kOpaqueBlue});
}

TEST(BitmapContext, PathsFillNonZeroAndEvenOdd) {
    // Two nested squares drawn the same way round: non-zero fills the hole, even-odd leaves it.
    for (bool evenOdd : {false, true}) {
        auto ctx = BitmapContext::create(6, 6);
        ctx->setFillColor(1, 0, 0, 1);
        Path p;
        p.addRect(makeRect(0, 0, 6, 6));
        p.addRect(makeRect(2, 2, 2, 2));
        ctx->addPath(p);
        ctx->fillPath(evenOdd);
        // The centre lies inside both squares and has a winding count of 2: non-zero therefore
        // fills it, while even-odd treats it as outside.
        EXPECT_EQ(Hex{ctx->pixel(3, 3)}, Hex{evenOdd ? 0u : kOpaqueRed});
        EXPECT_EQ(Hex{ctx->pixel(0, 0)}, Hex{kOpaqueRed});
    }
    // An ellipse covers its centre and leaves its rect's corners.
    auto ctx = BitmapContext::create(10, 10);
    ctx->setFillColor(1, 0, 0, 1);
    ctx->fillEllipseInRect(makeRect(0, 0, 10, 10));
    EXPECT_EQ(Hex{ctx->pixel(5, 5)}, Hex{kOpaqueRed});
    // The corner pixel's nearest point to the centre is (1, 1), about 5.66 away from (5, 5) and
    // beyond the radius of 5, so even antialiasing gives it no coverage.
    EXPECT_EQ(Hex{ctx->pixel(0, 0)}, Hex{0});
}

TEST(BitmapContext, DashesFollowPhaseAndOddLengths) {
    auto ctx = BitmapContext::create(12, 1);
    ctx->setShouldAntialias(false);
    ctx->setStrokeColor(1, 0, 0, 1);
    // The phase of 1 skips the first dash, so the line opens with the gap of two. Walking the five
    // lengths twice makes a full cycle of 14 units, longer than the 12 pixels drawn.
    ctx->setLineDash(1, {1, 2, 1, 2, 1});  // odd count: the pattern repeats with roles swapped
    // Runs along the centre of the single pixel row, so each unit of the pattern falls on one
    // pixel.
    ctx->strokeLine({0, 0.5}, {12, 0.5});
    std::string seen;
    for (int x = 0; x < 12; ++x) seen += ctx->pixel(x, 0) ? '#' : '.';
    // on 1, off 2, on 1, off 2, on 1, then off 1, on 2, off 1, on 2, off 1; one unit in.
    EXPECT_EQ(seen, "..#..#.##.##");
}

TEST(BitmapContext, BadSettingsAreRefusedAndDrawingGoesOn) {
    auto ctx = BitmapContext::create(4, 4);
    ctx->setLineDash(0, {-1, 2});      // negative: refused, solid
    ctx->setLineDash(0, {0, 0});       // all zero: solid
    ctx->setLineWidth(NAN);
    // A value outside the enumeration leaves the mode as it was, here Normal.
    ctx->setBlendMode(static_cast<BlendMode>(99));
    EXPECT_EQ(ctx->blendMode(), BlendMode::Normal);
    // The zero scale cannot be undone by another transform, so it is bracketed by a save and a
    // restore.
    ctx->saveGState();
    ctx->scale(0, 0);  // singular: draws nothing, and must not break the context
    ctx->fillRect(makeRect(0, 0, 4, 4));
    ctx->addRect(makeRect(NAN, 0, 1, 1));
    ctx->fillPath();
    ctx->restoreGState();
    ctx->fillRect(makeRect(0, 0, NAN, 1));
    EXPECT_EQ(Hex{ctx->pixel(0, 0)}, Hex{0});
    // A cairo context keeps its first error and ignores later drawing, so one bad dash, matrix or
    // coordinate passed through would silence everything after it. The status must still be good
    // here, and the red fill below shows that drawing works.
    EXPECT_EQ(cairo_status(ctx->cairoContext()), CAIRO_STATUS_SUCCESS);
    ctx->setFillColor(1, 0, 0, 1);
    ctx->fillRect(makeRect(0, 0, 4, 4));
    EXPECT_EQ(Hex{ctx->pixel(3, 3)}, Hex{kOpaqueRed});
}

TEST(BitmapContext, CopyKeepsAPixelExactLayer) {
    auto ctx = BitmapContext::create(3, 2);
    // A translucent colour on a curved, antialiased shape yields many partly covered premultiplied
    // pixels, which would shift by rounding if a copy were blended or converted instead of taken
    // over word for word.
    ctx->setFillColor(0.2, 0.4, 0.6, 0.8);
    ctx->fillEllipseInRect(makeRect(0, 0, 3, 2));
    auto copy = ctx->copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(testing::pixelsOf(*copy), testing::pixelsOf(*ctx));
    // The route through a snapshot must be as exact as copy(), so a layer can be turned into an
    // image and back without loss.
    auto fromImage = BitmapContext::createFromImage(*ctx->makeImage());
    EXPECT_EQ(testing::pixelsOf(*fromImage), testing::pixelsOf(*ctx));
}

}  // namespace
}  // namespace qvx
