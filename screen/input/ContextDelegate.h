#pragma once
// What the input side asks about the open drawing's active tool. Implemented by the overlay
// controller; the drawing recogniser asks isPencil, the stroke filter the tool questions.
// All operations are required.

#include "platform/foundation/Geometry.h"

#include <cstdint>

namespace qvx {

class base_pencil;

class ContextDelegate {
public:
    virtual ~ContextDelegate() = default;

    // The active tool of the open drawing, or null when no drawing is open. Not owned: it stays
    // valid while the drawing keeps it on its tool stack (the current touch sequence at least).
    virtual base_pencil* activeTool() = 0;
    // The active tool is not an eraser.
    virtual bool isPencil() = 0;
    // The active tool is an eraser.
    virtual bool isEraser() = 0;
    // The active tool is the eraser and it is smudging.
    virtual bool isSmudgeTool() = 0;
    // The eraser's smart mode is on and not overridden.
    virtual bool isSmartEraser() = 0;
    // The focus circle is parked in storage.
    virtual bool puckInStorage() = 0;
    // Drop, respectively keep, the drawing's predicted points.
    virtual void clearPredicted() = 0;
    virtual void commitPredicted() = 0;
    // The active tool's radius is above 70.
    virtual bool isFocusedOut() = 0;
    // The number of fill points of the drawing's working point index around the point.
    virtual std::uint64_t fillPoints(Point point, double withRadius) = 0;
};

}  // namespace qvx
