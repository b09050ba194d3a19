/*
 * Builds a dimmed screen-sized view with a panel of title, message and action buttons, and runs
 * the handler of the action chosen. A tap goes from the button to chooseAction(), which accepts
 * one choice in the controller's lifetime. loadView() copies titles, styles and enabled flags into
 * the buttons, so actions have to be added before the view is loaded to appear.
 */
#include "platform/ui/Alert.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

#include <algorithm>

namespace qvx {

AlertController::AlertController(std::string title, std::string message, AlertStyle style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
}

void AlertController::addAction(AlertAction action) {
    if (action.style == AlertActionStyle::Cancel &&
        std::any_of(actions_.begin(), actions_.end(),
                    [](const AlertAction& a) { return a.style == AlertActionStyle::Cancel; })) {
        logLine("alert: refused a second cancel action (\"%s\")", action.title.c_str());
        return;
    }
    actions_.push_back(std::move(action));
}

void AlertController::show(const std::shared_ptr<AlertController>& alert, ViewController* presenter, bool animated) {
    if (!alert) return;
    // The presenter must be in a window and not be presenting already; otherwise the text is
    // logged and no handler runs.
    if (presenter && presenter->window() && !presenter->presentedViewController()) {
        presenter->presentViewController(alert, animated);
        return;
    }
    logLine("alert (nowhere to show it): %s: %s", alert->title_.c_str(), alert->message_.c_str());
}

void AlertController::chooseAction(std::size_t index) {
    if (chosen_ || index >= actions_.size() || !actions_[index].enabled) return;
    // Set before the dismissal starts, so a second tap while the alert is leaving is ignored.
    chosen_ = true;
    AlertAction action = actions_[index];
    // The closure holds the controller and a copy of the action, so both last until the handler
    // has run.
    auto self = shared_from_this();
    auto run = [self, action] {
        if (action.handler) action.handler(action);
    };
    // A presented alert hands the handler to the dismissal as its completion; otherwise it is
    // posted and runs after this call returns.
    if (presentingViewController()) dismissViewController(true, run);
    else RunLoop::main().post(run);
}

void AlertController::loadView() {
    const Rect screen = Screen::main().bounds();
    auto root = View::make<View>(screen);
    root->setBackgroundColor(Color(0, 0, 0, 0.3));
    // At most 300 points wide, with 20 points free on either side of a narrow screen: 320 points
    // give a panel of 280.
    const double w = std::min(300.0, screen.size.width - 40), rowH = 44;
    const double textH = 70;
    // Two actions give a height of 70 + 2 * 44 = 158.
    const double h = textH + rowH * double(actions_.size());
    auto panel = View::make<View>(makeRect((screen.size.width - w) / 2,
                                           style_ == AlertStyle::Alert ? (screen.size.height - h) / 2
                                                                       : screen.size.height - h - 10,
                                           w, h));
    panel->setBackgroundColor(Color::white(0.97, 1));
    panel->layer().setCornerRadius(13);
    panel->setClipsToBounds(true);
    auto titleLabel = View::make<Label>(makeRect(12, 8, w - 24, 24));
    titleLabel->setText(title_);
    titleLabel->setTextAlignment(TextAlignment::Center);
    panel->addSubview(titleLabel);
    auto messageLabel = View::make<Label>(makeRect(12, 34, w - 24, 30));
    messageLabel->setText(message_);
    messageLabel->setTextAlignment(TextAlignment::Center);
    panel->addSubview(messageLabel);
    // Clearing first keeps button indexes equal to action indexes if the view is loaded again.
    buttons_.clear();
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        auto b = View::make<Button>(makeRect(0, textH + rowH * double(i), w, rowH));
        b->setTitle(actions_[i].title);
        b->setTitleColor(actions_[i].style == AlertActionStyle::Destructive ? Color(1, 0.23, 0.19, 1)
                                                                            : Color(0, 0.48, 1, 1));
        b->setEnabled(actions_[i].enabled);
        // The controller owns its buttons, so a strong capture in a button's action would form a
        // cycle and keep both alive.
        std::weak_ptr<ViewController> weak = weak_from_this();
        b->addAction(ControlEventTouchUpInside, [weak, i](InterfaceObject*, const Event*) {
            if (auto self = std::static_pointer_cast<AlertController>(weak.lock())) self->chooseAction(i);
        });
        panel->addSubview(b);
        buttons_.push_back(b);
    }
    root->addSubview(panel);
    setView(root);
}

}  // namespace qvx
