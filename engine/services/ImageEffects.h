#pragma once
// Colour-range masking on images. Colours are 24-bit integers 0xRRGGBB; a pixel is inside the
// range when each of its red, green and blue (as straight colour, alpha undone) lies between
// the byte of the minimum and the byte of the maximum. Every answer is a new image; null for
// a missing image.

#include "platform/graphics/Image.h"

#include <cstdint>

namespace qvx {

// Pixels inside the range become transparent; with an alpha above 0 the result is then drawn
// over the replacement colour at that alpha, so the masked pixels show the replacement.
ImageRef imageByReplacingColorsWithMinColor(const Image* image, std::uint32_t minColor, std::uint32_t maxColor,
                                            std::uint32_t withColor, double alpha);
ImageRef imageByReplacingColorsWithMinColor(const Image* image, std::uint32_t minColor, std::uint32_t maxColor,
                                            std::uint32_t withColor);
ImageRef imageByReplacingColor(const Image* image, std::uint32_t color, std::uint32_t withColor);
ImageRef imageByRemovingColorsWithMinColor(const Image* image, std::uint32_t minColor, std::uint32_t maxColor);
ImageRef imageByRemovingColor(const Image* image, std::uint32_t color);

}  // namespace qvx
