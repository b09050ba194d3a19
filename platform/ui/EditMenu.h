#pragma once
// The edit menu: a small popup row of commands shown over a target rect of a view. It offers
// the standard Copy and Paste and the custom items, each only when the first responder's chain
// can perform its action (canPerformAction); choosing one runs the handler the responder gives
// for the action name (actionNamed, e.g. "copy:", "exportLayer:") and hides the menu.
// Main thread only.

#include "platform/foundation/Geometry.h"

#include <memory>
#include <string>
#include <vector>

namespace qvx {

class View;

struct EditMenuItem {
    std::string title;
    std::string action;  // "exportLayer:"
};

class EditMenu {
public:
    static EditMenu& shared();

    void setMenuItems(std::vector<EditMenuItem> items) { items_ = std::move(items); }
    const std::vector<EditMenuItem>& menuItems() const { return items_; }

    // Shows the menu above `rect` (in `view`'s space) in the view's window; nothing is shown when
    // no command is available or the view is not in a window.
    void showMenu(View& view, Rect rect);
    void hideMenu();  // does nothing when hidden
    bool isMenuVisible() const { return popup_ != nullptr; }

    // The titles on show, in order.
    std::vector<std::string> visibleTitles() const;
    // Chooses the command with that title, as a tap does; false when none is shown.
    bool choose(const std::string& title);

private:
    EditMenu() = default;
    struct Entry {
        std::string title, action;
    };
    std::vector<EditMenuItem> items_;
    std::vector<Entry> shown_;
    std::shared_ptr<View> popup_;
};

}  // namespace qvx
