#pragma once
// An object in the chain that input and edit actions travel along: a view passes what it does
// not handle to its controller (when it is the controller's root view) or its superview, a
// controller to its view's superview. One responder at a time may be the first responder, the
// receiver of edit-menu actions and keys.

#include "platform/ui/InterfaceObject.h"

#include <string>
#include <vector>

namespace qvx {

class Touch;
using TouchSet = std::vector<Touch*>;  // see Touch.h

class Responder : public InterfaceObject {
public:
    Responder() = default;
    ~Responder() override;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    virtual Responder* nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // Answers false (and changes nothing) when this responder refuses or the current first
    // responder will not resign.
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;
    static Responder* firstResponder();

    // Whether this responder handles the edit action `action` ("copy:", "paste:", or a custom
    // item's action) for `sender`.
    virtual bool canPerformAction(const std::string& action, InterfaceObject* sender) const {
        return false;
    }
    // The first responder along the chain from this one that can perform `action`, or null.
    Responder* targetForAction(const std::string& action, InterfaceObject* sender);

    // Touches left to the view by the gesture recognisers (see Touch.h, GestureArena.h). The
    // default passes them on to the next responder. Defined in Touch.cpp.
    virtual void touchesBegan(const TouchSet& touches, const Event* event);
    virtual void touchesMoved(const TouchSet& touches, const Event* event);
    virtual void touchesEnded(const TouchSet& touches, const Event* event);
    virtual void touchesCancelled(const TouchSet& touches, const Event* event);
};

}  // namespace qvx
