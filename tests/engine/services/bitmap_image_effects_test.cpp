#include "engine/services/ImageEffects.h"
#include "platform/graphics/PixelFormat.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

// 1 x 3: opaque white, opaque pure red, opaque dark red (0x800000).
ImageRef strip() {
    return Image::make(3, 1, {makePixel(255, 255, 255, 255), makePixel(255, 255, 0, 0), makePixel(255, 128, 0, 0)});
}

TEST(BitmapImageEffects, RemovingAndReplacingColourRanges) {
    ImageRef image = strip();
    ImageRef noWhite = imageByRemovingColor(image.get(), 0xFFFFFF);
    ASSERT_TRUE(noWhite);
    EXPECT_EQ(noWhite->pixel(0, 0), 0u);
    EXPECT_EQ(noWhite->pixel(1, 0), makePixel(255, 255, 0, 0));

    // Every red from 0x800000 to 0xFF0000 is in range; white is not (green and blue are out).
    ImageRef reds = imageByRemovingColorsWithMinColor(image.get(), 0x800000, 0xFF0000);
    EXPECT_EQ(reds->pixel(0, 0), makePixel(255, 255, 255, 255));
    EXPECT_EQ(reds->pixel(1, 0), 0u);
    EXPECT_EQ(reds->pixel(2, 0), 0u);

    // Replacing draws the masked image over the replacement colour.
    ImageRef green = imageByReplacingColor(image.get(), 0xFF0000, 0x00FF00);
    EXPECT_EQ(green->pixel(1, 0), makePixel(255, 0, 255, 0));
    EXPECT_EQ(green->pixel(2, 0), makePixel(255, 128, 0, 0));
    ImageRef halfBlue = imageByReplacingColorsWithMinColor(image.get(), 0xFFFFFF, 0xFFFFFF, 0x0000FF, 0.5);
    EXPECT_NEAR(alphaOf(halfBlue->pixel(0, 0)), 128, 1);
    EXPECT_EQ(imageByRemovingColor(nullptr, 0), nullptr);
}

}  // namespace
}  // namespace qvx
