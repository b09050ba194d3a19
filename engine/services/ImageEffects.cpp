/*
 * Replaces or removes a range of colours in an image. The public variants all lead to the
 * five-argument function, which has masked cut the matching pixels out and then, unless alpha is
 * 0, lays the result over a filled bitmap.
 */
#include "engine/services/ImageEffects.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/PixelFormat.h"

#include <vector>

namespace qvx {

namespace {

std::uint8_t byteOf(std::uint32_t rgb, int shift) { return std::uint8_t((rgb >> shift) & 0xFFu); }

// Each channel is compared by itself, not the colour as one number. 0x15FF40 lies between 0x102030
// and 0x204050 as an integer, yet it is outside the range because its green FF exceeds 40.
bool inRange(std::uint8_t v, std::uint32_t lo, std::uint32_t hi, int shift) {
    return v >= byteOf(lo, shift) && v <= byteOf(hi, shift);
}

ImageRef masked(const Image& image, std::uint32_t lo, std::uint32_t hi) {
    const int w = image.width(), h = image.height();
    std::vector<PixelWord> out(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const PixelWord* row = image.row(y);
        for (int x = 0; x < w; ++x) {
            const PixelWord p = row[x];
            // Stored channels are multiplied by alpha, so a half-transparent pure red holds about
            // 128 instead of 255. The comparison needs the straight colour, but pixels that are
            // kept are written back in their stored form.
            const std::uint8_t a = alphaOf(p);
            const std::uint8_t r = unpremultiplyChannel(redOf(p), a);
            const std::uint8_t g = unpremultiplyChannel(greenOf(p), a);
            const std::uint8_t b = unpremultiplyChannel(blueOf(p), a);
            const bool inside = inRange(r, lo, hi, 16) && inRange(g, lo, hi, 8) && inRange(b, lo, hi, 0);
            out[std::size_t(y) * std::size_t(w) + std::size_t(x)] = inside ? 0u : p;
        }
    }
    return Image::make(w, h, std::move(out), image.scale());
}

}  // namespace

ImageRef imageByReplacingColorsWithMinColor(const Image* image, std::uint32_t minColor, std::uint32_t maxColor,
                                            std::uint32_t withColor, double alpha) {
    if (!image) return nullptr;
    ImageRef mask = masked(*image, minColor, maxColor);
    if (!mask || alpha == 0) return mask;
    auto ctx = BitmapContext::create(image->width(), image->height());
    if (!ctx) return nullptr;
    const Rect all = makeRect(0, 0, image->width(), image->height());
    ctx->setFillColor(byteOf(withColor, 16) / 255.0, byteOf(withColor, 8) / 255.0, byteOf(withColor, 0) / 255.0,
                      alpha);
    // The fill goes first so that it shows through the holes in the mask. It also shows through
    // pixels outside the range that were already partly transparent.
    ctx->fillRect(all);
    ctx->drawImage(all, *mask);
    ImageRef out = ctx->makeImage();
    // The bitmap was made from pixel sizes alone, so the source's scale has to be put back on the
    // result.
    return out ? out->withScale(image->scale()) : nullptr;
}

ImageRef imageByReplacingColorsWithMinColor(const Image* image, std::uint32_t minColor, std::uint32_t maxColor,
                                            std::uint32_t withColor) {
    return imageByReplacingColorsWithMinColor(image, minColor, maxColor, withColor, 1.0);
}

ImageRef imageByReplacingColor(const Image* image, std::uint32_t color, std::uint32_t withColor) {
    return imageByReplacingColorsWithMinColor(image, color, color, withColor, 1.0);
}

ImageRef imageByRemovingColorsWithMinColor(const Image* image, std::uint32_t minColor, std::uint32_t maxColor) {
    return imageByReplacingColorsWithMinColor(image, minColor, maxColor, 0, 0.0);
}

ImageRef imageByRemovingColor(const Image* image, std::uint32_t color) {
    return imageByRemovingColorsWithMinColor(image, color, color);
}

}  // namespace qvx
