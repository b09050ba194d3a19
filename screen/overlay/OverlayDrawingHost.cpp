/*
 * Hands canvas calls on to a view that is looked up afresh each time: stroke samples to the active
 * view, taps, backups, colour and zoom to the main one. Without a view nothing happens and the
 * zoom reads 1.0. Choosing the hard pencil works on the drawing's tool stack instead.
 */
#include "screen/overlay/OverlayDrawingHost.h"

#include "engine/model/Drawing.h"
#include "engine/tools/base_pencil.h"
#include "platform/foundation/Log.h"
#include "screen/canvas/MainView.h"

namespace qvx {

void OverlayDrawingHost::Stroke(QVXPoint sample) {
    if (MainView* v = getActiveView()) v->Stroke(&sample);
}

void OverlayDrawingHost::setHardPencilActive() {
    Drawing* d = drawing();
    if (!d) return;
    ToolRef active = d->active_tool();
    if (active && active == d->eraser()) {
        d->popTool();
        active = d->active_tool();
    }
    // Never pop the last tool: an empty stack would leave nothing to draw with.
    if (active != d->hardpencil() && d->toolStack().size() > 1) d->popTool();
    // The eraser's pop above has no size check, so an eraser that was the only tool leaves the
    // stack empty here and the hard pencil goes in. With hard pencil, another pencil and eraser
    // stacked, two pops are enough.
    if (!d->active_tool() && d->hardpencil()) d->pushTool(d->hardpencil());
}

void OverlayDrawingHost::presentAlert(const OverlayAlert& alert) {
    logLine("%s: %s", alert.title.c_str(), alert.message.c_str());
}

void OverlayDrawingHost::activeViewStrokeStart(QVXPoint& sample) {
    if (MainView* v = getActiveView()) v->StrokeStart(&sample);
}

void OverlayDrawingHost::activeViewStrokeEnd(QVXPoint& sample) {
    if (MainView* v = getActiveView()) v->StrokeEnd(&sample);
}

void OverlayDrawingHost::mainViewHandleTap(QVXPoint& sample) {
    if (MainView* v = mainView()) v->handleTap(&sample);
}

void OverlayDrawingHost::mainViewDrawingActive(bool on) {
    if (MainView* v = mainView()) v->drawingActive(on);
}

double OverlayDrawingHost::mainViewActiveZoom() {
    MainView* v = mainView();
    return v ? v->getActiveZoom() : 1.0;
}

void OverlayDrawingHost::mainViewBackupImage() {
    if (MainView* v = mainView()) v->backupImage();
}

void OverlayDrawingHost::mainViewSetColor(const Color& color) {
    if (MainView* v = mainView()) v->setColor(color);
}

}  // namespace qvx
