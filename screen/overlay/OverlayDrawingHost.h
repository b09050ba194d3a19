#pragma once
// What the overlay controller needs of the drawing controller: the open drawing, the canvas
// views and the few drawing-controller operations on the stroke road. The drawing controller
// implements it and is connected as the overlay controller's "_drawingcontroller" outlet (or
// through OverLayController::setDrawingController).
//
// Only drawing() and mainView() must be answered. The canvas calls have defaults that go to the
// views straight away, so a drawing controller overrides only what it adds around them; tests
// override them to watch the road.
//
// Main thread only. The drawing and views answered are not owned by the caller and are valid
// until the drawing controller swaps them (never during one touch handler).

#include "engine/model/DrawingToken.h"
#include "engine/model/QVXPoint.h"
#include "engine/services/UtilClassBitmaps.h"
#include "platform/foundation/Color.h"
#include "screen/overlay/OverlayProtocols.h"

#include <string>

namespace qvx {

class Drawing;
class MainView;

class OverlayDrawingHost {
public:
    virtual ~OverlayDrawingHost() = default;

    // The open drawing; null while drawings are swapped.
    virtual Drawing* drawing() = 0;
    // The main canvas view; null before the canvas stack exists.
    virtual MainView* mainView() = 0;
    // The canvas view strokes go to (the main canvas unless a layer view is active).
    virtual MainView* getActiveView() { return mainView(); }

    // Commits a zoom into the bitmaps before drawing.
    virtual void configureForDrawing() {}
    // Stroke start bookkeeping of the drawing controller.
    virtual void DrawingStrokeStart() {}
    // One stroke sample for the active canvas view.
    virtual void Stroke(QVXPoint sample);
    // Pops the eraser, then anything above the hard pencil.
    virtual void setHardPencilActive();
    virtual void clearPredicted() {}
    virtual void commitPredicted() {}
    // The library's record of the drawing with this UUID, or null.
    virtual DrawingTokenRef findToken(const std::string& uuid) { return nullptr; }
    // Shows the alert (over the gallery's controller when one is up). The default logs it.
    virtual void presentAlert(const OverlayAlert& alert);
    virtual void renderCircle(const circleDef& circle) {}

    // ---- Canvas calls (defaults: the views themselves; nothing without a view)
    virtual void activeViewStrokeStart(QVXPoint& sample);
    virtual void activeViewStrokeEnd(QVXPoint& sample);
    virtual void mainViewHandleTap(QVXPoint& sample);
    virtual void mainViewDrawingActive(bool on);
    virtual double mainViewActiveZoom();
    virtual void mainViewBackupImage();
    virtual void mainViewSetColor(const Color& color);
};

}  // namespace qvx
