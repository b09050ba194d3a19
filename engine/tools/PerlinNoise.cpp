/*
 * Turns coordinates into repeatable pseudo-random values by hashing integers, and can soften them
 * by averaging neighbouring lattice values and interpolating between the averages. The two
 * ValueForPoint methods drive the whole path: each octave takes one sample, weights it by a power
 * of persistence_ and adds it to a sum that is then averaged and scaled. The 1D path leaves the
 * object unchanged, but the 2D path rewrites functionSelector_, so threads must not share one
 * object for 2D calls.
 */
#include "engine/tools/PerlinNoise.h"

#include <cmath>
#include <limits>

namespace qvx {

namespace {

// Signed 32-bit arithmetic that wraps instead of overflowing.
std::int32_t wrapMul(std::int32_t a, std::int32_t b) {
    // The product is formed unsigned because signed overflow is undefined, while unsigned wraps
    // modulo 2^32: 65536 * 65536 gives 0.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t kLowBits = 0x7fffffff;

}  // namespace

int truncToInt(float x) {
    if (std::isnan(x)) return 0;
    const float t = std::trunc(x);
    // The largest int has no exact float and would round up to 2^31, hence >= here; -2^31 is exact
    // and still converts, hence < below.
    if (t >= 2147483648.0f) return std::numeric_limits<int>::max();
    if (t < -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(t);
}

PerlinNoise::PerlinNoise(int seed) : seed_(seed) {
    // amplitude_ is still 0 here, so persistence starts at 0; pow(0, 0) is 1, so the first octave
    // counts fully and later ones add nothing until setPersistence.
    persistence_ = std::sqrt(amplitude_);
}

float PerlinNoise::hashTail(std::int32_t x) const {
    const std::int32_t a = wrapAdd(wrapMul(wrapMul(x, x), seed_), 19990303);
    const std::int32_t b = wrapAdd(wrapMul(a, x), 1376312589);
    const std::int32_t c = wrapAdd(wrapMul(wrapMul(b & kLowBits, b), 15731), 789221);
    const std::int32_t d = wrapAdd(wrapMul(c, b), 1376312589);
    // Masking the sign bit leaves 0 to 2^31 - 1; the factor is 2^-30, so the product stays below 2
    // and the result runs from 1 down to about -1.
    return static_cast<float>(1.0 - static_cast<double>(d & kLowBits) * 9.313225746154785e-10);
}

float PerlinNoise::makeNoise1D(int n) const {
    // Folds the high bits into the low ones: 0 to 8191 pass unchanged, while 8192 becomes 8193.
    const std::int32_t x = n ^ (n >> 13);
    return hashTail(x);
}

float PerlinNoise::makeNoise2D(int i, int j) const {
    // Cells with equal i + 57 j share a value, such as (57, 0) and (0, 1).
    const std::int32_t n = wrapAdd(i, wrapMul(57, j));
    const std::int32_t x = wrapMul(functionSelector_, n) ^ (n >> 13);
    return hashTail(x);
}

float PerlinNoise::smoothedNoise1D(float x) const {
    return makeNoise1D(truncToInt(x)) / 2.0f + makeNoise1D(truncToInt(x - 1.0f)) / 4.0f +
           makeNoise1D(truncToInt(x + 1.0f)) / 4.0f;
}

float PerlinNoise::linearInterpolationBetweenValueA(float a, float b, float t) {
    return a * (1.0f - t) + b * t;
}

float PerlinNoise::cosineInterpolationBetweenValueA(float a, float b, float t) {
    // The weight eases in and out: t = 0.25 gives about 0.15, t = 0.5 gives 0.5.
    const float w = (1.0f - std::cos(t * 3.1415927f)) / 2.0f;
    return a * (1.0f - w) + b * w;
}

float PerlinNoise::interpolate(float a, float b, float t) const {
    return interpolationMethod_ == 1 ? cosineInterpolationBetweenValueA(a, b, t)
                                     : linearInterpolationBetweenValueA(a, b, t);
}

float PerlinNoise::interpolatedNoise1D(float x) const {
    const int i = truncToInt(x);
    const float f = x - static_cast<float>(i);
    const float v1 = smoothedNoise1D(static_cast<float>(i));
    const float v2 = smoothedNoise1D(static_cast<float>(i) + 1.0f);
    return interpolate(v1, v2, f);
}

float PerlinNoise::perlin1DValueForPoint(float x) const {
    // A sum over no octaves has no mean; answer silence rather than 0/0.
    if (octaves_ < 1) return 0.0f;
    float total = 0.0f;
    float frequency = frequency_;
    for (int i = 0; i < octaves_; ++i) {
        frequency = std::pow(frequency, static_cast<float>(i));
        const float amplitude = std::pow(persistence_, static_cast<float>(i));
        const float v = frequency * frequency * x;
        const float sample = smoothing_ ? interpolatedNoise1D(v) : makeNoise1D(truncToInt(v));
        total += sample * amplitude;
    }
    return (total / static_cast<float>(octaves_)) * scale_;
}

float PerlinNoise::smoothedNoise2D(float x, float y) const {
    const int i = truncToInt(x);
    const int j = truncToInt(y);
    // The weights total 4/16 + 4/8 + 1/4 = 1, so averaging does not widen the hash's range.
    const float corners = (makeNoise2D(i - 1, j - 1) + makeNoise2D(i + 1, j - 1) +
                           makeNoise2D(i - 1, j + 1) + makeNoise2D(i + 1, j + 1)) / 16.0f;
    const float sides = (makeNoise2D(i - 1, j) + makeNoise2D(i + 1, j) + makeNoise2D(i, j - 1) +
                         makeNoise2D(i, j + 1)) / 8.0f;
    const float centre = makeNoise2D(i, j) / 4.0f;
    return corners + sides + centre;
}

float PerlinNoise::interpolatedNoise2D(float x, float y) const {
    const int i = truncToInt(x);
    const int j = truncToInt(y);
    const float fx = x - static_cast<float>(i);
    const float fy = y - static_cast<float>(j);
    const float fi = static_cast<float>(i);
    const float fj = static_cast<float>(j);
    const float v1 = smoothedNoise2D(fi, fj);
    const float v2 = smoothedNoise2D(fi + 1.0f, fj);
    const float v3 = smoothedNoise2D(fi, fj + 1.0f);
    const float v4 = smoothedNoise2D(fi + 1.0f, fj + 1.0f);
    return interpolate(interpolate(v1, v2, fx), interpolate(v3, v4, fx), fy);
}

float PerlinNoise::perlin2DValueForPoint(float x, float y) {
    if (octaves_ < 1) return 0.0f;
    float total = 0.0f;
    float frequency = frequency_;
    // Restarting at 1 makes equal calls give equal results; the increment below gives each octave
    // its own hash pattern.
    functionSelector_ = 1;
    for (int i = 0; i < octaves_; ++i) {
        frequency = std::pow(frequency, static_cast<float>(i));
        const float amplitude = std::pow(persistence_, static_cast<float>(i));
        const float sx = frequency * frequency_ * x;
        const float sy = frequency * frequency_ * y;
        const float sample = smoothing_ ? interpolatedNoise2D(sx, sy)
                                        : makeNoise2D(truncToInt(sx), truncToInt(sy));
        total += sample * amplitude;
        ++functionSelector_;
    }
    return (total / static_cast<float>(octaves_)) * scale_;
}

}  // namespace qvx
