// The hard pencil's soft shading: the shade score, the four-state crossfade between the hard
// marks (primary opacity) and the shading marks (secondary opacity), the rules of the pencil
// that follow the crossfade, and the shading render into bitmap D.

#include "engine/tools/hard_pencil.h"

#include "engine/model/Drawing.h"
#include "engine/model/SpatialHash.h"
#include "engine/model/Stroke.h"
#include "engine/services/GeometryHelpers.h"
#include "engine/services/QVXMessage.h"
#include "engine/services/QuorvixActionHintMessage.h"
#include "engine/services/QuorvixActions.h"
#include "engine/services/UtilClassScreen.h"
#include "platform/graphics/RectMath.h"

#include <cmath>

namespace qvx {

namespace {

// The shading hint shows only for a broad touch.
constexpr double kHintRadius = 80.0;
// Search radius of the shade score when the touch reports no size.
constexpr double kDefaultShadeSearchRadius = 25.0;
// The shading neighbour list is renewed once the touch moves farther than this from its anchor.
constexpr double kNeighbourListRenewDistance = 2.0;
// Larger fill circles take their neighbours from the index, smaller ones from the stroke's head.
constexpr double kFillCircleIndexThreshold = 13.0;
constexpr std::uint64_t kHeadSearchLimit = 100;
constexpr double kSoftRectGrowth = 3.5;

}  // namespace

void hard_pencil::setCrossfade(int state, double primary, double secondary) {
    _sketchRenderState = state;
    _primaryAlpha = primary;
    _secondaryAlpha = secondary;
}

double hard_pencil::getShadeScore(const SketchPoint& sp, double WithTouchRadius) {
    const double r0 = WithTouchRadius == 0 ? kDefaultShadeSearchRadius : WithTouchRadius;
    SpatialHash* index = workingIndex();
    const std::uint64_t count =
        index ? index->findPointCount(sp.CGPointValue, r0, nullptr, 1, true) : 0;
    _lastFillCount = count;
    const double ratio = std::min(double(count) / r0, 1.0);
    const double R = UtilClassScreen::pressureSensitive() ? 2 * _radius : _radius;
    double f = sp.fatScore;
    if (ratio == 0 && sp.fatScore == 0 && sp.skinnyScore == 0) f = 0.5;
    // Ground where nothing is found counts as fully covered: a broad finger that starts
    // shading on empty paper keeps shading instead of being switched back by its first scores.
    const float density = float(ratio == 0 ? 1.0 : ratio);
    const float mean = _shadeScoreAverager->addValueWithValue_(float(R / 100.0) * density);
    return std::min(double(mean) * f, 1.0);
}

void hard_pencil::fadeInStep() {
    _primaryAlpha = switchDown(_primaryAlpha, kCrossfadeStep);
    _secondaryAlpha = switchUp(_secondaryAlpha, kSecondaryMax);
    if (_secondaryAlpha >= kSecondaryMax) _sketchRenderState = kStateShading;
}

void hard_pencil::fadeBackStep() {
    _primaryAlpha = switchUp(_primaryAlpha, 1.0);
    _secondaryAlpha = switchDown(_secondaryAlpha, kCrossfadeStep);
    if (_secondaryAlpha <= 0) _sketchRenderState = kStateHard;
}

hard_pencil::AlphaPair hard_pencil::calcAlphaStruct(double s, const SketchPoint* sp) {
    _currentShadeScore = s;
    if (!_supportSoftShadingGesture) return {_primaryAlpha, _secondaryAlpha};

    if (_sketchRenderState == kStateShading && s < kShadeThreshold) {
        if (canSwitchBackToHard(s, sp ? sp->fatScore : 0.0)) {
            _sketchRenderState = kStateFadingBack;
            fadeBackStep();
        }
    } else if (_sketchRenderState == kStateHard && s >= kShadeThreshold) {
        // Raised directly: the radius averaging of setRadius must not dilute the jump.
        const double minimum = minimumSoftRadius();
        if (_radius < minimum) _radius = minimum;
        _sketchRenderState = kStateFadingIn;
        fadeInStep();
    } else if (_sketchRenderState == kStateFadingIn) {
        fadeInStep();
    } else if (_sketchRenderState == kStateFadingBack) {
        fadeBackStep();
    }
    return {_primaryAlpha, _secondaryAlpha};
}

bool hard_pencil::canSwitchBackToHard(double s, double FatScore) {
    if (s < 0.01 && FatScore < 0.01) return false;
    const float mean = _switchBackAverager->addValueWithValue_(float(s));
    return mean < 0.075f && FatScore < 0.75;
}

double hard_pencil::minimumSoftRadius() { return std::max(10 * _smudgeValue, 1.0); }

bool hard_pencil::isShading() {
    const bool shading = _secondaryAlpha >= kSecondaryMax && _primaryAlpha <= 0.3;
    if (!shading) {
        _switchedToShading = false;
        return false;
    }
    if (_switchedToShading || _radius <= kHintRadius) return true;

    _switchedToShading = true;
    if (QuorvixActions::getActionCount(kActionSoftShading) == 0) {
        QVXMessage::RequestActionHintMessage(
            std::make_shared<QuorvixActionHintMessage>(kSoftShadingHintText, kActionSoftShading));
    }
    QuorvixActions::incrementAction(kActionSoftShading);
    QVXMessage::BroadcastQuorvixActionOccurred(kActionSoftShading);
    return true;
}

double hard_pencil::getStepLength() {
    if (calcAlphaStruct(_shadeScore, nullptr).second > 0) return getStepLengthSoft();
    return logisticCurve(alphaB(), 4, 0.35, 2.6);
}

double hard_pencil::calcTouchRotation(double v, const QVXPoint& p) {
    const bool gated = p.hardPencil ? !UtilClassScreen::pressureActive()
                                    : !UtilClassSettings::getDefaultBool(settings::kSoftPressureActive);
    if (gated) return v;
    const AlphaPair ps = calcAlphaStruct(_shadeScore, nullptr);
    const double f = scaleForceDrawing(p);
    return ps.first * std::min(f * v, v) + ps.second * std::max(v - 100 * f, 4.0);
}

double hard_pencil::fillCircleRadius(double x) {
    double mean = _touchRadiusAverager->addValueWithValue_(float(std::max(_secondaryAlpha * x * _smudgeValue, 1.0)));
    if (_collideScoreShading > 0) mean /= _collideScoreShading;
    return mean;
}

std::int64_t hard_pencil::getBlurRadiusSoft(double radius) {
    if (!_use_blurring) return 0;
    if (radius > 90) return 4;
    if (radius > 80) return 3;
    if (radius > 60) return 2;
    if (radius > 30) return 1;
    return Pointillize() ? 1 : 0;
}

std::unique_ptr<RenderStructure> hard_pencil::internalStrokeSoftPencil(
    SketchBatch& batch, std::unique_ptr<RenderStructure> RenderRule, const SketchPointList* stored) {
    std::unique_ptr<RenderStructure> rule = std::move(RenderRule);
    if (!rule) rule = GetRenderRule();
    BitmapContext* D = _strokecontextD.get();
    Stroke* stroke = strokeBeingDrawn();
    if (!D || !_drawing || !stroke) return rule;

    D->setBlendMode(BlendMode::Darken);
    D->setShouldAntialias(false);
    const double a0 = 1.0 / (2 * _radius) + logisticCurve(1 - _smudgeValue, 0.07, 0.34, 2.85);
    D->setStrokeColor(0, 0, 0, a0);
    D->beginPath();
    D->setLineWidth(shadeLineWidth(0));

    const double scaleD = drawScaleD();
    Rect rectD = rule->UpdateRectD();
    for (std::size_t idx = 0; idx < batch.size(); ++idx) {
        SketchPointRef& pt = batch[idx];
        if (!pt) continue;
        const Point L = pt->CGPointValue;
        const double w = pt->pathMajorRadius;

        // The hard marks already stored each point once; storing it again would double the
        // stroke. A point they could not store has no place here either.
        SketchPointRef sp = stored ? (idx < stored->size() ? (*stored)[idx] : nullptr) : _drawing->stroke(pt);
        if (!sp || stroke->count() == 0) break;
        sp->alpha = a0;

        if (!haveClosePointsSoft_ || double(pointDistance(L, _archivePoint)) > kNeighbourListRenewDistance) {
            const double fr = fillCircleRadius(w * scaleD);
            _close_pointsSoft = fr > kFillCircleIndexThreshold
                                    ? getClosePoints(L, 1.5 * fr, 0)
                                    : stroke->FindHeadPointsWithMaxSpatialDist(w, kHeadSearchLimit);
            haveClosePointsSoft_ = true;
            _archivePoint = L;
        }

        for (const SketchPointRef& q : _close_pointsSoft) {
            if (!q) continue;
            const double a = std::min((a0 + q->alpha) / 3.0, 0.05);
            D->setStrokeColor(0, 0, 0, a);
            q->alpha = a;
            const Point Q = q->CGPointValue;
            const float dx = float(Q.x - L.x);
            const float dy = float(Q.y - L.y);
            Point from = L;
            Point to{Q.x - 0.1 * dx, Q.y - 0.1 * dy};
            if (q->stroke == stroke) {
                from = {L.x + 0.3 * dx, L.y + 0.3 * dy};
                to = {Q.x - 0.3 * dx, Q.y - 0.3 * dy};
            }
            rule->setRenderContextD(true);
            const Rect r = addScaledLine(*D, from, to, scaleD);
            rectD = rectUnion(rectD, rectInset(r, -kSoftRectGrowth, -kSoftRectGrowth));
        }

        _prevPoint = L;
        D->strokePath();
        rule->setUpdateRectD(rectD);
        sp->setChangedRec(rectIntegral(rectD));
    }
    rule->setUpdateRectD(rectD);
    return rule;
}

}  // namespace qvx
