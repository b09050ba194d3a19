#pragma once
// Seeded integer-hash value noise in one and two dimensions, with octaves, optional smoothing
// and linear or cosine interpolation. The hard pencil uses the one-dimensional value to thin
// its hatch lines. All integer arithmetic wraps at 32 bits; values are single precision.

#include <cstdint>

namespace qvx {

class PerlinNoise {
public:
    explicit PerlinNoise(int seed);

    // Hash value in (-1, 1], a pure function of n and the seed.
    float makeNoise1D(int n) const;
    float smoothedNoise1D(float x) const;
    float interpolatedNoise1D(float x) const;
    static float linearInterpolationBetweenValueA(float a, float b, float t);
    static float cosineInterpolationBetweenValueA(float a, float b, float t);
    float perlin1DValueForPoint(float x) const;

    // As makeNoise1D on n = i + 57 j, with the function selector mixed into the first step.
    float makeNoise2D(int i, int j) const;
    float smoothedNoise2D(float x, float y) const;
    float interpolatedNoise2D(float x, float y) const;
    // Sets the function selector to 1 before the first octave and raises it after each.
    float perlin2DValueForPoint(float x, float y);

    int seed() const { return seed_; }
    void setSeed(int v) { seed_ = v; }
    int octaves() const { return octaves_; }
    void setOctaves(int v) { octaves_ = v; }
    float persistence() const { return persistence_; }
    void setPersistence(float v) { persistence_ = v; }
    float scale() const { return scale_; }
    void setScale(float v) { scale_ = v; }
    float frequency() const { return frequency_; }
    void setFrequency(float v) { frequency_ = v; }
    float amplitude() const { return amplitude_; }
    void setAmplitude(float v) { amplitude_ = v; }
    // 1 is cosine interpolation; anything else is linear.
    int interpolationMethod() const { return interpolationMethod_; }
    void setInterpolationMethod(int v) { interpolationMethod_ = v; }
    bool smoothing() const { return smoothing_; }
    void setSmoothing(bool v) { smoothing_ = v; }
    int functionSelector() const { return functionSelector_; }

private:
    float hashTail(std::int32_t x) const;
    float interpolate(float a, float b, float t) const;

    int functionSelector_ = 0;
    bool smoothing_ = false;
    int seed_ = 0;
    int octaves_ = 1;
    float persistence_ = 0.0f;
    float scale_ = 1.0f;
    float frequency_ = 0.5f;
    float amplitude_ = 0.0f;
    int interpolationMethod_ = 0;
};

// Float to int toward zero, saturating at the 32-bit range (NaN gives 0), so that noise
// sampled far out never converts out of range.
int truncToInt(float x);

}  // namespace qvx
