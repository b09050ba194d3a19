#pragma once
// Windows onto ARGB32 premultiplied pixel memory (PixelFormat.h) that the filter kernels read
// and write. Rows run from the top-left pixel; `strideWords` is the distance between rows in
// words and may exceed the width (crops of a larger store). The views own nothing: the memory
// must outlive them.

#include "platform/graphics/PixelFormat.h"

#include <cstddef>

namespace qvx {

struct PixelRows {
    const PixelWord* first = nullptr;
    std::ptrdiff_t strideWords = 0;
    int width = 0;
    int height = 0;

    const PixelWord* row(int y) const { return first + std::ptrdiff_t(y) * strideWords; }
    bool isEmpty() const { return first == nullptr || width < 1 || height < 1; }
};

struct MutablePixelRows {
    PixelWord* first = nullptr;
    std::ptrdiff_t strideWords = 0;
    int width = 0;
    int height = 0;

    PixelWord* row(int y) const { return first + std::ptrdiff_t(y) * strideWords; }
    PixelRows view() const { return {first, strideWords, width, height}; }
};

// Copies `in` into `out` row by row; both must have the same size.
void copyPixelRows(PixelRows in, MutablePixelRows out);

}  // namespace qvx
