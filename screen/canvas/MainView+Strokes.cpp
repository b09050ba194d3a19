// The canvas side of a stroke: start, samples, end and finalisation on the drawing's active
// tool, the eraser's tap, the stroke-end backup, the eyedropper and cross drawing.

#include "screen/canvas/MainView.h"

#include "engine/model/Drawing.h"
#include "engine/model/DrawingArchive.h"
#include "engine/model/SpatialHash.h"
#include "engine/services/QVXMessage.h"
#include "engine/services/QuorvixStateManager.h"
#include "engine/services/UtilClass.h"
#include "engine/storage/IOManager.h"
#include "engine/tools/base_pencil.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Png.h"

#include <cmath>
#include <mutex>

namespace qvx {

namespace {

constexpr double kPhoneThumbHeight = 150.0;
constexpr double kTabletThumbHeight = 200.0;

}  // namespace

// ---------------------------------------------------------------------------- preparing samples

void MainView::prepare(base_pencil& tool, QVXPoint& sample) {
    // A sample counts as a hard-pencil one only when the tool about to take it is the very object
    // the drawing holds as its hard pencil. The flag is written first, so the tool's handler
    // already finds it set.
    Drawing* d = drawing();
    sample.hardPencil = d && d->hardpencil().get() == &tool;
    tool.HandleQVXPoint(sample);
}

void MainView::HandleQVXPoint(QVXPoint* sample) {
    if (!sample || !activeTool_) return;
    prepare(*activeTool_, *sample);
}

// ---------------------------------------------------------------------------- the stroke

void MainView::StrokeStart(QVXPoint* s) {
    Drawing* d = drawing();
    if (!s || !d) return;
    activeTool_ = d->getModifiedTool(s);
    // Set before the tool check, so a stroke that found no tool still counts as running and its
    // later samples and end are not refused.
    isDrawing_ = true;
    readyToFinalize_ = false;
    if (!activeTool_) return;
    base_pencil& tool = *activeTool_;
    // Remembered so that changes made during the stroke are undone at its end.
    tool.archiveRadius();
    tool.archiveRotation();
    // Must follow archiveRadius: the other way round, the stylus radius would be archived and the
    // tool's own radius lost.
    if (s->touchType == base_pencil::kTouchTypeStylus) tool.setRadius(kStylusStrokeRadius);
    // The tool reads the touch type while it prepares the sample (the erasers size themselves to
    // a finger, not to the pen), so it must know this stroke's type before the first sample.
    tool.setTouchType(s->touchType);
    HandleQVXPoint(s);
    tool.setDrawing(d);
    tool.setTouchType(s->touchType);
    tool.strokeStart(*s);
}

void MainView::Stroke(QVXPoint* s) {
    if (!s) return;
    if (!isDrawing_) {
        // A sample after the stroke's end (or before any start) would reopen a closed stroke.
        logLine("Stroke: sample ignored, no stroke is running");
        return;
    }
    Drawing* d = drawing();
    if (!d) return;
    HandleQVXPoint(s);
    if (ToolRef tool = d->getModifiedTool(s)) tool->stroke(*s);
}

void MainView::StrokeEnd(QVXPoint* s) {
    if (!s) return;
    if (!isDrawing_) {
        logLine("StrokeEnd: ignored, no stroke is running");
        return;
    }
    // Cleared first, so a second end for the same stroke is refused above and a late sample is
    // dropped by Stroke.
    isDrawing_ = false;
    if (controller_) controller_->freeGallery();
    Drawing* d = drawing();
    if (!d) return;
    HandleQVXPoint(s);
    if (ToolRef tool = d->getModifiedTool(s)) tool->strokeEnd(*s);
    // Stored after HandleQVXPoint, so StrokeFinalize later hands the tool the adjusted end sample,
    // not the raw one.
    lastPoint_ = *s;
    readyToFinalize_ = true;
    redrawwrap();
    // setCrossDrawing(true) clears this flag, which leaves the hash alone from one stroke to the
    // next; while the flag is set, each stroke's end disables the whole hash.
    if (clearhash_) {
        if (SpatialHash* h = d->hash()) h->disableAll();
    }
    if (ToolRef tool = d->active_tool()) {
        tool->restoreArchivedRadius();
        tool->restoreArchivedRotation();
    }
}

// The argument only picks the tool; what the tool finalises is the end sample StrokeEnd saved in
// lastPoint_. The lookup works on a copy, so the caller's sample is not changed by it.
void MainView::StrokeFinalize(QVXPoint* s) {
    readyToFinalize_ = false;
    Drawing* d = drawing();
    if (!s || !d) return;
    const QVXPoint last = lastPoint_;
    QVXPoint probe = *s;
    if (ToolRef tool = d->getModifiedTool(&probe)) tool->strokeFinalize(last);
}

void MainView::handleTap(QVXPoint* s) {
    Drawing* d = drawing();
    if (!s || !d) return;
    std::weak_ptr<bool> alive = alive_;
    // The block is handed to the drawing and may be called after the view is gone; the weak flag
    // then yields an all-zero transform instead of reading a destroyed view.
    d->setGetTransformBlock([this, alive] {
        return alive.expired() ? AffineTransform{0, 0, 0, 0, 0, 0} : activeTransform_;
    });
    ToolRef tool = d->active_tool();
    if (!tool) return;
    // A tap is a one-sample stroke of the tool that takes it, with this touch's type.
    activeTool_ = tool;
    tool->setTouchType(s->touchType);
    HandleQVXPoint(s);
    const double r = tool->getTapRadius(*s);
    tool->handleTap(*s, r);
    redrawwrap();
    d->tapEnd(s);
}

// ---------------------------------------------------------------------------- hooks

void MainView::setColor(const Color& color) {
    if (Drawing* d = drawing()) d->setDrawColor(color);
}

// This getter and the three below answer 0 when there is no drawing or it lacks the tool, so a
// rotation of 0 can mean either an unturned tool or a missing one.
double MainView::getPencilRadius() const {
    Drawing* d = drawing();
    return d && d->sketchpencil() ? d->sketchpencil()->getRadius() : 0.0;
}
double MainView::getPencilRotation() const {
    Drawing* d = drawing();
    return d && d->sketchpencil() ? d->sketchpencil()->getRotation() : 0.0;
}
double MainView::getEraserRadius() const {
    Drawing* d = drawing();
    return d && d->eraser() ? d->eraser()->getRadius() : 0.0;
}
double MainView::getEraserRotation() const {
    Drawing* d = drawing();
    return d && d->eraser() ? d->eraser()->getRotation() : 0.0;
}

bool MainView::eraserSelected() const {
    Drawing* d = drawing();
    ToolRef tool = d ? d->active_tool() : nullptr;
    return tool && tool->isEraser();
}

bool MainView::willArchive() const {
    Drawing* d = drawing();
    return d && d->dirty();
}

// Turning cross drawing off disables the whole hash at once, without waiting for the next stroke's
// end; turning it on leaves the hash as it is.
void MainView::setCrossDrawing(bool on) {
    clearhash_ = !on;
    if (!on) {
        if (Drawing* d = drawing()) {
            if (SpatialHash* h = d->hash()) h->disableAll();
        }
    }
}

// ---------------------------------------------------------------------------- eyedropper

void MainView::colorCircleStartedTracking() {
    QVXMessage::DismissZoomCircle();
    Drawing* d = drawing();
    // Flattened once when tracking starts, so each colour lookup reads this one image instead of
    // compositing the layers again. Without a drawing it is null.
    pixelChecker_ = d ? d->getFlattenedImage(true, activeTransform_) : nullptr;
}

std::optional<Color> MainView::getPixelColorAtLocation(Point p, bool) const {
    return UtilClass::getPixelColorAtLocation(p, pixelChecker_.get());
}

void MainView::colorCircleStoppedTracking() {
    pixelChecker_.reset();
    if (QuorvixStateManager::globalState().getState() == QVXState_ZoomingAvailable) QVXMessage::RequestZoomCircle();
}

// ---------------------------------------------------------------------------- backup

void MainView::backupImage() {
    // No frame composites while the drawing is archived.
    drawingActive(false);
    // The work waits for a later turn of the main queue, by which time the view may be gone.
    std::weak_ptr<bool> alive = alive_;
    DispatchQueue::mainQueue().async([this, alive] {
        if (!alive.expired()) runBackup();
    });
}

void MainView::runBackup() {
    Drawing* d = drawing();
    if (d) {
        d->setAsyncEncode(true);
        const std::string uuid = d->uuid();
        bool stored = false;
        {
            // The snapshot is made without copying pixels, so the lock is held until the file is
            // written; released earlier, the pixels could change midway through the write.
            std::lock_guard lock(d->objectLock());
            std::string error;
            const std::optional<std::filesystem::path> path = IOManager::dataPathForUUID(uuid);
            if (!path) {
                error = "the drawing's uuid \"" + uuid + "\" is not a UUID";
            } else if (std::shared_ptr<DrawingArchive> snapshot = DrawingArchive::snapshot(*d, /*copyPixels=*/false)) {
                stored = snapshot->writeToFile(*path, /*requiresSecureCoding=*/true, &error);
            } else {
                error = "no snapshot of the drawing could be made";
            }
            if (!stored) logLine("Could not back up image: %s", error.c_str());
        }
        // The thumbnail follows the stored drawing only: a thumbnail showing strokes that the
        // data file lacks would mislead the gallery.
        if (stored) {
            const double h = UtilClass::isIPhone() ? kPhoneThumbHeight : kTabletThumbHeight;
            const Size b = bounds().size;
            // The thumbnail keeps the view's aspect: on a tablet, bounds of 768 by 1024 give 200 /
            // 1024 * 768 = 150 wide. A zero height gives width 0, which the w >= 1 test below
            // turns into no thumbnail.
            const double w = b.height > 0 ? double(float(h / b.height * b.width)) : 0.0;
            ImageRef image = d->getImage(true, false);
            ImageRef thumb = image && w >= 1 ? UtilClass::scaleImage(*image, {w, h}) : nullptr;
            std::optional<Data> png = thumb ? encodePng(*thumb) : std::nullopt;
            const std::optional<std::filesystem::path> thumbPath = IOManager::thumbPathForUUID(uuid);
            std::string error;
            if (!png || !thumbPath || !files::writeAtomically(*thumbPath, *png, &error)) {
                logLine("Could not back up thumbnail: %s", error.empty() ? "no image" : error.c_str());
            }
        }
    }
    // Reached whether or not there was a drawing and whether or not the write succeeded, to undo
    // the drawingActive(false) of backupImage.
    drawingActive(true);
    setNeedsDisplay();
}

}  // namespace qvx
