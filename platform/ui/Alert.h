#pragma once
// Alerts and action sheets: a title, a message and actions, each with a style. Presented
// modally from a controller; choosing an action dismisses the alert and then runs the action's
// handler. On a tablet an action sheet points at its source view and rect.
//
// An alert asked to be shown without a presenter (or one that cannot present) is not lost: its
// title and message go to the log.

#include "platform/foundation/Geometry.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvx {

class Button;
class View;

enum class AlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };
enum class AlertStyle { ActionSheet = 0, Alert = 1 };

struct AlertAction {
    std::string title;
    AlertActionStyle style = AlertActionStyle::Default;
    std::function<void(const AlertAction&)> handler;
    bool enabled = true;
};

class AlertController : public ViewController {
public:
    AlertController(std::string title, std::string message, AlertStyle style);

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    AlertStyle preferredStyle() const { return style_; }

    // A second cancel action is refused (logged): an alert has at most one.
    void addAction(AlertAction action);
    const std::vector<AlertAction>& actions() const { return actions_; }

    // Where an action sheet points on a tablet (not owned; may be null).
    void setSourceView(View* view) { sourceView_ = view; }
    View* sourceView() const { return sourceView_; }
    void setSourceRect(Rect rect) { sourceRect_ = rect; }
    Rect sourceRect() const { return sourceRect_; }

    // Presents from `presenter`; without one (or when it refuses) the alert is logged instead.
    static void show(const std::shared_ptr<AlertController>& alert, ViewController* presenter, bool animated = true);

    // Chooses an action as a tap on its button does (tests, keyboard). Disabled actions and
    // indexes out of range do nothing.
    void chooseAction(std::size_t index);

    void loadView() override;
    // The action buttons, in the order of actions() (made with the view).
    const std::vector<std::shared_ptr<Button>>& actionButtons() const { return buttons_; }

private:
    std::string title_, message_;
    AlertStyle style_;
    std::vector<AlertAction> actions_;
    std::vector<std::shared_ptr<Button>> buttons_;
    View* sourceView_ = nullptr;  // not owned
    Rect sourceRect_;
    bool chosen_ = false;
};

}  // namespace qvx
