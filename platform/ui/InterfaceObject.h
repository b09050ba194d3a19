#pragma once
// The base of every object an interface file can make: views, controllers, constraints and the
// app's own classes. An interface file names an object's class, sets its properties, connects its
// outlets (named references to other objects of the file) and wires controls to its actions.
// Each class answers the names it knows and passes the others to its base class.

#include "platform/foundation/Json.h"

#include <functional>
#include <string>

namespace qvx {

class Event;  // an input event; touches arrive with the input layer
class InterfaceObject;

// What a control calls when it fires: the control that sent it and the event (may be null).
using ActionHandler = std::function<void(InterfaceObject* sender, const Event* event)>;

class InterfaceObject {
public:
    virtual ~InterfaceObject() = default;

    // Connects the outlet `name` to `target` (null clears it). Answers false when the class has
    // no outlet of that name or the target is of the wrong class.
    virtual bool setOutlet(const std::string& name, InterfaceObject* target) { return false; }

    // The handler behind an action name (for instance "undoAction:"), or an empty function when
    // the class has no such action. The handler must not outlive this object.
    virtual ActionHandler actionNamed(const std::string& name) { return {}; }

    // Wires one of this object's events (a control event such as "touchUpInside") to
    // `handler`. Answers false when the object has no such event.
    virtual bool connectAction(const std::string& event, ActionHandler handler) { return false; }

    // Applies one property of an interface file. Answers false for an unknown key; throws
    // (nlohmann::json::exception or std::invalid_argument) when the value has the wrong shape.
    virtual bool applyInterfaceProperty(const std::string& key, const Json& value) { return false; }

    // Called once, after every object of the file was made, set up and connected.
    virtual void awakeFromInterface() {}

protected:
    // Sets `slot` to `target` when it is a T (or null); false for any other class.
    template <class T>
    static bool bindOutlet(T*& slot, InterfaceObject* target) {
        if (!target) {
            slot = nullptr;
            return true;
        }
        T* typed = dynamic_cast<T*>(target);
        if (!typed) return false;
        slot = typed;
        return true;
    }
};

}  // namespace qvx
