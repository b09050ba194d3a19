#pragma once
// What the GTK shell makes of pointer input, as a plain mapping from the event data GTK gives
// to touch records, so it can be tested without a display (pen and touch cannot be injected
// into the X server here). The shell copies each GdkEvent into a PointerEvent and feeds the
// records that come out to the touch dispatcher.
//
//  - The pen is a stylus touch while it presses: force = pressure x the stylus's maximum
//    force, altitude and azimuth from the two tilt axes, its eraser end reported as such.
//    Readings the device does not give are marked estimated.
//  - Touch-screen sequences are finger touches, one contact per sequence.
//  - The mouse's primary button is a finger with a contact radius of our choosing (GTK gives
//    no contact size).
//  - The touchpad's pinch (scale and turn) and the wheel with Ctrl (zoom) or Shift (turn)
//    become two virtual fingers about the pointer, so the same recognisers serve.
//  - Points GTK merged into one motion event come back as the record's history.
//
// Coordinates: the widget shows the screen scaled by `scale` with its top-left at `offset`
// (widget pixels); records are in screen points.

#include "platform/ui/TouchRecord.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace qvx {

enum class PointerDevice { Mouse, Pen, Eraser, Touchscreen, Touchpad };

enum class PointerEventKind {
    Press,        // button or pen down
    Motion,
    Release,
    Cancel,       // the grab was lost: what is down is called off
    TouchBegin,
    TouchUpdate,
    TouchEnd,
    TouchCancel,
    PinchBegin,   // touchpad gesture phases
    PinchUpdate,
    PinchEnd,
    PinchCancel,
    Scroll,
};

struct PointerSample {
    double x = 0, y = 0;  // widget pixels
    double time = 0;      // seconds on the main run loop's clock
    std::optional<double> pressure;  // 0 … 1
    std::optional<double> xtilt, ytilt;  // -1 … 1, a full lean each way
};

struct PointerEvent {
    PointerEventKind kind = PointerEventKind::Motion;
    PointerDevice device = PointerDevice::Mouse;
    PointerSample sample;               // the event's own reading
    std::vector<PointerSample> history; // readings merged into it, oldest first
    std::uint64_t sequence = 0;         // touch-screen sequence
    int button = 1;                     // for Press / Release
    bool primaryDown = false;           // a button (or the pen tip) is held during Motion
    bool control = false, shift = false;
    double pinchScale = 1;        // since the gesture began
    double pinchAngleDelta = 0;   // radians since the last event
    double dx = 0, dy = 0;        // pinch centre motion or scroll amount (widget pixels / steps)
};

struct InputMappingOptions {
    double scale = 1;           // widget pixels per screen point
    double offsetX = 0, offsetY = 0;
    double mouseContactRadius = 10;  // points
    double fingerContactRadius = 20; // points, for touch-screen contacts
    double virtualFingerSpread = 100;  // points between the two virtual fingers at scale 1
    double wheelZoomStep = 1.1;        // scale per wheel step
    double wheelTurnStep = 0.0872664626;  // radians per wheel step (5 degrees)
    double wheelIdleEnd = 0.25;        // seconds without wheel steps that end the gesture
};

// Source ids of the records: touch-screen sequences keep theirs offset into their own range.
inline constexpr std::uint64_t kMouseContact = 1;
inline constexpr std::uint64_t kPenContact = 2;
inline constexpr std::uint64_t kVirtualFingerA = 3;
inline constexpr std::uint64_t kVirtualFingerB = 4;
inline constexpr std::uint64_t kTouchscreenBase = 1ull << 32;

class InputMapping {
public:
    explicit InputMapping(InputMappingOptions options = {}) : options_(options) {}

    InputMappingOptions& options() { return options_; }

    // The records of one event (often none: hovering, a second press …). Records of one call
    // belong to one moment and are dispatched together.
    std::vector<TouchRecord> map(const PointerEvent& event);
    // Ends a wheel gesture once no wheel step came for a while; the shell calls it from a timer.
    std::vector<TouchRecord> idle(double now);
    // Everything down, called off (the window lost focus).
    std::vector<TouchRecord> cancelAll(double now);

private:
    Point toScreen(double x, double y) const;
    TouchRecord penRecord(const PointerEvent& e, TouchPhase phase) const;
    TouchSample penSample(const PointerSample& s) const;
    std::vector<TouchRecord> virtualFingers(TouchPhase phase, double time);

    InputMappingOptions options_;
    bool mouseDown_ = false;
    bool penDown_ = false;
    bool penEraser_ = false;
    Point lastMouse_, lastPen_;
    std::vector<std::pair<std::uint64_t, Point>> sequences_;  // touch-screen contacts down, where last seen
    // The two virtual fingers.
    enum class Virtual { None, Pinch, Wheel } virtual_ = Virtual::None;
    Point centre_;
    double spreadScale_ = 1;
    double angle_ = 0;
    double lastWheel_ = 0;
};

// The pen's altitude (pi/2 upright) and azimuth (screen radians, y down) for tilt readings in
// -1 … 1 on each axis.
void tiltToAltitudeAzimuth(double xtilt, double ytilt, double& altitude, double& azimuth);

}  // namespace qvx
