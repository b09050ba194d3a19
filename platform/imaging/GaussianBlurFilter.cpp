#include "platform/imaging/GaussianBlurFilter.h"

#include "platform/imaging/BlurKernels.h"

namespace qvx {

// The working image is padded by about three radii on each side, so the radius is bounded to
// keep that memory reasonable.
GaussianBlurFilter::GaussianBlurFilter()
    : Filter(kName), radius_(addNumberInput(kInputRadiusKey, 10.0, 0.0, 100.0)) {}

void GaussianBlurFilter::apply(PixelRows in, MutablePixelRows out, FilterScratch& scratch) const {
    gaussianBlurRows(in, out, radius(), scratch);
}

}  // namespace qvx
