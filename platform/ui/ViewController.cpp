/*
 * Builds a controller's root view on demand, passes appearance changes down to its children, and
 * shows or dismisses another controller modally. view() and viewRef() load the view first; the
 * other methods mostly read the view as it stands. An appearance change comes in two halves:
 * beginAppearance records the direction and calls the "will" hook, endAppearance commits it and
 * calls the "did" hook. Presenting and dismissing change the links and the view tree at once, but
 * post the second half and the completion to the main run loop.
 */
#include "platform/ui/ViewController.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace qvx {

ViewController::ViewController(std::string interfaceName) : interfaceName_(std::move(interfaceName)) {}

// The view, children and presented controller may be kept alive by others, so their raw pointers
// back here are cleared. The view's link is left alone when another controller has taken the view
// over.
ViewController::~ViewController() {
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
    for (auto& c : children_) c->parent_ = nullptr;
    if (presented_) presented_->presenting_ = nullptr;
}

View* ViewController::view() {
    loadViewIfNeeded();
    return view_.get();
}

std::shared_ptr<View> ViewController::viewRef() {
    loadViewIfNeeded();
    return view_;
}

// loading_ stops recursion: a loadView that asks for view() gets whatever is set so far, perhaps
// null. loaded_ is set before viewDidLoad so that the hook can use view() freely.
void ViewController::loadViewIfNeeded() {
    if (loaded_ || loading_) return;
    loading_ = true;
    // A view set beforehand (an interface file's "view" outlet) is kept.
    if (!view_) loadView();
    // Covers a loadView override that returns without setting a view.
    if (!view_) setView(View::make(Screen::main().bounds()));
    loading_ = false;
    loaded_ = true;
    viewDidLoad();
}

// Leaves loaded_ as it is, so replacing the view later does not run viewDidLoad again.
void ViewController::setView(std::shared_ptr<View> view) {
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
    view_ = std::move(view);
    if (view_) view_->setViewController(this);
}

void ViewController::loadView() {
    if (interfaceName_.empty()) {
        setView(View::make(Screen::main().bounds()));
        return;
    }
    viewOutlet_ = nullptr;
    std::string error;
    auto contents = InterfaceLoader::load(interfaceName_, this, &error);
    if (!contents) {
        loadError_ = error;
        logLine("interface \"%s\" did not load: %s", interfaceName_.c_str(), error.c_str());
        setView(View::make(Screen::main().bounds()));
        return;
    }
    loadError_.clear();
    interfaceObjects_ = contents->topLevel;
    std::shared_ptr<View> root;
    if (viewOutlet_) {
        // The outlet is a raw pointer; matching it by address among the top-level objects yields a
        // shared_ptr to own the view with.
        for (const auto& t : contents->topLevel)
            if (t.get() == viewOutlet_) root = std::dynamic_pointer_cast<View>(t);
        // A "view" outlet to a subview: share ownership through the tree it lives in.
        if (!root) root = viewOutlet_->sharedFromThis();
    }
    if (!root) {
        loadError_ = "the file connects no \"view\" outlet";
        logLine("interface \"%s\": %s", interfaceName_.c_str(), loadError_.c_str());
        root = View::make(Screen::main().bounds());
    }
    setView(root);
}

bool ViewController::setOutlet(const std::string& name, InterfaceObject* target) {
    if (name == "view") {
        // While this controller loads its own file the root view is picked up afterwards;
        // a controller that is itself an object of a file takes the view at once.
        if (loading_) return bindOutlet(viewOutlet_, target);
        // A null target passes the type check and clears the view, so a later load makes one; a
        // target that is not a view is refused.
        auto* v = dynamic_cast<View*>(target);
        if (target && !v) return false;
        if (loaded_) return false;  // the view is loaded already: it is not replaced
        setView(v ? v->sharedFromThis() : nullptr);
        return true;
    }
    return Responder::setOutlet(name, target);
}

// Reads view_ directly so that walking the responder chain never loads a view. A child whose view
// has no superview yet goes to its presenter, else its parent.
Responder* ViewController::nextResponder() const {
    if (view_ && view_->superview()) return view_->superview();
    if (presenting_) return presenting_;
    return parent_;
}

// Once a view exists, its tree alone decides: the answer is null while it is in no window, even if
// windowOwner_ is set.
Window* ViewController::window() const {
    if (view_) return view_->window();
    return windowOwner_;
}

// ---------------------------------------------------------------------------------------------
// Appearance

void ViewController::beginAppearance(bool appearing, bool animated) {
    // appeared_ changes only in endAppearance, so a begin towards the state already held calls no
    // hooks.
    if (appearing == appeared_) return;
    appearing_ = appearing;
    appearanceAnimated_ = animated;
    if (appearing) viewWillAppear(animated);
    else viewWillDisappear(animated);
    // Iterates over a copy because a hook may add or remove children, which would invalidate the
    // loop.
    auto children = children_;
    for (auto& c : children) c->beginAppearance(appearing, animated);
}

void ViewController::endAppearance() {
    // The flags differ only while a change is pending, so an end without a begin, or a second end,
    // does nothing.
    if (appearing_ == appeared_) return;
    appeared_ = appearing_;
    if (appeared_) viewDidAppear(appearanceAnimated_);
    else viewDidDisappear(appearanceAnimated_);
    auto children = children_;
    for (auto& c : children) c->endAppearance();
}

// ---------------------------------------------------------------------------------------------
// Children

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    if (!child || child.get() == this || child->parent_ == this) return;
    if (child->parent_) child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    child->parent_ = this;
    children_.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
    ViewController* parent = parent_;
    if (!parent) return;
    // The erase may drop the last owning reference; this one keeps the object alive until the hook
    // below returns.
    auto keep = shared_from_this();
    auto& c = parent->children_;
    c.erase(std::remove_if(c.begin(), c.end(), [this](const auto& p) { return p.get() == this; }),
            c.end());
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Modal presentation

void ViewController::presentViewController(std::shared_ptr<ViewController> controller,
                                           bool animated, std::function<void()> completion) {
    if (!controller) return;
    if (presented_) {
        logLine("view controller: refused to present while another controller is presented");
        return;
    }
    if (controller->presenting_ || controller.get() == this) {
        logLine("view controller: refused to present a controller that is already presented");
        return;
    }
    Window* w = window();
    if (!w) w = Screen::main().keyWindow();
    if (!w) {
        logLine("view controller: refused to present without a window on screen");
        return;
    }
    // Linked before the view loads, so viewDidLoad can already see the presenting controller.
    presented_ = controller;
    controller->presenting_ = this;
    const bool coversPresenter = controller->presentationStyle_ == ModalPresentationStyle::FullScreen;
    auto view = controller->viewRef();
    view->setFrame(w->bounds());
    view->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    // Only FullScreen makes the presenter disappear; under the other styles it gets no appearance
    // callbacks.
    if (coversPresenter) beginAppearance(false, animated);
    controller->beginAppearance(true, animated);
    w->addSubview(view);
    // The transition lands at once; the completion follows on the main loop, after the caller's
    // own code, as it would after a transition.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    std::weak_ptr<ViewController> weakPresented = controller;
    // Weak references let either controller die before this runs; it then misses its "did" hook,
    // but the completion still runs.
    RunLoop::main().post([weakSelf, weakPresented, coversPresenter, completion] {
        if (auto p = weakPresented.lock()) p->endAppearance();
        if (auto s = weakSelf.lock(); s && coversPresenter) s->endAppearance();
        if (completion) completion();
    });
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    if (!presented_) {
        // The presenter's presented_ is this controller, so the forwarded call removes it. With no
        // presenter either, nothing happens and the completion is dropped.
        if (presenting_) presenting_->dismissViewController(animated, std::move(completion));
        return;
    }
    // Dismissing a controller that itself presents another takes both away.
    if (presented_->presented_) presented_->dismissViewController(false);
    auto gone = presented_;
    const bool coveredPresenter = gone->presentationStyle_ == ModalPresentationStyle::FullScreen;
    gone->beginAppearance(false, animated);
    if (coveredPresenter) beginAppearance(true, animated);
    // The check avoids loading a view only to remove it.
    if (gone->isViewLoaded()) gone->view()->removeFromSuperview();
    presented_.reset();
    gone->presenting_ = nullptr;
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // Holds the dismissed controller strongly, since presented_ was its owner here and it must
    // last until its "did" hook has run.
    RunLoop::main().post([gone, weakSelf, coveredPresenter, completion] {
        gone->endAppearance();
        if (auto s = weakSelf.lock(); s && coveredPresenter) s->endAppearance();
        if (completion) completion();
    });
}

}  // namespace qvx
