#pragma once
// "CIGaussianBlur": a Gaussian blur made of three box passes each way (BlurKernels.h).
// Input: "inputRadius" (the standard deviation in pixels; 0 .. 100, default 10; below about
// 0.6 the image passes unchanged).

#include "platform/imaging/Filter.h"

namespace qvx {

class GaussianBlurFilter : public Filter {
public:
    static constexpr const char* kName = "CIGaussianBlur";
    GaussianBlurFilter();

    double radius() const { return number(radius_); }

protected:
    void apply(PixelRows in, MutablePixelRows out, FilterScratch& scratch) const override;

private:
    int radius_;
};

}  // namespace qvx
