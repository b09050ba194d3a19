/*
 * Draws a soft line by joining each new point to the previous one and to nearby earlier points of
 * the same stroke. strokeStart opens the drawing's stroke, empties the neighbour list and sets the
 * colour and cap of bitmap A; internalStroke then handles the batches and returns the rule for
 * compositing them. The previous point, the anchor and the neighbour list carry over from batch to
 * batch, so strokeStart has to come first. The pointillize flag follows the user defaults and
 * steers step length, blur and line cap.
 */
#include "engine/tools/sketch_pencil.h"

#include "engine/model/Drawing.h"
#include "engine/model/DrawingToolFactory.h"
#include "engine/model/Stroke.h"
#include "engine/services/GeometryHelpers.h"
#include "engine/services/QuorvixActions.h"
#include "engine/services/UtilClassScreen.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/RectMath.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace qvx {

sketch_pencil::sketch_pencil(Drawing* drawing) : base_pencil(drawing) {
    // The callback captures this. The observer is the last declared member, so it is destroyed
    // before the flag that the callback writes.
    defaultsObserver_.emplace([this] { defaultsChanged(); });
    // Read now as well: the defaults may not change at all in a session, and the pencil must
    // not draw without pointillizing against a setting that is on.
    setPointillize(UtilClassSettings::getDefaultBool(settings::kPointillismShaderSoft));
}

sketch_pencil::~sketch_pencil() = default;

void sketch_pencil::defaultsChanged() {
    UserDefaults& defaults = UserDefaults::standard();
    std::lock_guard lock(defaults.lock());
    setPointillize(UtilClassSettings::getDefaultBool(settings::kPointillismShaderSoft));
}

bool sketch_pencil::isSketchNeighbour(const SketchPoint& q, const SketchPoint& sp, const Stroke* current) {
    return q.pointType != kSketchPointTypeFill && q.toolRadius <= sp.toolRadius && q.stroke == current;
}

double sketch_pencil::getStepLength() { return Pointillize() ? 5.0 : 7.0; }

// While pointillizing, 90 gives 1 and 91 gives 2; with blurring alone the same values give 0 and
// 2. This class passes 0, so its own strokes get 1 or 0.
std::uint64_t sketch_pencil::getBlurRadius(double value) {
    const bool pointillize = Pointillize();
    if (!pointillize && !_use_blurring) return 0;
    if (value > 90) return 2;
    return pointillize ? 1 : 0;
}

double sketch_pencil::setRotation(double v) {
    const double dial = base_pencil::setRotation(v);
    _linewidth = std::min(std::max(dial / 12.0, 1.0), 10.0);
    return _linewidth;
}

Size sketch_pencil::strokeContextSizeA() { return UtilClassScreen::screenSizePotraitInPoints(); }
Size sketch_pencil::strokeContextSizeB() { return UtilClassScreen::screenSizePotraitInPoints(); }
Size sketch_pencil::strokeContextSizeC() { return UtilClassScreen::screenSizePotraitInPoints(); }

void sketch_pencil::touchesBegan() {
    dest_color.red = 0;
    dest_color.green = 0;
    dest_color.blue = 0;
}

SpatialHash* sketch_pencil::workingIndex() const { return _drawing ? _drawing->hash() : nullptr; }

void sketch_pencil::strokeStart(const QVXPoint& p) {
    QuorvixActions::incrementAction(kActionSketchStroke);
    base_pencil::strokeStart(p);
    if (_drawing) _drawing->strokeStart(p, getRadius(), soft());
    // The base took the drawing's stroke before it was opened.
    _currentStroke = drawingCurrentStroke();
    // A list from an earlier stroke can never be joined (its points belong to that stroke);
    // dropping it keeps a later stroke from being mistaken for it.
    _close_points.clear();
    haveClosePoints_ = false;

    _use_blurring = UtilClassSettings::getDefaultBool(settings::kSupportsSoftBlur);
    if (BitmapContext* A = strokecontextA_.get()) {
        // Outside the per-batch saved state, so every batch starts from this colour.
        A->setStrokeColor(0, 0, 0, kStartOpacity);
        A->setLineCap(Pointillize() || getBlurRadius(0) != 0 ? LineCap::Square : LineCap::Round);
    }
}

std::unique_ptr<RenderStructure> sketch_pencil::internalStroke(SketchBatch& batch) {
    std::unique_ptr<RenderStructure> rule = GetRenderRule();
    rule->setRenderContextA(true);
    rule->setBlurA(getBlurRadius(0));
    rule->setAlphaA(1.0);
    const double lw = _linewidth * lineWidthScaleA();
    const double grow = lw / 2;

    BitmapContext* A = strokecontextA_.get();
    BitmapContext* C = strokecontextC_.get();
    SpatialHash* index = workingIndex();
    // The rule is dropped when any of these is absent, so the caller must accept a null result.
    if (!_drawing || !A || !C || !index) return nullptr;

    Rect rectA = rule->UpdateRectA();
    bool drew = false;
    for (SketchPointRef& pt : batch) {
        if (!pt) continue;
        const Point L = pt->CGPointValue;
        SketchPointRef sp = _drawing->stroke(pt);
        Stroke* current = drawingCurrentStroke();
        if (!sp || !current || current->count() == 0) {
            // Nowhere to keep the point: what earlier points drew still goes out with the rule.
            if (!drew) return nullptr;
            break;
        }
        A->setBlendMode(BlendMode::Darken);
        A->beginPath();
        C->beginPath();
        // The returned rectangle is widened by half the line width on each side, since the stroke
        // reaches that far beyond its centre line: a width of 4 adds 2.
        rectA = rectUnion(rectA, rectInset(addScaledLine(*A, _prevPoint, L, drawScaleA()), -grow, -grow));
        A->setLineWidth(lw);

        const Point anchor = _archivePoint;
        // With the anchor at (100, 100), a point at (103, 97) reuses the list, while x = 103.5
        // moves the anchor there and searches again. Between searches the list stays fixed, so
        // points added to the index meanwhile are not joined yet.
        if (!haveClosePoints_ || std::fabs(L.x - anchor.x) > kAnchorSlack ||
            std::fabs(L.y - anchor.y) > kAnchorSlack) {
            _archivePoint = L;
            _close_points.clear();
            for (SketchPointRef& q : index->findPoints(L, kNeighbourRadius, false)) {
                // The radius test is made against the point that triggered the search and is not
                // repeated for later points that reuse the list.
                if (q && isSketchNeighbour(*q, *sp, current)) _close_points.push_back(std::move(q));
            }
            haveClosePoints_ = true;
            ++neighbourSearches_;
        }

        A->setShouldAntialias(false);
        // The cap holds up to radius 10: R = 8 gives 0.125, cut to 0.1, while R = 40 gives 0.025.
        const double opacity = std::min(1.0 / _radius, 0.1);
        for (const SketchPointRef& q : _close_points) {
            if (q->stroke != current) continue;
            A->setStrokeColor(0, 0, 0, opacity);
            const Point Q = q->CGPointValue;
            const float dx = float(Q.x - L.x);
            const float dy = float(Q.y - L.y);
            // For L = (0, 0) and Q = (10, 0) the hairline runs from about (3, 0) to (7, 0).
            const Point from{L.x + kHairlineTrim * dx, L.y + kHairlineTrim * dy};
            const Point to{Q.x - kHairlineTrim * dx, Q.y - kHairlineTrim * dy};
            rectA = rectUnion(rectA, rectInset(addScaledLine(*A, from, to, drawScaleA()), -grow, -grow));
        }

        _prevPoint = L;
        // The line and its hairlines were gathered in one path and are stroked together, once per
        // point.
        A->strokePath();
        C->strokePath();
        // rectA is never reset inside the loop, so a later point's rectangle also covers what
        // earlier points of the batch drew.
        sp->setChangedRec(rectA);
        drew = true;
    }
    rule->setUpdateRectA(rectA);
    rule->NormalizeUpdateRects(0);
    return rule;
}

// ---------------------------------------------------------------------------- registration

void registerSketchPencilTool() {
    DrawingToolFactory::shared().registerClass<sketch_pencil>(ToolKind::SketchPencil);
}

namespace {
[[maybe_unused]] const bool kSketchPencilRegistered = (registerSketchPencilTool(), true);
}  // namespace

}  // namespace qvx
