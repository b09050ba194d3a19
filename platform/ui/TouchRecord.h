#pragma once
// One reading of one contact as an input source reports it: the plain record that the GTK
// input mapping produces and that tests inject into the headless shell. The dispatcher turns
// records into Touch objects and events.

#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <vector>

namespace qvx {

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

// The numbers are the ones stored with samples and compared by the input code.
enum class TouchType { Direct = 0, Indirect = 1, Stylus = 2 };

// Bits of TouchRecord::estimatedProperties: readings that were guessed, not measured.
enum TouchProperty : std::uint32_t {
    TouchPropertyForce = 1u << 0,
    TouchPropertyAzimuth = 1u << 1,
    TouchPropertyAltitude = 1u << 2,
    TouchPropertyLocation = 1u << 3,
};

inline constexpr double kFingerMaximumForce = 1.0;
inline constexpr double kStylusMaximumForce = 4.0;

struct TouchSample {
    Point location;       // screen points
    double timestamp = 0;
    double force = 0;
    double majorRadius = 0;
    double altitude = 1.5707963267948966;
    double azimuth = 0;
};

struct TouchRecord {
    // The source's name for the contact: the same from Began to Ended/Cancelled. Sources may
    // reuse a number once its contact ended.
    std::uint64_t sourceId = 0;
    TouchPhase phase = TouchPhase::Began;
    TouchType type = TouchType::Direct;
    Point location;        // screen points
    double timestamp = 0;  // seconds on the main run loop's clock
    double force = 0;      // 0: no reading
    double maximumPossibleForce = 0;  // 0: the type's default (never answered as 0)
    double majorRadius = 0;
    double majorRadiusTolerance = 0;
    double altitude = 1.5707963267948966;  // radians; pi/2 = upright
    double azimuth = 0;                    // radians in screen space
    std::uint32_t estimatedProperties = 0;
    bool eraserEnd = false;  // the pen's eraser end touches
    // Readings the source merged into this one, oldest first, not including this reading.
    std::vector<TouchSample> history;
    std::vector<TouchSample> predicted;
};

}  // namespace qvx
