/*
 * Advances a spring's position and velocity from one time stamp to the next. Each step stores its
 * force and time in simulationState_, which RK4_acceleration and the following step read back, so
 * calls depend on their order.
 */
#include "engine/tools/RK4Integrator.h"

namespace qvx {

namespace {
constexpr double kMass = 0.9;
// The step's weights use 1/6 in single precision.
constexpr double kOneSixth = static_cast<double>(1.0f / 6.0f);
}  // namespace

RK4Integrator::RK4Integrator(double time) {
    reset(time);
    globalState_.max_x = 1.0;
    globalState_.min_x = -1.0;
    // Start with the spring's mass so the acceleration is defined before the first step.
    simulationState_.mass = kMass;
}

void RK4Integrator::reset(double time) {
    globalState_.x = 0;
    globalState_.v = 0;
    simulationState_.time = time;
}

double RK4Integrator::RK4_force(const State_t& state, double u) {
    return -2.5 * state.x - 2.0 * (state.v + u);
}

double RK4Integrator::RK4_acceleration(const State_t&, double) const {
    return simulationState_.force / simulationState_.mass;
}

State_t RK4Integrator::RK4_getState(double u, double time) {
    simulationState_.mass = kMass;
    const double dt = time - simulationState_.time;
    // Uses the position and velocity from before the step, so it must precede the updates below.
    const double force = RK4_force(globalState_, u);
    simulationState_.time = time;
    simulationState_.force = force;

    const double a = RK4_acceleration(globalState_, time);
    const double v = globalState_.v;
    const double k1 = v;
    const double k2 = v + a * dt / 2.0;
    const double k3 = k2;
    const double k4 = v + a * dt;
    // Constant acceleration makes this v dt + a dt^2 / 2: from rest with u = -0.45, a is 1, and dt
    // = 0.1 adds about 0.005.
    globalState_.x += dt * (k1 + 2.0 * k2 + 2.0 * k3 + k4) * kOneSixth;
    globalState_.v += dt * (a + 2.0 * a + 2.0 * a + a) * kOneSixth;
    return globalState_;
}

}  // namespace qvx
