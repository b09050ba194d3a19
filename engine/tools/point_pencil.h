#pragma once
// The stipple pencil: every sketch point becomes a filled dot in stroke bitmap A, which the
// drawing composites pointillized and blurred. The drawing keeps one but never makes it the
// active tool; it draws only for a caller that drives it directly. Quick repeated force taps
// in one place make its dots larger (a quarter of the line width per tap).
//
// A stroke of dots is an ordinary undoable stroke of the drawing: the pencil opens the
// drawing's stroke at its start like every pencil, so undo takes its dots back exactly.
//
// Ownership: the pencil owns its tap memory. The drawing (not owned) owns the pencil.
// Threads: main thread.

#include "engine/tools/base_pencil.h"

#include <functional>
#include <memory>
#include <vector>

namespace qvx {

class point_pencil : public base_pencil {
public:
    // Diagnostic lines of each batch (kept in the debug trace: a line per batch on the render
    // path would flood the log).
    static constexpr const char* kCountMessage = "PointPencil count: %lu";
    static constexpr const char* kAlphaMessage = "Alpha:%f .. radius %f";
    // A tap at most this long after the last and this close to it grows the dots.
    static constexpr double kRepeatTapSeconds = 0.75;
    static constexpr double kRepeatTapDistance = 10.0;
    static constexpr double kMultiplierStep = 0.25;
    // Taps further apart in time than this start a new series of averaged locations.
    static constexpr double kTapSeriesSeconds = 1.0;

    // Seconds on a monotonic clock (the program clock unless replaced).
    using Clock = std::function<double()>;

    // initWithDrawing: `drawing` (not owned) outlives the pencil. `clock` (empty: the program
    // clock) times the taps.
    explicit point_pencil(Drawing* drawing, Clock clock = {});

    // ---- base_pencil -------------------------------------------------------------------------
    // The base clamp, then line width = min(max(dial / 12, 1), 10); answers the line width.
    double setRotation(double v) override;
    bool bufferPrimed() override { return true; }
    void strokeStart(const QVXPoint& p) override;
    std::unique_ptr<RenderStructure> internalStroke(SketchBatch& batch) override;
    void handleTap(const QVXPoint& p, double withRadius) override;

    // ---- Taps --------------------------------------------------------------------------------
    // Seconds since the last tap time, which becomes now.
    double timeSinceLastTap();
    // Distance from the last tap location; updates the multiplier (see the file comment) and
    // makes c the last tap location.
    double distanceFromLastTap(Point c);
    // Adds c to the series and answers the mean of the series.
    Point averageLocation(Point c);
    void handleTapForce(const QVXPoint& p, double withRadius);
    void handleTapNoForce(const QVXPoint& p, double withRadius);

    // ---- State -------------------------------------------------------------------------------
    double multiplier() const { return _multiplier; }
    Point lastTapLocation() const { return _lastTapLocation; }
    Point firstTapLocation() const { return _firstTapLocation; }
    const std::vector<Point>& tapPoints() const { return _points; }
    void setClock(Clock clock) { clock_ = std::move(clock); }

private:
    double now() const;

    Clock clock_;
    double _multiplier = 1.0;
    double _lastTapTime = 0;
    Point _lastTapLocation;
    Point _firstTapLocation;
    std::vector<Point> _points;
};

void registerPointPencilTool();

}  // namespace qvx
