// The overlay controller's tool switching (tray buttons, the pencil slot, the stylus's
// double-tap), the tinting of the tray's pencil icons and the fat-finger hint.

#include "screen/overlay/OverLayController.h"

#include "engine/model/Drawing.h"
#include "engine/model/SketchPoint.h"
#include "engine/services/GeometryHelpers.h"
#include "engine/services/NotificationNames.h"
#include "engine/services/QVXMessage.h"
#include "engine/services/QuorvixActions.h"
#include "engine/services/QuorvixStateManager.h"
#include "engine/services/SettingsKeys.h"
#include "engine/services/UtilClass.h"
#include "engine/tools/base_pencil.h"
#include "engine/tools/pencil_eraser.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/ui/Button.h"
#include "platform/ui/Resources.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

namespace qvx {

using namespace settings;
using namespace notifications;

namespace {

// An outlet that was not connected is null, so a missing button is passed over.
void setButtonSelected(Button* b, bool on) {
    if (b) b->setSelected(on);
}

}  // namespace

// ------------------------------------------------------------------ eraser and pencil

void OverLayController::ensureActiveTool() {
    Drawing* d = currentDrawing();
    // Called after each popTool in this file: a stack holding only the eraser pops to nothing, and
    // the hard pencil is then pushed. Without a hard pencil the stack stays empty, so
    // active_tool() can still be null afterwards.
    if (d && !d->active_tool() && d->hardpencil()) {
        logLine("The tool stack ran empty; the hard pencil is active again");
        d->pushTool(d->hardpencil());
    }
}

// Mode 1 goes with a pencil as the circle's delegate; selectEraser sets mode 0 for the eraser.
void OverLayController::restorePencilFocus(base_pencil* tool) {
    if (!hockeypuck_) return;
    hockeypuck_->setDelegate(tool);
    hockeypuck_->setPuckmode(1);
}

// Pushes the eraser on top of the pencil instead of swapping it in, so that selectPencil can get
// the pencil back with one pop: [hard] becomes [hard, eraser] and then [hard] again.
void OverLayController::selectEraser() {
    QuorvixStateManager::globalState().setUnderDrawing(false);
    setButtonSelected(eraserButton_, true);
    setButtonSelected(pencilButton_, false);
    setButtonSelected(hardPencilButton_, false);
    Drawing* d = currentDrawing();
    // The buttons are already set by now, so they show the eraser even when this returns early.
    // Returning when an eraser is active keeps a second one off the stack, which a single pop
    // would not undo.
    if (!d || !d->eraser() || isEraser()) return;
    if (ToolRef active = d->active_tool()) active->sleep();
    d->pushTool(d->eraser());
    if (hockeypuck_) {
        hockeypuck_->setDelegate(d->eraser().get());
        hockeypuck_->setPuckmode(0);
    }
    // The eraser belongs to the drawing and keeps its flags between uses, so a smart override or
    // smudging left from earlier is cleared, and the scale is taken again for the present output
    // size.
    if (auto* e = dynamic_cast<pencil_eraser*>(d->eraser().get())) {
        e->setSmartOverride(false);
        e->setSmudging(false);
        e->setCanvasScale(d->getScaleFactor(d->outputFrameSize()));
    }
}

void OverLayController::selectPencil() {
    setButtonSelected(eraserButton_, false);
    setButtonSelected(pencilButton_, true);
    setButtonSelected(hardPencilButton_, true);
    QuorvixStateManager::globalState().setUnderDrawing(colorCircleContainer_ && colorCircleContainer_->underDrawing());
    Drawing* d = currentDrawing();
    // Pop only when an eraser is on top; with a pencil active the pop would take away the pencil
    // itself.
    if (!d || !isEraser()) return;
    d->popTool();
    ensureActiveTool();
    ToolRef active = d->active_tool();
    if (active) active->wake();
    // The circle shows the pencil that is now active (the one drawn with), not a fixed slot.
    restorePencilFocus(active.get());
}

void OverLayController::selectEraserAction() {
    // While the tray is being dragged, a press on the button finishes the drag and leaves the
    // tools as they are.
    if (menuDragging_) {
        if (trayControl_) trayControl_->finishDrag();
        return;
    }
    QVXMessage::DismissColors();
    selectEraser();
    selectionChanged();
}

void OverLayController::pencilButtonSelected(Button* b) {
    if (menuDragging_) {
        if (trayControl_) trayControl_->finishDrag();
        return;
    }
    setButtonSelected(b, true);
    setButtonSelected(eraserButton_, false);
    Drawing* d = currentDrawing();
    if (d && isEraser()) {
        // Keep hold of the eraser before the pop: afterwards active_tool() is the tool beneath it,
        // and the override has to be cancelled on the one just removed.
        ToolRef eraser = d->active_tool();
        d->popTool();
        ensureActiveTool();
        if (auto* e = dynamic_cast<pencil_eraser*>(eraser.get())) e->cancelSmartOverride();
        restorePencilFocus(d->active_tool().get());
    } else if (d) {
        // No eraser was active, so there is no tool to switch; the tap is only announced.
        NotificationCenter::defaultCenter().post(kToolTapped);
    }
    QuorvixStateManager::globalState().setUnderDrawing(colorCircleContainer_ && colorCircleContainer_->underDrawing());
    selectionChanged();
}

void OverLayController::swipePencilAction(Button* b) {
    // Hard to soft needs the kSoftActive setting. Testing it first means a refused swipe gives no
    // feedback and leaves the stack and the circle alone.
    if (b && b == hardPencilButton_ && !UtilClass::getDefaultBool(kSoftActive)) return;
    selectionChanged();
    if (colorCircle_) colorCircle_->show(true);
    Drawing* d = currentDrawing();
    // The eraser comes off before the pencils change places, so the swap below acts on the pencil:
    // [hard, eraser] swiped to soft goes to [hard] and then to [soft].
    if (d && d->eraser() && d->active_tool() == d->eraser()) {
        if (auto* e = dynamic_cast<pencil_eraser*>(d->eraser().get())) e->cancelSmartOverride();
        d->popTool();
        ensureActiveTool();
    }
    Button* from = nullptr;
    Button* to = nullptr;
    if (b && b == hardPencilButton_) {
        // Hard to soft. A pencil is never stacked on a pencil, so the soft pencil takes the
        // active pencil's place on the stack.
        if (d && d->sketchpencil() && d->active_tool() != d->sketchpencil()) {
            // Swap when a pencil is on top; push only when the stack is empty or an eraser is on
            // top, since a swap would then lose that eraser or have nothing to replace.
            if (d->active_tool() && !d->active_tool()->isEraser())
                d->swapActiveTool(d->sketchpencil());
            else
                d->pushTool(d->sketchpencil());
        }
        if (hockeypuck_) hockeypuck_->setPuckmode(1);
        setButtonSelected(eraserButton_, false);
        QuorvixActions::incrementAction(kActionSoftPencilSelected);
        from = hardPencilButton_;
        to = pencilButton_;
    } else if (b && b == pencilButton_) {
        // Soft to hard: the hard pencil takes the soft pencil's place again.
        if (d && d->sketchpencil() && d->active_tool() == d->sketchpencil() && d->hardpencil())
            d->swapActiveTool(d->hardpencil());
        if (drawingcontroller_) drawingcontroller_->setHardPencilActive();
        ensureActiveTool();
        setButtonSelected(eraserButton_, false);
        if (hockeypuck_) hockeypuck_->setPuckmode(1);
        QuorvixActions::incrementAction(kActionHardPencilSelected);
        from = pencilButton_;
        to = hardPencilButton_;
    } else if (b && b == eraserButton_) {
        setButtonSelected(eraserButton_, false);
        setButtonSelected(pencilButton_, false);
        setButtonSelected(hardPencilButton_, false);
        return;
    } else {
        return;
    }
    // The stack is settled by now, so the circle follows the tool that really ended on top.
    if (d) restorePencilFocus(d->active_tool().get());
    switchButtons(from, to, true, true);
    setButtonSelected(to, true);
}

// Goes back to the hard pencil by playing the soft-to-hard swipe. If the hard pencil is already
// active the swap is skipped, but the buttons and the circle are still set again.
void OverLayController::RequestDefaultPencil() {
    if (Drawing* d = currentDrawing()) {
        if (d->eraser() && d->active_tool() == d->eraser()) logLine("Eraser is selected");
        if (d->sketchpencil() && d->active_tool() == d->sketchpencil()) logLine("Sketch pencil is selected");
    }
    swipePencilAction(pencilButton_);
}

void OverLayController::switchButtons(Button* a, Button* b, bool WantAnimation, bool LeftDirection) {
    (void)WantAnimation;  // the slot flips at once: the platform has no view transitions yet
    (void)LeftDirection;
    if (!a || !b) return;
    // The hidden flag does the hiding; the alpha is put back to full so that the button is opaque
    // when it is next shown.
    a->setAlpha(1.0);
    a->setHidden(true);
    b->setHidden(false);
    // The slot's first subview is the button shown.
    if (pencilcontainer_) {
        for (const auto& sub : pencilcontainer_->subviews())
            if (sub.get() == b) {
                // Leave the loop right after the insert, because it changes the list being walked.
                // getActivePencilButton relies on this order, as it takes the first subview for
                // the button shown.
                pencilcontainer_->insertSubviewAt(sub, 0);
                break;
            }
    }
}

Button* OverLayController::getActivePencilButton() const {
    if (!pencilcontainer_ || pencilcontainer_->subviews().empty()) return nullptr;
    return dynamic_cast<Button*>(pencilcontainer_->subviews().front().get());
}

// Index 1 is the soft pencil; the hard pencil, another button or null gives 0.
int OverLayController::btnToPageControlIndex(const Button* b) const {
    if (b && b == pencilButton_) return 1;
    return 0;
}

void OverLayController::pencilInteractionDidTap(PencilTapAction preferredTapAction) {
    // A double-tap in the middle of a stroke is ignored, since it would change the tool stack
    // under the stroke being drawn.
    if (strokestart_) return;
    const int state = QuorvixStateManager::globalState().getState();
    if (state == QVXState_ViewingGallery || state == QVXState_EditingGallery || state == QVXState_ExportingImage)
        return;
    switch (preferredTapAction) {
    case PencilTapAction::SwitchEraser:
    case PencilTapAction::SwitchPrevious:
        QVXMessage::RequestMenu(false);
        if (isEraser())
            selectPencil();
        else
            selectEraser();
        break;
    case PencilTapAction::ShowColorPalette:
        QVXMessage::RequestMenu(false);
        NotificationCenter::defaultCenter().post(kColorRequested);
        break;
    default:
        break;
    }
    // Reached for each action that passes the checks above, also for one the switch does nothing
    // with.
    if (Drawing* d = currentDrawing()) d->resetDrawStrokePrep();
}

void OverLayController::handleEraserHint() {
    // The count goes up as soon as the hint is requested, so a second call finds it above 0 and
    // asks for nothing.
    if (QuorvixActions::getActionCount(kActionEraserSmartOverrideHintShown) != 0) return;
    QVXMessage::RequestActionHintMessage(
        std::make_shared<QuorvixActionHintMessage>(kEraserOverrideHint, kActionEraserSmartOverrideHintShown));
    QuorvixActions::incrementAction(kActionEraserSmartOverrideHintShown);
}

// ------------------------------------------------------------------ colour

void OverLayController::colorChanged(const Notification& n) {
    // The colour may be posted by value or through a shared pointer. An empty shared pointer fails
    // the second test and ends in the log branch, so it is never dereferenced.
    if (const auto* c = std::any_cast<Color>(&n.object)) {
        pencilColorDidChange(*c);
    } else if (const auto* sc = std::any_cast<std::shared_ptr<Color>>(&n.object); sc && *sc) {
        pencilColorDidChange(**sc);
    } else {
        logLine("colorChanged without a colour; the pencil keeps its colour");
    }
}

void OverLayController::pencilColorDidChange(const Color& c) {
    if (drawingcontroller_) drawingcontroller_->mainViewSetColor(c);
    // Each button needs two images, as the selected and normal states have different artwork. An
    // image that cannot be made comes back null, and the button then keeps the icon it has.
    if (hardPencilButton_) {
        if (ImageRef img = getHardPencilImage(c, true)) hardPencilButton_->setImage(img, ControlStateSelected);
        if (ImageRef img = getHardPencilImage(c, false)) hardPencilButton_->setImage(img, ControlStateNormal);
    }
    if (pencilButton_) {
        if (ImageRef img = getSoftPencilImage(c, true)) pencilButton_->setImage(img, ControlStateSelected);
        if (ImageRef img = getSoftPencilImage(c, false)) pencilButton_->setImage(img, ControlStateNormal);
    }
}

ImageRef OverLayController::getHardPencilImage(const Color& c, bool selected) {
    const bool phone = UtilClass::isIPhone();
    const char* name = selected ? (phone ? "small_pencilb_selected.png" : "pencilb_selected.png")
                                : (phone ? "small_pencilb.png" : "pencilb.png");
    // Selected and normal icons share one mask, so the tint covers the same area in both.
    return colorizeImage(resources::imageNamed(name), c, resources::imageNamed("hardpencil_mask2.png"));
}

ImageRef OverLayController::getSoftPencilImage(const Color& c, bool selected) {
    const bool phone = UtilClass::isIPhone();
    const char* name = selected ? (phone ? "small_pencil_selected.png" : "pencil_selected.png")
                                : (phone ? "small_pencil.png" : "pencil.png");
    return colorizeImage(resources::imageNamed(name), c, resources::imageNamed("softpencil_mask2.png"));
}

// Draws the icon and then fills it with the colour through the mask, so only the masked part is
// tinted. No image gives null; no mask or no context gives the untinted image back.
ImageRef OverLayController::colorizeImage(const ImageRef& image, const Color& color, const ImageRef& mask) {
    if (!image) return nullptr;
    if (!mask) return image;
    auto ctx = BitmapContext::create(image->width(), image->height());
    if (!ctx) return image;
    const Rect r = makeRect(0, 0, image->width(), image->height());
    ctx->setFillColor(color);
    UtilClass::flipContext(ctx.get());
    ctx->setBlendMode(BlendMode::Copy);
    ctx->drawImage(r, *image);
    // The clip has to follow drawImage: set earlier, it would cut the icon itself down to the
    // masked area.
    ctx->clipToMask(r, *mask);
    ctx->fillRect(r);
    return ctx->makeImage();
}

// ------------------------------------------------------------------ fat hint

void OverLayController::showFatHint() {
    if (fatHintShown_) return;
    RunLoop::main().cancelPerforms(this);
    fatHintShown_ = true;
    if (fatTouchContainer_) fatTouchContainer_->setAlpha(1.0);
}

void OverLayController::hideFatHint() {
    if (!fatHintShown_) return;
    // A second call during the wait drops the first timer, so the delay counts from the latest
    // call. The hint stays marked as shown until hideHintDelay runs.
    RunLoop::main().cancelPerforms(this);
    RunLoop::main().performAfter(kFatHintSeconds, this, [this] { hideHintDelay(); });
}

void OverLayController::hideHintDelay() {
    fatHintShown_ = false;
    if (fatTouchContainer_) fatTouchContainer_->setAlpha(0.0);
}

// Measures to the hint's centre, with p in the coordinates of the container's frame: a frame at
// (100, 40) of 80 by 20 has its centre at (140, 50), so (143, 54) is 5 away. Without a container
// the distance is infinite and no nearness test can pass.
double OverLayController::distanceToFatHint(Point p) const {
    if (!fatTouchContainer_) return INFINITY;
    const Rect f = fatTouchContainer_->frame();
    const double cx = f.origin.x + f.size.width / 2, cy = f.origin.y + f.size.height / 2;
    return std::hypot(p.x - cx, p.y - cy);
}

// ------------------------------------------------------------------ kept for later panels

double OverLayController::normalizedPointDensityScore(double x) { return logisticCurve(x, 0.9, 2.0, 0.76); }

double OverLayController::pointDensityToTransitionScore(double density, double, double smudgeScore) {
    // Each call adds a value to the shared running average, so asking twice about one sample
    // shifts the result. The average is multiplied by smudgeScore and capped at 1: 0.8 times 1.5
    // gives 1.2, returned as 1.0.
    const float mean = getAverager().addValueWithValue_(static_cast<float>(normalizedPointDensityScore(density)));
    return std::min(static_cast<double>(mean) * smudgeScore, 1.0);
}

double OverLayController::averagePointRotation(const std::vector<std::shared_ptr<SketchPoint>>& points) {
    // An empty list would otherwise divide by zero below.
    if (points.empty()) return 0.0;
    double sum = 0;
    for (const auto& p : points)
        if (p) sum += p->rotationalValue;
    return sum / static_cast<double>(points.size());
}

// Lists each stroke once, in the order its first point appears: points of strokes A, A, B, A give
// A, B. The pointers are borrowed from the points, and points without a stroke are skipped.
std::vector<qvx::Stroke*> OverLayController::pointsToStrokes(const std::vector<std::shared_ptr<SketchPoint>>& points) {
    std::vector<qvx::Stroke*> out;
    for (const auto& p : points)
        if (p && p->stroke && std::find(out.begin(), out.end(), p->stroke) == out.end()) out.push_back(p->stroke);
    return out;
}

}  // namespace qvx
