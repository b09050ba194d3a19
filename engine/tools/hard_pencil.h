#pragma once
// The graphite pencil, and the tool that is active when a drawing opens.
//
// Its mark is not a stroked path along the samples. Every new sketch point is joined
//  - by short solid segments to the recent points of its own stroke (bitmap A: the visible line),
//  - by dashed hatch lines to older points of its own stroke within 50 points (bitmap B),
//  - and, while cross shading is on, by dashed lines to nearby points of other strokes (C).
// Random draws thinned by value noise decide which hatch lines appear, so dense scribbling
// builds up tone, and every drawn hatch leaves fill points in the working index.
//
// A broad finger on drawn ground crossfades it into a soft shading mode (bitmap D): the shade
// score measures the touch and the ground, a four-state machine moves the opacities of the hard
// marks (primary) and the shading marks (secondary) by 0.025 per evaluation, and the shading
// render joins each point to a neighbour list with wide, faint lines. The shading half lives in
// hard_pencil_shading.cpp.
//
// Every evaluation of the crossfade is one step of it, and it is evaluated inside some getters
// (getStepLength, calcTouchRotation) as well as twice per rendered batch: the speed of the fade
// depends on exactly these calls, so no code path may add or drop one.
//
// Ownership: the pencil owns its noise, averagers, random source and the shading neighbour list
// (shared with the stroke that holds those points, so the list stays valid after an undo). The
// drawing (not owned) owns the pencil and outlives it.
//
// Threads: main thread, except the defaults-changed handler, which runs where the notification
// is posted; the two fields it writes are atomic, so the render path never races it.

#include "engine/model/SpatialHash.h"
#include "engine/services/RunningAverage.h"
#include "engine/services/UtilClassSettings.h"
#include "engine/tools/PerlinNoise.h"
#include "engine/tools/base_pencil.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace qvx {


class hard_pencil : public base_pencil {
public:
    // Counted actions.
    static constexpr int kActionStrokeAny = 37;
    static constexpr int kActionStrokeFinger = 38;
    static constexpr int kActionStrokeStylus = 39;
    static constexpr int kActionSoftShading = 13;
    static constexpr const char* kSoftShadingHintText =
        "New gesture discovered!\n"
        "Increasing finger surface area can cause a switch to softer smudge behavior";

    // Crossfade states (_sketchRenderState).
    static constexpr int kStateHard = 0;
    static constexpr int kStateShading = 1;
    static constexpr int kStateFadingIn = 2;
    static constexpr int kStateFadingBack = 3;
    static constexpr double kShadeThreshold = 0.7;
    static constexpr double kCrossfadeStep = 0.025;
    static constexpr double kSecondaryMax = 0.7;

    // (primary, secondary) opacities.
    using AlphaPair = std::pair<double, double>;
    // A uniform integer source; its value modulo 100 is a draw.
    using RandomSource = std::function<std::uint32_t()>;
    // Seconds on a monotonic clock (the program clock unless replaced).
    using Clock = std::function<double()>;

    // initWithDrawing: `drawing` (not owned) outlives the pencil; null in tests of the pure rules.
    explicit hard_pencil(Drawing* drawing);
    ~hard_pencil() override;

    // ---- Test and replay seams -------------------------------------------------------------
    // Reseeds the random source and the noise (seed = a draw modulo 100), so strokes repeat.
    void setRandomSeed(std::uint32_t seed);
    // Replaces the random source (null restores the seeded one).
    void setRandomSource(RandomSource source) { randomOverride_ = std::move(source); }
    // Replaces the clock behind the line-width ramp (null restores the program clock).
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // ---- Settings ----------------------------------------------------------------------------
    // Re-reads "radius_shade" and "POINTILLISM_SHADER" (any thread; holds the store's lock).
    void defaultsChanged();
    bool Pointillize() const { return pointillize_.load(std::memory_order_relaxed); }
    void setPointillize(bool on) { pointillize_.store(on, std::memory_order_relaxed); }
    bool shadeBetweenStrokes() const { return _shadeBetweenStrokes; }
    void setShadeBetweenStrokes(bool on) { _shadeBetweenStrokes = on; }
    bool legacyPencil() const { return legacy_pencil_.load(std::memory_order_relaxed); }

    // ---- base_pencil -------------------------------------------------------------------------
    double maxRotationInDegrees() override { return 186; }
    // The base clamp, then line width = min(max(dial / 12, 1), 15); answers the line width.
    double setRotation(double v) override;
    // Unless the stroke is ending, r is first averaged (_radiusAverager); then the base clamp.
    double setRadius(double r) override;
    double alphaB() override;
    BlendMode blendMode() override;
    std::uint64_t getBlurRadius(double value) override;
    double getStepLength() override;
    bool isShading() override;
    double calcTouchRotation(double v, const QVXPoint& p) override;
    double lineWidth() override;
    double drawScaleA() override;
    double drawScaleB() override { return kDrawScaleSmall; }
    double drawScaleC() override { return kDrawScaleSmall; }
    double drawScaleD() override { return kDrawScaleSmall; }
    Size strokeContextSizeA() override;
    Size strokeContextSizeB() override;
    Size strokeContextSizeC() override;
    Size strokeContextSizeD() override;
    double lineWidthScaleA() override { return drawScaleA(); }
    double lineWidthScaleB() override { return drawScaleB(); }
    double lineWidthScaleC() override { return drawScaleC(); }
    double lineWidthScaleD() override { return drawScaleD(); }
    void strokeStart(const QVXPoint& p) override;
    void strokeEnd(const QVXPoint& p) override;
    std::unique_ptr<RenderStructure> internalStroke(SketchBatch& batch) override;

    // ---- The hard marks ----------------------------------------------------------------------
    // min(1 / (1.25 R), 0.05) x.
    double calcAlpha(double x);
    // YES when the radius is 90 or less and the point is of type 1.
    bool discardPoint(const SketchPoint& sp);
    double shadeLineWidth(double) { return 7.0; }
    // Points of the current stroke among the working index's sampled search around c.
    SketchPointList getClosePoints(Point c, double PathRadius, int SearchMode);
    // Fill points along a - b into the working index and the current stroke.
    void injectFills(Point a, Point End);
    // How closely the batch's points lie to the found points (averaged over 50).
    double collideScore(const SketchPointList& near, const SketchBatch& Current);
    using base_pencil::collideScore;  // the stored score
    // The batch's compositing settings; answers this batch's (primary, secondary).
    AlphaPair setupHardPencilRender(const SketchBatch& batch, RenderStructure& Rule);
    std::unique_ptr<RenderStructure> internalStrokeHard(SketchBatch& batch);
    // First index of the own-stroke scan for a stroke of n points at radius R.
    static std::size_t ownScanStart(std::size_t n, double R);
    // The fraction k of the segment's ends kept on each side: the joined part runs from
    // L + k (q - L) to q - k (q - L).
    double segmentKeep(double R) const;

    // Operations that nothing calls, kept for completeness.
    void injectSpiralFills(Point c, double Radius, double Alpha);
    double retraceScore(const SketchPointList& points, const SketchPoint& CurrentPoint);
    static double collisionIndexRatioToShadeProbability(double x);
    static bool pointInAzimuth(Point p, Point Azimuth, Point PencilLocation, double Angle);
    bool shouldRender(double count, double SpatialDist);

    // ---- Shading (hard_pencil_shading.cpp) ---------------------------------------------------
    double getShadeScore(const SketchPoint& sp, double WithTouchRadius);
    // One step of the crossfade for shade score s (sp may be null).
    AlphaPair calcAlphaStruct(double s, const SketchPoint* sp);
    bool canSwitchBackToHard(double s, double FatScore);
    static double switchUp(double v, double Max) { return std::min(v + kCrossfadeStep, Max); }
    static double switchDown(double v, double StepValue) { return std::max(v - StepValue, 0.0); }
    double minimumSoftRadius();
    double getStepLengthSoft() { return 6.0; }
    double fillCircleRadius(double x);
    std::int64_t getBlurRadiusSoft(double radius);
    // The shading render into bitmap D. `stored`, when given, holds the stroke's copies of the
    // batch's points made by the hard marks (one per point, in batch order), which are reused;
    // without it each point is stored here.
    std::unique_ptr<RenderStructure> internalStrokeSoftPencil(
        SketchBatch& batch, std::unique_ptr<RenderStructure> RenderRule,
        const SketchPointList* stored = nullptr);

    // ---- State (tests, diagnostics) ----------------------------------------------------------
    double primaryAlpha() const { return _primaryAlpha; }
    double secondaryAlpha() const { return _secondaryAlpha; }
    void setCrossfade(int state, double primary, double secondary);
    bool supportSoftShadingGesture() const { return _supportSoftShadingGesture; }
    void setSupportSoftShadingGesture(bool on) { _supportSoftShadingGesture = on; }
    bool wasShading() const { return _wasShading; }
    bool switchedToShading() const { return _switchedToShading; }
    double currentShadeScore() const { return _currentShadeScore; }
    std::uint64_t lastFillCount() const { return _lastFillCount; }
    double activeLineWidth() const { return _activeLineWidth; }
    double scolor() const { return _scolor; }
    std::uint64_t pointCount() const { return _pointCount; }
    int counterStart() const { return _counter_start; }
    int foo() const { return _foo; }
    bool legacyCrossShade() const { return _legacyCrossShade; }
    bool vxAdjust() const { return _vxAdjust; }
    void setVxAdjust(bool on) { _vxAdjust = on; }
    bool useBlurring() const { return _use_blurring; }
    double defaultSmudge() const { return DEFAULT_SMUDGE; }
    bool wantAveraging() const { return _wantAveraging; }
    bool strokeEnding() const { return _strokeEnding; }
    bool strokeStarted() const { return _stroke_started; }
    double startTouchRadius() const { return _startTouchRadius; }
    const SketchPointList& closePointsSoft() const { return _close_pointsSoft; }
    const PerlinNoise& noise() const { return *_noise; }
    RunningAverage& radiusAverager() { return *_radiusAverager; }
    RunningAverage& linewidthAverager() { return *_linewidthaverager; }

    // Properties that nothing reads.
    double shade_scrub_score = 0;
    double fillCollisionScore = 0;

private:
    static constexpr double kDrawScaleSmall = 0.85;

    std::uint32_t nextRandom() { return randomOverride_ ? randomOverride_() : rng_(); }
    // (random mod 100) / 100 in single precision.
    float nextDraw() { return float(nextRandom() % 100u) / 100.0f; }
    double now() const;
    Stroke* strokeBeingDrawn() const;
    SpatialHash* workingIndex() const;
    Size scaledScreenSize(double scale) const;
    void fadeInStep();
    void fadeBackStep();

    std::unique_ptr<PerlinNoise> _noise;
    std::unique_ptr<RunningAverage> _radiusAverager;
    std::unique_ptr<RunningAverage> _linewidthaverager;
    std::unique_ptr<RunningAverage> _collisionAverager;
    std::unique_ptr<RunningAverage> _shadeScoreAverager;
    std::unique_ptr<RunningAverage> _touchRadiusAverager;
    std::unique_ptr<RunningAverage> _switchBackAverager;
    std::unique_ptr<RunningAverage> _velocityAverager;

    double _activeLineWidth = 0;
    double _scolor = 0;
    BitmapContext* _contextA = nullptr;  // not owned: the tool's bitmap A, taken at stroke start
    double _contextscaleA = 1, _contextscaleB = 1, _contextscaleC = 1;
    std::uint64_t _pointCount = 0;
    int _counter_start = 0;
    int _foo = 10;
    double _startTime = 0;
    double _startTouchRadius = 0;
    bool _strokeEnding = false;
    bool _stroke_started = false;
    bool _wantAveraging = false;
    bool _supportSoftShadingGesture = false;
    bool _legacyCrossShade = false;
    bool _vxAdjust = true;
    bool _use_blurring = true;
    double DEFAULT_SMUDGE = 0.5;
    bool _shadeBetweenStrokes = false;

    double _primaryAlpha = 1.0;
    double _secondaryAlpha = 0.0;
    bool _wasShading = false;
    bool _switchedToShading = false;
    double _currentShadeScore = 0;
    std::uint64_t _lastFillCount = 0;
    SketchPointList _close_pointsSoft;
    bool haveClosePointsSoft_ = false;

    // The stroke's copies of the batch being rendered, in batch order, for the shading render.
    SketchPointList batchStored_;

    std::atomic<bool> pointillize_{true};
    std::atomic<bool> legacy_pencil_{false};
    std::optional<SettingsObserver> defaultsObserver_;

    std::mt19937 rng_;
    RandomSource randomOverride_;
    Clock clock_;
};

// Registers the pencil with the drawing's tool factory (done once when the tools library is
// linked in; callable again after a test reset the factory).
void registerHardPencilTool();

}  // namespace qvx
