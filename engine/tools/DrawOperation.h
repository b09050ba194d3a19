#pragma once
// One line operation of a tool: from a point to a point with an opacity and an intensity.

#include "platform/foundation/Geometry.h"

namespace qvx {

struct DrawOperation {
    Point From;
    Point To;
    int operation = 0;
    double alpha = 0;
    double intensity = 0;

    DrawOperation() = default;
    DrawOperation(Point from, Point to, double alphaValue, double intensityValue)
        : From(from), To(to), alpha(alphaValue), intensity(intensityValue) {}
};

}  // namespace qvx
