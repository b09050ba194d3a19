/*
 * Drags existing pixels along a stroke by redrawing a small shifted copy of the picture through a
 * soft round mask. A stroke has to begin with strokeStart, which resets the adaptation and the
 * remembered positions and brings the mask up to the current radius. After that internalStroke
 * takes each batch and runs its points through strokeContext twice, for the scratch bitmap and for
 * the layer bitmap, and strokeContext hands the pixel work to smudgeInto. Both bitmaps are changed
 * directly, so the returned rule has only the touched rect to report.
 */
#include "engine/tools/SmudgeTool.h"

#include "engine/model/Drawing.h"
#include "engine/model/Stroke.h"
#include "engine/services/GeometryHelpers.h"
#include "engine/services/UtilClassScreen.h"
#include "platform/foundation/Color.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/RectMath.h"

#include <algorithm>
#include <cmath>

namespace qvx {

namespace {

// The drawing's transform with its translation multiplied by s (view points to scratch pixels).
AffineTransform scaledTranslation(const AffineTransform& t, double s) {
    // A uniform scale leaves the matrix part as it is and stretches just the offset: a shift of 10
    // points at s = 2 becomes 20 pixels.
    AffineTransform r = t;
    r.tx *= s;
    r.ty *= s;
    return r;
}

Rect scaleRect(Rect r, double s) {
    return makeRect(r.origin.x * s, r.origin.y * s, r.size.width * s, r.size.height * s);
}

}  // namespace

SmudgeTool::SmudgeTool(Drawing* drawing) : base_pencil(drawing) {
    if (getRadius() == 0) setRadius(50);
    _smudgeRadius = float(getRadius());
    mSoftness = 1.0;
    mPressure = 0.45;
    if (_screenSizePoints.height > 0) _renderScale = _screenSizePixels.height / _screenSizePoints.height;
    rebuildMask();
}

SmudgeTool::~SmudgeTool() = default;

double SmudgeTool::setRadius(double r) {
    // The mask is not rebuilt here but in strokeStart, so a radius set in mid-stroke leaves the
    // running stroke's mask alone.
    if (r != getRadius()) imagedirty_ = true;
    return base_pencil::setRadius(r);
}

void SmudgeTool::rebuildMask() {
    mShape = Path();
    const double d = 2.0 * double(_smudgeRadius);
    mShape.addEllipseInRect(makeRect(0, 0, d, d));
    _maskImgRef = createShapeImage();
    // Cleared even when no image could be made, which is why strokeStart also tests for a missing
    // mask and tries again.
    imagedirty_ = false;
}

ImageRef SmudgeTool::createShapeImage() {
    const double r = _smudgeRadius;
    std::unique_ptr<BitmapContext> bitmap = createBitmapContext(2 * r, 2 * r);
    if (!bitmap) {
        logLine("Could not create the smudge mask of radius %g", r);
        return nullptr;
    }
    bitmap->setFillColor(1, 1, 1, 1);
    // With r = 50 and softness 1, lo = ceil(0.5) = 1 and hi = 50, giving 50 discs of opacity 0.02.
    // With softness 0, lo equals hi and one opaque disc gives a hard edge.
    const int lo = int(std::ceil(r + mSoftness * (0.5 - r)));
    const int hi = int(std::ceil(r));
    if (hi < 1 || lo > hi) return bitmap->makeImage();
    const float opacity = 1.0f / float(hi - lo + 1);
    bitmap->setAlpha(opacity);
    // Concentric discs, each one point smaller than the last, stacked so that coverage grows
    // from the rim inwards.
    int o = 0;
    for (int k = hi; k >= lo; --k, ++o) {
        bitmap->saveGState();
        // The shift has to come before the scale to stay unscaled and keep the discs concentric:
        // for hi = 50 and k = 40 it is 10, and the disc is 80 wide, so it spans 10 to 90.
        bitmap->translate(o, o);
        const float f = float(k) / float(hi);
        bitmap->scale(f, f);
        bitmap->addPath(mShape);
        bitmap->fillPath(true);
        bitmap->restoreGState();
    }
    return bitmap->makeImage();
}

Rect SmudgeTool::pointToRect(Point c) const {
    const double w = _maskImgRef ? _maskImgRef->width() : 0;
    const double h = _maskImgRef ? _maskImgRef->height() : 0;
    return makeRect(c.x - w / 2, c.y - h / 2, w, h);
}

std::unique_ptr<BitmapContext> SmudgeTool::getLayerFromContext(const BitmapContext& ctx) const {
    return BitmapContext::create(ctx.width(), ctx.height());
}

void SmudgeTool::strokeStart(const QVXPoint& p) {
    ++bm;
    divisor_ = kDivisorAtStart;
    refreshcounter_ = kRefreshAtStart;
    _LastSmudgePoint = p.location;
    _LastRenderPointScratch.reset();
    _LastRenderPointPrimary.reset();
    if (imagedirty_ || !_maskImgRef) {
        _smudgeRadius = float(getRadius());
        rebuildMask();
    }
    base_pencil::strokeStart(p);
    if (_drawing) {
        _drawing->strokeStart(p, getRadius(), soft());
        // The entry opened just now is the one this stroke's points and rects belong to.
        _currentStroke = _drawing->getCurrentStroke();
    }
}

// The empty override keeps base_pencil::strokeEnd from passing the end of the stroke on to the
// drawing.
void SmudgeTool::strokeEnd(const QVXPoint&) {}

std::unique_ptr<RenderStructure> SmudgeTool::internalStroke(SketchBatch& batch) {
    lastBatchRefreshes_.clear();
    if (!_drawing) return nullptr;
    Stroke* current = _drawing->getCurrentStroke();
    SpatialHash* index = _drawing->hash();
    Rect U = Rect::null();
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const SketchPointRef& pt = batch[i];
        if (!pt) continue;
        // The index restarts with each batch, so a batch's first point always refreshes. The clamp
        // below keeps the counter at 1 or more, which this modulo depends on.
        const bool refresh = (i % std::size_t(refreshcounter_)) == 0;
        lastBatchRefreshes_.push_back(refresh);
        const Point L = pt->CGPointValue;
        // Its eraser points are what later passes count to tell scrubbed ground.
        pt->skipHashAdd = false;
        SketchPointRef sp = _drawing->stroke(pt);

        // Both bitmaps get the same refresh decision but keep separate slots, since their
        // positions are in different pixel spaces.
        const Rect r1 = strokeContext(_drawing->getScratchContext(), L, refresh, _LastRenderPointScratch,
                                      AffineTransform::identity(), Target::Scratch);
        U = rectUnion(U, r1);
        if (sp) sp->setChangedRec(r1);
        strokeContext(_drawing->primarycontext(), L, refresh, _LastRenderPointPrimary, _drawing->transform(),
                      Target::Primary);

        const std::size_t n = index ? index->findEraserPoints(L, _smudgeRadius, current).size() : 0;
        if (n > kScrubbedThreshold) {
            // The 51st eraser point under the mask takes the pair from 4 and 5 to 3 and 4. On
            // fresh ground the counter climbs back, while the divisor stays lowered until the next
            // strokeStart.
            divisor_ -= 1;
            refreshcounter_ -= 1;
        } else {
            refreshcounter_ += 1;
        }
        divisor_ = std::clamp(divisor_, 2.0, 4.0);
        refreshcounter_ = std::clamp(refreshcounter_, 1, 5);
    }
    mPressure = 1.0;

    std::unique_ptr<RenderStructure> rule = GetRenderRule();
    if (!U.isNull()) {
        const Rect whole = rectIntegral(U);
        // A rect 20 wide at x = 10 becomes 21 wide at x = 9; one at x = 0 stays there and grows on
        // its right side.
        const Rect V = makeRect(std::max(whole.origin.x - 1, 0.0), std::max(whole.origin.y - 1, 0.0),
                                whole.size.width + 1, whole.size.height + 1);
        if (current) current->updateRect(V);
        rule->setUpdateRectEraser(V);
    }
    return rule;
}

Rect SmudgeTool::strokeContext(BitmapContext* ctx, Point c, bool refresh, std::optional<Point>& slot,
                               const AffineTransform&, Target target) {
    if (!ctx || !_drawing || !_maskImgRef) return Rect::null();
    const double s = _renderScale;
    Point cs{c.x * s, c.y * s};
    const AffineTransform Tinv = scaledTranslation(_drawing->transform(), s).inverted();
    BitmapContext* scratch = _drawing->getScratchContext();
    const Size scratchSize = scratch ? Size{double(scratch->width()), double(scratch->height())} : Size{};
    LayerManager* layers = _drawing->layer_manager();
    // Layer positions are worked out against the scratch bitmap's size: none, no step.
    if (target == Target::Primary && !(scratchSize.height > 0)) return Rect::null();
    if (target == Target::Primary && layers) cs = layers->ScreenPointToLayerPoint(cs, Tinv, scratchSize);

    Rect answer = Rect::null();
    // The first point of a stroke has no earlier position to measure from, so it only fills the
    // slot.
    if (slot) {
        const Point d{cs.x - slot->x, cs.y - slot->y};
        Size destSize = UtilClassScreen::screenBounds().size;
        Rect M = scaleRect(pointToRect(c), s);
        if (target == Target::Primary && layers) {
            destSize = layers->getLayerSize();
            M = layers->ScratchRectToLayerRect(M, Tinv, scratchSize, Point{0, 0});
        }
        // At divisor 4 a movement of 20 pixels drags the picture by 5. The slot advances on
        // skipped steps too, so d covers one point's movement and not the whole gap since the last
        // refresh.
        if (refresh) smudgeInto(*ctx, M, Point{d.x / divisor_, d.y / divisor_}, destSize);
        answer = pointToRect(c);
    }
    slot = cs;
    return answer;
}

void SmudgeTool::smudgeInto(BitmapContext& ctx, Rect M, Point shift, Size destSize) {
    if (M.isNull() || rectIsEmpty(M) || destSize.width <= 0 || destSize.height <= 0) return;
    const double W = ctx.width(), H = ctx.height();
    // The picture is drawn scaled to destSize, its top row at device y = H - Dh, then shifted.
    const double sx = destSize.width / W, sy = destSize.height / H;
    const double top = H - destSize.height + shift.y;
    // The picture's pixels that can land under M, with a margin for the filter's reach.
    constexpr double kMargin = 2;
    const double u0 = std::max(std::floor((rectGetMinX(M) - shift.x) / sx) - kMargin, 0.0);
    const double u1 = std::min(std::ceil((rectGetMaxX(M) - shift.x) / sx) + kMargin, W);
    const double v0 = std::max(std::floor((rectGetMinY(M) - top) / sy) - kMargin, 0.0);
    const double v1 = std::min(std::ceil((rectGetMaxY(M) - top) / sy) + kMargin, H);
    if (!(u1 > u0) || !(v1 > v0)) return;
    // Taken before anything is drawn, because the source area and the area under M overlap.
    ImageRef part = ctx.makeImage(makeRect(u0, v0, u1 - u0, v1 - v0));
    if (!part) return;

    ctx.saveGState();
    ctx.flip();
    ctx.setAlpha(1);
    ctx.setBlendMode(BlendMode::Copy);
    // M counts from the top left, so the clip is set while the context is flipped. The second flip
    // below turns the axes upright again for the image, which is why shift.y is negated there.
    ctx.clipToMask(M, *_maskImgRef);
    ctx.saveGState();
    ctx.setBlendMode(BlendMode::Copy);
    ctx.flip();
    ctx.setAlpha(1);
    ctx.translate(shift.x, -shift.y);
    // Where this part sits when the whole picture is drawn into (0, 0, destSize) upright.
    ctx.drawImage(makeRect(u0 * sx, destSize.height - v1 * sy, (u1 - u0) * sx, (v1 - v0) * sy), *part);
    ctx.restoreGState();
    ctx.restoreGState();
}

}  // namespace qvx
