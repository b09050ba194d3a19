/*
 * Makes reproducible random premultiplied pixels for the imaging tests and checks that no colour
 * channel exceeds its alpha.
 */
#include "ImagingTestImages.h"

#include <random>

namespace qvx::testing {

Pixels randomPremultiplied(int w, int h, std::uint32_t seed) {
    Pixels p(w, h);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    for (PixelWord& word : p.words) {
        // One pixel in four is fully transparent and one in four opaque on average, so both
        // extremes turn up even in small images.
        const int kind = byte(rng) % 4;
        const int a = kind == 0 ? 0 : kind == 1 ? 255 : byte(rng);
        auto channel = [&] { return std::uint8_t(a == 0 ? 0 : byte(rng) % (a + 1)); };
        const std::uint8_t r = channel(), g = channel(), b = channel();
        word = makePixel(std::uint8_t(a), r, g, b);
    }
    return p;
}

bool allPremultipliedValid(const Pixels& p) {
    for (PixelWord w : p.words) {
        const auto a = alphaOf(w);
        if (redOf(w) > a || greenOf(w) > a || blueOf(w) > a) return false;
    }
    return true;
}

}  // namespace qvx::testing
