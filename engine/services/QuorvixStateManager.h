#pragma once
// The one interaction state of the app (zooming, drawing, transforming, gallery, picking a
// colour, ...) and a few values the screen objects share. Entering the gallery and entering
// drawing are announced on the default notification centre, with the manager as object,
// before the new state is stored: observers that ask getState() still see the old state.
// Also the load guard that lets the next launch skip a drawing whose loading never finished.
// Main thread only.

#include "platform/graphics/AffineTransform.h"

#include <cstdint>
#include <string>

namespace qvx {

enum QVXState : int {
    QVXState_Unknown = 0,
    QVXState_ZoomingAvailable = 1,
    QVXState_ZoomingFromNeutral = 2,
    QVXState_ZoomingFromZoomed = 3,
    QVXState_PushingToNeutral = 4,
    QVXState_DrawingActual = 5,
    QVXState_DrawingWaiting = 6,
    QVXState_Transforming = 7,
    QVXState_CancelingTransform = 8,
    QVXState_ViewingGallery = 9,
    QVXState_EditingGallery = 10,
    QVXState_ExportingImage = 11,
    QVXState_PickingColor = 12,
    QVXState_AdjustingPuck = 13,
    QVXState_Pasting = 14,
};

class QuorvixStateManager {
public:
    // The one instance, made on first use and kept for the whole run.
    static QuorvixStateManager& globalState();

    // Answers whether the state changed. In the gallery, requests for ZoomingAvailable and
    // CancelingTransform are refused. Posts "enterGalleryMode" for the gallery and
    // "enterDrawingMode" for a change into either drawing state.
    bool setState(int state);
    QVXState getState() const { return state_; }
    // One saved slot: a second push overwrites the first. Neither posts nor checks.
    void pushState() { pushedState_ = state_; }
    void popState() { state_ = pushedState_; }
    bool inDrawMode() const;
    bool inZoomMode() const;

    bool underDrawing() const { return underDrawing_; }
    void setUnderDrawing(bool v) { underDrawing_ = v; }
    // The gallery strip's scroll offset, kept as whole points. Offsets below 0 (a strip
    // bouncing past its start) are kept as 0, and non-numbers as 0.
    double galleryScrollPosition() const { return static_cast<double>(galleryScrollPosition_); }
    void setGalleryScrollPosition(double position);
    bool debuggingTouches() const { return debuggingTouches_; }
    void setDebuggingTouches(bool v) { debuggingTouches_ = v; }
    bool failedLastLoad() const { return failedLastLoad_; }
    void setFailedLastLoad(bool v) { failedLastLoad_ = v; }
    bool overDrawing() const { return overDrawing_; }
    void setOverDrawing(bool v) { overDrawing_ = v; }
    bool pencilFirstMode() const { return pencilFirstMode_; }
    void setPencilFirstMode(bool v) { pencilFirstMode_ = v; }
    std::uint64_t activeEmptyPage() const { return activeEmptyPage_; }
    void setActiveEmptyPage(std::uint64_t v) { activeEmptyPage_ = v; }
    double galleryWidth() const { return galleryWidth_; }
    void setGalleryWidth(double v) { galleryWidth_ = v; }
    double ZoomLevel() const { return zoomLevel_; }
    void setZoomLevel(double v) { zoomLevel_ = v; }
    const AffineTransform& PasteTransform() const { return pasteTransform_; }
    void setPasteTransform(const AffineTransform& t) { pasteTransform_ = t; }

    // The load guard over the setting "QUORVIXSTARTLOAD".
    static void startLoading();
    static void finishLoading();
    static bool didfinishLoading();

    // "QVXState_" + the name, "" for a number that is not a state.
    static std::string qvxStateToNSString(int state);

    // Puts the instance back as it was made (tests).
    static void resetForTesting();

private:
    QuorvixStateManager() = default;

    QVXState pushedState_ = QVXState_Unknown;
    QVXState state_ = QVXState_Unknown;
    bool underDrawing_ = false;
    std::uint64_t galleryScrollPosition_ = 0;
    bool debuggingTouches_ = false;
    bool failedLastLoad_ = false;
    bool overDrawing_ = false;
    bool pencilFirstMode_ = false;
    std::uint64_t activeEmptyPage_ = 0;
    double galleryWidth_ = 0;
    double zoomLevel_ = 0;
    AffineTransform pasteTransform_;
};

}  // namespace qvx
