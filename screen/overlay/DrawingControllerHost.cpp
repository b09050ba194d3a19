/*
 * Passes each call straight to the drawing controller it was built with and keeps no state of its
 * own. The one question the controller does not answer itself, findToken, goes through its drawing
 * manager.
 */
#include "screen/overlay/DrawingControllerHost.h"

#include "engine/storage/DrawingManager.h"
#include "screen/canvas/drawingViewController.h"

namespace qvx {

Drawing* DrawingControllerHost::drawing() { return controller_.drawing(); }
MainView* DrawingControllerHost::mainView() { return controller_.mainView(); }
MainView* DrawingControllerHost::getActiveView() { return controller_.getActiveView(); }
void DrawingControllerHost::configureForDrawing() { controller_.configureForDrawing(); }
void DrawingControllerHost::DrawingStrokeStart() { controller_.DrawingStrokeStart(); }
// The controller takes a pointer, here to this call's own copy of the sample, which is gone once
// the call returns.
void DrawingControllerHost::Stroke(QVXPoint sample) { controller_.Stroke(&sample); }
void DrawingControllerHost::setHardPencilActive() { controller_.setHardPencilActive(); }
void DrawingControllerHost::clearPredicted() { controller_.clearPredicted(); }
void DrawingControllerHost::commitPredicted() { controller_.commitPredicted(); }

DrawingTokenRef DrawingControllerHost::findToken(const std::string& uuid) {
    return controller_.drawing_manager().findToken(uuid);
}

}  // namespace qvx
