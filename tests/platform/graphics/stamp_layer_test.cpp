// Stamp layers: the pixman path must give the same pixels as drawing the mark as an image,
// in every blend mode, orientation, clip and alpha it accepts.

#include "GraphicsTestSupport.h"

#include "platform/graphics/StampLayer.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

using testing::Hex;
using testing::kOpaqueBlue;

// A 3 x 2 mark with distinct corners and partial alpha.
ImageRef mark() {
    return testing::imageOf(3, 2, {0xFF0000A0, 0x80400000, 0x00000000,  //
                                   0x40004000, 0xFF00FF00, 0xC0000080});
}

// Opaque and half-transparent pixels alternate, so modes that depend on the destination's alpha
// act differently on neighbours. Under DestinationOver, for instance, the opaque blue hides the
// mark while the other pixels let it show through.
std::unique_ptr<BitmapContext> backdrop() {
    auto ctx = BitmapContext::create(8, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            ctx->setPixel(x, y, (x + y) % 2 ? kOpaqueBlue : makePixel(0x80, 0x10, 0x20, 0x30));
    return ctx;
}

TEST(StampLayer, MatchesImageDrawingExactly) {
    auto stamp = StampLayer::fromImage(*mark());
    ASSERT_NE(stamp, nullptr);
    const BlendMode modes[] = {BlendMode::Normal, BlendMode::Darken, BlendMode::Copy,
                               BlendMode::DestinationOver, BlendMode::DestinationOut};
    struct Setup { bool flipped; double alpha; bool clipped; };
    // 128.0 / 255 is a whole 8-bit step, so converting the alpha adds no rounding of its own. With
    // five modes, these four setups make 20 comparisons.
    const Setup setups[] = {{false, 1, false}, {true, 1, false}, {false, 128.0 / 255, false},
                            {true, 1, true}};
    for (BlendMode mode : modes) {
        for (const Setup& s : setups) {
            auto viaStamp = backdrop();
            auto viaImage = backdrop();
            // Both contexts get the same state in the same order, so a pixel difference can only
            // come from how the mark is drawn.
            for (BitmapContext* ctx : {viaStamp.get(), viaImage.get()}) {
                if (s.flipped) ctx->flip();
                if (s.clipped) ctx->clipToRect(makeRect(0, 0, 3, 3));
                ctx->setBlendMode(mode);
                ctx->setAlpha(s.alpha);
            }
            // The second rect doubles the mark's width from 3 to 6 and ends at the right edge, 2 +
            // 6 = 8. Under the 3 x 3 clip the first rect loses its right column, and the second,
            // starting at y = 3, is cut away entirely.
            for (Rect r : {makeRect(1, 1, 3, 2), makeRect(2, 3, 6, 2)}) {  // 1:1 and 2x wide
                stamp->drawInRect(*viaStamp, r);
                viaImage->drawImage(r, *mark());
            }
            const auto a = testing::pixelsOf(*viaStamp), b = testing::pixelsOf(*viaImage);
            for (std::size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ(Hex{a[i]}, Hex{b[i]}) << "mode " << int(mode) << " flipped " << s.flipped
                                                << " alpha " << s.alpha << " clipped " << s.clipped
                                                << " pixel " << i;
        }
    }
}

TEST(StampLayer, RotatedOrMaskClippedStampsFallBackToTheSameResult) {
    auto stamp = StampLayer::fromImage(*mark());
    auto viaStamp = backdrop();
    auto viaImage = backdrop();
    ImageRef mask = testing::imageOf(2, 1, {0xFF000000, 0x40000000});
    for (BitmapContext* ctx : {viaStamp.get(), viaImage.get()}) {
        // The mask is set before the transform changes, so its rect covers the whole 8 x 6 bitmap.
        // Its second pixel lets only 64/255 of the drawing through.
        ctx->clipToMask(makeRect(0, 0, 8, 6), *mask);
        ctx->translate(4, 3);
        // The origin now sits in the middle of the bitmap. The farthest corner of the rect drawn
        // below is √5, about 2.24, away from it, so the rotated mark stays inside.
        ctx->rotate(0.5);
    }
    stamp->drawInRect(*viaStamp, makeRect(-1, -1, 3, 2));
    viaImage->drawImage(makeRect(-1, -1, 3, 2), *mark());
    // Equality is exact here too, with no rounding tolerance, so the fallback has to go through
    // the same arithmetic as drawing the image.
    EXPECT_EQ(testing::pixelsOf(*viaStamp), testing::pixelsOf(*viaImage));
}

TEST(StampLayer, RedrawingTheMarkIsPickedUpWithoutPrepare) {
    auto stamp = StampLayer::create(2, 2);
    stamp->context().setFillColor(1, 0, 0, 1);
    stamp->context().fillRect(makeRect(0, 0, 2, 2));
    auto ctx = BitmapContext::create(2, 2);
    // This first draw matters: anything the stamp keeps from it is out of date once the mark is
    // repainted blue.
    stamp->drawInRect(*ctx, makeRect(0, 0, 2, 2));
    EXPECT_EQ(Hex{ctx->pixel(0, 0)}, Hex{0xFFFF0000});
    stamp->context().setBlendMode(BlendMode::Copy);
    stamp->context().setFillColor(0, 0, 1, 1);
    stamp->context().fillRect(makeRect(0, 0, 2, 2));
    // No call tells the stamp that its mark has changed, so it has to notice by itself. Stale
    // content would leave the pixel red.
    stamp->drawInRect(*ctx, makeRect(0, 0, 2, 2));
    EXPECT_EQ(Hex{ctx->pixel(1, 1)}, Hex{kOpaqueBlue});
    // A width below one pixel gives a null result instead of an empty stamp, so callers have to
    // check before use.
    EXPECT_EQ(StampLayer::create(0.5, 3), nullptr);
}

}  // namespace
}  // namespace qvx
