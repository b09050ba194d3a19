#pragma once
// One input sample of a touch, passed and stored by value from the recogniser through the
// stroke filter and the canvas to the tool. A sample made anywhere but the recogniser starts
// with every field zero.

#include "platform/foundation/Geometry.h"

#include <cstdint>

namespace qvx {

class BitmapContext;

struct QVXPoint {
    double velocity = 0;              // running mean distance between consecutive samples (points)
    Point location;                   // canvas view space, untransformed (points)
    double pathMajorRadius = 0;       // touch major radius; 2.0 for a stylus
    double fatScore = 0;              // finger-fatness score, 0..1
    bool hardPencil = false;          // the active tool is the drawing's hard pencil
    bool supportsForce = false;       // the device reports force for this touch
    double force = 0;                 // scaled force (1.0 when the touch reports none)
    double forceUnscaled = 0;         // force / maximum possible force
    std::int64_t touchType = 0;       // the platform's touch type; 2 is a stylus
    double azimuthAngle = 0;          // radians
    Point azimuthVector;              // unit vector
    double altitudeAngle = 0;
    bool altitudeIsUnreliable = false;
    std::int32_t state = 0;           // the stroke filter's state stamp
    double timedelta = 0;             // seconds since the previous sample of the touch
    double shadeScrubScore = 0;
    double skinnyScore = 0;
    bool predicted = false;           // a predicted, not measured, sample
    bool restroke = false;
    double rotation = 0;              // the tool's dial value for this sample
    double radius = 0;                // the tool's radius for this sample
    bool wantAveraging = false;
    BitmapContext* conext = nullptr;  // not owned; travels with the sample, nothing reads it
};

}  // namespace qvx
