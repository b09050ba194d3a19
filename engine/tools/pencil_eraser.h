#pragma once
// The eraser: removes graphite by stamping a disc with a soft edge, in blend mode
// destination-out, straight into the drawing's scratch bitmap (view space) and its top layer
// (layer space). It uses no stroke bitmap; its rules carry only UpdateRectEraser.
//
// Its size follows the finger's contact radius. Its second dial is an opacity dial of five
// steps (0 below 20, 1 below 40, 2 below 60, 3 below 80, else 4); at step 4 (zero opacity) the
// eraser hands every stroke to its own smudge tool. The switch happens through the focus
// circle's preview call, getAlpha(preview = true, ...). A smart mode ("smart_eraser", on unless
// set off) picks the dial and the stamp opacity itself from how densely the current stroke's
// eraser points lie under the stamp, so scrubbing one place erases more and more; a dial or
// radius set by hand (the smart override) turns that off. A tap erases one stamp.
//
// The stamp is rebuilt lazily: a change of radius or dial marks it dirty, the next stroke start
// or tap rebuilds it.
//
// Ownership: the eraser owns its smudge tool and its stamp layer; the drawing (not owned) owns
// the eraser. Main thread only.

#include "engine/services/RunningAverage.h"
#include "engine/tools/SmudgeTool.h"
#include "engine/tools/base_pencil.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/StampLayer.h"

#include <memory>

namespace qvx {

class pencil_eraser : public base_pencil {
public:
    static constexpr const char* kSmallRadiusMessage =
        "Radius is less that 1 in createShapeLayer.. settting to 10";
    static constexpr const char* kNoShapeLayerMessage = "Could not create shapeLayer";
    static constexpr const char* kSmudgeHintText =
        "When the eraser is dialed to zero opacity it acts as a smudge tool";
    // Counted actions.
    static constexpr int kActionStrokeEraser = 43;
    static constexpr int kActionStrokeSmudge = 44;
    static constexpr int kActionSmudgeSelected = 47;
    static constexpr int kActionTapEraser = 50;

    explicit pencil_eraser(Drawing* drawing);
    ~pencil_eraser() override;

    // ---- Dial and opacity ----------------------------------------------------------------
    // The dial step of a dial value: 0 below 20, 1 below 40, 2 below 60, 3 below 80, else 4.
    static int step(double dial);
    // The middle of the current step: 10, 30, 50, 70 or 90.
    double getNormalizedRotation();
    // The opacity table by step. A preview call (the focus circle drawing the dial) also turns
    // smudging on at step 4 and off at steps 0 to 3, and hands the radius to the smudge tool.
    virtual double getAlpha(bool preview, bool IsTap);
    // Opacity of a tap: from the eraser points around it in smart mode, else the table's.
    virtual double getTapAlpha(const QVXPoint& p);
    // The eraser point density under a sketch point mapped to an opacity.
    double pointDensityToAlpha(double d, const SketchPoint& sp);
    // Smart override off, smudging off, dial 20.
    void cancelSmartOverride();

    // ---- base_pencil ---------------------------------------------------------------------
    bool isEraser() override { return true; }
    // Marks the stamp dirty when the dial changes; the base clamp applies. Answers 3.0 (the
    // line width the focus circle shows).
    double setRotation(double v) override;
    // While smudging the smudge tool gets the radius too; marks the stamp dirty on a change.
    double setRadius(double r) override;
    // Unless overridden, as setRadius.
    double setFingerRadius(double r);
    // The eraser keeps the radius its samples gave it.
    double restoreArchivedRadius() override;
    void bouncedOnTop() override {}
    std::unique_ptr<RenderStructure> GetRenderRule() override;
    std::unique_ptr<RenderStructure> getNextRenderStructure() override;
    void purgeStrokes() override;
    double getStepLength() override;
    // Finger samples set the radius from the contact radius (unless overridden). The base's
    // radius and dial rules do not apply.
    void HandleQVXPoint(QVXPoint& p) override;
    void strokeStart(const QVXPoint& p) override;
    void stroke(const QVXPoint& p) override;
    void strokeEnd(const QVXPoint& p) override;
    void strokeFinalize(const QVXPoint& p) override;
    std::unique_ptr<RenderStructure> internalStroke(SketchBatch& batch) override;
    double getTapRadius(const QVXPoint& p) override;
    void handleTap(const QVXPoint& p, double withRadius) override;
    // The eraser draws in the drawing's own bitmaps; its stroke bitmaps are never drawn into,
    // so they are kept at one pixel instead of the layer size.
    Size strokeContextSizeA() override { return {1, 1}; }
    Size strokeContextSizeB() override { return {1, 1}; }
    Size strokeContextSizeC() override { return {1, 1}; }
    Size strokeContextSizeD() override { return {1, 1}; }

    // ---- The stamp -----------------------------------------------------------------------
    // Describes the stamp: the circle in (0.5, 0.5, 2r - 1, 2r - 1), setRadius r, colour
    // (preview ? 0 : 1, 1, 1, 1), softness (0 for a preview), hard when the dial is 0.
    void configure_eraser(double softness, double Radius, bool Preview);
    // Draws the stamp into a 2r x 2r bitmap; the opacity argument has no effect.
    void drawShapeImage(BitmapContext& bitmap, double Alpha);
    // The stamp as a layer to stamp with; null (and a log line) when its bitmap cannot be made.
    std::unique_ptr<StampLayer> createShapeLayer(double alpha);
    // The stamp as an image.
    ImageRef createShapeImage(double alpha);

    // ---- Accessors -----------------------------------------------------------------------
    double master_alpha() const { return _master_alpha; }
    void setMaster_alpha(double a) { _master_alpha = a; }
    bool preview() const { return preview_; }
    void setPreview(bool p) { preview_ = p; }
    const ImageRef& preview_eraser() const { return _preview_eraser; }
    void setPreview_eraser(ImageRef image) { _preview_eraser = std::move(image); }
    virtual bool smart() const { return smart_; }
    void setSmart(bool s) { smart_ = s; }
    double canvasScale() const { return _canvasScale; }
    void setCanvasScale(double s) { _canvasScale = s; }
    bool smudging() const { return _smudging; }
    void setSmudging(bool s) { _smudging = s; }
    const AffineTransform& transform() const { return _transform; }
    void setTransform(const AffineTransform& t) { _transform = t; }
    bool smartOverride() const { return _smartOverride; }
    void setSmartOverride(bool o) { _smartOverride = o; }
    double brushSize() const { return _brushSize; }
    void setBrushSize(double s) { _brushSize = s; }
    // Kept for callers that set them; nothing reads them.
    const ImageRef& imageAccumulator() const { return imageAccumulator_; }
    void setImageAccumulator(ImageRef i) { imageAccumulator_ = std::move(i); }
    int brushFilter() const { return brushFilter_; }
    void setBrushFilter(int f) { brushFilter_ = f; }
    int compositeFilter() const { return compositeFilter_; }
    void setCompositeFilter(int f) { compositeFilter_ = f; }

    SmudgeTool* smudge_tool() const { return _smudge_tool.get(); }
    bool imagedirty() const { return _imagedirty; }
    bool tapping() const { return _tapping; }
    double alphaTemp() const { return alpha_temp; }
    double toleranceTemp() const { return tolerence_temp; }
    double softness() const { return _softness; }
    bool hard() const { return mHard; }
    const QVXPoint& startPoint() const { return _startPoint; }
    const StampLayer* stamp() const { return _eraser.get(); }
    const RunningAverage& averageDensity() const { return _averageDensity; }

protected:
    // Whether the smart rules apply now: smart mode without the override.
    bool smartActive() const { return smart() && !_smartOverride; }
    // Rebuilds the stamp when dirty, with the given softness and radius.
    void rebuildStampIfDirty(double softness, double radius);
    // The working index forgets the eraser points that an ended stroke or tap laid down.
    void dropEraserPointsOf(const Stroke* stroke);
    // Smudge batches whose stroke was cancelled are dropped.
    void dropOrphanedSmudgeBatches();

    std::unique_ptr<SmudgeTool> _smudge_tool;
    bool _smudging = false;
    std::unique_ptr<StampLayer> _eraser;
    ImageRef _preview_eraser;
    Path _pathRef;
    Color _colorRef{1, 1, 1, 1};
    double _softness = 0;
    bool mHard = false;
    bool preview_ = false;
    bool _imagedirty = true;
    double _master_alpha = 1.0;
    double alpha_temp = 1.0;
    double tolerence_temp = 0;
    bool smart_ = false;
    bool _smartOverride = false;
    bool _tapping = false;
    QVXPoint _startPoint;
    RunningAverage _averageDensity{5};
    double _canvasScale = 1.0;
    AffineTransform _transform;
    double _brushSize = 50.0;
    ImageRef imageAccumulator_;
    int brushFilter_ = 0;
    int compositeFilter_ = 0;
    // The entry of a tap whose one-point batch has not been rendered yet: its eraser points
    // leave the working index once it has been.
    const Stroke* tapStrokeAwaitingRender_ = nullptr;
};

// Registers the eraser, the pressure eraser and the smudge tool with the drawing's tool
// factory (also done once automatically when this library part is linked in).
void registerEraserTools();

}  // namespace qvx
