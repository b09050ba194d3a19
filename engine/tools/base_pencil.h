#pragma once
// The base class and interface of every drawing tool. It does what all tools share:
//  - turns the input samples of a stroke into evenly spaced sketch points and queues them,
//    one batch per sample (stroke());
//  - owns the tool's four stroke bitmaps A, B, C and D (wake() / sleep());
//  - once a display frame renders every queued batch through the tool's internalStroke() into
//    render rules and hands the canvas one rule (getNextRenderStructure());
//  - works out the radius and the second dial ("rotation": line width, opacity step or hardness,
//    as each tool reads it) from force, altitude, touch size and settings (HandleQVXPoint()).
//
// Calling order for one stroke (the canvas): archiveRadius, archiveRotation; for a stylus
// setRadius(50); HandleQVXPoint; setDrawing, setTouchType; strokeStart. Per sample
// HandleQVXPoint and stroke. At the end HandleQVXPoint, strokeEnd, one frame at once,
// restoreArchivedRadius, restoreArchivedRotation. Each display frame getNextRenderStructure;
// after the end, on the first frame without a rule, strokeFinalize. A tap: HandleQVXPoint,
// getTapRadius, handleTap, one frame, then the drawing's tapEnd.
//
// Threads: every operation runs on the main thread. The batch queue has its own lock (held on
// append and on clear) so a batch is never seen half-built; the rule queue has none.
//
// Precision: the resampler advances its segment fraction in single precision (t becomes the
// float rounding of t + 0.02) and keeps the candidate point in double; distances are single
// precision (pointDistance). The spacing of every stroke depends on exactly this rounding.

#include "engine/model/QVXPoint.h"
#include "engine/model/SketchPoint.h"
#include "engine/services/UtilClassBitmaps.h"
#include "engine/tools/RK4Integrator.h"
#include "engine/tools/RenderStructure.h"
#include "platform/foundation/Color.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/BitmapContext.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qvx {

class Drawing;
class Stroke;

// The sketch points made from one sample, rendered together.
using SketchBatch = std::vector<SketchPointRef>;

class base_pencil {
public:
    // Hooks taking a sketch point; nothing sets them, so the defaults apply.
    using PointModifierBlock = std::function<double(SketchPoint&)>;
    using PositionModifierBlock = std::function<Point(SketchPoint&)>;

    // Log lines.
    static constexpr const char* kCouldNotWakeMessage = "Could not wake";
    static constexpr const char* kHandleTapMessage = "Base pencil handle tap";

    // Finger and stylus touch types.
    static constexpr std::int64_t kTouchTypeFinger = 0;
    static constexpr std::int64_t kTouchTypeStylus = 2;

    // initWithDrawing: the tool works on `drawing` (not owned; the drawing outlives its tools,
    // may be null in tests, in which case every question to it answers nothing / zero).
    explicit base_pencil(Drawing* drawing);
    virtual ~base_pencil();
    base_pencil(const base_pencil&) = delete;
    base_pencil& operator=(const base_pencil&) = delete;

    // ---- The drawing -------------------------------------------------------------------------
    Drawing* drawing() const { return _drawing; }
    void setDrawing(Drawing* drawing) { _drawing = drawing; }

    // ---- Geometry helpers --------------------------------------------------------------------
    // n points on a sunflower spiral of the given radius about `centre`: for i in [0, n),
    // s = sqrt(i)/sqrt(n), angle = i * 2.399963229728653 (sine and cosine in single precision).
    static std::vector<Point> spiralPoints(Point centre, double WithRadius,
                                           std::int64_t andNumberOfPoints);
    // Interior points a + (b - a)(i/n), i = 1 .. n-1 (fraction in single precision), each kept
    // when it lies more than `Tolerance` (single precision) from the last kept point; the first
    // candidate is always kept. None when n < 2.
    static std::vector<Point> fillPoints(Point a, Point End, std::int64_t andNumberOfPoint,
                                         double Tolerance);

    // ---- Colour ------------------------------------------------------------------------------
    // Nothing until set.
    const std::optional<Color>& drawColor() const { return _drawColor; }
    // Stores a colour made from the given colour's components.
    void setDrawColor(const Color& color);
    virtual void setColor(const Color& color);  // nothing
    // The red, green and blue of the colour into dest_color (the canvas calls it).
    void setCurrentColor(const Color& color);
    void setSourceColor(simpleColor color);
    void setDestColor(simpleColor color);
    simpleColor sourceColor() const { return source_color; }
    simpleColor destColor() const { return dest_color; }

    // ---- Compositing answers -----------------------------------------------------------------
    // A new rule whose contextA-D are this tool's stroke bitmaps and UpdateRectEraser null.
    virtual std::unique_ptr<RenderStructure> GetRenderRule();
    virtual BlendMode blendMode();  // Normal
    virtual double alpha();         // 1.0
    virtual double alphaB();        // 1.0
    virtual std::uint64_t getBlurRadius(double value);  // 0
    virtual bool allowColoring();   // the coloring flag
    // Pixels of stroke bitmap per view point (1.0 each).
    virtual double drawScaleA();
    virtual double drawScaleB();
    virtual double drawScaleC();
    virtual double drawScaleD();
    double drawScale(int bitmap);  // indexed form, A = 0 .. D = 3
    // Pixel sizes of the stroke bitmaps: the drawing's layer size each.
    virtual Size strokeContextSizeA();
    virtual Size strokeContextSizeB();
    virtual Size strokeContextSizeC();
    virtual Size strokeContextSizeD();
    virtual double lineWidth();  // 0.0
    virtual double lineWidthScaleA();  // 1.0 each
    virtual double lineWidthScaleB();
    virtual double lineWidthScaleC();
    virtual double lineWidthScaleD();

    // ---- Radius and dial ---------------------------------------------------------------------
    // Clamped to [8, 100], stored and answered.
    virtual double setRadius(double r);
    virtual double getRadius();
    // The dial: below 0 gives 0 (and the offset 0); above maxRotationInDegrees gives the
    // maximum (and the offset the maximum). Answers the dial.
    virtual double setRotation(double v);
    virtual double getRotation();
    // Forwards to setRotation (the focus circle's entry).
    double setRotations(double degrees);
    virtual double maxRotationInDegrees();  // 100
    // The override when it is not 0, else maxRotationInDegrees.
    double maxAutomaticRotationInDegrees(double override_);
    double archiveRotation();               // remembers the dial and answers it
    virtual double restoreArchivedRotation();  // setRotation(remembered)
    double archiveRadius();                 // remembers the radius and answers it
    virtual double restoreArchivedRadius();    // setRadius(remembered)
    double archivedRadius() const { return _archivedRadius; }
    double archivedRotation() const { return _archivedRotation; }
    // Copies the other tool's radius and line width.
    void copyParameters(const base_pencil& tool);
    void setRotationOverride(double value) { _rotationOverride = value; }
    void clearRotationOverride() { _rotationOverride = 0; }
    void stepDownOverride(double amount) { _rotationOverride -= amount; }
    double rotationOverride() const { return _rotationOverride; }

    // ---- Stroke bitmaps ----------------------------------------------------------------------
    // Makes each missing stroke bitmap (A, B, C, D) at its strokeContextSize. NO when the
    // drawing's layer size is zero or a bitmap cannot be made.
    bool wake();
    // Releases the four stroke bitmaps. While finished rules still refer to them the release
    // waits until those rules have been handed out and their frame is over.
    void sleep();
    BitmapContext* strokecontextA() const { return strokecontextA_.get(); }
    BitmapContext* strokecontextB() const { return strokecontextB_.get(); }
    BitmapContext* strokecontextC() const { return strokecontextC_.get(); }
    BitmapContext* strokecontextD() const { return _strokecontextD.get(); }
    BitmapContext* strokecontext(int bitmap) const;  // indexed form
    void setStrokecontextA(std::unique_ptr<BitmapContext> bitmap);
    void setStrokecontextB(std::unique_ptr<BitmapContext> bitmap);
    void setStrokecontextC(std::unique_ptr<BitmapContext> bitmap);
    void setStrokecontextD(std::unique_ptr<BitmapContext> bitmap);

    // ---- Kinds -------------------------------------------------------------------------------
    virtual bool isEraser();  // NO
    virtual bool isShading();  // NO
    virtual bool needSecondaryBuffer();  // NO
    virtual bool bufferPrimed();  // _p3 not negative

    // ---- Stroke life cycle -------------------------------------------------------------------
    virtual void strokeStart(const QVXPoint& p);
    // One batch per sample (see the file comment).
    virtual void stroke(const QVXPoint& p);
    // Hands the sample to the drawing's strokeEnd.
    virtual void strokeEnd(const QVXPoint& p);
    // Hands the sample to the drawing's strokeFinalize.
    virtual void strokeFinalize(const QVXPoint& p);
    // Queues points on a straight line from the current stroke's last point towards q.
    void cleanup_stroke(Point q);
    // Drops every queued batch (rules already made stay queued).
    void cancelStrokes();
    // YES while batches are queued.
    bool needsStrokePurge();
    virtual void flushPredicted();  // nothing
    virtual void bouncedOnTop();    // nothing
    virtual void wentFat();         // nothing
    virtual void wentSkinny();      // nothing
    virtual void finish();          // the dial into _rotation_offset
    // YES for a stylus sample near the last emitted point within 0.75 s while tapping has not
    // failed; otherwise marks tapping failed (stylus samples) and answers NO.
    bool tapping(const QVXPoint& p, double Velocity);
    virtual double getTapRadius(const QVXPoint& p);  // the sample's path major radius
    virtual void handleTap(const QVXPoint& p, double withRadius);  // logs only

    // ---- Rendering ---------------------------------------------------------------------------
    // Renders every queued batch, then hands out the oldest rule (the caller owns it); null
    // when there is none.
    virtual std::unique_ptr<RenderStructure> getNextRenderStructure();
    virtual void purgeStrokes();
    // Removes and answers the first queued batch; nothing when the queue is empty.
    std::optional<SketchBatch> getReadQueue();
    // The tool's own rendering of one batch into its stroke bitmaps (flipped to view
    // coordinates); may answer no rule. The tool may retire points of the batch.
    virtual std::unique_ptr<RenderStructure> internalStroke(SketchBatch& batch);
    // Finished rules not yet handed out.
    std::size_t renderStructureCount() const { return _renderStructQ.size(); }
    std::size_t strokeQueueCount();

    // ---- Sketch point pool -------------------------------------------------------------------
    // A point at c for the current stroke: reused from the pool when it holds one (retired flag
    // cleared), else new and marked as a debugging point.
    SketchPointRef newSketchPoint(Point c);
    // Marks the point retired and keeps it for reuse (the caller gives up its share of it).
    void retireSketchPoint(SketchPointRef point);
    std::size_t sketchPointPoolCount() const { return _sketchPointPool.size(); }

    // ---- Response curves of radius and dial --------------------------------------------------
    double scaleForceDrawing(const QVXPoint& p);
    double scaleForceDrawingApplePencil(const QVXPoint& p);
    double scaleForceErasing(const QVXPoint& p);
    double InvertNormalization(double x);
    double normalizeAltitudeAngle(const QVXPoint& p);
    double calcTouchRadius(double r, const QVXPoint& p);
    virtual double calcTouchRotation(double v, const QVXPoint& p);
    double calcApplePencilRotation(double v, const QVXPoint& p);
    double altitudeToMaxRadius(const QVXPoint& p);
    double calcApplePencilRadius(double r, const QVXPoint& p);
    double tweakApplePencilRadius(double base, double MaxRadius, const QVXPoint& p);
    double tweakRotaton(double v, double MaxRot, const QVXPoint& p);
    double ModifyRadiusWithPressure(const QVXPoint& p, double CurrentRadius);
    double ModifyRadius(const QVXPoint& p, double CurrentRadius);
    double ModifyRotationFromForce(const QVXPoint& p, double CurrentRotation);
    double ModifyRotationFromTouchArea(const QVXPoint& p, double CurrentRotation);
    // Finger samples only: grows radius and dial for a broad touch.
    void HandleFatFingering(QVXPoint& p);
    // Per-sample radius and dial; p's rotation and radius may be rewritten.
    virtual void HandleQVXPoint(QVXPoint& p);

    // ---- Callbacks ---------------------------------------------------------------------------
    double alphaModifier(SketchPoint& point);      // 1.0 without a callback
    double lineWidthModifier(SketchPoint& point);  // 1.0 without a callback
    Point positionModifier(SketchPoint& point);    // the point's location without a callback
    PositionModifierBlock positionModifierBlock() const { return _positionModifierBlock; }
    PointModifierBlock alphaModifierBlock() const { return _alphaModifierBlock; }
    PointModifierBlock lineWidthModifierBlock() const { return _lineWidthModifierBlock; }
    PointModifierBlock startWidthModifierBlock() const { return _startWidthModifierBlock; }
    void setPositionModifierBlock(PositionModifierBlock b) { _positionModifierBlock = std::move(b); }
    void setAlphaModifierBlock(PointModifierBlock b) { _alphaModifierBlock = std::move(b); }
    void setLineWidthModifierBlock(PointModifierBlock b) { _lineWidthModifierBlock = std::move(b); }
    void setStartWidthModifierBlock(PointModifierBlock b) { _startWidthModifierBlock = std::move(b); }

    // ---- Accessors ---------------------------------------------------------------------------
    Rect drawRect() const { return _drawRect; }
    void setDrawRect(Rect r) { _drawRect = r; }
    double rotation_offset() const { return _rotation_offset; }
    void set_rotation_offset(double value) { _rotation_offset = value; }
    double rotationValue() const { return _rotationValue; }
    bool soft() const { return _soft; }
    void setSoft(bool value) { _soft = value; }
    bool coloring() const { return _coloring; }
    void setColoring(bool value) { _coloring = value; }
    bool stroking() const { return _stroking; }
    bool black() const { return _black; }
    void setBlack(bool value) { _black = value; }
    bool underDrawing() const { return _underDrawing; }
    void setUnderDrawing(bool value) { _underDrawing = value; }
    bool isdrawing() const { return _isdrawing; }
    void setIsdrawing(bool value) { _isdrawing = value; }
    bool trackCurrentColor() const { return _trackCurrentColor; }
    void setTrackCurrentColor(bool value) { _trackCurrentColor = value; }
    double pointDensityValue() const { return _pointDensityValue; }
    void setPointDensityValue(double value) { _pointDensityValue = value; }
    double smudgeValue() const { return _smudgeValue; }
    void setSmudgeValue(double value) { _smudgeValue = value; }
    double shadeScore() const { return _shadeScore; }
    void setShadeScore(double value) { _shadeScore = value; }
    std::int64_t touchType() const { return _touchType; }
    void setTouchType(std::int64_t value) { _touchType = value; }
    double scale() const { return _scale; }
    void setScale(double value) { _scale = value; }
    double linewidth() const { return _linewidth; }
    void setLinewidth(double value) { _linewidth = value; }
    std::uint64_t indexCounter() const { return _indexCounter; }
    void setIndexCounter(std::uint64_t value) { _indexCounter = value; }
    // The stored step length (10.0 at creation); 0 is used as 1 by the resampler.
    virtual double getStepLength();
    virtual void setStepLength(std::int64_t length);
    double collideScore() const { return _collideScore; }
    double collideScoreShading() const { return _collideScoreShading; }
    int sketchRenderState() const { return _sketchRenderState; }
    Point prevPoint() const { return _prevPoint; }
    Point strokeStartPoint() const { return _strokeStartPoint; }
    Point lastBezierPoint() const { return _last_bezier_point; }
    double pointdistance() const { return _pointdistance; }
    Stroke* currentStroke() const { return _currentStroke; }
    bool focusCircleEnabledAtStart() const { return _focus_circle_enabled; }
    double surfaceAdjustWidth() const { return _surface_adjust_width; }
    double surfaceAdjustFocus() const { return _surface_adjust_focus; }
    double rotationAdjustment() const { return _rotationAdjustment; }
    double radiusAdjustment() const { return _radiusAdjustment; }
    bool applePencilClamped() const { return _apple_pencil_clamped; }
    double lastGoodMaxAltitude() const { return _lastGoodMaxAltitude; }
    double lastGoodAltitude() const { return _lastGoodAltitude; }
    Point archivePoint() const { return _archivePoint; }
    void setArchivePoint(Point p) { _archivePoint = p; }
    const RK4Integrator& rk4() const { return *_rk4; }
    Size screenSizePoints() const { return _screenSizePoints; }
    Size screenSizePixels() const { return _screenSizePixels; }

protected:
    // The size the stroke bitmaps follow: the drawing's layer size (zero without a drawing).
    virtual Size drawingLayerSize() const;
    // The drawing's current stroke, or none.
    Stroke* drawingCurrentStroke() const;
    // Whether this tool is the drawing's hard pencil.
    bool isDrawingsHardPencil() const;

    // Appends a batch under the queue's lock when it holds at least one point.
    void queueBatch(SketchBatch&& batch);
    // An empty batch, reusing a spare one's storage when there is one.
    SketchBatch takeSpareBatch();

    // Ring of the last four sample locations.
    void advanceRing(Point location);

    Drawing* _drawing = nullptr;  // not owned; outlives the tool
    double _radius = 8;
    double _rotationValue = 0;
    double _rotation_offset = 0;
    double _archivedRadius = 0;
    double _archivedRotation = 0;
    double _rotationOverride = 0;
    double _step_length = 10.0;
    std::unique_ptr<BitmapContext> strokecontextA_;
    std::unique_ptr<BitmapContext> strokecontextB_;
    std::unique_ptr<BitmapContext> strokecontextC_;
    std::unique_ptr<BitmapContext> _strokecontextD;
    std::deque<SketchBatch> _stroke_queueQ;  // guarded by _stroke_queueLock
    std::mutex _stroke_queueLock;
    std::vector<SketchBatch> _spareBatches;  // emptied batches kept for their storage
    std::deque<std::unique_ptr<RenderStructure>> _renderStructQ;
    std::vector<SketchPointRef> _sketchPointPool;
    Point _prevPoint;
    Point _strokeStartPoint;
    Point _last_bezier_point;
    Point _archivePoint;
    double _pointdistance = 0;
    std::array<Point, 4> _pointBuffer{};
    int _p0 = 0, _p1 = 1, _p2 = 2, _p3 = -1;
    Stroke* _currentStroke = nullptr;  // not owned: the drawing's entry being drawn
    std::int64_t _touchType = kTouchTypeFinger;
    bool _focus_circle_enabled = false;
    double _surface_adjust_width = 0;
    double _surface_adjust_focus = 0;
    double _rotationAdjustment = 55.0;
    double _radiusAdjustment = 0.9;
    bool _apple_pencil_clamped = false;
    double _lastGoodMaxAltitude = 0;
    double _lastGoodAltitude = 0;
    double _collideScore = 0;
    double _collideScoreShading = 0;
    int _sketchRenderState = 0;
    std::optional<Color> _drawColor;
    simpleColor source_color{};
    simpleColor dest_color{};
    double _linewidth = 0;
    double _scale = 1.0;
    std::uint64_t _indexCounter = 0;
    Rect _drawRect;
    bool _soft = false;
    bool _coloring = false;
    bool _black = false;
    bool _stroking = false;
    bool _underDrawing = false;
    bool _isdrawing = false;
    bool _trackCurrentColor = false;
    bool _tappingFailed = false;
    double _smudgeValue = 0;
    double _shadeScore = 0;
    double _pointDensityValue = 0;
    double primary_alpha = 1.0;
    double secondary_alpha = 1.0;
    int blur_primary = 0;
    int blur_secondary = 0;
    std::unique_ptr<RK4Integrator> _rk4;
    PositionModifierBlock _positionModifierBlock;
    PointModifierBlock _alphaModifierBlock;
    PointModifierBlock _lineWidthModifierBlock;
    PointModifierBlock _startWidthModifierBlock;
    Size _screenSizePoints;
    Size _screenSizePixels;

private:
    void releaseStrokeBitmaps();
    bool sleepPending_ = false;  // sleep() asked while rules still referred to the bitmaps
};

}  // namespace qvx
