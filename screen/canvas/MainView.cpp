// The canvas view stack's frame loop, the blit and the view geometry.

#include "screen/canvas/MainView.h"

#include "engine/model/Drawing.h"
#include "engine/model/LayerManager.h"
#include "engine/services/GeometryHelpers.h"
#include "engine/services/UtilClass.h"
#include "engine/tools/base_pencil.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/ImageContext.h"
#include "platform/graphics/RectMath.h"
#include "platform/ui/DisplayLink.h"
#include "screen/canvas/CanvasAnimator.h"

#include <algorithm>

namespace qvx {

MainView::MainView(Rect frame) : MasterView(frame) {
    initDisptach();
    // Settings changes need nothing of the canvas today; the observer keeps the hook in place.
    defaultsObserver_ = NotificationCenter::defaultCenter().addObserver(kUserDefaultsDidChangeNotification,
                                                                        [this](const Notification&) { defaultsChanged(); });
}

MainView::~MainView() {
    *alive_ = false;
    defaultsObserver_.reset();
    if (displaylink_) displaylink_->invalidate();
}

void MainView::initDisptach() {
    // Serial, at the priority of the high global queue; the overlay's pasteboard copy runs here.
    drawingQueue_ = DispatchQueue::makeSerial(kDrawingQueueLabel, QoS::UserInteractive);
}

std::shared_ptr<MainView> MainView::selfRef() { return std::static_pointer_cast<MainView>(sharedFromThis()); }

Drawing* MainView::drawing() const { return getDrawingBlock_ ? getDrawingBlock_() : nullptr; }

void MainView::setCurrentColor(const Color& color) {
    currentColor_ = color;
    Drawing* d = drawing();
    if (!d) return;
    for (const ToolRef& t : {d->sketchpencil(), d->hardpencil(), d->applepencil()}) {
        if (t) t->setCurrentColor(color);
    }
}

// ---------------------------------------------------------------------------- frame loop

void MainView::drawingActive(bool on) {
    if (on) {
        if (!displaylink_) {
            // The link calls back into this view; the view owns the link, so the link never
            // outlives it.
            displaylink_ = std::make_unique<DisplayLink>([this](DisplayLink&) { redrawwrap(); });
            displaylink_->add();
        }
        drawingActive_ = true;
        return;
    }
    if (displaylink_) {
        displaylink_->invalidate();
        displaylink_.reset();
    }
    drawingActive_ = false;
}

void MainView::redrawwrap() {
    if (!isDrawing_) handlePause();
    redraw();
}

void MainView::redraw() {
    Drawing* d = drawing();
    if (!d) return;
    ToolRef tool = d->active_tool();
    if (!tool) return;
    // At most one rule a frame; the frame owns it.
    std::unique_ptr<RenderStructure> rule = tool->getNextRenderStructure();
    const Rect total = rule ? rule->TotalUpdateRec() : Rect::null();
    if (rule && !rectIsEmpty(total)) {
        d->setDispatchQueue(drawingQueue_);
        // Eraser batches left over from an eraser stroke must not land after a pencil's.
        if (const ToolRef& eraser = d->eraser(); eraser && eraser->needsStrokePurge() && !tool->isEraser()) {
            eraser->cancelStrokes();
        }
        BitmapContext* layer = d->layer_manager() ? d->layer_manager()->getContextForLayer(layerIndex_) : nullptr;
        d->updateDisplayContext(rule.get(), activeTransform_, layer, getScratchContext());
        ++compositedFrames_;
        setNeedsDisplayInRect(total);
        return;
    }
    if (readyToFinalize_) {
        readyToFinalize_ = false;
        QVXPoint last = lastPoint_;
        StrokeFinalize(&last);
    }
}

// ---------------------------------------------------------------------------- blit

BitmapContext* MainView::getScratchContext() {
    Drawing* d = drawing();
    return d ? d->getScratchContext() : nullptr;
}

void MainView::drawRect(Rect r) {
    Drawing* d = drawing();
    if (!d) return;
    const double s = contentScaleFactor();
    const Rect p = scaleRectToWindow(r, s, d->getScratchRectWindow());
    d->setOutputFrameSize(actualFrameSize());
    BitmapContext* scratch = getScratchContext();
    if (needsClear_) {
        // The dirty rect arrives cleared; leaving it so shows nothing.
        needsClear_ = false;
    } else if (scratch) {
        // Only the dirty pixels are copied out of the scratch bitmap, and drawn without blending.
        if (ImageRef image = scratch->makeImage(p)) drawImageInRect(*image, r, BlendMode::Copy, 1.0);
    }
    const DidDrawRectHook hook = didDrawRect_;
    if (hook == DidDrawRectHook::None) return;
    if (controller_) controller_->performDidDrawRect(*this, hook);
    if (hook == DidDrawRectHook::finishedStroke) didDrawRect_ = DidDrawRectHook::None;
}

// ---------------------------------------------------------------------------- geometry

Size MainView::actualFrameSize() const {
    // The frame's size with the view transform taken out: the bounds, whatever the zoom or turn.
    return bounds().size;
}

void MainView::setFrame(Rect frame) {
    const double w = frame.size.width, h = frame.size.height;
    View::setFrame(makeRect(-w / 2.0, -h / 2.0, w, h));
}

void MainView::setNativeFrame(Rect frame) {
    const AffineTransform previous = transform();
    View::setTransform(AffineTransform::identity());
    setFrame(frame);
    View::setTransform(previous);
}

Size MainView::setNewTempFrameSize(Size size) {
    const Size screen = UtilClass::screenSizePotraitInPoints();
    const Size clamped{std::min(size.width, screen.width), std::min(size.height, screen.height)};
    setFrame(makeRect(0, 0, clamped.width, clamped.height));
    return clamped;
}

void MainView::deleteCurrent() {
    if (Drawing* d = drawing()) d->clearAll();
    setNeedsDisplay();
}

// ---------------------------------------------------------------------------- menu items

void MainView::drawBox() {
    BitmapContext* scratch = getScratchContext();
    if (!scratch) return;
    const Size screen = UtilClass::screenSizePotraitInPixels();
    const double topX = scratch->width() / 2.0;
    scratch->saveGState();
    scratch->flip();
    scratch->setStrokeColor(1, 0, 0, 1);
    scratch->setLineWidth(1);
    scratch->strokeLine({topX, 0}, {topX - 60, 100});
    scratch->strokeLine({topX, 0}, {topX + 60, 100});
    scratch->strokeRect(makeRect(10, 10, screen.width - 20, screen.height - 20));
    scratch->restoreGState();
    setNeedsDisplay();
}

void MainView::exportLayer() {
    if (controller_) controller_->writeLayerToPhotoAlbum();
}

}  // namespace qvx
