/*
 * Checks the noise generator, the spring integrator and the line record used by the drawing tools,
 * each on objects local to its test. The noise is built in stages: an integer hash, a weighted sum
 * of neighbouring hashes, a blend between two such sums, and an octave sum that starts from either
 * the plain hash or the blend. The spring carries its position, speed and clock from call to call,
 * so its results depend on the order and the times of the calls. Expected values are mostly
 * rebuilt from the lower stage or from the formula written out beside the check.
 */
#include "engine/tools/DrawOperation.h"
#include "engine/tools/PerlinNoise.h"
#include "engine/tools/RK4Integrator.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace qvx {
namespace {

// Reference values worked out independently with 32-bit wrapping arithmetic.
TEST(PerlinNoise, HashMatchesReferenceValues) {
    struct Case { int seed; int n; float expected; };
    // The comparison is exact, so a change in the wrapping integer steps or in the conversion to
    // float shows up. Negative n and both ends of int are included because the shifts and products
    // overflow there.
    const Case cases[] = {
        {0, 0, 0.8118847608566284f},   {0, 1, 0.6808369755744934f},
        {7, 1, -0.8889095783233643f},  {7, -1, 0.8118847608566284f},
        {42, 123456, -0.9853674173355103f}, {99, INT_MIN, 0.7557324171066284f},
        {13, INT_MAX, 0.7557324171066284f},
    };
    for (const auto& c : cases) {
        PerlinNoise noise(c.seed);
        EXPECT_EQ(noise.makeNoise1D(c.n), c.expected) << "seed " << c.seed << " n " << c.n;
    }
}

// The range is open at -1 and closed at 1. Two generators with one seed must agree, and asking
// twice must not advance any hidden state. One differing sample out of the sweep is enough to show
// that the seed matters.
TEST(PerlinNoise, HashIsAPureFunctionInItsRange) {
    PerlinNoise a(17), b(17), other(18);
    bool differs = false;
    for (int n = -2000; n <= 2000; n += 7) {
        const float v = a.makeNoise1D(n);
        EXPECT_GT(v, -1.0f);
        EXPECT_LE(v, 1.0f);
        EXPECT_EQ(v, b.makeNoise1D(n));
        EXPECT_EQ(v, a.makeNoise1D(n)) << "asking again gives the same value";
        differs |= v != other.makeNoise1D(n);
    }
    EXPECT_TRUE(differs) << "the seed changes the noise";
    // Seed 0 makes the second step a constant, so n and its xor-shift twin agree.
    PerlinNoise zero(0);
    EXPECT_EQ(zero.makeNoise1D(5), zero.makeNoise1D(-6)) << "5 and -6 both square to the same x*x*0";
}

TEST(PerlinNoise, StartsWithTheUsualSettings) {
    PerlinNoise noise(3);
    EXPECT_EQ(noise.seed(), 3);
    EXPECT_FALSE(noise.smoothing());
    EXPECT_EQ(noise.interpolationMethod(), 0);
    EXPECT_EQ(noise.octaves(), 1);
    EXPECT_EQ(noise.scale(), 1.0f);
    EXPECT_EQ(noise.frequency(), 0.5f);
    // Persistence 0 must still leave the first octave at full weight, or the values below would
    // all be 0.
    EXPECT_EQ(noise.persistence(), 0.0f);
    // One octave, scale 1, no smoothing: the value is the hash of the truncated argument.
    for (float x : {0.0f, 2.7f, -3.9f, 1000.5f}) {
        // Truncation goes toward zero, so -3.9 reads the hash of -3, not of -4.
        EXPECT_EQ(noise.perlin1DValueForPoint(x), noise.makeNoise1D(static_cast<int>(std::trunc(x))));
    }
}

TEST(PerlinNoise, SmoothingAndInterpolationFollowTheirFormulas) {
    PerlinNoise noise(11);
    const float x = 4.25f;
    // The sample's own hash weighs a half and each neighbour a quarter; 4.25 reads hashes 4, 3 and
    // 5.
    const float smoothed = noise.makeNoise1D(4) / 2 + noise.makeNoise1D(3) / 4 + noise.makeNoise1D(5) / 4;
    EXPECT_FLOAT_EQ(noise.smoothedNoise1D(x), smoothed);
    // trunc(x - 1), not trunc(x) - 1: for x in (0, 1) both neighbours below are 0.
    EXPECT_FLOAT_EQ(noise.smoothedNoise1D(0.5f),
                    noise.makeNoise1D(0) * 0.75f + noise.makeNoise1D(1) / 4);

    // The blend runs between smoothed values even while the smoothing flag is still off; the flag
    // only decides what perlin1DValueForPoint uses. The fraction 0.25 gives 3/4 of a and 1/4 of b.
    const float a = noise.smoothedNoise1D(4), b = noise.smoothedNoise1D(5);
    EXPECT_FLOAT_EQ(noise.interpolatedNoise1D(x), a * 0.75f + b * 0.25f);
    noise.setInterpolationMethod(1);
    // The cosine turns the fraction 0.25 into a weight of about 0.146, so the blend stays nearer
    // to a than the linear one does.
    const float weight = (1 - std::cos(0.25f * 3.1415927f)) / 2;
    EXPECT_FLOAT_EQ(noise.interpolatedNoise1D(x), a * (1 - weight) + b * weight);
    EXPECT_FLOAT_EQ(PerlinNoise::cosineInterpolationBetweenValueA(2, 6, 0.5f), 4.0f);
    EXPECT_FLOAT_EQ(PerlinNoise::linearInterpolationBetweenValueA(2, 6, 0.25f), 3.0f);

    noise.setSmoothing(true);
    EXPECT_FLOAT_EQ(noise.perlin1DValueForPoint(x), noise.interpolatedNoise1D(x));
}

TEST(PerlinNoise, OctaveSumWeighsByPersistence) {
    PerlinNoise noise(5);
    noise.setOctaves(3);
    noise.setPersistence(0.5f);
    noise.setScale(2.0f);
    // The running frequency is 1 from the first octave on, so every octave samples x itself.
    const float h = noise.makeNoise1D(9);
    // The octave weights add up to 1.75, but the sum is divided by the octave count, 3, and then
    // scaled by 2, which gives about 1.17 times h.
    EXPECT_FLOAT_EQ(noise.perlin1DValueForPoint(9.5f), (h * (1 + 0.5f + 0.25f) / 3) * 2);
    noise.setOctaves(0);
    EXPECT_EQ(noise.perlin1DValueForPoint(9.5f), 0.0f) << "no octaves: silence, not 0/0";
}

TEST(PerlinNoise, TwoDimensionalValueUsesTheFunctionSelector) {
    PerlinNoise noise(7);
    noise.setFrequency(1.0f);
    // Selector 1 on the only octave: the hash of n = 3 + 57 * 5.
    EXPECT_EQ(noise.perlin2DValueForPoint(3.5f, 5.2f), -0.5124449133872986f);
    EXPECT_EQ(noise.functionSelector(), 2) << "raised after the octave";

    PerlinNoise smooth(7);
    smooth.setSmoothing(true);
    smooth.setFrequency(1.0f);
    const float first = smooth.perlin2DValueForPoint(2.0f, 3.0f);
    EXPECT_EQ(smooth.perlin2DValueForPoint(2.0f, 3.0f), first) << "the selector restarts at 1";
    // On integer corners the interpolation answers the smoothed value itself, a weighted sum
    // of the nine neighbours.
    EXPECT_FLOAT_EQ(smooth.interpolatedNoise2D(2.0f, 3.0f), smooth.smoothedNoise2D(2.0f, 3.0f));
    float weighted = 0;
    for (int dj = -1; dj <= 1; ++dj) {
        for (int di = -1; di <= 1; ++di) {
            // The weights add up to 1: 0.25 for the centre, four sides of 0.125 and four corners
            // of 0.0625. The call below truncates (2.5, 3.9) to the same cell (2, 3).
            const float w = (di == 0 && dj == 0) ? 0.25f : (di == 0 || dj == 0) ? 0.125f : 0.0625f;
            weighted += w * smooth.makeNoise2D(2 + di, 3 + dj);
        }
    }
    EXPECT_FLOAT_EQ(smooth.smoothedNoise2D(2.5f, 3.9f), weighted);
}

TEST(PerlinNoise, FarOutArgumentsStayDefined) {
    PerlinNoise noise(1);
    noise.setSmoothing(true);
    for (float x : {1e20f, -1e20f, INFINITY, NAN}) {
        const float v = noise.perlin1DValueForPoint(x);
        (void)v;  // any value will do; the point is no undefined conversion
    }
    // A plain cast of a float outside int's range, or of NaN, is undefined in C++, so truncToInt
    // clamps to the ends of int and turns NaN into 0.
    EXPECT_EQ(truncToInt(1e20f), INT_MAX);
    EXPECT_EQ(truncToInt(-1e20f), INT_MIN);
    EXPECT_EQ(truncToInt(NAN), 0);
    EXPECT_EQ(truncToInt(-2.9f), -2);
}

TEST(RK4Integrator, StartsAtRestWithItsBounds) {
    RK4Integrator spring(12.5);
    EXPECT_EQ(spring.globalState().x, 0);
    EXPECT_EQ(spring.globalState().v, 0);
    EXPECT_EQ(spring.globalState().max_x, 1.0);
    EXPECT_EQ(spring.globalState().min_x, -1.0);
    EXPECT_EQ(spring.simulationState().time, 12.5);
    // The input is added to the speed inside the damping term: -2.5 * 2 - 2 * (1 + 0.5) = -8.
    EXPECT_EQ(RK4Integrator::RK4_force(State_t{2, 1, 0, 0}, 0.5), -2.5 * 2 - 2.0 * 1.5);
}

TEST(RK4Integrator, OneStepHoldsTheForceOverTheStep) {
    RK4Integrator spring(0);
    // At rest, input force 1: F = -2, a = F / 0.9.
    const State_t s = spring.RK4_getState(1.0, 0.5);
    const double a = -2.0 / 0.9, dt = 0.5;
    // The single-precision sixth is not exactly 1/6, so the expected x uses the same constant and
    // v is compared with a tolerance.
    const double sixth = static_cast<double>(1.0f / 6.0f);
    // The four speed samples are 0, a * dt / 2 twice and a * dt, weighted 1, 2, 2, 1. That comes
    // to a * dt * dt / 2, about -0.278.
    EXPECT_DOUBLE_EQ(s.x, dt * (0 + 2 * (a * dt / 2) * 2 + a * dt) * sixth);
    EXPECT_NEAR(s.v, dt * a, 1e-7);
    EXPECT_DOUBLE_EQ(spring.simulationState().force, -2.0);
    EXPECT_DOUBLE_EQ(spring.simulationState().time, 0.5);
    // The acceleration comes from the force recorded for the step; working it out afresh from the
    // moved state s would give another value.
    EXPECT_DOUBLE_EQ(spring.RK4_acceleration(s, 0.5), a);

    // A second step at the same time changes neither x nor v, but records the new force.
    const State_t again = spring.RK4_getState(3.0, 0.5);
    EXPECT_EQ(again.x, s.x);
    EXPECT_EQ(again.v, s.v);
    // With no time passed only the force is renewed, from the state already reached: about 0.69 -
    // 3.78 = -3.08.
    EXPECT_DOUBLE_EQ(spring.simulationState().force, -2.5 * s.x - 2.0 * (s.v + 3.0));

    spring.reset(4.0);
    EXPECT_EQ(spring.globalState().x, 0);
    EXPECT_EQ(spring.globalState().v, 0);
    EXPECT_EQ(spring.simulationState().time, 4.0);
}

TEST(RK4Integrator, ADampedSpringSettles) {
    RK4Integrator spring(0);
    spring.RK4_getState(-1.0, 0.01);  // a push, then let go
    State_t s;
    // Steps of 0.01 s up to 30 s leave the damping ample time to bring both position and speed to
    // rest.
    for (int i = 2; i <= 3000; ++i) s = spring.RK4_getState(0.0, i * 0.01);
    EXPECT_NEAR(s.x, 0.0, 1e-3);
    EXPECT_NEAR(s.v, 0.0, 1e-3);
}

TEST(DrawOperation, HoldsItsLine) {
    // Alpha and intensity differ so that swapped arguments would be noticed; operation is not
    // passed and starts at 0.
    const DrawOperation op({1, 2}, {3, 4}, 0.5, 0.75);
    EXPECT_EQ(op.From, (Point{1, 2}));
    EXPECT_EQ(op.To, (Point{3, 4}));
    EXPECT_EQ(op.operation, 0);
    EXPECT_EQ(op.alpha, 0.5);
    EXPECT_EQ(op.intensity, 0.75);
}

}  // namespace
}  // namespace qvx
