#pragma once
// Payloads of the hint and drawing-reference notifications. They travel in a notification's
// object as std::shared_ptr (the notification and its handlers share them).

#include "platform/foundation/Geometry.h"

#include <any>
#include <string>

namespace qvx {

class QuorvixActionHintMessage {
public:
    QuorvixActionHintMessage() = default;
    // The text and the action (a QuorvixActionType); required state 0, that is any state.
    QuorvixActionHintMessage(std::string text, int action)
        : message_(std::move(text)), action_(action) {}

    const std::string& message() const { return message_; }
    void setMessage(std::string text) { message_ = std::move(text); }
    int action() const { return action_; }
    void setAction(int action) { action_ = action; }
    // The QVXState in which the hint may show; 0 means any.
    int requiredState() const { return requiredState_; }
    void setRequiredState(int state) { requiredState_ = state; }

private:
    std::string message_;
    int action_ = 0;
    int requiredState_ = 0;
};

// A request to reference another drawing from a view: the view (a handle of the screen's
// choosing, not owned), the drawing's UUID and the view's frame when the request was made.
class QuorvixActionMakeDrawingReference {
public:
    QuorvixActionMakeDrawingReference() = default;
    QuorvixActionMakeDrawingReference(std::any view, std::string uuid, Rect frame)
        : view_(std::move(view)), uuid_(std::move(uuid)), frame_(frame) {}

    const std::any& View() const { return view_; }
    void setView(std::any view) { view_ = std::move(view); }
    const std::string& uuid() const { return uuid_; }
    void setUuid(std::string uuid) { uuid_ = std::move(uuid); }
    const Rect& frame() const { return frame_; }
    void setFrame(Rect frame) { frame_ = frame; }

private:
    std::any view_;
    std::string uuid_;
    Rect frame_;
};

}  // namespace qvx
