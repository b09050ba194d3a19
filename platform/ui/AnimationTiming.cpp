#include "platform/ui/AnimationTiming.h"

#include <algorithm>
#include <cmath>

namespace qvx {

TimingCurve::TimingCurve(double x1, double y1, double x2, double y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}

TimingCurve TimingCurve::named(AnimationCurve curve) {
    switch (curve) {
        case AnimationCurve::EaseIn: return {0.42, 0, 1, 1};
        case AnimationCurve::EaseOut: return {0, 0, 0.58, 1};
        case AnimationCurve::Linear: return {0, 0, 1, 1};
        case AnimationCurve::EaseInOut: break;
    }
    return {0.42, 0, 0.58, 1};
}

double TimingCurve::progress(double fraction) const {
    const double x = std::clamp(fraction, 0.0, 1.0);
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    auto bez = [](double p1, double p2, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    auto dbez = [](double p1, double p2, double t) {
        const double u = 1 - t;
        return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
    };
    // Solve x(t) = x: Newton from a good start, bisection when the slope is flat.
    double t = x;
    for (int i = 0; i < 8; ++i) {
        const double err = bez(x1_, x2_, t) - x;
        if (std::fabs(err) < 1e-12) break;
        const double slope = dbez(x1_, x2_, t);
        if (std::fabs(slope) < 1e-9) break;
        t = std::clamp(t - err / slope, 0.0, 1.0);
    }
    double lo = 0, hi = 1;
    for (int i = 0; i < 60 && std::fabs(bez(x1_, x2_, t) - x) > 1e-12; ++i) {
        if (bez(x1_, x2_, t) < x) lo = t;
        else hi = t;
        t = (lo + hi) / 2;
    }
    return bez(y1_, y2_, t);
}

SpringCurve::SpringCurve(double mass, double stiffness, double damping, double initialVelocity) {
    if (!(mass > 0) || !std::isfinite(mass)) mass = 1;
    if (!(stiffness > 0) || !std::isfinite(stiffness)) stiffness = 100;
    if (!(damping >= 0) || !std::isfinite(damping)) damping = 10;
    omega_ = std::sqrt(stiffness / mass);
    zeta_ = damping / (2 * std::sqrt(stiffness * mass));
    v0_ = std::isfinite(initialVelocity) ? initialVelocity : 0;
}

SpringCurve SpringCurve::forDuration(double duration, double dampingRatio, double initialVelocity) {
    SpringCurve s(1, 100, 20, initialVelocity);
    const double zeta = std::clamp(std::isfinite(dampingRatio) ? dampingRatio : 1.0, 0.01, 1.0);
    const double d = duration > 0 && std::isfinite(duration) ? duration : 0.5;
    s.zeta_ = zeta;
    // The envelope e^(-zeta omega t) falls to a thousandth at the end.
    s.omega_ = std::log(1000.0) / (zeta * d);
    if (zeta >= 1) s.omega_ *= 1.3;  // the critical spring's (1 + omega t) factor needs a little more
    return s;
}

double SpringCurve::progress(double t) const {
    if (t <= 0) return 0;
    // Displacement y from the rest position 1: y(0) = -1, y'(0) = v0.
    const double w = omega_, z = zeta_;
    double y;
    if (z < 1) {
        const double wd = w * std::sqrt(1 - z * z);
        const double a = -1, b = (v0_ + z * w * a) / wd;
        y = std::exp(-z * w * t) * (a * std::cos(wd * t) + b * std::sin(wd * t));
    } else if (z == 1) {
        const double a = -1, b = v0_ + w * a;
        y = std::exp(-w * t) * (a + b * t);
    } else {
        const double r = w * std::sqrt(z * z - 1);
        const double r1 = -z * w + r, r2 = -z * w - r;
        const double c2 = (v0_ + r1) / (r2 - r1);
        const double c1 = -1 - c2;
        y = c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
    }
    return 1 + y;
}

double SpringCurve::settlingDuration() const {
    // The last moment the spring is a thousandth or more away from rest, searched on a fine
    // grid up to a minute.
    const double step = 1.0 / 600;
    double last = 0;
    for (double t = 0; t <= 60; t += step)
        if (std::fabs(progress(t) - 1) >= 1e-3) last = t;
    return last + step;
}

}  // namespace qvx
