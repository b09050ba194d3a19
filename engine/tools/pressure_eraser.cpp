/*
 * Turns each touch sample into the eraser's radius and opacity. HandleQVXPoint scales the force
 * and passes it to setPressure, which stores the pressure and at once recomputes the master alpha
 * through getAlpha.
 */
#include "engine/tools/pressure_eraser.h"

#include "engine/model/Drawing.h"
#include "engine/services/UtilClassScreen.h"

namespace qvx {

namespace {
constexpr double kFullPressure = 110.0;
constexpr double kStrokeFactor = 0.8;
constexpr double kTapFactor = 1.2;
constexpr double kStylusRadius = 2.0;  // the radius clamp makes it 8
}  // namespace

pressure_eraser::pressure_eraser(Drawing* drawing) : pencil_eraser(drawing) {}

// A value of 55 gives pressure 0.5, hence alpha 0.4 for a stroke or 0.6 for a tap when getAlpha
// takes its force branch; _tapping must already be current.
void pressure_eraser::setPressure(double p) {
    _pressure = p / kFullPressure;
    _master_alpha = getAlpha(false, _tapping);
}

double pressure_eraser::getAlpha(bool preview, bool IsTap) {
    if (_startPoint.supportsForce && !preview && !_smartOverride)
        return _pressure * (IsTap ? kTapFactor : kStrokeFactor);
    return pencil_eraser::getAlpha(preview, IsTap);
}

void pressure_eraser::HandleQVXPoint(QVXPoint& p) {
    const double f = scaleForceErasing(p);
    _transform = _drawing ? _drawing->transform() : AffineTransform{0, 0, 0, 0, 0, 0};
    if (p.touchType == kTouchTypeStylus) {
        setSmart(false);
        setPressure(100 * f);
        setRadius(kStylusRadius);
        return;
    }
    // Stylus samples have returned by now, so the override keeps only other touches from changing
    // radius and pressure.
    if (_smartOverride) return;
    if (touchType() == kTouchTypeFinger) setRadius(p.pathMajorRadius);
    if (UtilClassScreen::pressureSensitive()) setPressure(100 * f);
}

}  // namespace qvx
