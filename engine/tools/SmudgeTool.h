#pragma once
// The smudge tool: drags the existing picture along the stroke. It is never a tool of its own:
// the eraser owns one and hands it every stroke, sample, batch and rule while the eraser's
// dial stands at zero opacity. Like the eraser it works straight in the drawing's scratch
// bitmap (view space) and its top layer bitmap (layer space), uses no stroke bitmap, and its
// rules carry only UpdateRectEraser.
//
// One smudge step in a bitmap replaces the pixels under a soft circular mask with the picture
// shifted by 1/divisor of the movement since the previous step; `divisor` (2..4) and
// `refreshcounter` (1..5, every how many points a step re-samples) adapt to how often the place
// has been smudged over in this stroke, so scrubbing drags harder and more often.
//
// Only the part of the picture the mask can reach is copied for a step (not the whole bitmap):
// the result is the same pixel for pixel, at a small fraction of the cost.

#include "engine/tools/base_pencil.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"

#include <memory>
#include <optional>

namespace qvx {

class pencil_eraser;

class SmudgeTool : public base_pencil {
public:
    static constexpr double kDivisorAtStart = 4.0;
    static constexpr int kRefreshAtStart = 5;
    // More eraser points of this stroke than this under the mask: drag harder and more often.
    static constexpr std::size_t kScrubbedThreshold = 50;

    explicit SmudgeTool(Drawing* drawing);
    ~SmudgeTool() override;

    BlendMode blendMode() override { return BlendMode::Luminosity; }
    double alpha() override { return 1.0; }
    double getStepLength() override { return 10.0; }
    // Marks the mask for rebuilding when the radius changes; the base clamp applies.
    double setRadius(double r) override;

    void strokeStart(const QVXPoint& p) override;
    void strokeEnd(const QVXPoint& p) override;  // nothing
    std::unique_ptr<RenderStructure> internalStroke(SketchBatch& batch) override;
    // Like the eraser it never draws into its stroke bitmaps: one pixel each is enough.
    Size strokeContextSizeA() override { return {1, 1}; }
    Size strokeContextSizeB() override { return {1, 1}; }
    Size strokeContextSizeC() override { return {1, 1}; }
    Size strokeContextSizeD() override { return {1, 1}; }

    // Which bitmap a smudge step works in: they differ in space (view vs layer) and in the
    // size the picture is drawn at.
    enum class Target { Scratch, Primary };
    // One smudge step at view point `c` in `ctx`. `refresh` re-samples the picture; `slot` holds
    // the previous step's position in the bitmap's pixels (none before the first step of a
    // stroke) and is updated. Answers the view-space rect the mask covers, or the null rect
    // when nothing was drawn. The drawing's transform is read directly (the transform argument
    // is not consulted).
    Rect strokeContext(BitmapContext* ctx, Point AtPoint, bool RefreshContext,
                       std::optional<Point>& LastPointRef, const AffineTransform& Transform,
                       Target target);

    // The mask: a white disc whose opacity ramps up from the rim towards the centre.
    ImageRef createShapeImage();
    // The mask image's rect centred on c (pixel width and height of the image).
    Rect pointToRect(Point c) const;
    // A new layer of the bitmap's size; nothing calls it.
    std::unique_ptr<BitmapContext> getLayerFromContext(const BitmapContext& ctx) const;
    // Releases the bitmap and its pixels; nothing calls it.
    static void disposeBitmapContext(std::unique_ptr<BitmapContext> ctx) { ctx.reset(); }

    pencil_eraser* containing_eraser() const { return containing_eraser_; }
    void setContaining_eraser(pencil_eraser* eraser) { containing_eraser_ = eraser; }
    double renderScale() const { return _renderScale; }
    void setRenderScale(double s) { _renderScale = s; }

    // Read-outs for the adaptation and the mask (tests, diagnostics).
    double divisor() const { return divisor_; }
    int refreshcounter() const { return refreshcounter_; }
    float smudgeRadius() const { return _smudgeRadius; }
    const ImageRef& maskImage() const { return _maskImgRef; }
    bool imagedirty() const { return imagedirty_; }
    double pressure() const { return mPressure; }
    std::uint64_t strokeStarts() const { return bm; }
    Point lastSmudgePoint() const { return _LastSmudgePoint; }
    const std::optional<Point>& lastRenderPointScratch() const { return _LastRenderPointScratch; }
    const std::optional<Point>& lastRenderPointPrimary() const { return _LastRenderPointPrimary; }
    // Test seam: the refresh flags the last batch used, one per point.
    const std::vector<bool>& lastBatchRefreshes() const { return lastBatchRefreshes_; }

private:
    void rebuildMask();
    // Copies the picture under the mask at M (device pixels, top-left) shifted by `shift`
    // (device pixels, top-left) back into M. `destSize` is the size the picture is drawn at.
    void smudgeInto(BitmapContext& ctx, Rect M, Point shift, Size destSize);

    pencil_eraser* containing_eraser_ = nullptr;  // not owned: the eraser owns this tool
    float _smudgeRadius = 0;
    Path mShape;
    double mSoftness = 1.0;
    double mPressure = 0.45;
    ImageRef _maskImgRef;
    bool imagedirty_ = false;
    double divisor_ = kDivisorAtStart;
    int refreshcounter_ = kRefreshAtStart;
    // Previous step positions in scratch pixels and in layer pixels. An explicit "none" rather
    // than (0, 0), so a stroke passing the corner pixel still smudges there.
    std::optional<Point> _LastRenderPointScratch;
    std::optional<Point> _LastRenderPointPrimary;
    Point _LastSmudgePoint;
    std::uint64_t bm = 0;
    double _renderScale = 1.0;
    std::vector<bool> lastBatchRefreshes_;
};

}  // namespace qvx
