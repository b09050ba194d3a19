#pragma once
// A controller of one view tree: it makes (or loads from an interface file) its root view on
// first use, hears the view's life cycle, holds child controllers and presents others modally.
//
// Ownership: the controller owns its root view; a parent owns its children; a presenting
// controller owns the controller it presents. Back references (parent, presenting controller,
// window) are raw pointers cleared by their owners.

#include "platform/foundation/Geometry.h"
#include "platform/ui/Responder.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvx {

class View;
class Window;

enum class ModalPresentationStyle { FullScreen, OverFullScreen, PageSheet, FormSheet, Popover };
enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve };

// Orientation masks: bit n set for interface orientation n (1 portrait, 2 upside down,
// 3 landscape right, 4 landscape left).
inline constexpr unsigned kInterfaceOrientationMaskAll = 30;

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    // With an interface name, loadView loads that file with this controller as its owner.
    explicit ViewController(std::string interfaceName = {});
    ~ViewController() override;

    template <class T = ViewController, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

    // The root view, loaded on first use (loadView, then viewDidLoad).
    View* view();
    std::shared_ptr<View> viewRef();
    bool isViewLoaded() const { return view_ != nullptr; }
    // Replaces the root view (loadView overrides call it).
    void setView(std::shared_ptr<View> view);
    const std::string& interfaceName() const { return interfaceName_; }
    // The error of the last failed interface load ("" when it loaded).
    const std::string& loadError() const { return loadError_; }

    // ---- Life cycle (override; the base versions do nothing)
    // Makes the root view: from the interface file when one is named (its "view" outlet must be
    // connected), else a plain view the size of the screen. A file that fails to load is logged
    // and gives a plain view, so the app keeps running.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void viewWillTransitionToSize(Size size) {}
    virtual bool shouldAutorotate() const { return true; }
    virtual unsigned supportedInterfaceOrientations() const { return kInterfaceOrientationMaskAll; }
    virtual bool prefersStatusBarHidden() const { return false; }
    bool isAppearing() const { return appeared_; }

    // ---- Children
    // Adds a child (its view is not added; the caller places it). willMoveToParent is called
    // here, didMoveToParent is for the caller once the view is placed, as usual.
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    ViewController* parentViewController() const { return parent_; }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    virtual void willMoveToParentViewController(ViewController* parent) {}
    virtual void didMoveToParentViewController(ViewController* parent) {}

    // ---- Modal presentation
    // Shows `controller`'s view over this controller's window (or the key window when this one
    // is not on screen), filling it. The completion runs on the main loop once it is shown.
    // Refused (logged, completion not run) when this controller already presents one or there is
    // no window to show it in.
    void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller presents (or, when it presents nothing, itself from its
    // presenter). The completion runs on the main loop once it is gone.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const { return presented_.get(); }
    ViewController* presentingViewController() const { return presenting_; }
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }

    // The window showing this controller's view, or null.
    Window* window() const;

    Responder* nextResponder() const override;
    bool setOutlet(const std::string& name, InterfaceObject* target) override;

    // Used by Window and the presentation code: appearance callbacks in will/did pairs, passed
    // on to the children.
    void beginAppearance(bool appearing, bool animated = false);
    void endAppearance();
    void setWindowOwner(Window* window) { windowOwner_ = window; }

private:
    void loadViewIfNeeded();

    std::string interfaceName_;
    std::string loadError_;
    std::shared_ptr<View> view_;
    View* viewOutlet_ = nullptr;  // set by the interface file's "view" outlet during loading
    std::vector<std::shared_ptr<ViewController>> children_;
    ViewController* parent_ = nullptr;      // the parent owns this controller
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;  // the presenting controller owns this one
    Window* windowOwner_ = nullptr;         // set while this is a window's root controller
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
    bool appeared_ = false;
    bool appearing_ = false;  // direction of the appearance change under way
    bool appearanceAnimated_ = false;
    bool loading_ = false;
    bool loaded_ = false;  // loadView and viewDidLoad ran
    // The top-level objects of the controller's interface file, kept as long as the controller.
    std::vector<std::shared_ptr<InterfaceObject>> interfaceObjects_;
};

}  // namespace qvx
