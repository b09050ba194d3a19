#pragma once
// The application object: loads the main interface file (which makes the app delegate, the
// window and the controllers, with this object as the file's owner and the delegate as its
// "delegate" outlet) and carries the delegate through launch, activation, resigning and
// termination. A shell (GTK or headless) calls these at the moments its platform gives.
//
// Ownership: the interface file's top-level objects are held here for the whole run. Main
// thread only.

#include "platform/ui/InterfaceLoader.h"

#include <functional>
#include <optional>
#include <string>

namespace qvx {

class tressimoipadAppDelegate;

class QuorvixApplication : public InterfaceObject {
public:
    static constexpr const char* kMainInterface = "MainInterface";

    QuorvixApplication();
    ~QuorvixApplication() override;

    // Loads the main interface and runs the launch handlers, then the first activation.
    // False (with *error) when the interface file cannot be loaded or names no delegate.
    bool launch(std::string* error = nullptr, const std::string& interfaceName = kMainInterface);
    // Runs on the delegate after the interface is loaded and before the launch handlers (a
    // prompt presenter, test hooks).
    void setBeforeLaunch(std::function<void(tressimoipadAppDelegate&)> hook) { beforeLaunch_ = std::move(hook); }
    void becomeActive();
    void resignActive();
    // Runs the terminate handler once; later calls do nothing.
    void terminate();

    tressimoipadAppDelegate* delegate() const { return delegate_; }
    const InterfaceContents* contents() const { return contents_ ? &*contents_ : nullptr; }

    bool setOutlet(const std::string& name, InterfaceObject* target) override;

private:
    std::optional<InterfaceContents> contents_;
    tressimoipadAppDelegate* delegate_ = nullptr;  // a top-level object of contents_
    std::function<void(tressimoipadAppDelegate&)> beforeLaunch_;
    bool active_ = false;
    bool terminated_ = false;
};

// Registers the app's classes (and the drawing screen's and the overlay's) with the interface
// loader. Idempotent.
void registerAppClasses();

}  // namespace qvx
