#pragma once
// Renders filters' outputs into images. A context keeps the working memory its renders need,
// so one made once and kept lets a filter run every frame without allocating more than the
// answered image. Not thread-safe: one thread renders through a context at a time.

#include "platform/foundation/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/imaging/FilterScratch.h"
#include "platform/imaging/PixelRows.h"

namespace qvx {

class Filter;

class FilterContext {
public:
    // The filter's output over its extent (Filter.h: the input's extent) as an ARGB32
    // premultiplied image. Null (logged) when the filter has no input image.
    ImageRef render(Filter& filter);
    // The part of the output inside `fromTopLeft` (pixels from the top-left, clipped to the
    // extent); null when nothing is left or there is no input.
    ImageRef render(Filter& filter, Rect fromTopLeft);
    // The filter (current inputs, not its input image) over `in`, written into `out` of the same
    // size (not overlapping): no image is made. False (nothing written) when the sizes differ.
    bool renderInto(const Filter& filter, PixelRows in, MutablePixelRows out);

private:
    FilterScratch scratch_;
};

}  // namespace qvx
