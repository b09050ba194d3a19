#pragma once
// The application delegate: the launch order, the choice between the intro pages and the
// drawing screen, the one-time prompts and first-run settings, the move of the old
// single-drawing files into the library, and the saves when the app resigns active and when it
// terminates. The main interface file makes it and connects its outlets; it makes none of the
// controllers itself.
//
// Ownership: the window and the controllers belong to the main interface file's contents
// (kept by QuorvixApplication for the whole run); the outlets here are raw pointers to them.
// Main thread only.

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/InterfaceObject.h"

#include <functional>
#include <string>
#include <vector>

namespace qvx {

class ViewController;
class Window;
class drawingViewController;

// A question the app asks once (an alert with two actions). The cancel-style action is the
// answer of a person who dismisses the question.
struct AppPrompt {
    std::string title;
    std::string message;
    std::string actionTitle;
    std::string cancelTitle;
};

class tressimoipadAppDelegate : public InterfaceObject {
public:
    static constexpr const char* kClassName = "tressimoipadAppDelegate";
    static constexpr double kPointillizeRadius = 6.0;
    static constexpr double kDiscBlurRadius = 4.0;
    static constexpr double kFirstDrawingDelay = 0.01;
    static constexpr double kDrawingFadeOut = 0.4;
    static constexpr double kOverlayFadeIn = 0.5;
    static constexpr double kDrawingFadeIn = 0.8;
    static constexpr int kActionQuorvixStarted = 1;

    static constexpr const char* kSimplifyTitle = "Simplify Interface?";
    static constexpr const char* kSimplifyMessage =
        "Quorvix now supports always on Tool Tray to simplify access. Would you like to switch?";
    static constexpr const char* kSimplifyLegacy = "Only Visible When requested";
    static constexpr const char* kSimplifyAlways = "Visible While Drawing";
    static constexpr const char* kPointillismTitle = "New Rendering mode";
    static constexpr const char* kPointillismMessage =
        "Quorvix now has a new look with the pointillism shader\n Enable new rendering mode?\n "
        "You can always revert later in the Settings App";
    static constexpr const char* kPointillismKeep = "Keep Original feel";
    static constexpr const char* kPointillismUse = "Use New Mode";
    static constexpr const char* kOldImageFile = "screen_image";
    static constexpr const char* kOldDataFile = "screen_data";

    // Shows a prompt and calls the answer with true for the action, false for the cancel
    // action. The default logs the question and answers as a dismissal (false).
    using PromptPresenter = std::function<void(const AppPrompt&, std::function<void(bool)> answer)>;

    tressimoipadAppDelegate() = default;
    ~tressimoipadAppDelegate() override;

    bool application_willFinishLaunchingWithOptions();
    bool application_didFinishLaunchingWithOptions();
    void getStarted();
    void applicationDidBecomeActive();
    void checkForPointilization();
    void applicationWillResignActive();
    void applicationWillTerminate();
    void checkAndPerformUpgrade();

    Window* window() const { return window_; }
    void setWindow(Window* w) { window_ = w; }
    drawingViewController* drawingController() const { return drawingController_; }
    void setDrawingController(drawingViewController* c) { drawingController_ = c; }
    ViewController* swipeController() const { return swipeController_; }
    void setSwipeController(ViewController* c) { swipeController_ = c; }
    ViewController* infoController() const { return infoController_; }
    void setInfoController(ViewController* c) { infoController_ = c; }
    ViewController* overlayController() const { return overlayController_; }
    void setOverlayController(ViewController* c) { overlayController_ = c; }

    void setPromptPresenter(PromptPresenter presenter) { presenter_ = std::move(presenter); }
    // Whether the drawing screen has been put in place (getStarted ran).
    bool drawingScreenShown() const { return drawingScreenShown_; }

    bool setOutlet(const std::string& name, InterfaceObject* target) override;

private:
    void present(const AppPrompt& prompt, std::function<void(bool)> answer);
    void storeToolValues();

    Window* window_ = nullptr;
    ViewController* overlayController_ = nullptr;
    ViewController* swipeController_ = nullptr;
    drawingViewController* drawingController_ = nullptr;
    ViewController* infoController_ = nullptr;
    PromptPresenter presenter_;
    ObserverToken getStartedObserver_;
    // The one-time flags as they were before this launch's first activation wrote any.
    bool ranBefore321_ = false;
    bool ranBefore323_ = false;
    bool drawingScreenShown_ = false;
};

}  // namespace qvx
