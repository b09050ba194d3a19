#pragma once
// The one pixel format of every bitmap and image: a 32-bit word 0xAARRGGBB, 8 bits a channel,
// colour premultiplied by alpha (Cairo's ARGB32). In memory on a little-endian machine the bytes
// are B, G, R, A; code reads and writes whole words through these helpers and never indexes
// bytes, so byte order lives here alone.

#include <cstdint>

namespace qvx {

using PixelWord = std::uint32_t;

inline constexpr int kBytesPerPixel = 4;

constexpr PixelWord makePixel(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (PixelWord(a) << 24) | (PixelWord(r) << 16) | (PixelWord(g) << 8) | PixelWord(b);
}
constexpr std::uint8_t alphaOf(PixelWord p) { return std::uint8_t(p >> 24); }
constexpr std::uint8_t redOf(PixelWord p) { return std::uint8_t(p >> 16); }
constexpr std::uint8_t greenOf(PixelWord p) { return std::uint8_t(p >> 8); }
constexpr std::uint8_t blueOf(PixelWord p) { return std::uint8_t(p); }

// c * a / 255 rounded to nearest, exact for all 8-bit inputs (the same rounding as pixman).
constexpr std::uint8_t multiplyChannel(std::uint8_t c, std::uint8_t a) {
    const unsigned t = unsigned(c) * unsigned(a) + 128u;
    return std::uint8_t((t + (t >> 8)) >> 8);
}

// Straight (unassociated) colour to the premultiplied word.
constexpr PixelWord premultipliedPixel(std::uint8_t a, std::uint8_t r, std::uint8_t g,
                                       std::uint8_t b) {
    return makePixel(a, multiplyChannel(r, a), multiplyChannel(g, a), multiplyChannel(b, a));
}

// Premultiplied channel back to straight colour, rounded to nearest; 0 when alpha is 0.
// Premultiplying loses precision below alpha 255, so straight -> premultiplied -> straight can
// move a channel; premultiplied -> straight -> premultiplied always gives the same word back.
constexpr std::uint8_t unpremultiplyChannel(std::uint8_t c, std::uint8_t a) {
    if (a == 0) return 0;
    const unsigned v = (unsigned(c) * 255u + a / 2u) / a;
    return std::uint8_t(v > 255u ? 255u : v);
}

}  // namespace qvx
