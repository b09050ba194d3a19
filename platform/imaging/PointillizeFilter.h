#pragma once
// "CIPointillize": a mosaic of jittered dots (PointillizeKernel.h).
// Inputs: "inputRadius" (the point size: half the grid pitch, pixels; 0 .. 1024, default 6;
// below 0.5 the image passes unchanged) and "inputCenter" (the grid's origin in the image's
// y-up space; default (0, 0); each coordinate within +-1e7).

#include "platform/imaging/Filter.h"

namespace qvx {

class PointillizeFilter : public Filter {
public:
    static constexpr const char* kName = "CIPointillize";
    PointillizeFilter();

    double radius() const { return number(radius_); }
    Point centre() const { return point(centre_); }

protected:
    void apply(PixelRows in, MutablePixelRows out, FilterScratch& scratch) const override;

private:
    int radius_;
    int centre_;
};

}  // namespace qvx
