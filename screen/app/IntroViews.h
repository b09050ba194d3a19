#pragma once
// The intro's small classes: the touch-anywhere welcome panel, and two classes that interface
// files name but that add nothing to their platform bases.

#include "platform/ui/ViewController.h"
#include "platform/ui/View.h"

namespace qvx {

class Label;

// A touch fades the panel's grandparent out, then posts "GetStarted" and asks for the welcome
// hint 2 s later.
class UIQVXInfoView : public View {
public:
    static constexpr const char* kClassName = "UIQVXInfoView";
    static constexpr const char* kWelcomeHint =
        "Welcome to Quorvix\nThis help message can be dismissed by swiping it up or down";
    static constexpr double kFadeSeconds = 0.5;
    static constexpr unsigned kHintDelay = 2;

    using View::View;
    void touchesBegan(const TouchSet& touches, const Event* event) override;
    bool setOutlet(const std::string& name, InterfaceObject* target) override;
    Label* introLabel() const { return introLabel_; }

private:
    Label* introLabel_ = nullptr;  // a subview
};

class MirelaneIntroPage : public ViewController {
public:
    using ViewController::ViewController;
};

// Stands for the platform's navigation controller that holds the intro in a file.
class UIInfoViewController : public ViewController {
public:
    using ViewController::ViewController;
};

// The controller that holds the swipe-from-bottom recogniser's screen; nothing of its own.
class swipeController : public ViewController {
public:
    using ViewController::ViewController;
};

}  // namespace qvx
