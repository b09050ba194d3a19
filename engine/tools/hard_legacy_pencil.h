#pragma once
// The older hard pencil, kept for those who prefer its look ("use_legacy_pencil"). Everything
// goes into stroke bitmap A with Darken: the line from the previous point, hairlines to
// earlier points of its own stroke thinned by a random draw (the farther, the rarer), and faint
// hairlines to nearby points of other strokes, each fainter than the one before, so crossing
// an old line darkens it a little rather than painting it over. Lingering over its own line
// thins the pencil (down to radius 20); the stroke's starting radius comes back at its end.
//
// How far back the own-stroke scan reaches depends on the canvas zoom: zoomed in, a point of
// the stroke covers less of the screen, so fewer of them are looked at.
//
// Ownership: the drawing (not owned) owns the pencil and outlives it.
// Threads: main thread, except defaultsChanged (see sketch_pencil.h); its flag is atomic.

#include "engine/services/UtilClassSettings.h"
#include "engine/tools/base_pencil.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>

namespace qvx {

class hard_legacy_pencil : public base_pencil {
public:
    // More neighbours than this around a point make the pencil step and scan more coarsely.
    static constexpr std::size_t kOptimizeNeighbours = 150;
    // Radius a pencil lingering over its own line thins down to.
    static constexpr double kThinRadius = 20.0;
    // A uniform integer source; its value modulo 100 is a draw.
    using RandomSource = std::function<std::uint32_t()>;

    // initWithDrawing: `drawing` (not owned) outlives the pencil; null in tests of the rules.
    explicit hard_legacy_pencil(Drawing* drawing);
    ~hard_legacy_pencil() override;

    // ---- Test and replay seams -------------------------------------------------------------
    // The draws start from a fixed seed, so a replay repeats; these reseed or replace them.
    void setRandomSeed(std::uint32_t seed) { rng_.seed(seed); }
    void setRandomSource(RandomSource source) { randomOverride_ = std::move(source); }

    // ---- Settings ----------------------------------------------------------------------------
    void defaultsChanged();  // re-reads "radius_shade"
    bool legacyPencil() const { return legacy_pencil_.load(std::memory_order_relaxed); }
    bool shadeBetweenStrokes() const { return _shadeBetweenStrokes; }
    void setShadeBetweenStrokes(bool on) { _shadeBetweenStrokes = on; }

    // ---- base_pencil -------------------------------------------------------------------------
    bool allowColoring() override { return false; }
    double getStepLength() override { return need_optimize ? 10.0 : 5.0; }
    // The base clamp, then line width = min(max(dial / 12, 1), 5); answers the line width.
    double setRotation(double v) override;
    Size strokeContextSizeA() override;
    Size strokeContextSizeB() override;
    Size strokeContextSizeC() override;
    void strokeStart(const QVXPoint& p) override;
    void strokeEnd(const QVXPoint& p) override;
    std::unique_ptr<RenderStructure> internalStroke(SketchBatch& batch) override;

    // First index of the own-stroke scan for a stroke of n points at radius R and zoom z: the
    // last index less 10000 / (z R), truncated, at least 0. A zoom that is not a positive
    // number (a canvas turned a quarter or more, a transform not yet known) is read as the
    // transform's scale `scale` instead, and as 1 when that is not positive either.
    static std::size_t ownScanStart(std::size_t n, double R, double z, double scale = 1.0);

    // ---- State (tests, diagnostics) ----------------------------------------------------------
    bool needOptimize() const { return need_optimize; }
    bool strokeStarted() const { return stroke_started; }
    double tempRadius() const { return temp_radius; }

private:
    std::uint32_t nextRandom() { return randomOverride_ ? randomOverride_() : rng_(); }
    float nextDraw() { return float(nextRandom() % 100u) / 100.0f; }

    bool need_optimize = false;
    double temp_radius = 0;
    bool stroke_started = false;
    bool _shadeBetweenStrokes = false;
    std::atomic<bool> legacy_pencil_{false};
    std::optional<SettingsObserver> defaultsObserver_;
    std::mt19937 rng_{1};
    RandomSource randomOverride_;
};

void registerLegacyHardPencilTool();

}  // namespace qvx
