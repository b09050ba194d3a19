#pragma once
// What the overlay controller talks to besides the drawing controller: the focus circle, the
// tool tray, the colour manager and its colour dot, and the two protocols through which those
// panels report back (PuckControl from the focus circle, ColorEvents from the colour pickers).
//
// The panels are reached through these small abstract classes so that the controller works
// (and the app draws) before any of them exists: every panel pointer may be null, and then the
// call is skipped. None of the pointers is owned; the panels belong to the overlay view tree,
// which outlives the controller's use of them.

#include "platform/foundation/Color.h"
#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <string>

namespace qvx {

class base_pencil;

// The focus circle as its owner drives it.
class FocusCircleControl {
public:
    virtual ~FocusCircleControl() = default;
    virtual void setPreferredfadeRate(double rate) = 0;
    virtual void setPreferredtimeToFade(double seconds) = 0;
    virtual void puckVisible(bool visible) = 0;
    // 0 while the circle is out; above 0 while it is parked in storage.
    virtual std::int64_t StorageLevel() const = 0;
    // 0 eraser mode, 1 pencil mode.
    virtual void setPuckmode(std::int64_t mode) = 0;
    // The tool whose dials the circle shows (not owned; the drawing keeps it).
    virtual void setDelegate(base_pencil* tool) = 0;
};

// What the focus circle sends to its owner.
class PuckControl {
public:
    virtual ~PuckControl() = default;
    virtual double setRadius(double radius, double Velocity) = 0;
    virtual void setPosition(Point position) = 0;
    virtual void setRotation(double rotation, double Velocity) = 0;
    virtual void exitStorage() = 0;
    virtual void flungFarEnough() = 0;
};

// What the colour pickers report to their owner.
class ColorEvents {
public:
    virtual ~ColorEvents() = default;
    virtual void pencilColorDidChange(const Color& color) = 0;
    virtual void backgroundColorDidChange(const Color& color) = 0;
};

// The colour manager's choice of drawing under the existing marks.
class ColorManagerControl {
public:
    virtual ~ColorManagerControl() = default;
    virtual bool underDrawing() const = 0;
};

// The tray's colour dot.
class ColorDotControl {
public:
    virtual ~ColorDotControl() = default;
    virtual void show(bool visible) = 0;
};

// The tool tray's drag, which a tray button ends when it is tapped mid-drag.
class ToolTrayControl {
public:
    virtual ~ToolTrayControl() = default;
    virtual void finishDrag() = 0;
};

// A one-action alert for the drawing controller to present.
struct OverlayAlert {
    std::string title;
    std::string message;
    std::string actionTitle;  // a cancel-style action that only closes the alert
};

// The user's preferred stylus double-tap action.
enum class PencilTapAction : int {
    Ignore = 0,
    SwitchEraser = 1,
    SwitchPrevious = 2,
    ShowColorPalette = 3,
};

}  // namespace qvx
