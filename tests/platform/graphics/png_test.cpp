// PNG encoding and decoding: exact round trips of premultiplied pixels, the fast mode, other
// PNG kinds, and damaged input answered with an error.

#include "GraphicsTestSupport.h"

#include "platform/graphics/Png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace qvx {
namespace {

using testing::Hex;

// Every valid premultiplied word for one colour channel: all alphas x all channel values <= a.
ImageRef everyPremultipliedValue() {
    std::vector<PixelWord> words;
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            // Capping at the alpha keeps the word valid, so columns beyond the alpha repeat the
            // last value. For a = 100 and c = 200, v is 100, giving red 100, green 0 and blue 50.
            const int v = std::min(c, a);
            words.push_back(makePixel(std::uint8_t(a), std::uint8_t(v), std::uint8_t(a - v),
                                      std::uint8_t(v / 2)));
        }
    // Row y holds alpha y and column x the requested channel value, so the coordinates in a
    // failure message tell which combination broke.
    return Image::make(256, 256, std::move(words));
}

TEST(Png, PremultipliedPixelsRoundTripExactlyInBothModes) {
    // PNG stores colour that is not premultiplied, so encoding divides by alpha and decoding
    // multiplies again, and the two roundings must cancel. Red 33 under alpha 100 is stored as 84
    // when rounded to nearest, and 84 * 100 / 255 = 32.9 comes back as 33.
    ImageRef image = everyPremultipliedValue();
    for (bool fast : {false, true}) {
        auto data = encodePng(*image, fast);
        ASSERT_TRUE(data.has_value());
        std::string error;
        ImageRef back = decodePng(*data, &error);
        ASSERT_NE(back, nullptr) << error;
        ASSERT_EQ(back->width(), 256);
        ASSERT_EQ(back->height(), 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                ASSERT_EQ(Hex{back->pixel(x, y)}, Hex{image->pixel(x, y)}) << x << "," << y;
    }
    // Fast mode trades size for speed: no filters, level 1.
    EXPECT_GT(encodePng(*image, true)->size(), encodePng(*image, false)->size());
}

TEST(Png, EncodesCropsWithTheirOwnRows) {
    auto ctx = BitmapContext::create(4, 4);
    // Red counts columns and green counts rows in steps of 50, so all 16 pixels differ and a wrong
    // offset or row step changes the result.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) ctx->setPixel(x, y, makePixel(255, std::uint8_t(x * 50), std::uint8_t(y * 50), 7));
    ImageRef crop = ctx->makeImage()->cropped(makeRect(1, 2, 2, 2));
    ImageRef back = decodePng(*encodePng(*crop));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->copyPixels(), crop->copyPixels());
}

// Writes an 8-bit grey+alpha 2 x 1 PNG with libpng directly (a kind we never write ourselves).
Data greyAlphaPng() {
    Data out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng hands over the file in pieces. The callback finds the output buffer through the io
    // pointer set here and appends each piece in order.
    png_set_write_fn(png, &out, [](png_structp p, png_bytep b, png_size_t n) {
        auto* d = static_cast<Data*>(png_get_io_ptr(p));
        d->insert(d->end(), b, b + n);
    }, nullptr);
    png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Two pixels as grey and alpha pairs: 200 fully opaque, then 100 fully transparent.
    png_byte row[] = {200, 255, 100, 0};
    png_write_row(png, row);
    // The closing chunk is written here, so the buffer is a complete PNG only after this call.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(Png, DecodesOtherKindsToPremultipliedWords) {
    ImageRef img = decodePng(greyAlphaPng());
    ASSERT_NE(img, nullptr);
    // Grey 200 is 0xC8 and is copied to all three colour channels; alpha 255 leaves it unscaled.
    EXPECT_EQ(Hex{img->pixel(0, 0)}, Hex{0xFFC8C8C8});
    EXPECT_EQ(Hex{img->pixel(1, 0)}, Hex{0}) << "colour under alpha 0 premultiplies to nothing";
}

TEST(Png, DamagedInputAnswersAnError) {
    const Data good = *encodePng(*everyPremultipliedValue());
    Data flipped = good;
    flipped[good.size() / 2] ^= 0xFF;  // inside the compressed data: checksum fails
    Data badHeader = good;
    // The signature takes 8 bytes and the chunk length and type 8 more, so IHDR data starts at 16
    // with the width and the height follows at 20. The flip turns height 256 into 0x40000100, and
    // the chunk checksum no longer matches either.
    badHeader[20] ^= 0x40;  // inside IHDR
    // IHDR ends at byte 33, so the 40-byte case stops inside the length and type fields of the
    // next chunk.
    const Data cases[] = {
        Data{},
        Data(good.begin(), good.begin() + 8),          // signature only
        Data(good.begin(), good.begin() + 40),         // header, then nothing
        Data(good.begin(), good.begin() + good.size() / 2),  // truncated in the data
        flipped,
        badHeader,
        Data{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', '!'},
    };
    for (const Data& d : cases) {
        // A fresh string for each case keeps a message from an earlier one from satisfying the
        // check.
        std::string error;
        EXPECT_EQ(decodePng(d, &error), nullptr) << d.size() << " bytes";
        EXPECT_FALSE(error.empty());
    }
    // The undamaged bytes still decode, so the failures above come from the damage. A null error
    // pointer is accepted.
    EXPECT_EQ(decodePng(good, nullptr)->width(), 256);
}

TEST(Png, ReadsFilesAndReportsMissingOnes) {
    const auto path = std::filesystem::temp_directory_path() / "qvx_graphics_png_test.png";
    const Data bytes = *encodePng(*Image::filled(3, 2, 0xFF102030));
    {
        // The stream lives in its own block so that it is flushed and closed before the file is
        // read. Binary mode keeps newline translation from altering the bytes.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ImageRef img = readPngFile(path);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(Hex{img->pixel(2, 1)}, Hex{0xFF102030});
    std::filesystem::remove(path);
    std::string error;
    // The file that has just been read successfully is gone, so only its absence can explain the
    // failure.
    EXPECT_EQ(readPngFile(path, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace qvx
