#pragma once
// The drawing controller seen as the overlay controller's host: forwards the stroke road and
// the questions of OverlayDrawingHost to a drawingViewController. The overlay controller makes
// one when its "_drawingcontroller" outlet is connected to a drawing controller.
//
// The drawing controller is not owned; it outlives the overlay controller (both belong to the
// main interface file, and the window keeps the drawing controller to the end of the run).

#include "screen/overlay/OverlayDrawingHost.h"

namespace qvx {

class drawingViewController;

class DrawingControllerHost : public OverlayDrawingHost {
public:
    explicit DrawingControllerHost(drawingViewController& controller) : controller_(controller) {}

    drawingViewController& controller() const { return controller_; }

    Drawing* drawing() override;
    MainView* mainView() override;
    MainView* getActiveView() override;
    void configureForDrawing() override;
    void DrawingStrokeStart() override;
    void Stroke(QVXPoint sample) override;
    void setHardPencilActive() override;
    void clearPredicted() override;
    void commitPredicted() override;
    DrawingTokenRef findToken(const std::string& uuid) override;

private:
    drawingViewController& controller_;
};

}  // namespace qvx
