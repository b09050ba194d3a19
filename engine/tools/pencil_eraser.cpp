/*
 * Erases by stamping a soft-edged disc straight into the drawing's scratch bitmap and layer.
 * Starting a stroke fixes the dial, opacity and stamp, queued batches of points then reach
 * internalStroke, which stamps them and returns a rule carrying the area to refresh. A tap skips
 * the stroke calls and queues a one-point batch of its own. The radius and dial setters only mark
 * the stamp dirty, so a stroke start or tap has to come before rendering to get a fresh one. While
 * _smudging is set, strokes go to the owned smudge tool instead, and that flag is switched by
 * preview calls to getAlpha.
 */
#include "engine/tools/pencil_eraser.h"

#include "engine/model/Drawing.h"
#include "engine/model/DrawingToolFactory.h"
#include "engine/model/Stroke.h"
#include "engine/services/GeometryHelpers.h"
#include "engine/services/QVXMessage.h"
#include "engine/services/QuorvixActionHintMessage.h"
#include "engine/services/QuorvixActions.h"
#include "engine/services/UtilClassSettings.h"
#include "engine/tools/pressure_eraser.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/RectMath.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qvx {

namespace {

struct Opacity {
    double preview, stroke, tap;
};
// By dial step: what the focus circle shows, what a stroke erases with, what a tap erases with.
constexpr std::array<Opacity, 5> kOpacityBySteps{{
    {1.0, 1.0, 1.0},
    {0.65, 0.25, 0.75},
    {0.5, 0.05, 0.5},
    {0.35, 0.01, 0.1},
    {0.0, 0.0, 0.0},
}};

constexpr double kCreationRadius = 40.0;
constexpr double kCreationDial = 10.0;
constexpr double kSmartDial = 60.0;
constexpr double kCancelledOverrideDial = 20.0;
constexpr double kSmartTapSoftness = 0.9;
constexpr double kFocusCircleLineWidth = 3.0;
constexpr double kMinimumSmartAlpha = 0.01;
constexpr double kFallbackStampRadius = 10.0;

// Converts a transform from points to pixels. Only the translation scales: if q = A·p + t, then
// s·q = A·(s·p) + s·t, so the linear part must stay as it is. With s = 2 a shift of (10, 5)
// becomes (20, 10).
AffineTransform scaledTranslation(const AffineTransform& t, double s) {
    AffineTransform r = t;
    r.tx *= s;
    r.ty *= s;
    return r;
}

Rect scaleRect(Rect r, double s) {
    return makeRect(r.origin.x * s, r.origin.y * s, r.size.width * s, r.size.height * s);
}

// The focus circle's click when smudging switches; the engine has no haptics of its own.
void selectionHaptic() { debugLog("selection haptic"); }

}  // namespace

pencil_eraser::pencil_eraser(Drawing* drawing) : base_pencil(drawing) {
    // Pixels per point, for example 2048 / 1024 = 2. With a screen height of zero the scale keeps
    // its default of 1.0, which avoids a division by zero.
    if (_screenSizePoints.height > 0) _canvasScale = _screenSizePixels.height / _screenSizePoints.height;
    _smudge_tool = std::make_unique<SmudgeTool>(drawing);
    _smudge_tool->setContaining_eraser(this);
    _smudge_tool->setRenderScale(_canvasScale);
    // The preview image is drawn from the path, colour and radius set here, so this has to precede
    // createShapeImage. The path is emptied afterwards, and rebuildStampIfDirty describes the real
    // stamp anew.
    configure_eraser(1.0, kCreationRadius, true);
    _preview_eraser = createShapeImage(1.0);
    _pathRef = Path();
    _brushSize = 50.0;
    setRotation(kCreationDial);
    _smartOverride = false;
    _imagedirty = true;  // no stamp has been made yet
}

pencil_eraser::~pencil_eraser() = default;

// ---------------------------------------------------------------------------- dial and opacity

int pencil_eraser::step(double dial) {
    if (dial < 20) return 0;
    if (dial < 40) return 1;
    if (dial < 60) return 2;
    if (dial < 80) return 3;
    return 4;
}

double pencil_eraser::getNormalizedRotation() { return 10.0 + 20.0 * step(getRotation()); }

// Looks the opacity up by dial step: a dial of 60 is step 3, giving 0.35 for the preview, 0.01 for
// a stroke and 0.1 for a tap. Calls with preview false change nothing, so strokes and taps can ask
// freely without switching the mode.
double pencil_eraser::getAlpha(bool preview, bool IsTap) {
    const int s = step(getRotation());
    const Opacity& o = kOpacityBySteps[std::size_t(s)];
    if (preview) {
        // Acts only when the mode really changes, so redrawing the circle at the same step gives
        // no second haptic.
        if (s <= 3 && _smudging) {
            _smudging = false;
            selectionHaptic();
        } else if (s == 4 && !_smudging) {
            _smudging = true;
            selectionHaptic();
            // The count is read before it is incremented below, so the hint appears only while
            // smudging has never been counted as selected.
            if (QuorvixActions::getActionCount(kActionSmudgeSelected) == 0)
                QVXMessage::DisplayActionHintMessage(
                    std::make_shared<QuorvixActionHintMessage>(kSmudgeHintText, kActionSmudgeSelected));
            QuorvixActions::incrementAction(kActionSmudgeSelected);
        }
        // Done at every step, not just step 4, because setRadius forwards to the smudge tool only
        // while smudging. Without this the tool would start with an outdated size.
        _smudge_tool->setRadius(getRadius());
        return o.preview;
    }
    return IsTap ? o.tap : o.stroke;
}

// In smart mode the opacity follows the number of points per unit of radius: 20 points within
// radius 40 give a density of 0.5. A missing index or a zero radius counts as density 0.
double pencil_eraser::getTapAlpha(const QVXPoint& p) {
    if (!smartActive()) return getAlpha(false, true);
    const double r = getTapRadius(p);
    SpatialHash* index = _drawing ? _drawing->hash() : nullptr;
    const Stroke* current = _drawing ? _drawing->getCurrentStroke() : nullptr;
    const double n = index ? double(index->findPointCount(p.location, r, current, 3, false)) : 0.0;
    return logisticCurve(r > 0 ? n / r : 0.0, 1, 5, 0.5);
}

// The density acts twice: scaled by the point's skinnyScore it sets the second argument of the
// outer curve, and it is also that curve's input. The caller caps the result at 1.
double pencil_eraser::pointDensityToAlpha(double d, const SketchPoint& sp) {
    return logisticCurve(d, logisticCurve(sp.skinnyScore * d, 1, 5, 0.25), 10, 0.19);
}

// Clears _smudging directly, so the next preview call finds it already off and gives no haptic.
// Dial 20 is the lowest value of step 1, where a stroke erases with 0.25.
void pencil_eraser::cancelSmartOverride() {
    _smartOverride = false;
    _smudging = false;
    setRotation(kCancelledOverrideDial);
}

// ---------------------------------------------------------------------------- radius and dial

double pencil_eraser::setRotation(double v) {
    // Compared before the base stores the value, since afterwards the old dial is gone. A request
    // that the base clamps back to the current dial still marks the stamp dirty, which costs one
    // rebuild.
    if (v != getRotation()) _imagedirty = true;
    base_pencil::setRotation(v);
    return kFocusCircleLineWidth;
}

double pencil_eraser::setRadius(double r) {
    if (_smudging) _smudge_tool->setRadius(r);
    // Compares the stored radius before and after, so a request clamped to the same size does not
    // force a rebuild. The smudge tool above receives the unclamped value.
    const double before = getRadius();
    const double after = base_pencil::setRadius(r);
    if (after != before) _imagedirty = true;
    return after;
}

double pencil_eraser::setFingerRadius(double r) {
    if (!_smartOverride) return setRadius(r);
    return getRadius();
}

double pencil_eraser::restoreArchivedRadius() { return getRadius(); }

double pencil_eraser::getStepLength() {
    if (_smudging) return _smudge_tool->getStepLength();
    // A quarter of the radius in whole points: 40 gives 10 and 7 gives 1. Radii below 4 truncate
    // to 0, and the minimum of 1 keeps the step from vanishing.
    return std::max(std::trunc(getRadius() / 4), 1.0);
}

void pencil_eraser::HandleQVXPoint(QVXPoint& p) {
    if (_smartOverride || touchType() != kTouchTypeFinger) return;
    setRadius(p.pathMajorRadius);
}

// ---------------------------------------------------------------------------- rules and queues

std::unique_ptr<RenderStructure> pencil_eraser::GetRenderRule() {
    if (_smudging) return _smudge_tool->GetRenderRule();
    return base_pencil::GetRenderRule();
}

void pencil_eraser::dropOrphanedSmudgeBatches() {
    // The drawing cancels a stroke through the active tool, which is this eraser; batches
    // queued in the smudge tool would otherwise open a new entry of their own when rendered.
    if (_drawing && !_drawing->getCurrentStroke() && _smudge_tool->needsStrokePurge()) _smudge_tool->cancelStrokes();
}

std::unique_ptr<RenderStructure> pencil_eraser::getNextRenderStructure() {
    // Must run before the smudge tool is asked for work, or it could hand out a batch whose stroke
    // was cancelled.
    dropOrphanedSmudgeBatches();
    if (_smudging) {
        if (std::unique_ptr<RenderStructure> rule = _smudge_tool->getNextRenderStructure()) return rule;
    }
    // Batches of this tool itself (a tap, or a stroke started before smudging switched on).
    return base_pencil::getNextRenderStructure();
}

void pencil_eraser::purgeStrokes() {
    dropOrphanedSmudgeBatches();
    if (_smudging) _smudge_tool->purgeStrokes();
    base_pencil::purgeStrokes();
    // An empty queue means the tap's batch is no longer waiting, so its points can leave the
    // index. Otherwise the pointer is kept for the next purge, stroke start or tap to settle.
    if (tapStrokeAwaitingRender_ && strokeQueueCount() == 0) {
        dropEraserPointsOf(tapStrokeAwaitingRender_);
        tapStrokeAwaitingRender_ = nullptr;
    }
}

void pencil_eraser::dropEraserPointsOf(const Stroke* stroke) {
    if (!_drawing || !stroke) return;
    if (SpatialHash* index = _drawing->hash()) index->removeAllPointsFromStroke(stroke);
}

// ---------------------------------------------------------------------------- the stamp

void pencil_eraser::configure_eraser(double softness, double Radius, bool Preview) {
    // Set first and read back, because the base may clamp it and the circle must match the radius
    // actually stored. For r = 40 the circle spans 0.5 to 79.5 in an 80-wide bitmap, leaving half
    // a point free at each edge.
    setRadius(Radius);
    const double r = getRadius();
    _pathRef = Path();
    _pathRef.addEllipseInRect(makeRect(0.5, 0.5, 2 * r - 1, 2 * r - 1));
    _colorRef = Color(Preview ? 0 : 1, 1, 1, 1);
    _softness = Preview ? 0 : softness;
    mHard = getRotation() == 0;
    preview_ = Preview;
}

void pencil_eraser::drawShapeImage(BitmapContext& bitmap, double) {
    const double r = getRadius();
    // The background is transparent: the eraser erases with the stamp's alpha, so only the
    // discs take graphite away.
    bitmap.setBlendMode(BlendMode::Copy);
    bitmap.setFillColor(0, 0, 0, 0);
    bitmap.fillRect(makeRect(0, 0, bitmap.width(), bitmap.height()));
    bitmap.setAlpha(1);
    bitmap.beginTransparencyLayer();
    bitmap.setFillColor(_colorRef);
    // Softness decides how far inwards the discs reach. With r = 40 and softness 0.5, lo = ceil(40
    // - 19.75) = 21 and hi = 40, so 20 discs are drawn at alpha 1/20 each. Softness 0 makes lo
    // equal hi: one disc at full alpha and a hard edge.
    const int lo = int(std::ceil(r + _softness * (0.5 - r)));
    const int hi = int(std::ceil(r));
    if (hi >= 1 && lo <= hi) {
        bitmap.setAlpha(1.0 / double(hi - lo + 1));
        const int stride = preview_ ? 10 : 1;
        // Discs one point smaller each, stacked about the centre: the soft edge ramps up.
        int o = 0;
        for (int k = hi; k >= lo; k -= stride, o += stride) {
            bitmap.saveGState();
            // Shifting by o while scaling by k / hi keeps the smaller disc centred: for hi = 40
            // and k = 30, the shift is 10 and the diameter 60 of 80.
            bitmap.translate(o, o);
            const float f = float(k) / float(hi);
            bitmap.scale(f, f);
            bitmap.addPath(_pathRef);
            bitmap.fillPath(true);
            bitmap.restoreGState();
        }
    }
    bitmap.endTransparencyLayer();
}

ImageRef pencil_eraser::createShapeImage(double alpha) {
    const double r = getRadius();
    std::unique_ptr<BitmapContext> bitmap = createBitmapContext(2 * r, 2 * r);
    if (!bitmap) return nullptr;
    drawShapeImage(*bitmap, alpha);
    return bitmap->makeImage();
}

std::unique_ptr<StampLayer> pencil_eraser::createShapeLayer(double alpha) {
    if (getRadius() < 1) {
        logLine("%s", kSmallRadiusMessage);
        // Calls the base version, so the fallback neither marks the stamp dirty nor resizes the
        // smudge tool.
        base_pencil::setRadius(kFallbackStampRadius);
    }
    ImageRef image = createShapeImage(alpha);
    std::unique_ptr<StampLayer> layer = image ? StampLayer::fromImage(*image) : nullptr;
    if (!layer) logLine("%s", kNoShapeLayerMessage);
    return layer;
}

void pencil_eraser::rebuildStampIfDirty(double softness, double radius) {
    // While a clean stamp exists both arguments are ignored. If the last attempt produced no
    // layer, _eraser is null and the next call tries again even though the flag is clear.
    if (!_imagedirty && _eraser) return;
    _eraser.reset();
    configure_eraser(softness, radius, false);
    _eraser = createShapeLayer(getAlpha(false, false));
    // Cleared last, because configure_eraser sets the radius and may raise the flag again.
    _imagedirty = false;
}

// ---------------------------------------------------------------------------- strokes

void pencil_eraser::strokeStart(const QVXPoint& p) {
    if (tapStrokeAwaitingRender_) {
        dropEraserPointsOf(tapStrokeAwaitingRender_);
        tapStrokeAwaitingRender_ = nullptr;
    }
    // A smudge stroke returns before any eraser state is touched, so the dial, the stamp and
    // _master_alpha stay as they were.
    if (_smudging) {
        _smudge_tool->setRenderScale(_canvasScale);
        _smudge_tool->strokeStart(p);
        QuorvixActions::incrementAction(kActionStrokeSmudge);
        return;
    }
    QuorvixActions::incrementAction(kActionStrokeEraser);
    // Read again at each eraser stroke, so a changed setting takes effect with the next one. Taps
    // do not read it and use the value left here or by setSmart.
    smart_ = UtilClassSettings::getDefaultBool(settings::kSmartEraser);
    _startPoint = p;
    _averageDensity.resetWithValue_(0);
    if (smartActive()) {
        // Has to precede the opacity lookup and the stamp rebuild, as both read the dial: 60 gives
        // a starting opacity of 0.01 and a softness of 0.6.
        setRotation(kSmartDial);
        setSmart(true);
    }
    _master_alpha = getAlpha(false, _tapping);
    SpatialHash* index = _drawing ? _drawing->hash() : nullptr;
    tolerence_temp = index ? index->deleteTolerance() : 0;
    base_pencil::strokeStart(p);
    if (_drawing) {
        _drawing->strokeStart(p, getRadius(), soft());
        // The entry opened just now is the one this stroke's points and rects belong to.
        _currentStroke = _drawing->getCurrentStroke();
    }
    rebuildStampIfDirty(getRotation() / 100.0, getRadius());
    // Keeps the starting opacity, because smart mode overwrites _master_alpha while batches
    // render. strokeEnd puts it back.
    alpha_temp = _master_alpha;
}

void pencil_eraser::stroke(const QVXPoint& p) {
    if (_smudging) {
        _smudge_tool->stroke(p);
        return;
    }
    base_pencil::stroke(p);
}

void pencil_eraser::strokeEnd(const QVXPoint& p) {
    if (_smudging) _smudge_tool->strokeEnd(p);
    base_pencil::strokeEnd(p);
    _master_alpha = alpha_temp;
}

void pencil_eraser::strokeFinalize(const QVXPoint& p) {
    // Only now is every batch of the stroke rendered: eraser points laid by late batches would
    // otherwise stay behind in the working index.
    if (_drawing) dropEraserPointsOf(_drawing->getCurrentStroke());
    base_pencil::strokeFinalize(p);
}

// Renders one batch: each point is handed to the drawing, stamped into both bitmaps and added to
// the changed area. Null points are skipped, and a batch without usable points returns a rule with
// no update rect. Without a drawing the result is null.
std::unique_ptr<RenderStructure> pencil_eraser::internalStroke(SketchBatch& batch) {
    if (_smudging) return _smudge_tool->internalStroke(batch);
    if (!_drawing) return nullptr;

    BitmapContext* scratch = _drawing->getScratchContext();
    BitmapContext* primary = _drawing->primarycontext();
    LayerManager* layers = _drawing->layer_manager();
    SpatialHash* index = _drawing->hash();
    Stroke* current = _drawing->getCurrentStroke();
    const double s = _canvasScale;
    const double R = getRadius();
    const Size scratchSize = scratch ? Size{double(scratch->width()), double(scratch->height())} : Size{};
    const AffineTransform Tinv = scaledTranslation(_drawing->transform(), s).inverted();
    const bool smartNow = smartActive();

    // Each state saved here is restored after the loop. DestinationOut removes what is already
    // there in proportion to the stamp's alpha, so the stamp's colour does not matter.
    for (BitmapContext* b : {scratch, primary}) {
        if (!b) continue;
        b->saveGState();
        b->flip();
        b->setAlpha(_master_alpha);
        b->setBlendMode(BlendMode::DestinationOut);
    }

    Rect U = Rect::null();
    Rect grown = Rect::null();
    for (const SketchPointRef& pt : batch) {
        if (!pt) continue;
        const Point L = pt->CGPointValue;
        // Set before the point goes to the drawing. Only smart mode needs the points in the index,
        // since its density count looks for them there.
        pt->skipHashAdd = !smartNow;
        SketchPointRef sp = _drawing->stroke(pt);

        // A stroke that started with zero opacity stays at zero, whatever the density.
        if (smartNow && alpha_temp != 0) {
            const double n = index ? double(index->findPointCount(L, R, current, 3, false)) : 0.0;
            _master_alpha = kMinimumSmartAlpha;
            // With fewer than two points found, the opacity stays at the 0.01 minimum and the
            // running average is left alone. Otherwise 8 points at radius 40 add 0.2 to the
            // average, which smooths jumps between neighbouring points.
            if (n >= 2) {
                const double mean = _averageDensity.addValueWithValue_(float(n / R));
                _master_alpha = std::min(pointDensityToAlpha(mean, *pt), 1.0);
            }
        }

        const Rect stampRect = makeRect(L.x - R, L.y - R, 2 * R, 2 * R);
        // Points to pixels: centre (100, 50) with R = 40 gives (60, 10, 80, 80), and at scale 2
        // (120, 20, 160, 160).
        const Rect scaled = scaleRect(stampRect, s);
        if (_eraser && scratch) _eraser->drawInRect(*scratch, scaled);
        U = rectUnion(U, stampRect);
        // U is the union of the batch so far, so a later point's rect also covers the stamps
        // before it.
        if (sp) sp->setChangedRec(U);
        if (_eraser && primary && layers && scratchSize.height > 0)
            _eraser->drawInRect(*primary, layers->ScratchRectToLayerRect(scaled, Tinv, scratchSize, Point{0, 0}));

        // Rounding outwards plus a one-point margin keeps the soft edge inside the refreshed area:
        // (60.3, 10.2, 80, 80) becomes (60, 10, 81, 81), then (59, 9, 83, 83).
        const Rect whole = rectIntegral(U);
        grown = makeRect(whole.origin.x - 1, whole.origin.y - 1, whole.size.width + 2, whole.size.height + 2);
        if (current) current->updateRect(grown);
    }

    for (BitmapContext* b : {scratch, primary})
        if (b) b->restoreGState();

    std::unique_ptr<RenderStructure> rule = GetRenderRule();
    if (!grown.isNull()) {
        // Only the origin is clamped and the size stays, so the far edge can move outwards but
        // never cuts off changed pixels. The stroke entry has already received the unclamped rect.
        grown.origin.x = std::max(grown.origin.x, 0.0);
        grown.origin.y = std::max(grown.origin.y, 0.0);
        rule->setUpdateRectEraser(grown);
    }
    return rule;
}

// ---------------------------------------------------------------------------- taps

double pencil_eraser::getTapRadius(const QVXPoint& p) {
    return smartActive() ? p.pathMajorRadius : getRadius();
}

// Queues the tap as a one-point batch instead of stamping at once. The stamp takes its size from
// getTapRadius, while r goes to the drawing's entry and the point's changed rect.
void pencil_eraser::handleTap(const QVXPoint& p, double r) {
    if (tapStrokeAwaitingRender_) {
        dropEraserPointsOf(tapStrokeAwaitingRender_);
        tapStrokeAwaitingRender_ = nullptr;
    }
    _tapping = true;
    _startPoint = p;
    archiveRotation();

    const double rt = getTapRadius(p);
    _master_alpha = getTapAlpha(p);
    SpatialHash* index = _drawing ? _drawing->hash() : nullptr;
    tolerence_temp = index ? index->deleteTolerance() : 0;
    rebuildStampIfDirty(smartActive() ? kSmartTapSoftness : getRotation() / 100.0, rt);
    alpha_temp = _master_alpha;

    if (_drawing) _drawing->tapStart(p, r, false);
    // Made after the entry opened, so the point belongs to it. The point is stored in the entry
    // once, when its batch is rendered, and goes back to the pool only after that.
    SketchPointRef sp = newSketchPoint(p.location);
    // Read after the rebuild, so it holds the radius the stamp was really given, clamping
    // included.
    sp->toolRadius = getRadius();
    sp->touchType = p.touchType;
    sp->pathMajorRadius = p.pathMajorRadius;
    sp->skinnyScore = p.skinnyScore;
    sp->fatScore = p.fatScore;
    sp->setChangedRec(makeRect(p.location.x - r, p.location.y - r, 2 * r, 2 * r));
    QuorvixActions::incrementAction(kActionTapEraser);

    SketchBatch batch = takeSpareBatch();
    batch.push_back(std::move(sp));
    {
        // The tap renders before anything still queued.
        std::lock_guard lock(_stroke_queueLock);
        _stroke_queueQ.push_front(std::move(batch));
    }
    _tapping = false;
    // The tap's points cannot be dropped from the index yet, as its batch is still queued.
    // Remembering the entry lets a later purge, stroke start or tap do it.
    tapStrokeAwaitingRender_ = _drawing ? _drawing->getCurrentStroke() : nullptr;
}

// ---------------------------------------------------------------------------- registration

void registerEraserTools() {
    // Also runs during static initialisation, before main, so the shared factory must be usable
    // that early. An explicit call registers the same three classes again.
    DrawingToolFactory& factory = DrawingToolFactory::shared();
    factory.registerClass<pencil_eraser>(ToolKind::PencilEraser);
    factory.registerClass<pressure_eraser>(ToolKind::PressureEraser);
    factory.registerClass<SmudgeTool>(ToolKind::SmudgeTool);
}

namespace {
// Whoever links the eraser gets it registered with the drawing's factory.
[[maybe_unused]] const bool kEraserToolsRegistered = (registerEraserTools(), true);
}  // namespace

}  // namespace qvx
