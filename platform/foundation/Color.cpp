/*
 * Converts hue, saturation and brightness to RGB and back by cutting the hue circle into six
 * sectors, and reduces a colour to one grey level.
 */
#include "platform/foundation/Color.h"

#include <algorithm>
#include <cmath>

namespace qvx {

Color Color::hsb(double h, double s, double v, double a) {
    s = std::clamp(s, 0.0, 1.0);
    v = std::clamp(v, 0.0, 1.0);
    double hue = h - std::floor(h);  // wraps 1.0 (and negatives) into [0, 1)
    // An infinite or NaN h leaves hue as NaN, which must not reach the integer cast below.
    if (!std::isfinite(hue)) hue = 0;
    const double sector = hue * 6.0;
    // A tiny negative h such as -1e-20 rounds to hue 1.0 and sector 6; capped at 5 with f = 1, it
    // still gives red.
    const int i = std::min(5, static_cast<int>(sector));
    const double f = sector - i;
    const double p = v * (1 - s);
    const double q = v * (1 - s * f);
    const double t = v * (1 - s * (1 - f));
    switch (i) {
        case 0: return Color(v, t, p, a);
        case 1: return Color(q, v, p, a);
        case 2: return Color(p, v, t, a);
        case 3: return Color(p, q, v, a);
        case 4: return Color(t, p, v, a);
        default: return Color(v, p, q, a);
    }
}

bool Color::getHSB(double& h, double& s, double& b, double& a) const {
    const double maxC = std::max({r_, g_, b_});
    const double minC = std::min({r_, g_, b_});
    const double delta = maxC - minC;
    b = maxC;
    s = maxC > 0 ? delta / maxC : 0;
    a = a_;
    if (delta <= 0) {
        h = 0;
        return true;
    }
    double sector;
    // Negative when blue exceeds green: (1, 0, 0.5) gives -0.5, so h is -0.083 and wraps to 0.917.
    if (maxC == r_) sector = (g_ - b_) / delta;
    else if (maxC == g_) sector = 2 + (b_ - r_) / delta;
    else sector = 4 + (r_ - g_) / delta;
    h = sector / 6.0;
    if (h < 0) h += 1.0;
    if (h >= 1.0) h -= 1.0;
    return true;
}

bool Color::getWhite(double& w, double& a) const {
    a = a_;
    if (r_ == g_ && g_ == b_) {
        w = r_;
        return true;
    }
    w = 0.299 * r_ + 0.587 * g_ + 0.114 * b_;
    return false;
}

}  // namespace qvx
