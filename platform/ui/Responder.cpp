/*
 * Keeps the one first responder of the process and walks the responder chain to find who can
 * perform an action. The slot changes hands only when the current holder agrees to resign, or
 * empties when the holder is destroyed.
 */
#include "platform/ui/Responder.h"

namespace qvx {

namespace {
// Main thread only, like everything in the view layer. Cleared when the responder goes away.
Responder* gFirstResponder = nullptr;
}  // namespace

Responder::~Responder() {
    if (gFirstResponder == this) gFirstResponder = nullptr;
}

bool Responder::becomeFirstResponder() {
    if (gFirstResponder == this) return true;
    // Asked before the current holder resigns, so a refusal here leaves that holder in place.
    if (!canBecomeFirstResponder()) return false;
    if (gFirstResponder && !gFirstResponder->resignFirstResponder()) return false;
    gFirstResponder = this;
    return true;
}

bool Responder::resignFirstResponder() {
    if (gFirstResponder != this) return true;
    if (!canResignFirstResponder()) return false;
    gFirstResponder = nullptr;
    return true;
}

bool Responder::isFirstResponder() const { return gFirstResponder == this; }

Responder* Responder::firstResponder() { return gFirstResponder; }

Responder* Responder::targetForAction(const std::string& action, InterfaceObject* sender) {
    for (Responder* r = this; r; r = r->nextResponder())
        if (r->canPerformAction(action, sender)) return r;
    return nullptr;
}

}  // namespace qvx
