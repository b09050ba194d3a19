/*
 * Shows the first intro page as a child controller and fades in a button. viewDidLoad makes page
 * 0, starts observing kReadyToConfigure and launches the button's fade; the end of that fade sets
 * pageReady0_, which pageAfter requires before it looks for a following page. Outlets have to be
 * bound before viewDidLoad runs, since it reads them there.
 */
#include "screen/app/InfoViewController.h"

#include "engine/services/NotificationNames.h"
#include "engine/services/SettingsKeys.h"
#include "engine/services/UtilClass.h"
#include "platform/ui/Button.h"
#include "screen/app/TutorialContentController.h"
#include "screen/canvas/CanvasAnimator.h"

namespace qvx {

InfoViewController::~InfoViewController() {
    *alive_ = false;
    readyObserver_.reset();
}

bool InfoViewController::setOutlet(const std::string& name, InterfaceObject* target) {
    if (name == "content") return bindOutlet(content_, target);
    if (name == "NextButton") return bindOutlet(NextButton_, target);
    if (name == "tutorialController") return bindOutlet(tutorialController_, target);
    return ViewController::setOutlet(name, target);
}

ActionHandler InfoViewController::actionNamed(const std::string& name) {
    if (name == "NextButtonTouchDown:forEvent:") return [this](InterfaceObject*, const Event*) { NextButtonTouchDown(); };
    return ViewController::actionNamed(name);
}

void InfoViewController::NextButtonTouchDown() {
    NotificationCenter::defaultCenter().post(notifications::kGetStarted);
}

// Reads the flag of the pager's own current page, not of the page handed to pageAfter. Numbers
// above 2 are never ready.
bool InfoViewController::pageReady() const {
    if (currentPage_ > 2) return false;
    return currentPage_ == 0 ? pageReady0_ : currentPage_ == 1 ? pageReady1_ : pageReady2_;
}

std::shared_ptr<TutorialContentController> InfoViewController::pageBefore(const TutorialContentController& page) const {
    if (page.PageIndex() == 0) return nullptr;
    return TutorialContentController::contentControllerForPageIndex(page.PageIndex() - 1);
}

std::shared_ptr<TutorialContentController> InfoViewController::pageAfter(const TutorialContentController& page) const {
    if (!pageReady() || page.PageIndex() == 3) return nullptr;
    return TutorialContentController::contentControllerForPageIndex(page.PageIndex() + 1);
}

void InfoViewController::viewDidLoad() {
    (void)UtilClass::getDefaultBool(settings::kResetStartup);  // read; changes nothing on these pages
    currentPage_ = 0;
    page_ = TutorialContentController::contentControllerForPageIndex(0);

    // The callbacks below capture a raw this, so they test this weak_ptr before touching a member:
    // it expires when alive_ is destroyed along with the controller.
    std::weak_ptr<bool> alive = alive_;
    readyObserver_ = NotificationCenter::defaultCenter().addObserver(notifications::kReadyToConfigure,
                                                                     [this, alive](const Notification&) {
        if (alive.expired() || !NextButton_) return;
        AnimationOptions o;
        o.duration = kConfigureFade;
        std::shared_ptr<View> button = NextButton_->sharedFromThis();
        Button* b = NextButton_;
        CanvasAnimator::animate(o, {button}, [b] {
            b->setAlpha(1.0);
            b->setTitle(kConfigureTitle);
        });
    });

    View* holder = content_ ? content_ : view();
    if (page_) {
        std::shared_ptr<View> pageView = page_->viewRef();
        addChildViewController(page_);
        const Rect f = pageView->frame();
        // Keeps the page's own width but takes the holder's height: a 320 x 480 page in a 375 x
        // 667 holder becomes 320 x 667. The mask set next matters for later resizes of the holder.
        pageView->setFrame(Rect{f.origin, {f.size.width, holder->bounds().size.height}});
        pageView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        holder->addSubview(pageView);
        page_->didMoveToParentViewController(this);
    }

    if (currentPage_ == 0 && NextButton_) {
        NextButton_->setTitle(kStartTitle);
        AnimationOptions o;
        o.duration = kButtonFade;
        o.delay = kButtonDelay;
        Button* b = NextButton_;
        // The fade ends 3.75 s after it is requested (3 s delay plus 0.75 s), and only then does
        // page 0 count as ready. With no button bound this does not run and pageReady0_ stays
        // false. Nothing here sets the starting alpha, so the fade shows only if the button was
        // transparent before.
        CanvasAnimator::animate(o, {NextButton_->sharedFromThis()}, [b] { b->setAlpha(1.0); },
                                [this, alive](bool) {
                                    if (!alive.expired()) pageReady0_ = true;
                                });
    }
}

}  // namespace qvx
