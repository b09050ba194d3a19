#pragma once
// The intro pager a first start shows: one page (page 0 from "Intro_iPhone") inside the
// `content` view and a button that fades in after 3 s; every way out posts "GetStarted", which
// the app delegate answers by putting the drawing screen in place.
//
// The platform has no page view controller of its own: the pager is this controller holding
// its current page as a child controller, with the data-source answers kept as operations
// (pageBefore / pageAfter) so a swipe handler can ask them.
//
// Ownership: the page controller is a child (owned); the outlets are views of the controller's
// own tree (raw pointers). Main thread only.

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

#include <memory>

namespace qvx {

class Button;
class TutorialContentController;
class View;

class InfoViewController : public ViewController {
public:
    static constexpr const char* kClassName = "InfoViewController";
    static constexpr const char* kStartTitle = "Touch Anywhere to Start Drawing";
    static constexpr const char* kConfigureTitle = "Configure";
    static constexpr double kButtonDelay = 3.0;
    static constexpr double kButtonFade = 0.75;
    static constexpr double kConfigureFade = 0.5;

    InfoViewController() = default;
    ~InfoViewController() override;

    void viewDidLoad() override;
    bool prefersStatusBarHidden() const override { return true; }

    // The pager's data source.
    std::shared_ptr<TutorialContentController> pageBefore(const TutorialContentController& page) const;
    std::shared_ptr<TutorialContentController> pageAfter(const TutorialContentController& page) const;
    static int presentationCount() { return 4; }
    static int presentationIndex() { return 0; }
    bool pageReady() const;

    TutorialContentController* currentPageController() const { return page_.get(); }
    Button* NextButton() const { return NextButton_; }
    View* content() const { return content_; }

    void NextButtonTouchDown();
    bool setOutlet(const std::string& name, InterfaceObject* target) override;
    ActionHandler actionNamed(const std::string& name) override;

private:
    unsigned currentPage_ = 0;
    bool pageReady0_ = false;
    bool pageReady1_ = false;
    bool pageReady2_ = false;
    std::shared_ptr<TutorialContentController> page_;
    ObserverToken readyObserver_;
    View* content_ = nullptr;     // in this controller's view tree
    Button* NextButton_ = nullptr;
    View* tutorialController_ = nullptr;  // the pager's area when the file names one
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qvx
