#pragma once
// A prepared mark (a dab, an eraser disc) rendered once and drawn many times. Drawing it into a
// context at an axis-aligned place with a rect clip goes straight through pixman; anything else
// (rotation, a mask clip) falls back to Cairo with the same result.

#include "platform/foundation/Geometry.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

#include <memory>

namespace qvx {

class StampLayer {
public:
    // A transparent layer of the truncated size; null below 1 pixel.
    static std::unique_ptr<StampLayer> create(double width, double height);
    // A layer holding the image's pixels.
    static std::unique_ptr<StampLayer> fromImage(const Image& image);
    ~StampLayer();

    int width() const;
    int height() const;
    // Draw the mark here (then call prepare(), or let the next draw do it).
    BitmapContext& context();
    // Fixes the current content as the mark to stamp.
    void prepare();

    // The mark scaled into r (user space of `into`, upright in y-up space) with its alpha,
    // blend mode and clip.
    void drawInRect(BitmapContext& into, Rect r);

    struct Impl;

private:
    explicit StampLayer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvx
