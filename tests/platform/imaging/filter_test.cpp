#include "ImagingTestImages.h"

#include "platform/imaging/BlurKernels.h"
#include "platform/imaging/DotScreenFilter.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/FilterContext.h"
#include "platform/imaging/PointillizeFilter.h"
#include "platform/imaging/PointillizeKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qvx {
namespace {

using testing::Pixels;

ImageRef imageOf(const Pixels& p, double scale = 1) {
    return Image::make(p.width, p.height, p.words, scale);
}

Pixels pixelsOf(const Image& image) {
    Pixels p(image.width(), image.height());
    p.words = image.copyPixels();
    return p;
}

const char* const kAllFilters[] = {"CIPointillize", "CIDiscBlur", "CIGaussianBlur", "CIDotScreen"};

TEST(FilterNamed, MakesEachFilterWithItsInputs) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;
    } cases[] = {
        {"CIPointillize", {"inputRadius", "inputCenter"}},
        {"CIDiscBlur", {"inputRadius"}},
        {"CIGaussianBlur", {"inputRadius"}},
        {"CIDotScreen", {"inputCenter", "inputAngle", "inputWidth", "inputSharpness"}},
    };
    for (const Case& c : cases) {
        auto f = Filter::named(c.name);
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->name(), c.name);
        EXPECT_EQ(f->inputKeys(), c.keys);
        EXPECT_FALSE(f->inputImage());
        EXPECT_FALSE(f->outputImage());
        EXPECT_TRUE(f->outputExtent().isNull());
    }
    for (const char* unknown : {"", "CIBloom", "cipointillize", "CIPointillize "}) {
        EXPECT_FALSE(Filter::named(unknown)) << '"' << unknown << '"';
    }
}

// Inputs keep what was set until set again; wrong keys, kinds and non-finite values are
// refused and change nothing; values beyond an input's range are clamped into it.
TEST(FilterInputs, PersistAndRefuseBadValues) {
    auto f = Filter::named("CIPointillize");
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->setValue(4.5, kInputRadiusKey));
    EXPECT_TRUE(f->setValue(Point{10, 20}, kInputCenterKey));

    EXPECT_FALSE(f->setValue(3.0, "inputScale"));                   // unknown key
    EXPECT_FALSE(f->setValue(Point{1, 1}, kInputRadiusKey));        // a point for a number
    EXPECT_FALSE(f->setValue(7.0, kInputCenterKey));                // a number for a point
    EXPECT_FALSE(f->setValue(std::nan(""), kInputRadiusKey));
    EXPECT_FALSE(f->setValue(std::numeric_limits<double>::infinity(), kInputRadiusKey));
    EXPECT_FALSE(f->setValue(Point{std::nan(""), 0}, kInputCenterKey));
    EXPECT_EQ(f->numberValue(kInputRadiusKey), 4.5);
    EXPECT_EQ(f->pointValue(kInputCenterKey), (Point{10, 20}));
    EXPECT_FALSE(f->numberValue(kInputCenterKey));
    EXPECT_FALSE(f->pointValue("inputScale"));

    EXPECT_TRUE(f->setValue(-3.0, kInputRadiusKey));
    EXPECT_EQ(f->numberValue(kInputRadiusKey), 0.0);
    EXPECT_TRUE(f->setValue(Point{1e300, -1e300}, kInputCenterKey));
    EXPECT_EQ(f->pointValue(kInputCenterKey), (Point{1e7, -1e7}));

    auto blur = Filter::named("CIGaussianBlur");
    EXPECT_TRUE(blur->setValue(1e9, kInputRadiusKey));
    EXPECT_EQ(blur->numberValue(kInputRadiusKey), 100.0);
    auto dots = Filter::named("CIDotScreen");
    EXPECT_TRUE(dots->setValue(0.0, kInputWidthKey));
    EXPECT_TRUE(dots->setValue(2.0, kInputSharpnessKey));
    EXPECT_EQ(dots->numberValue(kInputWidthKey), 1.0);
    EXPECT_EQ(dots->numberValue(kInputSharpnessKey), 1.0);
}

// The output covers the input's extent pixel for pixel and keeps its scale; it is worked out
// once and answered again until an input changes.
TEST(FilterOutput, CoversTheInputExtentAndIsRecomputedOnlyAfterAChange) {
    const ImageRef input = imageOf(testing::randomPremultiplied(21, 13, 4), 2.0);
    for (const char* name : kAllFilters) {
        SCOPED_TRACE(name);
        auto f = Filter::named(name);
        f->setInputImage(input);
        const ImageRef out = f->outputImage();
        ASSERT_TRUE(out);
        EXPECT_EQ(out->width(), 21);
        EXPECT_EQ(out->height(), 13);
        EXPECT_EQ(out->scale(), 2.0);
        EXPECT_EQ(f->outputExtent(), makeRect(0, 0, 21, 13));
        EXPECT_EQ(f->outputImage(), out);
        const std::string key = f->inputKeys().back();
        if (f->numberValue(key)) {
            f->setValue(*f->numberValue(key) * 0.5, key);
        } else {
            f->setValue(Point{3, 4}, key);
        }
        EXPECT_NE(f->outputImage(), out);
        const ImageRef again = f->outputImage();
        f->setInputImage(imageOf(pixelsOf(*input)));
        EXPECT_NE(f->outputImage(), again);
    }
}

TEST(FilterOutput, RadiusZeroGivesTheInputBack) {
    const Pixels in = testing::randomPremultiplied(17, 11, 9);
    for (const char* name : {"CIPointillize", "CIDiscBlur", "CIGaussianBlur"}) {
        auto f = Filter::named(name);
        f->setValue(0.0, kInputRadiusKey);
        f->setInputImage(imageOf(in));
        EXPECT_EQ(pixelsOf(*f->outputImage()), in) << name;
    }
}

// Every filter, over several settings, keeps random premultiplied input valid (no channel
// above alpha), and reads a crop of a larger image (rows wider than the crop) exactly as it
// reads the same pixels packed.
TEST(FilterOutput, StaysPremultipliedAndHonoursRowStride) {
    const Pixels big = testing::randomPremultiplied(64, 48, 17);
    const ImageRef whole = imageOf(big);
    const ImageRef crop = whole->cropped(makeRect(5, 7, 40, 30));
    ASSERT_TRUE(crop);
    ASSERT_GT(crop->strideWords(), crop->width());
    const ImageRef packed = imageOf(pixelsOf(*crop));
    FilterContext context;
    for (const char* name : kAllFilters) {
        for (double setting : {0.7, 2.0, 5.5}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(setting));
            auto f = Filter::named(name);
            const char* key = f->numberValue(kInputRadiusKey) ? kInputRadiusKey : kInputWidthKey;
            f->setValue(setting, key);
            if (f->pointValue(kInputCenterKey)) f->setValue(Point{setting * 3, -setting}, kInputCenterKey);
            if (f->numberValue(kInputAngleKey)) f->setValue(setting, kInputAngleKey);
            f->setInputImage(crop);
            const Pixels fromCrop = pixelsOf(*context.render(*f));
            f->setInputImage(packed);
            EXPECT_EQ(pixelsOf(*context.render(*f)), fromCrop);
            EXPECT_TRUE(testing::allPremultipliedValid(fromCrop));
            f->setInputImage(whole);
            EXPECT_TRUE(testing::allPremultipliedValid(pixelsOf(*context.render(*f))));
        }
    }
}

// Blur chained into pointillize, as stroke compositing uses them: the blur's output is the
// pointillize's input, and rendering the last filter gives the two kernels applied in turn.
TEST(FilterContext, RendersAChainOfFilters) {
    const Pixels in = testing::randomPremultiplied(30, 26, 12);
    auto blur = Filter::named("CIDiscBlur");
    auto dots = Filter::named("CIPointillize");
    blur->setValue(3.0, kInputRadiusKey);
    blur->setInputImage(imageOf(in));
    dots->setValue(2.0, kInputRadiusKey);
    dots->setValue(Point{4, 9}, kInputCenterKey);
    dots->setInputImage(blur->outputImage());
    FilterContext context;
    const ImageRef out = context.render(*dots);
    ASSERT_TRUE(out);

    Pixels blurred(30, 26), expected(30, 26);
    FilterScratch scratch;
    discBlurRows(in.rows(), blurred.mutableRows(), 3.0, scratch);
    pointillizeRows(blurred.rows(), expected.mutableRows(), 2.0, {4, 9}, scratch);
    EXPECT_EQ(pixelsOf(*out), expected);

    const ImageRef part = context.render(*dots, makeRect(10, 5, 100, 3));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->width(), 20);
    EXPECT_EQ(part->height(), 3);
    EXPECT_EQ(part->pixel(0, 0), expected.at(10, 5));
    EXPECT_FALSE(context.render(*dots, makeRect(40, 0, 5, 5)));

    auto empty = Filter::named("CIDiscBlur");
    EXPECT_FALSE(context.render(*empty));
}

// The halftone keeps alpha exactly and only greys: paper stays white, solid black stays
// black, and a mid grey becomes a mix of dots and paper.
TEST(DotScreen, HalftonesGreysAndKeepsAlpha) {
    struct Case {
        PixelWord in;
        int minGrey, maxGrey;  // straight grey of every output pixel
    } cases[] = {
        {makePixel(255, 255, 255, 255), 255, 255},
        {makePixel(255, 0, 0, 0), 0, 0},
        {makePixel(128, 128, 128, 128), 255, 255},  // half-transparent white
        {makePixel(0, 0, 0, 0), 0, 0},
    };
    for (const Case& c : cases) {
        auto f = Filter::named("CIDotScreen");
        f->setInputImage(Image::filled(24, 24, c.in));
        const Pixels out = pixelsOf(*f->outputImage());
        for (PixelWord p : out.words) {
            ASSERT_EQ(alphaOf(p), alphaOf(c.in));
            ASSERT_TRUE(redOf(p) == greenOf(p) && greenOf(p) == blueOf(p));
            const int grey = unpremultiplyChannel(redOf(p), alphaOf(p));
            ASSERT_GE(grey, c.minGrey);
            ASSERT_LE(grey, c.maxGrey);
        }
    }
    auto f = Filter::named("CIDotScreen");
    f->setInputImage(Image::filled(24, 24, makePixel(255, 128, 128, 128)));
    int ink = 0, paper = 0;
    for (PixelWord p : pixelsOf(*f->outputImage()).words) {
        ink += redOf(p) < 64;
        paper += redOf(p) > 192;
    }
    EXPECT_GT(ink, 24 * 24 / 5);
    EXPECT_GT(paper, 24 * 24 / 5);
}

}  // namespace
}  // namespace qvx
