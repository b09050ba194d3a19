#pragma once
// The receiver of the samples of one touch sequence. The drawing recogniser sends to it; the
// stroke filter implements it and sends on to the overlay controller, which implements it too.
// Samples are passed by value. All operations are required.

#include "engine/model/QVXPoint.h"

namespace qvx {

class DrawingDelegate {
public:
    virtual ~DrawingDelegate() = default;

    // A tap ended at the sample.
    virtual void Tapped(QVXPoint point) = 0;
    // A stroke begins with the sample.
    virtual void StrokeStart(QVXPoint point) = 0;
    // The current touch was cancelled by the owner of the recogniser.
    virtual void StrokeCanceled() = 0;
    // The next sample of the running stroke.
    virtual void Stroke(QVXPoint point) = 0;
    // The stroke ends with the sample.
    virtual void StrokeEnd(QVXPoint point) = 0;
    // The stroke has not moved for a while (nothing sends it today).
    virtual void StrokePaused(QVXPoint point) = 0;
    // The finger score of the running stroke crossed 0.5 upwards (scale +1.0) or back down
    // (-1.0). Answers whether the receiver acted on it; a false answer makes the sender repeat
    // the report with the next sample.
    virtual bool StrokeRadiusScaled(double scale, QVXPoint AtPoint) = 0;
    // A pressure scale factor (nothing sends it today).
    virtual double pressureScaling(double pressure, double MaxPressure) = 0;
    // A sudden hard press (nothing sends it today).
    virtual void pressureSpiked(QVXPoint point) = 0;
};

}  // namespace qvx
