#pragma once
// An immutable image: ARGB32 premultiplied words (PixelFormat.h), rows from the top-left pixel.
// Images share their pixel store: snapshots of a bitmap and crops are cheap and never copy the
// pixels again, and an image may be read from any thread.

#include "platform/foundation/Geometry.h"
#include "platform/graphics/PixelFormat.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace qvx {

class Image;
using ImageRef = std::shared_ptr<const Image>;

// Pixel memory shared read-only by the images cut from it.
struct PixelStore {
    explicit PixelStore(std::size_t words);
    std::unique_ptr<PixelWord[]> words;
    std::size_t count = 0;
};

class Image {
public:
    // Takes `pixels` (width * height words, row after row); null when a side is below 1 or the
    // count does not match.
    static ImageRef make(int width, int height, std::vector<PixelWord> pixels, double scale = 1);
    // One colour everywhere (a premultiplied word); null when a side is below 1.
    static ImageRef filled(int width, int height, PixelWord pixel, double scale = 1);
    // Over an existing store; null when the window does not fit it.
    static ImageRef fromStore(std::shared_ptr<const PixelStore> store, std::size_t firstWord,
                              int width, int height, int strideWords, double scale = 1);

    int width() const { return width_; }    // pixels
    int height() const { return height_; }  // pixels
    double scale() const { return scale_; } // pixels per point
    Size size() const { return {width_ / scale_, height_ / scale_}; }  // points

    // The word at (x, y) from the top-left; 0 (transparent) outside the image.
    PixelWord pixel(int x, int y) const;
    const PixelWord* row(int y) const { return base_ + std::ptrdiff_t(y) * stride_; }
    int strideWords() const { return stride_; }
    std::size_t bytesPerRow() const { return std::size_t(stride_) * kBytesPerPixel; }

    // The part inside `fromTopLeft` (pixels, counted from the top-left pixel; made integral, then
    // clipped to the image). Shares the pixels. Null when nothing is left.
    ImageRef cropped(Rect fromTopLeft) const;
    // The same pixels at another scale (points = pixels / scale); scale must be positive.
    ImageRef withScale(double scale) const;
    // The pixels packed row after row (width * height words).
    std::vector<PixelWord> copyPixels() const;

    struct Key {};  // construction goes through the factories
    Image(Key, std::shared_ptr<const PixelStore> store, const PixelWord* base, int width,
          int height, int stride, double scale);

private:
    std::shared_ptr<const PixelStore> store_;
    const PixelWord* base_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    double scale_ = 1;
};

}  // namespace qvx
