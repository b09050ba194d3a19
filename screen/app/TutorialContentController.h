#pragma once
// One animated intro page, made from an interface file by contentControllerForPageIndex. What
// the page animates depends on the tag (0, 1 or 2) of its root view; its button posts
// "GetStarted". Outlets point into the page's own view tree (raw pointers).

#include "platform/ui/ViewController.h"

#include <memory>

namespace qvx {

class Button;
class ImageView;
class Label;
class View;

class TutorialContentController : public ViewController {
public:
    static constexpr const char* kClassName = "TutorialContentController";
    static constexpr const char* kPhonePage = "Intro_iPhone";
    static constexpr const char* kTabletPage = "TutorialContent_iPad";
    static constexpr const char* kAppName = "Quorvix";

    explicit TutorialContentController(std::string interfaceName = {});

    // Page 0 from "Intro_iPhone", pages 2 and 3 from "TutorialContent_iPad", else null.
    static std::shared_ptr<TutorialContentController> contentControllerForPageIndex(unsigned index);

    unsigned PageIndex() const { return PageIndex_; }
    void setPageIndex(unsigned i) { PageIndex_ = i; }
    bool BackingUp() const { return BackingUp_; }
    void setBackingUp(bool on) { BackingUp_ = on; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillTransitionToSize(Size size) override;
    bool prefersStatusBarHidden() const override { return true; }

    void getStartedTouchDown();
    void NextButtonTouchUp();

    Label* WelcomeLabel() const { return WelcomeLabel_; }
    Label* MirelaneLabel() const { return MirelaneLabel_; }
    Label* label(int i) const;
    Button* GetStartedButton() const { return GetStartedButton_; }

    bool setOutlet(const std::string& name, InterfaceObject* target) override;
    ActionHandler actionNamed(const std::string& name) override;

private:
    void animateTag1();

    unsigned PageIndex_ = 0;
    bool BackingUp_ = false;
    Label* WelcomeLabel_ = nullptr;
    Label* MirelaneLabel_ = nullptr;
    Label* Label1_ = nullptr;
    Label* Label2_ = nullptr;
    Label* Label3_ = nullptr;
    Label* Label4_ = nullptr;
    Button* GetStartedButton_ = nullptr;
    View* top_ = nullptr;
    View* middle_ = nullptr;
    ImageView* thumbImage_ = nullptr;
    View* hintView_ = nullptr;
};

}  // namespace qvx
