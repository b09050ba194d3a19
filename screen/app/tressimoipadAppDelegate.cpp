/*
 * Carries the app from launch through activation to its last save. Launch keeps a copy of the run
 * flags, picks the first screen, moves any old drawing files and schedules the first drawing load.
 * Leaving the intro posts a notification that leads to getStarted, which a launch without the
 * intro calls directly. Activation writes the flags that launch has copied, so launch has to come
 * first. Resigning and terminating both archive the drawing, then store tool values and counters
 * before a final synchronise.
 */
#include "screen/app/tressimoipadAppDelegate.h"

#include "engine/services/DeviceProfile.h"
#include "engine/services/NotificationNames.h"
#include "engine/services/QuorvixActions.h"
#include "engine/services/QuorvixStateManager.h"
#include "engine/services/SettingsKeys.h"
#include "engine/services/UtilClass.h"
#include "engine/storage/IOManager.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "screen/canvas/CanvasAnimator.h"
#include "screen/canvas/MainView.h"
#include "screen/canvas/drawingViewController.h"

namespace qvx {

namespace {

bool rawFlag(const PlainBoolSetting& s) { return UtilClass::getDefaultBool(s); }

// Animates the alpha of one view. A null view is harmless: nothing is shown, but `done` still runs
// after `seconds`, so steps chained to it keep their timing.
void fade(const std::shared_ptr<View>& view, double alpha, double seconds, CanvasAnimator::Completion done = {}) {
    AnimationOptions o;
    o.duration = seconds;
    std::weak_ptr<View> weak = view;
    CanvasAnimator::animate(o, {view}, [weak, alpha] {
        if (auto v = weak.lock()) v->setAlpha(alpha);
    }, std::move(done));
}

}  // namespace

// The observer's block holds `this`, so it goes first. The cancel uses the same target that launch
// gave performAfter, which stops a first drawing load that has not fired yet.
tressimoipadAppDelegate::~tressimoipadAppDelegate() {
    getStartedObserver_.reset();
    if (drawingController_) RunLoop::main().cancelPerforms(drawingController_);
}

bool tressimoipadAppDelegate::setOutlet(const std::string& name, InterfaceObject* target) {
    if (name == "window") return bindOutlet(window_, target);
    if (name == "overlayController") return bindOutlet(overlayController_, target);
    if (name == "swipeController") return bindOutlet(swipeController_, target);
    if (name == "drawingController") return bindOutlet(drawingController_, target);
    if (name == "infoController") return bindOutlet(infoController_, target);
    return false;
}

// Without a presenter the answer runs before this returns, so callers must be ready for an
// immediate false.
void tressimoipadAppDelegate::present(const AppPrompt& prompt, std::function<void(bool)> answer) {
    if (presenter_) {
        presenter_(prompt, std::move(answer));
        return;
    }
    logLine("%s %s [%s / %s]: no alert can be shown here; taken as \"%s\"", prompt.title.c_str(),
            prompt.message.c_str(), prompt.actionTitle.c_str(), prompt.cancelTitle.c_str(), prompt.cancelTitle.c_str());
    answer(false);
}

bool tressimoipadAppDelegate::application_willFinishLaunchingWithOptions() {
    UtilClass::initCoreImageFilters(kPointillizeRadius, kDiscBlurRadius);
    return true;
}

bool tressimoipadAppDelegate::application_didFinishLaunchingWithOptions() {
    // The one-time flags as this launch found them: the first activation writes "run_yet_3.2.3"
    // long before a person can leave the intro, so the upgrade question reads these.
    ranBefore321_ = rawFlag(settings::kRunYet321);
    ranBefore323_ = rawFlag(settings::kRunYet323);

    QuorvixStateManager& state = QuorvixStateManager::globalState();
    // The result of the previous load is read before startLoading begins a new one; the other way
    // round it would describe this launch.
    state.setFailedLastLoad(!QuorvixStateManager::didfinishLoading());
    QuorvixStateManager::startLoading();

    // Registered before the intro can be shown, so its button finds a listener. The block runs for
    // as long as the token is held.
    getStartedObserver_ = NotificationCenter::defaultCenter().addObserver(
        notifications::kGetStarted, [this](const Notification&) { getStarted(); });

    // The intro needs a window, an info controller and an unset 3.2.3 flag. If one of these fails,
    // the drawing screen comes up at once.
    if (!ranBefore323_ && window_ && infoController_) {
        window_->setRootViewController(infoController_->shared_from_this());
        window_->makeKeyAndVisible();
    } else {
        getStarted();
    }
    checkAndPerformUpgrade();

    if (drawingController_) {
        drawingViewController* dc = drawingController_;
        // The UUID is asked for when the delay ends, not here. By then checkAndPerformUpgrade has
        // put an old drawing at the front of the list, so it can be the one that loads.
        RunLoop::main().performAfter(kFirstDrawingDelay, dc, [dc] { dc->finalizeLoad(dc->drawing_manager().getFirstUUID()); });
    }
    return true;
}

// Fades the drawing view out, then puts the overlay above it and fades both in. The overlay is
// complete about 0.9 s after the call (0.4 + 0.5) and the drawing about 1.2 s after it (0.4 +
// 0.8). Without a window or a drawing controller nothing happens and drawingScreenShown_ stays
// false.
void tressimoipadAppDelegate::getStarted() {
    if (!window_ || !drawingController_) return;
    drawingScreenShown_ = true;
    std::shared_ptr<ViewController> dc = drawingController_->shared_from_this();
    window_->setRootViewController(dc);
    std::shared_ptr<View> drawingView = dc->viewRef();
    // The fade ends on the frame clock, perhaps after the app is gone: hold everything weakly.
    std::weak_ptr<View> weakWindow = window_->sharedFromThis();
    std::weak_ptr<ViewController> weakDc = dc;
    std::weak_ptr<ViewController> weakOverlay;
    if (overlayController_) weakOverlay = overlayController_->weak_from_this();
    std::weak_ptr<View> weakView = drawingView;
    fade(drawingView, 0.0, kDrawingFadeOut, [weakWindow, weakDc, weakOverlay, weakView](bool) {
        auto window = std::dynamic_pointer_cast<Window>(weakWindow.lock());
        auto dc = weakDc.lock();
        auto drawingView = weakView.lock();
        if (!window || !dc || !drawingView) return;
        window->setRootViewController(dc);
        auto overlay = weakOverlay.lock();
        if (overlay) {
            std::shared_ptr<View> ov = overlay->viewRef();
            // Made transparent before it is inserted, so the overlay never flashes at full
            // strength ahead of its fade.
            ov->setAlpha(0.0);
            window->insertSubviewAbove(ov, drawingView.get());
            ov->setFrame(drawingView->frame());
        }
        window->makeKeyAndVisible();
        if (overlay) fade(overlay->viewRef(), 1.0, kOverlayFadeIn);
        fade(drawingView, 1.0, kDrawingFadeIn);
    });

    // Asks only people who come from 3.2.1. A new install has both flags false and is not asked;
    // with 3.2.1 set and 3.2.3 unset the question appears. True keeps the tray hidden until
    // requested, and a dismissal leaves it always on.
    if (ranBefore321_ && !ranBefore323_) {
        present({kSimplifyTitle, kSimplifyMessage, kSimplifyLegacy, kSimplifyAlways},
                [](bool legacy) { UtilClass::setBool(settings::kLegacyToolTray.key, legacy); });
        ranBefore321_ = false;  // asked once
    }
}

void tressimoipadAppDelegate::applicationDidBecomeActive() {
    checkForPointilization();
    // Both flags are read before the next write sets the 3.2.3 one. Later activations therefore
    // find b true and skip both branches below, which leaves settings changed since then alone.
    const bool a = rawFlag(settings::kRunYet321);
    const bool b = rawFlag(settings::kRunYet323);
    UtilClass::setBool(settings::kRunYet323.key, true);
    if (!a && !b) {
        UtilClass::setBool(settings::kFocusCircleEnabled.key, true);
        UtilClass::setBool(settings::kSoftActive.key, false);
        UtilClass::setBool(settings::kPointillismShader.key, true);
        UtilClass::setBool(settings::kPointillismShaderSoft.key, true);
    } else if (a && !b && UtilClass::shadeBetweenStrokes()) {
        UtilClass::setBool(settings::kLegacyCrossShade.key, true);
    }
    // Any non-zero value asks for the reset (256 included).
    if (UtilClass::getDefaultInt(settings::kResetHelpHints) != 0) {
        // Put back to zero so that one request causes one reset, not one at each activation.
        UserDefaults::standard().setInteger(settings::kResetHelpHints.key, 0);
        QuorvixActions::resetActions();
    }
    // Counted after the possible reset, so this start is not wiped along with the older counts.
    QuorvixActions::incrementAction(kActionQuorvixStarted);
}

// Settles the shader choice once. People with the 1.4 flag are asked and others get the shader
// directly; if the shader is already on, nothing is written.
void tressimoipadAppDelegate::checkForPointilization() {
    if (UtilClass::getDefaultBool(settings::kPointillismShaderNag) || UtilClass::getDefaultBool(settings::kPointillismShader))
        return;
    if (rawFlag(settings::kRunYet14)) {
        // The answer is stored inverted, because the action button means keeping the old look:
        // true turns the shader off, and a dismissal (false) turns it on.
        present({kPointillismTitle, kPointillismMessage, kPointillismKeep, kPointillismUse},
                [](bool keep) { UtilClass::setBool(settings::kPointillismShader.key, !keep); });
    } else {
        UtilClass::setBool(settings::kPointillismShader.key, true);
    }
    UtilClass::setBool(settings::kPointillismShaderNag.key, true);
}

// Copies the pencil and eraser settings into the defaults, unless pressure sets them or there is
// no canvas with a drawing. It does not synchronise, so callers do that afterwards.
void tressimoipadAppDelegate::storeToolValues() {
    if (UtilClass::pressureSensitive() || !drawingController_) return;
    MainView* canvas = drawingController_->mainView();
    if (!canvas || !canvas->drawing()) return;
    auto& d = UserDefaults::standard();
    d.setFloat(settings::kActivePencilRadius.key, float(canvas->getPencilRadius()));
    d.setFloat(settings::kActivePencilRotation2.key, float(canvas->getPencilRotation()));
    d.setFloat(settings::kActiveEraserRadius.key, float(canvas->getEraserRadius()));
    d.setFloat(settings::kActiveEraserRotation.key, float(canvas->getEraserRotation()));
}

void tressimoipadAppDelegate::applicationWillResignActive() {
    const int o = currentDeviceProfile().deviceOrientation;
    if (drawingController_) drawingController_->archiveData(false, o, false, false, true);
    UserDefaults::standard().synchronize();
    // These values and the counters enter the defaults after the first synchronise, so the second
    // one is needed to write them out.
    storeToolValues();
    QuorvixActions::persistDictionary();
    UserDefaults::standard().synchronize();
}

void tressimoipadAppDelegate::applicationWillTerminate() {
    const int o = currentDeviceProfile().deviceOrientation;
    UserDefaults::standard().synchronize();
    if (drawingController_) {
        drawingController_->archiveData(false, o, false, true, true);
        // Blocks until pending saves are done, since the process ends soon after; resigning active
        // does not wait.
        drawingController_->waitForPendingSaves();
    }
    // The tool values and the counters go in before the last synchronise, so they reach the
    // file even though the process ends right after.
    storeToolValues();
    QuorvixActions::persistDictionary();
    UserDefaults::standard().synchronize();
}

// Moves the old picture and its data to names made from a new UUID. The picture's presence is the
// sign that work remains: once moved, later launches return at the first check, while a failed
// move leaves it there for the next launch to try again.
void tressimoipadAppDelegate::checkAndPerformUpgrade() {
    const auto image = IOManager::getFullPath(kOldImageFile);
    if (!files::exists(image)) return;
    const std::string u = IOManager::getUUID();
    std::string error;
    if (!files::moveItem(image, IOManager::getFullPath(IOManager::getFileNameForImage(u)), &error)) {
        logLine("The old drawing \"%s\" could not be moved into the library (%s); it stays as it is",
                kOldImageFile, error.c_str());
        return;
    }
    const auto data = IOManager::getFullPath(kOldDataFile);
    if (!files::exists(data) || !files::moveItem(data, IOManager::getFullPath(IOManager::getFileNameForData(u)), &error)) {
        // `error` is empty when the data file was missing, because no move was tried in that case.
        logLine("The old drawing's \"%s\" could not be moved (%s); its picture is kept as %s",
                kOldDataFile, error.empty() ? "no such file" : error.c_str(), IOManager::getFileNameForImage(u).c_str());
        return;
    }
    // Reached only when both files have moved, so the library never lists a drawing that lacks its
    // data.
    if (drawingController_) drawingController_->drawing_manager().insertDrawingAtFront(u);
}

}  // namespace qvx
