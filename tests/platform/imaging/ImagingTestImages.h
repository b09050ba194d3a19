#pragma once
// Small pixel fixtures shared by the imaging tests.

#include "platform/graphics/PixelFormat.h"
#include "platform/imaging/PixelRows.h"

#include <cstdint>
#include <vector>

namespace qvx::testing {

// A packed w x h image of words (row after row).
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<PixelWord> words;

    Pixels(int w, int h, PixelWord fill = 0) : width(w), height(h), words(std::size_t(w) * h, fill) {}
    PixelWord& at(int x, int y) { return words[std::size_t(y) * width + x]; }
    PixelWord at(int x, int y) const { return words[std::size_t(y) * width + x]; }
    PixelRows rows() const { return {words.data(), width, width, height}; }
    MutablePixelRows mutableRows() { return {words.data(), width, width, height}; }
    bool operator==(const Pixels&) const = default;
};

// Random valid premultiplied pixels (every channel at or below alpha), a quarter of them fully
// transparent and a quarter opaque, from a fixed seed.
Pixels randomPremultiplied(int w, int h, std::uint32_t seed);

// True when no pixel has a colour channel above its alpha.
bool allPremultipliedValid(const Pixels& p);

}  // namespace qvx::testing
