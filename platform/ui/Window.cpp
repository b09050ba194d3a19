/*
 * Keeps three things in step: the main screen's list of windows, the root controller's view inside
 * this window, and the appearance calls that controller gets. Showing and hiding each send one
 * begin/end pair, gated by onScreen_, so a repeated call does not notify again. Dirty rects gather
 * separately until they are taken.
 */
#include "platform/ui/Window.h"

#include "platform/graphics/RectMath.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

namespace qvx {

Window::Window(Rect frame) : View(frame) {}

Window::~Window() {
    Screen::main().removeWindow(this);
    // The controller is shared and may outlive the window, so its pointer back is cleared.
    if (rootController_) rootController_->setWindowOwner(nullptr);
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (rootController_ == controller) return;
    if (rootController_) {
        if (rootController_->isViewLoaded()) rootController_->view()->removeFromSuperview();
        rootController_->setWindowOwner(nullptr);
    }
    rootController_ = std::move(controller);
    if (!rootController_) return;
    rootController_->setWindowOwner(this);
    auto view = rootController_->viewRef();
    view->setFrame(bounds());
    view->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    insertSubviewAt(view, 0);
}

void Window::makeKeyAndVisible() {
    const bool wasShown = onScreen_;
    Screen::main().addWindow(this);
    Screen::main().setKeyWindow(this);
    onScreen_ = true;
    if (!wasShown && rootController_) rootController_->beginAppearance(true);
    if (!wasShown && rootController_) rootController_->endAppearance();
}

bool Window::isKeyWindow() const { return Screen::main().keyWindow() == this; }

void Window::orderOut() {
    if (!onScreen_) return;
    if (rootController_) rootController_->beginAppearance(false);
    // Removal sits between the two calls: the controller hears of the disappearance while the
    // window is still on screen, and of its end afterwards.
    Screen::main().removeWindow(this);
    onScreen_ = false;
    if (rootController_) rootController_->endAppearance();
}

void Window::addDirtyScreenRect(Rect r) { dirty_ = rectUnion(dirty_, r); }

Rect Window::takeDirtyScreenRect() {
    const Rect r = dirty_;
    dirty_ = Rect::null();
    return r;
}

}  // namespace qvx
