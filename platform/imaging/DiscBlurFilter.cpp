#include "platform/imaging/DiscBlurFilter.h"

#include "platform/imaging/BlurKernels.h"

namespace qvx {

// The cost grows with the radius (one span sum per disc row), so it is bounded well above
// anything the strokes ask for.
DiscBlurFilter::DiscBlurFilter()
    : Filter(kName), radius_(addNumberInput(kInputRadiusKey, 8.0, 0.0, 100.0)) {}

void DiscBlurFilter::apply(PixelRows in, MutablePixelRows out, FilterScratch& scratch) const {
    discBlurRows(in, out, radius(), scratch);
}

}  // namespace qvx
