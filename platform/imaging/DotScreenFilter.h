#pragma once
// "CIDotScreen": a black-and-white halftone of round dots (DotScreenKernel.h).
// Inputs: "inputCenter" (the screen's origin, y-up image space; default (0, 0)), "inputAngle"
// (radians, default 0), "inputWidth" (dot pitch in pixels; 1 .. 1024, default 6) and
// "inputSharpness" (0 .. 1, default 0.7).

#include "platform/imaging/DotScreenKernel.h"
#include "platform/imaging/Filter.h"

namespace qvx {

class DotScreenFilter : public Filter {
public:
    static constexpr const char* kName = "CIDotScreen";
    DotScreenFilter();

    DotScreenParameters parameters() const;

protected:
    void apply(PixelRows in, MutablePixelRows out, FilterScratch& scratch) const override;

private:
    int centre_;
    int angle_;
    int width_;
    int sharpness_;
};

}  // namespace qvx
