/*
 * Supplies the intro's pages and plays the animation for each. A page is made from an interface
 * file chosen by index, and viewDidAppear picks its animation by the tag of the view, not by
 * PageIndex. Animations are chains of step calls, where a completion starts the next step. The tag
 * 1 chain ends by posting kReadyToConfigure, while the start button posts kGetStarted.
 */
#include "screen/app/TutorialContentController.h"

#include "engine/services/NotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "screen/canvas/CanvasAnimator.h"

namespace qvx {

namespace {

using Steps = std::function<void()>;

// Animates `view`'s values set by `changes` after `delay` over `duration`; `then` follows.
void step(View* view, double delay, double duration, AnimationCurve curve, std::function<void()> changes,
          std::function<void()> then = {}) {
    // A null view ends the chain here: neither changes nor then runs. Callers can therefore pass
    // an unbound outlet, and their closures use the pointer only when it is set.
    if (!view) return;
    AnimationOptions o;
    o.delay = delay;
    o.duration = duration;
    o.curve = curve;
    CanvasAnimator::animate(o, {view->sharedFromThis()}, std::move(changes), [then = std::move(then)](bool) {
        if (then) then();
    });
}

}  // namespace

TutorialContentController::TutorialContentController(std::string interfaceName)
    : ViewController(std::move(interfaceName)) {}

std::shared_ptr<TutorialContentController> TutorialContentController::contentControllerForPageIndex(unsigned index) {
    // Index 0 takes the phone file; 2 and 3 share the tablet file and differ only in the PageIndex
    // set below. Index 1 and anything above 3 give null, so callers must check the result.
    const char* file = index == 0 ? kPhonePage : (index == 2 || index == 3) ? kTabletPage : nullptr;
    if (!file) return nullptr;
    auto page = std::make_shared<TutorialContentController>(file);
    page->setPageIndex(index);
    return page;
}

bool TutorialContentController::setOutlet(const std::string& name, InterfaceObject* target) {
    if (name == "WelcomeLabel") return bindOutlet(WelcomeLabel_, target);
    if (name == "MirelaneLabel") return bindOutlet(MirelaneLabel_, target);
    if (name == "Label1") return bindOutlet(Label1_, target);
    if (name == "Label2") return bindOutlet(Label2_, target);
    if (name == "Label3") return bindOutlet(Label3_, target);
    if (name == "Label4") return bindOutlet(Label4_, target);
    if (name == "GetStartedButton") return bindOutlet(GetStartedButton_, target);
    if (name == "top") return bindOutlet(top_, target);
    if (name == "middle") return bindOutlet(middle_, target);
    if (name == "_thumbImage") return bindOutlet(thumbImage_, target);
    if (name == "_hintView") return bindOutlet(hintView_, target);
    return ViewController::setOutlet(name, target);
}

ActionHandler TutorialContentController::actionNamed(const std::string& name) {
    if (name == "getStartedTouchDown:") return [this](InterfaceObject*, const Event*) { getStartedTouchDown(); };
    if (name == "NextButtonTouchUp:") return [this](InterfaceObject*, const Event*) { NextButtonTouchUp(); };
    return ViewController::actionNamed(name);
}

// Counts from 1 to 4, like the outlet names. Other numbers, and labels not bound, give null.
Label* TutorialContentController::label(int i) const {
    switch (i) {
    case 1: return Label1_;
    case 2: return Label2_;
    case 3: return Label3_;
    case 4: return Label4_;
    default: return nullptr;
    }
}

void TutorialContentController::getStartedTouchDown() {
    NotificationCenter::defaultCenter().post(notifications::kGetStarted);
}

void TutorialContentController::NextButtonTouchUp() { logLine("HERE"); }

void TutorialContentController::viewDidLoad() {
    // The hint banner's blurred backdrop arrives with the hint banner; a page without one
    // connected skips it.
    if (hintView_) hintView_->setHidden(true);
}

void TutorialContentController::viewWillTransitionToSize(Size size) { view()->setFrame(Rect{{0, 0}, size}); }

void TutorialContentController::viewDidAppear(bool) {
    // These go back to transparent at each appearance, so their animation can play from the
    // beginning again. WelcomeLabel_ and MirelaneLabel_ are not reset here and start from whatever
    // alpha they have.
    for (View* v : {static_cast<View*>(thumbImage_), static_cast<View*>(Label1_), static_cast<View*>(Label2_),
                    static_cast<View*>(Label3_), static_cast<View*>(Label4_)})
        if (v) v->setAlpha(0);
    switch (view()->tag()) {
    case 0: {
        Label* welcome = WelcomeLabel_;
        // The label fades in from 0.8 to 1.3 s, then moves up 200 points while fading out until
        // 2.8 s. MirelaneLabel_ overlaps this, fading in from 1.5 to 3.2 s.
        step(welcome, 0.8, 0.5, AnimationCurve::EaseInOut, [welcome] { welcome->setAlpha(1); }, [welcome] {
            step(welcome, 0, 1.5, AnimationCurve::EaseInOut, [welcome] {
                Point c = welcome->center();
                welcome->setCenter({c.x, c.y - 200});
                welcome->setAlpha(0);
            });
        });
        if (Label* name = MirelaneLabel_) {
            name->setText(kAppName);
            step(name, 1.5, 1.7, AnimationCurve::EaseInOut, [name] { name->setAlpha(1); });
        }
        break;
    }
    case 1: animateTag1(); break;
    case 2:
        if (ImageView* t = thumbImage_) step(t, 0, 0.25, AnimationCurve::EaseInOut, [t] { t->setAlpha(0.5); });
        break;
    default: break;
    }
}

void TutorialContentController::animateTag1() {
    Label *l1 = Label1_, *l2 = Label2_, *l3 = Label3_, *l4 = Label4_;
    View *top = top_, *middle = middle_;
    // The sequence needs all six views; with one missing it does not start and kReadyToConfigure
    // is not posted.
    if (!l1 || !l2 || !l3 || !l4 || !top || !middle) return;
    auto place = [](View* v, double x, double y) {
        const Rect f = v->frame();
        v->setFrame(Rect{{x, y}, f.size});
    };
    // Puts the label's right edge on the middle of top: with top 400 wide and l1 150 wide, x is
    // 400 / 2 - 150 = 50 and the label ends at 200. l3 is later placed at 50 + 150 = 200, so the
    // two join into one line. The y value is the label's top edge, not its centre. l2 and l4 are
    // laid out the same way from middle.
    place(l1, top->bounds().size.width / 2 - l1->frame().size.width, top->bounds().size.height / 2);
    step(l1, 0, 0.74, AnimationCurve::EaseInOut, [l1] { l1->setAlpha(1); }, [l1, l3, place] {
        place(l3, l1->frame().origin.x + l1->frame().size.width, l1->frame().origin.y);
        step(l3, 0, 0.4, AnimationCurve::EaseInOut, [l3] { l3->setAlpha(1); });
    });
    place(l2, middle->bounds().size.width / 2 - l2->frame().size.width, middle->bounds().size.height / 2);
    place(l4, l2->frame().origin.x + l2->frame().size.width, l2->frame().origin.y);
    // Held weakly so that the pending animation does not keep the page alive; if the page is gone
    // by the end, nothing is posted.
    std::weak_ptr<ViewController> self = weak_from_this();
    // Counted from the start of this method, l1 is opaque at 0.74 s and l3 at 1.14 s, top fades
    // from 1.5 to 2.5 s, and l2 fades in from 2.0 to 2.75 s. l4 then waits 0.5 s and is opaque at
    // 4.0 s, when the notification goes out.
    step(l2, 2.0, 0.75, AnimationCurve::EaseIn, [l1, l2, l3] {
        l2->setAlpha(1);
        l1->setAlpha(0);
        l3->setAlpha(0);
    }, [l4, self] {
        step(l4, 0.5, 0.75, AnimationCurve::EaseIn, [l4] { l4->setAlpha(1); }, [self] {
            if (auto s = self.lock()) NotificationCenter::defaultCenter().post(notifications::kReadyToConfigure, s.get());
        });
    });
    step(top, 1.5, 1.0, AnimationCurve::EaseIn, [top] { top->setAlpha(0); });
}

}  // namespace qvx
