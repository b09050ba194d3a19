#pragma once
// Dot screen: a black-and-white halftone. A grid of round dots of pitch `width` pixels,
// turned by `angle` (radians, anticlockwise in y-up space) about `centre`, covers the image;
// each dot grows with the darkness of the colour under it, so dark areas fill in and white
// stays paper. `sharpness` (0 to 1) sets how hard the dots' edges are: 1 gives a clean step,
// 0 a soft ramp. The input's alpha is kept: the grey of the screen is premultiplied by it.
// Coordinates as in PointillizeKernel.h (origin bottom-left, y up). The output has the input's
// size; `out` must not overlap `in`.

#include "platform/foundation/Geometry.h"
#include "platform/imaging/PixelRows.h"

namespace qvx {

struct DotScreenParameters {
    Point centre{0, 0};
    double angle = 0;
    double width = 6;       // at least 1
    double sharpness = 0.7; // 0 .. 1
};

void dotScreenRows(PixelRows in, MutablePixelRows out, const DotScreenParameters& parameters);

}  // namespace qvx
