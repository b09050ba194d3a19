#pragma once
// A damped spring integrated with the fourth-order Runge-Kutta rule. The input force is held
// constant over each step.

namespace qvx {

struct Derivative_t {
    double dx = 0;
    double dv = 0;
};

struct State_t {
    double x = 0;
    double v = 0;
    double max_x = 0;  // stored, not applied
    double min_x = 0;  // stored, not applied
};

struct fstate {
    double mass = 0;
    double time = 0;
    double force = 0;
};

class RK4Integrator {
public:
    explicit RK4Integrator(double time);

    // Rest at the origin (x = 0, v = 0) at `time`.
    void reset(double time);

    // The spring's force on `state` with input force `u`: -2.5 x - 2 (v + u).
    static double RK4_force(const State_t& state, double u);
    // The last step's force over the mass.
    double RK4_acceleration(const State_t& state, double time) const;
    // Steps from the last time to `time` under input force `u` and answers the new state.
    State_t RK4_getState(double u, double time);

    const State_t& globalState() const { return globalState_; }
    const fstate& simulationState() const { return simulationState_; }
    const Derivative_t& globalDervative() const { return globalDervative_; }

private:
    Derivative_t globalDervative_;
    State_t globalState_;
    fstate simulationState_;
};

}  // namespace qvx
