/*
 * Builds, places and removes one shared popup of command buttons. showMenu asks the first
 * responder's chain which commands it can take, lays out a button for each and keeps the list in
 * shown_. A tap goes through choose, which finds the title in shown_, hides the menu and runs the
 * handler.
 */
#include "platform/ui/EditMenu.h"

#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace qvx {

EditMenu& EditMenu::shared() {
    static EditMenu menu;
    return menu;
}

void EditMenu::showMenu(View& view, Rect rect) {
    hideMenu();
    Window* window = view.window();
    if (!window) return;
    Responder* first = Responder::firstResponder();
    std::vector<Entry> entries;
    auto offer = [&](const std::string& title, const std::string& action) {
        if (first && first->targetForAction(action, nullptr)) entries.push_back({title, action});
    };
    offer("Copy", "copy:");
    offer("Paste", "paste:");
    for (auto& item : items_) offer(item.title, item.action);
    if (entries.empty()) return;

    const Rect target = view.convertRectToView(rect, window);
    const double itemW = 90, h = 36;
    const double w = itemW * double(entries.size());
    // Two entries make a row 180 wide; over a target spanning x 100 to 140 it starts at 120 - 90 =
    // 30.
    double x = target.origin.x + target.size.width / 2 - w / 2;
    double y = target.origin.y - h - 8;
    const Rect wb = window->bounds();
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp
    // forbids; a row too wide for the window starts 4 from its left edge.
    x = std::clamp(x, wb.origin.x + 4, std::max(wb.origin.x + 4, wb.origin.x + wb.size.width - w - 4));
    if (y < wb.origin.y + 4) y = target.origin.y + target.size.height + 8;
    auto popup = View::make<View>(makeRect(x, y, w, h));
    popup->setBackgroundColor(Color::white(0.15, 0.95));
    popup->layer().setCornerRadius(8);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto b = View::make<Button>(makeRect(itemW * double(i), 0, itemW, h));
        b->setTitle(entries[i].title);
        b->setTitleColor(Color::white(1, 1));
        const std::string title = entries[i].title;
        b->addAction(ControlEventTouchUpInside, [title](InterfaceObject*, const Event*) { EditMenu::shared().choose(title); });
        popup->addSubview(b);
    }
    window->addSubview(popup);
    popup_ = popup;
    shown_ = std::move(entries);
}

void EditMenu::hideMenu() {
    if (!popup_) return;
    // Emptied before the view is removed, so a nested call during the removal finds the menu
    // already hidden.
    auto gone = std::move(popup_);
    popup_.reset();
    shown_.clear();
    gone->removeFromSuperview();
}

std::vector<std::string> EditMenu::visibleTitles() const {
    std::vector<std::string> out;
    for (auto& e : shown_) out.push_back(e.title);
    return out;
}

bool EditMenu::choose(const std::string& title) {
    for (const Entry& e : shown_) {
        if (e.title != title) continue;
        // Copied because hideMenu clears shown_ and destroys e.
        const std::string action = e.action;
        hideMenu();
        Responder* first = Responder::firstResponder();
        Responder* target = first ? first->targetForAction(action, nullptr) : nullptr;
        // Still true: the command was on show, though the responder has changed since.
        if (!target) return true;
        if (ActionHandler h = target->actionNamed(action)) h(nullptr, nullptr);
        else logLine("edit menu: %s can perform %s but has no handler for it", "the responder", action.c_str());
        return true;
    }
    return false;
}

}  // namespace qvx
