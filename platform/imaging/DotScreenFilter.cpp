/*
 * Registers the dot screen's four inputs with their defaults and ranges, keeps the index of each,
 * and on every run reads the current values back through those indices to hand them to
 * dotScreenRows.
 */
#include "platform/imaging/DotScreenFilter.h"

namespace qvx {

DotScreenFilter::DotScreenFilter()
    : Filter(kName),
      centre_(addPointInput(kInputCenterKey, Point{0, 0}, 1e7)),
      angle_(addNumberInput(kInputAngleKey, 0.0, -1e6, 1e6)),
      width_(addNumberInput(kInputWidthKey, 6.0, 1.0, 1024.0)),
      sharpness_(addNumberInput(kInputSharpnessKey, 0.7, 0.0, 1.0)) {}

DotScreenParameters DotScreenFilter::parameters() const {
    return {point(centre_), number(angle_), number(width_), number(sharpness_)};
}

void DotScreenFilter::apply(PixelRows in, MutablePixelRows out, FilterScratch&) const {
    dotScreenRows(in, out, parameters());
}

}  // namespace qvx
