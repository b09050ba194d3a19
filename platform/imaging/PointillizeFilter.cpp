#include "platform/imaging/PointillizeFilter.h"

#include "platform/imaging/PointillizeKernel.h"

namespace qvx {

PointillizeFilter::PointillizeFilter()
    : Filter(kName),
      radius_(addNumberInput(kInputRadiusKey, 6.0, 0.0, 1024.0)),
      // Far enough for any drawing; bounded so that grid indices stay small integers.
      centre_(addPointInput(kInputCenterKey, Point{0, 0}, 1e7)) {}

void PointillizeFilter::apply(PixelRows in, MutablePixelRows out, FilterScratch& scratch) const {
    pointillizeRows(in, out, radius(), centre(), scratch);
}

}  // namespace qvx
