/*
 * Handles the touch on the welcome panel: the view two levels up fades out, and when that ends the
 * start notification is posted and then the hint requested.
 */
#include "screen/app/IntroViews.h"

#include "engine/services/NotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "engine/services/QVXMessage.h"
#include "platform/ui/Label.h"
#include "screen/canvas/CanvasAnimator.h"

namespace qvx {

bool UIQVXInfoView::setOutlet(const std::string& name, InterfaceObject* target) {
    if (name == "introLabel") return bindOutlet(introLabel_, target);
    return View::setOutlet(name, target);
}

void UIQVXInfoView::touchesBegan(const TouchSet&, const Event*) {
    View* parent = superview();
    View* grand = parent ? parent->superview() : nullptr;
    // Captures nothing of the panel, so it does not depend on the panel still existing when the
    // fade ends. Its bool is ignored: both calls are made whatever the animator reports.
    auto finish = [](bool) {
        NotificationCenter::defaultCenter().post(notifications::kGetStarted);
        QVXMessage::RequestHintMessage(kWelcomeHint, kHintDelay);
    };
    if (!grand) {
        finish(true);
        return;
    }
    AnimationOptions o;
    o.duration = kFadeSeconds;
    CanvasAnimator::animate(o, {grand->sharedFromThis()}, [grand] { grand->setAlpha(0); }, finish);
}

}  // namespace qvx
