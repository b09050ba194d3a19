#include "platform/imaging/DotScreenKernel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qvx {

void dotScreenRows(PixelRows in, MutablePixelRows out, const DotScreenParameters& parameters) {
    if (in.isEmpty()) return;
    const int w = in.width;
    const int h = in.height;
    const double pitch = std::max(parameters.width, 1.0);
    const double sharpness = std::clamp(parameters.sharpness, 0.0, 1.0);
    const double k = 2.0 * std::numbers::pi / pitch;
    const double cosA = std::cos(parameters.angle);
    const double sinA = std::sin(parameters.angle);
    // Half the width of the ramp between ink and paper, in units of the screen value (0 .. 1).
    const double band = 0.5 * (1.0 - sharpness) + 1e-3;

    for (int py = 0; py < h; ++py) {
        const PixelWord* src = in.row(py);
        PixelWord* dst = out.row(py);
        const double dy = h - py - 0.5 - parameters.centre.y;
        for (int px = 0; px < w; ++px) {
            const PixelWord p = src[px];
            const std::uint8_t a = alphaOf(p);
            if (a == 0) {
                dst[px] = 0;
                continue;
            }
            // Premultiplied channels over alpha: the straight colour's lightness, 0 .. 1.
            const double lightness =
                (0.2126 * redOf(p) + 0.7152 * greenOf(p) + 0.0722 * blueOf(p)) / double(a);
            const double dx = px + 0.5 - parameters.centre.x;
            const double u = cosA * dx + sinA * dy;
            const double v = -sinA * dx + cosA * dy;
            // Highest at the dots' centres, lowest midway between them; kept a band away from
            // 0 and 1 so that white stays all paper and black all ink.
            const double wave = 0.5 + 0.25 * (std::cos(k * u) + std::cos(k * v));
            const double screen = band + (1.0 - 2.0 * band) * wave;
            const double paper = std::clamp(0.5 + (lightness - screen) / (2.0 * band), 0.0, 1.0);
            const std::uint8_t grey = multiplyChannel(std::uint8_t(std::lround(paper * 255.0)), a);
            dst[px] = makePixel(a, grey, grey, grey);
        }
    }
}

}  // namespace qvx
