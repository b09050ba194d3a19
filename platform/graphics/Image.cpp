/*
 * Builds immutable images as views onto shared pixel stores: a base pointer, a size, a stride in
 * words and a scale. Making or filling an image allocates a store and writes it before the image
 * exists, while cropping and rescaling produce new views on the same store without copying pixels.
 * Bad arguments yield null rather than an exception, so callers must test the result.
 */
#include "platform/graphics/Image.h"

#include "platform/graphics/RectMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qvx {

// The words are not cleared here; whoever creates a store must write them before they are read.
PixelStore::PixelStore(std::size_t n) : words(new PixelWord[n]), count(n) {}

// base_ is a raw pointer into the store's array, valid only because store_ shares ownership of it.
// Nothing is checked here; the factories do that first.
Image::Image(Key, std::shared_ptr<const PixelStore> store, const PixelWord* base, int width,
             int height, int stride, double scale)
    : store_(std::move(store)), base_(base), width_(width), height_(height), stride_(stride),
      scale_(scale) {}

// NaN fails the first comparison, infinity the second test.
static bool validScale(double s) { return s > 0 && std::isfinite(s); }

ImageRef Image::make(int width, int height, std::vector<PixelWord> pixels, double scale) {
    if (width < 1 || height < 1 || !validScale(scale)) return nullptr;
    if (pixels.size() != std::size_t(width) * std::size_t(height)) return nullptr;
    auto store = std::make_shared<PixelStore>(pixels.size());
    std::memcpy(store->words.get(), pixels.data(), pixels.size() * sizeof(PixelWord));
    const PixelWord* base = store->words.get();
    return std::make_shared<const Image>(Key{}, std::move(store), base, width, height, width, scale);
}

ImageRef Image::filled(int width, int height, PixelWord pixel, double scale) {
    if (width < 1 || height < 1 || !validScale(scale)) return nullptr;
    auto store = std::make_shared<PixelStore>(std::size_t(width) * std::size_t(height));
    std::fill_n(store->words.get(), store->count, pixel);
    const PixelWord* base = store->words.get();
    return std::make_shared<const Image>(Key{}, std::move(store), base, width, height, width, scale);
}

ImageRef Image::fromStore(std::shared_ptr<const PixelStore> store, std::size_t firstWord,
                          int width, int height, int strideWords, double scale) {
    if (!store || width < 1 || height < 1 || strideWords < width || !validScale(scale)) return nullptr;
    // One past the last word used. The final row counts only its width, not a full stride, so a
    // view touching the bottom-right corner fits: 4x3 at (6, 7) in a 10x10 store starts at 76 and
    // ends at 76 + 20 + 4 = 100.
    const std::size_t last = firstWord + std::size_t(height - 1) * std::size_t(strideWords) + std::size_t(width);
    if (firstWord >= store->count || last > store->count) return nullptr;
    const PixelWord* base = store->words.get() + firstWord;
    return std::make_shared<const Image>(Key{}, std::move(store), base, width, height, strideWords, scale);
}

PixelWord Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return row(y)[x];
}

ImageRef Image::cropped(Rect fromTopLeft) const {
    const Rect r = rectIntersection(rectIntegral(fromTopLeft), makeRect(0, 0, width_, height_));
    if (rectIsEmpty(r)) return nullptr;
    const int x = int(r.origin.x), y = int(r.origin.y);
    // Measured from the start of the store, not of this image, so a crop of a crop lands
    // correctly. The result keeps the whole store alive, however small it is.
    const std::size_t first = std::size_t(base_ - store_->words.get()) +
                              std::size_t(y) * std::size_t(stride_) + std::size_t(x);
    return fromStore(store_, first, int(r.size.width), int(r.size.height), stride_, scale_);
}

ImageRef Image::withScale(double scale) const {
    if (!validScale(scale)) return nullptr;
    return std::make_shared<const Image>(Key{}, store_, base_, width_, height_, stride_, scale);
}

std::vector<PixelWord> Image::copyPixels() const {
    std::vector<PixelWord> out(std::size_t(width_) * std::size_t(height_));
    // Goes row by row because the stride may exceed the width; the output is tightly packed.
    for (int y = 0; y < height_; ++y)
        std::memcpy(out.data() + std::size_t(y) * width_, row(y), std::size_t(width_) * sizeof(PixelWord));
    return out;
}

}  // namespace qvx
