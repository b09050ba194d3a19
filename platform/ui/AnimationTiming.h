#pragma once
// How an animation's progress runs over time: the four standard curves (cubic Bézier curves
// from (0, 0) to (1, 1)) and springs. Progress is 0 at the start and 1 at the end; a spring may
// pass 1 and come back.

namespace qvx {

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

class TimingCurve {
public:
    // The curve through control points (x1, y1) and (x2, y2).
    TimingCurve(double x1, double y1, double x2, double y2);
    static TimingCurve named(AnimationCurve curve);

    // Progress at `fraction` of the duration (clamped to [0, 1]).
    double progress(double fraction) const;

private:
    double x1_, y1_, x2_, y2_;
};

// A damped spring pulling progress from 0 to 1, as a closed form (so any time can be asked
// directly, as the frame clock needs). Initial velocity is in progress units per second:
// 1 covers the whole distance in one second.
class SpringCurve {
public:
    // Mass, stiffness and damping of a physical spring.
    SpringCurve(double mass, double stiffness, double damping, double initialVelocity);
    // A spring with the damping ratio (1: no overshoot, towards 0: more bounce) tuned to come to
    // rest within `duration` seconds. `initialVelocity` is in units of the whole distance per
    // second.
    static SpringCurve forDuration(double duration, double dampingRatio, double initialVelocity);

    double progress(double seconds) const;
    // When the spring has come to rest (within a thousandth of the distance, for good).
    double settlingDuration() const;
    double dampingRatio() const { return zeta_; }

private:
    double omega_ = 1;  // natural frequency, radians per second
    double zeta_ = 1;
    double v0_ = 0;
};

}  // namespace qvx
