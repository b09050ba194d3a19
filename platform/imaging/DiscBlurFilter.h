#pragma once
// "CIDiscBlur": the mean over a disc around each pixel (BlurKernels.h).
// Input: "inputRadius" (pixels; 0 .. 100, default 8; below 1 the image passes unchanged).

#include "platform/imaging/Filter.h"

namespace qvx {

class DiscBlurFilter : public Filter {
public:
    static constexpr const char* kName = "CIDiscBlur";
    DiscBlurFilter();

    double radius() const { return number(radius_); }

protected:
    void apply(PixelRows in, MutablePixelRows out, FilterScratch& scratch) const override;

private:
    int radius_;
};

}  // namespace qvx
