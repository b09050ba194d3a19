#pragma once
// Working memory the kernels reuse from one call to the next, so that filtering a small rect
// every frame does not allocate once the buffers have grown to the largest size seen. One
// scratch serves one kernel call at a time (it is not shared between threads).

#include <cstdint>
#include <vector>

namespace qvx {

struct FilterScratch {
    std::vector<float> linesA;       // Gaussian: the row-padded image of RGBA floats
    std::vector<float> linesB;       // Gaussian: its ping-pong partner
    std::vector<float> columns;      // Gaussian: the row-group lines, then the column sums
    std::vector<std::uint32_t> sums; // disc blur: per-row prefix sums
    std::vector<std::uint32_t> rowTotals;    // disc blur: one output row's channel sums
    std::vector<std::uint32_t> cellColours;  // pointillize: one colour per grid cell
    std::vector<double> cellPoints;          // pointillize: one jittered point per grid cell
};

}  // namespace qvx
