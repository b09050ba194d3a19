#pragma once
// Small helpers for the pixel tests: fill a bitmap with one word, build images from words, and
// print words in hex so a failing expectation shows 0xAARRGGBB.

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

#include <cstdio>
#include <string>
#include <vector>

namespace qvx::testing {

struct Hex {
    PixelWord w;
    friend bool operator==(Hex a, Hex b) { return a.w == b.w; }
    friend std::ostream& operator<<(std::ostream& os, Hex h) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", unsigned(h.w));
        return os << text;
    }
};

inline void fillWith(BitmapContext& ctx, PixelWord w) {
    for (int y = 0; y < ctx.height(); ++y)
        for (int x = 0; x < ctx.width(); ++x) ctx.setPixel(x, y, w);
}

// Rows from the top, as written.
inline ImageRef imageOf(int width, int height, std::vector<PixelWord> words) {
    return Image::make(width, height, std::move(words));
}

inline std::vector<PixelWord> pixelsOf(const BitmapContext& ctx) {
    std::vector<PixelWord> out;
    for (int y = 0; y < ctx.height(); ++y)
        for (int x = 0; x < ctx.width(); ++x) out.push_back(ctx.pixel(x, y));
    return out;
}

constexpr PixelWord kOpaqueBlue = 0xFF0000FF;
constexpr PixelWord kOpaqueRed = 0xFFFF0000;
constexpr PixelWord kHalfRed = 0x80800000;  // premultiplied red at alpha 128

}  // namespace qvx::testing
