// The drawing controller's canvas placement: the canvas size for a drawing's layer, the first
// layout that turns the canvas container for a landscape start, the counter-rotation of the
// container during an interface rotation, and the bookkeeping of the last good orientation.

#include "screen/canvas/drawingViewController.h"

#include "engine/model/LayerManager.h"
#include "engine/services/DeviceProfile.h"
#include "engine/services/UtilClass.h"
#include "platform/ui/Window.h"
#include "screen/canvas/CanvasViews.h"
#include "screen/canvas/MasterView.h"

#include <cmath>
#include <numbers>

namespace qvx {

Size drawingViewController::fittedCanvasSize(Size layer, Size screenPoints, Size screenPixels) {
    const double W = layer.width, H = layer.height;
    const double sw = screenPoints.width, sh = screenPoints.height;
    if (W <= 0 || H <= 0) return screenPoints;  // no layer yet: the screen
    if (UtilClass::aspectMatch(layer, screenPoints)) return screenPoints;
    const double a = W / H;
    if (W * H < screenPixels.width * screenPixels.height && std::fabs(sw - W) > std::fabs(sh - H))
        return {a * sh, sh};  // fit to the height
    return {sw, sw / a};      // fit to the width
}

void drawingViewController::handleViewSize(Drawing& d) {
    LayerManager* layers = d.layer_manager();
    const Size layer = layers ? layers->getLayerSize() : Size{};
    const Size size = fittedCanvasSize(layer, UtilClass::screenSizePotraitInPoints(),
                                       UtilClass::screenSizePotraitInPixels());
    // The gallery's shrunk layout (app state 9) is laid out again by the gallery itself once it
    // exists; until then no gallery is ever shown while a drawing is fitted.
    for (MainView* v : {mainView(), middleView(), backgroundView()})
        if (v) v->setNativeFrame(Rect{{0, 0}, size});
}

double drawingViewController::viewRotation() const {
    const View* container = canvasContainer();
    if (!container) return 0;
    const AffineTransform& t = container->transform();
    return double(float(std::atan2(t.b, t.a)));
}

void drawingViewController::viewWillLayoutSubviews() {
    View* container = canvasContainer();
    if (!transitioned_) {
        initialOrientation_ = interfaceOrientation_;
        if (container) {
            if (initialOrientation_ == 4) container->setTransform(AffineTransform::makeRotation(std::numbers::pi / 2));
            else if (initialOrientation_ == 3) container->setTransform(AffineTransform::makeRotation(-std::numbers::pi / 2));
        }
    }
    if (container) {
        const Window* w = window();
        const Rect b = w ? w->bounds() : UtilClass::screenBounds();
        container->setCenter({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
    }
}

void drawingViewController::viewWillTransitionToSize(Size size) {
    // The platform's transition reports only the new size: a size with its sides swapped is a
    // quarter turn, whose sense the device orientation gives.
    transitioned_ = true;
    const Window* w = window();
    const Size old = w ? w->bounds().size : UtilClass::screenBounds().size;
    if (std::fabs(old.width - size.height) < 0.5 && std::fabs(old.height - size.width) < 0.5 &&
        std::fabs(old.width - old.height) >= 0.5) {
        const int o = currentDeviceProfile().deviceOrientation;
        transitionByAngle(o == 3 ? std::numbers::pi / 2 : -std::numbers::pi / 2);
    } else {
        handleOrientationDidChange();
    }
}

void drawingViewController::transitionByAngle(double deltaAngle) {
    transitioned_ = true;
    MainView* main = mainView();
    const bool wasLocked = main && main->transformLocked();
    if (main) main->setTransformLocked(false);
    if (View* container = canvasContainer()) {
        deltaAngle_ = double(float(deltaAngle));
        const AffineTransform& t = container->transform();
        const double current = double(float(std::atan2(t.b, t.a)));
        AffineTransform r = AffineTransform::makeRotation(current + 0.0001 - deltaAngle_);
        // The turn lands on an exact quarter turn: a, b, c and d become whole numbers.
        r.a = std::round(r.a);
        r.b = std::round(r.b);
        r.c = std::round(r.c);
        r.d = std::round(r.d);
        r.tx = t.tx;
        r.ty = t.ty;
        container->setTransform(r);
    }
    if (main) main->setTransformLocked(wasLocked);
    handleOrientationDidChange();
}

void drawingViewController::handleOrientationDidChange() {
    const int o = currentDeviceProfile().deviceOrientation;
    // Unknown and lying flat (face up or face down) say nothing about which way is up; face down
    // would otherwise be taken for portrait and stored with the library.
    if ((o == 0 || o == 5 || o == 6) && last_good_orientation_ != 0) return;
    int f = UtilClass::fix(o);
    if (Drawing* d = main_ ? main_->drawing() : nullptr)
        if (DrawingTokenRef t = drawing_manager_->findToken(d->uuid())) drawing_manager_->setActive(t);
    if (UtilClass::orienationIsValid(f)) {
        last_good_orientation_ = f;
        UtilClass::setLastGoodOrientation(f);
    } else {
        f = last_good_orientation_;
    }
    // The gallery and the root view's gallery layout follow the orientation once they exist.
}

}  // namespace qvx
