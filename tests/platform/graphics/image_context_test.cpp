// Image contexts at scale 1 and the current-context stack.

#include "GraphicsTestSupport.h"

#include "platform/graphics/ImageContext.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

using testing::Hex;
using testing::kOpaqueBlue;
using testing::kOpaqueRed;

TEST(ImageContext, DrawsFromTheTopLeftAndGivesImagesAtScaleOne) {
    ASSERT_TRUE(beginImageContext({3.6, 2}));
    BitmapContext* ctx = currentContext();
    ASSERT_NE(ctx, nullptr);
    // The fraction of 3.6 is dropped, not rounded up, and the image size below agrees with it.
    EXPECT_EQ(ctx->width(), 3);
    ctx->setFillColor(1, 0, 0, 1);
    ctx->fillRect(makeRect(0, 0, 1, 1));
    // The image has to be taken while the context is current. Its pixels are read after
    // endImageContext, so they must outlive the context.
    ImageRef img = imageFromCurrentImageContext();
    endImageContext();
    EXPECT_EQ(currentContext(), nullptr);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->scale(), 1.0);
    EXPECT_EQ(img->size(), (Size{3, 2}));
    EXPECT_EQ(Hex{img->pixel(0, 0)}, Hex{kOpaqueRed}) << "y down: (0, 0) is the top-left";
    EXPECT_EQ(Hex{img->pixel(0, 1)}, Hex{0});

    // A width of 0.5 leaves no whole pixel. The failed begin pushes nothing, so it needs no
    // matching end.
    EXPECT_FALSE(beginImageContext({0.5, 10}));
    EXPECT_EQ(currentContext(), nullptr);
    EXPECT_EQ(imageFromCurrentImageContext(), nullptr);
    endImageContext();  // unmatched: ignored
}

TEST(ImageContext, ImagesDrawUprightAndPushedBitmapsBecomeTheTarget) {
    ImageRef src = testing::imageOf(1, 2, {kOpaqueRed, kOpaqueBlue});  // red on top
    ASSERT_TRUE(beginImageContext({2, 2}, /*opaque=*/true));
    // Only the right column is drawn, which leaves column 0 showing the initial fill.
    drawImageInRect(*src, makeRect(1, 0, 1, 2));
    ImageRef img = imageFromCurrentImageContext();
    EXPECT_EQ(Hex{img->pixel(1, 0)}, Hex{kOpaqueRed});
    EXPECT_EQ(Hex{img->pixel(1, 1)}, Hex{kOpaqueBlue});
    EXPECT_EQ(Hex{img->pixel(0, 0)}, Hex{0xFF000000}) << "an opaque context starts black";

    // A pushed bitmap takes the drawing until popped; the image context is current again after.
    auto bitmap = BitmapContext::create(1, 1);
    bitmap->setPixel(0, 0, kOpaqueBlue);
    // The stack refers to this very bitmap and not to a copy, so it has to stay alive until
    // popContext.
    pushContext(*bitmap);
    EXPECT_EQ(currentContext(), bitmap.get());
    // Only the top of the stack is asked; the image context underneath is not searched for.
    EXPECT_EQ(imageFromCurrentImageContext(), nullptr) << "a pushed bitmap is no image context";
    // DestinationOut keeps the destination times one minus the source alpha: 255 * (255 - 128) /
    // 255 = 127, or 0x7F, in both alpha and blue. The source's red leaves no trace.
    drawImageInRect(*Image::filled(1, 1, testing::kHalfRed), makeRect(0, 0, 1, 1),
                    BlendMode::DestinationOut, 1.0);
    popContext();
    EXPECT_EQ(Hex{bitmap->pixel(0, 0)}, Hex{0x7F00007F});
    EXPECT_NE(currentContext(), bitmap.get());
    endImageContext();
    EXPECT_EQ(currentContext(), nullptr);
}

}  // namespace
}  // namespace qvx
