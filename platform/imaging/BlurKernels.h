#pragma once
// Blur kernels over premultiplied pixels. Blurring premultiplied colour is the correct way to
// blur with alpha: a transparent neighbour contributes nothing, not black.
//
// Extent: the output has exactly the input's size. Pixels outside the input count as
// transparent, and whatever the blur would spread beyond the input's edge is cut off; so a mark
// touching the edge loses a little alpha there, and a fully covered image darkens (in alpha)
// along its border.
//
// Both kernels keep every channel at or below alpha. `out` must not overlap `in`.

#include "platform/imaging/FilterScratch.h"
#include "platform/imaging/PixelRows.h"

#include <array>

namespace qvx {

// Half-widths of the three box passes whose combined spread approximates a Gaussian of
// standard deviation `sigma` (pixels). All zero for sigma below about 0.6.
std::array<int, 3> boxHalfWidthsForGaussian(double sigma);

// Gaussian blur of standard deviation `sigma` in pixels, as three box passes in each direction
// (cost independent of the radius). sigma <= 0 copies the input.
void gaussianBlurRows(PixelRows in, MutablePixelRows out, double sigma, FilterScratch& scratch);

// The mean over a disc of `radius` pixels around each pixel (the pixels whose centres lie
// within the radius). A radius below 1 copies the input.
void discBlurRows(PixelRows in, MutablePixelRows out, double radius, FilterScratch& scratch);

}  // namespace qvx
