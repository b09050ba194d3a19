#pragma once
// The soft pencil. Every new sketch point draws the line from the previous point and faint
// hairlines to the nearby earlier points of its own stroke, all into stroke bitmap A with
// Darken; the drawing then composites A pointillized and blurred. The hairlines are what makes
// a scribble build up soft tone: each costs little opacity (min(1 / R, 0.1)), and only their
// middle 40 % is drawn, so they fill the space between close passes without leaving spokes.
//
// The neighbour list is found once around an anchor and reused while the pencil stays within
// 3 points of that anchor on both axes; it is searched again as soon as either axis moves
// further, so the hairlines never reach back to where the list was found.
//
// Ownership: the pencil owns its neighbour list (copies of the index's points; they are only
// compared with the stroke being drawn, never followed). The drawing (not owned) owns the
// pencil and outlives it.
//
// Threads: main thread, except defaultsChanged, which runs where the defaults-changed
// notification is posted; the flag it writes is atomic.

#include "engine/model/SpatialHash.h"
#include "engine/services/UtilClassSettings.h"
#include "engine/tools/base_pencil.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace qvx {

class sketch_pencil : public base_pencil {
public:
    static constexpr int kActionSketchStroke = 40;
    // Reach of the neighbour search (points) and the anchor's slack on each axis.
    static constexpr double kNeighbourRadius = 40.0;
    static constexpr double kAnchorSlack = 3.0;
    // Fraction of a hairline cut off at each end.
    static constexpr float kHairlineTrim = 0.3f;
    static constexpr double kStartOpacity = 0.01;

    // initWithDrawing: `drawing` (not owned) outlives the pencil; null in tests of the rules.
    explicit sketch_pencil(Drawing* drawing);
    ~sketch_pencil() override;

    // Re-reads "POINTILLISM_SHADER_SOFT" (any thread; holds the store's lock).
    void defaultsChanged();
    bool Pointillize() const { return pointillize_.load(std::memory_order_relaxed); }
    void setPointillize(bool on) { pointillize_.store(on, std::memory_order_relaxed); }
    bool useBlurring() const { return _use_blurring; }

    // Whether q may be joined to the point sp of the stroke `current`: not a fill point, drawn
    // with a radius no larger than sp's, and of that stroke.
    static bool isSketchNeighbour(const SketchPoint& q, const SketchPoint& sp, const Stroke* current);

    // ---- base_pencil -------------------------------------------------------------------------
    double getStepLength() override;  // 5 while pointillizing, else 7
    BlendMode blendMode() override { return BlendMode::Normal; }
    // 0 when neither pointillizing nor blurring; else 2 above 90, otherwise 1 while
    // pointillizing and 0 when not.
    std::uint64_t getBlurRadius(double value) override;
    // The base clamp, then line width = min(max(dial / 12, 1), 10); answers the line width.
    double setRotation(double v) override;
    bool allowColoring() override { return true; }
    Size strokeContextSizeA() override;
    Size strokeContextSizeB() override;
    Size strokeContextSizeC() override;
    void strokeStart(const QVXPoint& p) override;
    std::unique_ptr<RenderStructure> internalStroke(SketchBatch& batch) override;
    // Clears the red, green and blue of the destination colour.
    void touchesBegan();

    // ---- State (tests, diagnostics) ----------------------------------------------------------
    const SketchPointList& closePoints() const { return _close_points; }
    bool hasClosePoints() const { return haveClosePoints_; }
    // How many times the neighbour list was searched since creation.
    std::uint64_t neighbourSearches() const { return neighbourSearches_; }

    // Read by nothing.
    double intensity = 0;
    double temp_radius = 0;

private:
    SpatialHash* workingIndex() const;

    SketchPointList _close_points;
    bool haveClosePoints_ = false;
    std::uint64_t neighbourSearches_ = 0;
    bool _use_blurring = true;
    std::atomic<bool> pointillize_{true};
    std::optional<SettingsObserver> defaultsObserver_;
};

// Registers the pencil with the drawing's tool factory (also done when the tools library's
// object is linked in; callable again after a test reset the factory).
void registerSketchPencilTool();

}  // namespace qvx
