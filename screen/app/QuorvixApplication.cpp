/*
 * Drives the app delegate through its life. The constructor registers the classes so that the
 * loader can make them by name when launch loads the interface, and the delegate arrives through
 * setOutlet. After that, active_ and terminated_ decide which calls reach the delegate; while none
 * is bound, becomeActive, resignActive and terminate do nothing.
 */
#include "screen/app/QuorvixApplication.h"

#include "platform/foundation/Log.h"
#include "screen/app/AppWindow.h"
#include "screen/app/InfoViewController.h"
#include "screen/app/IntroViews.h"
#include "screen/app/TutorialContentController.h"
#include "screen/app/tressimoipadAppDelegate.h"
#include "screen/canvas/drawingViewController.h"
#include "screen/overlay/OverLayController.h"

namespace qvx {

void registerAppClasses() {
    registerDrawingScreenClasses();
    ClassRegistry& r = ClassRegistry::shared();
    OverLayController::registerInterfaceClass(r);
    auto add = [&r](const char* name, ClassRegistry::Factory f) {
        // A name already in the registry keeps its factory, so a second run changes nothing here.
        if (!r.contains(name)) r.registerClass(name, std::move(f));
    };
    add(tressimoipadAppDelegate::kClassName, [] { return std::make_shared<tressimoipadAppDelegate>(); });
    add(AppWindow::kClassName, [] { return std::make_shared<AppWindow>(); });
    add(InfoViewController::kClassName, [] { return std::make_shared<InfoViewController>(); });
    add(TutorialContentController::kClassName, [] { return std::make_shared<TutorialContentController>(); });
    add(UIQVXInfoView::kClassName, [] { return std::make_shared<UIQVXInfoView>(); });
    add("MirelaneIntroPage", [] { return std::make_shared<MirelaneIntroPage>(); });
    add("UIInfoViewController", [] { return std::make_shared<UIInfoViewController>(); });
    add("swipeController", [] { return std::make_shared<swipeController>(); });
}

QuorvixApplication::QuorvixApplication() { registerAppClasses(); }

QuorvixApplication::~QuorvixApplication() = default;

bool QuorvixApplication::setOutlet(const std::string& name, InterfaceObject* target) {
    if (name == "delegate") return bindOutlet(delegate_, target);
    return false;
}

bool QuorvixApplication::launch(std::string* error, const std::string& interfaceName) {
    std::string e;
    contents_ = InterfaceLoader::load(interfaceName, this, &e);
    // Contents can load and still connect no delegate; when the loader gave no reason, the message
    // is filled in below.
    if (!contents_ || !delegate_) {
        if (e.empty()) e = "the main interface connects no \"delegate\"";
        logLine("The main interface \"%s\" could not be loaded: %s", interfaceName.c_str(), e.c_str());
        if (error) *error = e;
        // delegate_ points at an object held by contents_, so it is cleared before its owner goes.
        delegate_ = nullptr;
        contents_.reset();
        return false;
    }
    if (beforeLaunch_) beforeLaunch_(*delegate_);
    delegate_->application_willFinishLaunchingWithOptions();
    delegate_->application_didFinishLaunchingWithOptions();
    becomeActive();
    return true;
}

void QuorvixApplication::becomeActive() {
    if (!delegate_ || active_ || terminated_) return;
    // The flag changes before the delegate is told, so a nested call from its handler returns at
    // the test above.
    active_ = true;
    delegate_->applicationDidBecomeActive();
}

void QuorvixApplication::resignActive() {
    if (!delegate_ || !active_ || terminated_) return;
    active_ = false;
    delegate_->applicationWillResignActive();
}

void QuorvixApplication::terminate() {
    if (!delegate_ || terminated_) return;
    // From here on becomeActive and resignActive are ignored too. An active app is not resigned
    // first, so a shell that wants applicationWillResignActive to run must call resignActive
    // before this.
    terminated_ = true;
    delegate_->applicationWillTerminate();
}

}  // namespace qvx
