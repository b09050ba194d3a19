/*
 * Keeps a list of shared items and a parallel list of buttons, with null where an item is a space.
 * Setting the items links them to the bar and rebuilds the buttons; a later change to an item goes
 * through its toolbar pointer and refreshes its button in place. A press travels the other way,
 * from the button to the item's trigger and on to its action. Items named in an interface file are
 * collected by index first and installed together on awakening.
 */
#include "platform/ui/Toolbar.h"

#include "platform/ui/InterfaceValues.h"

#include <algorithm>
#include <stdexcept>

namespace qvx {

// ---------------------------------------------------------------------------------------------
// BarButtonItem

BarButtonItem::BarButtonItem(std::string title, ActionHandler action)
    : title_(std::move(title)), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(BarButtonSystemItem item, ActionHandler action)
    : systemItem_(item), action_(std::move(action)) {}

// An item that is on no bar just stores its new values; rebuild reads them when it is added.
void BarButtonItem::changed() {
    if (toolbar_) toolbar_->itemDidChange(this);
}

void BarButtonItem::setTitle(std::string title) {
    title_ = std::move(title);
    changed();
}

void BarButtonItem::setEnabled(bool on) {
    enabled_ = on;
    changed();
}

// Negative widths become 0, which layout takes as no explicit width.
void BarButtonItem::setWidth(double width) {
    width_ = std::max(0.0, width);
    changed();
}

// A title of its own wins over the system word. Spaces and untitled plain items give an empty
// string.
std::string BarButtonItem::displayTitle() const {
    if (!title_.empty()) return title_;
    switch (systemItem_) {
    case BarButtonSystemItem::Done: return "Done";
    case BarButtonSystemItem::Cancel: return "Cancel";
    case BarButtonSystemItem::Edit: return "Edit";
    case BarButtonSystemItem::Save: return "Save";
    case BarButtonSystemItem::Add: return "+";
    case BarButtonSystemItem::Trash: return "Delete";
    case BarButtonSystemItem::Action: return "Share";
    default: return {};
    }
}

void BarButtonItem::trigger(const Event* event) {
    if (!enabled_ || !action_) return;
    auto action = action_;  // the action may replace itself
    action(this, event);
}

bool BarButtonItem::connectAction(const std::string& event, ActionHandler handler) {
    if (event != "primaryActionTriggered" || !handler) return false;
    action_ = std::move(handler);
    return true;
}

// Returns false for a key it does not know, while a known key with an unknown system item name
// throws.
bool BarButtonItem::applyInterfaceProperty(const std::string& key, const Json& value) {
    if (key == "title") setTitle(stringFromJson(value));
    else if (key == "enabled") setEnabled(boolFromJson(value));
    else if (key == "width") setWidth(numberFromJson(value));
    else if (key == "tag") setTag(std::int64_t(numberFromJson(value)));
    else if (key == "systemItem") {
        static const std::pair<const char*, BarButtonSystemItem> names[] = {
            {"done", BarButtonSystemItem::Done},   {"cancel", BarButtonSystemItem::Cancel},
            {"edit", BarButtonSystemItem::Edit},   {"save", BarButtonSystemItem::Save},
            {"add", BarButtonSystemItem::Add},     {"trash", BarButtonSystemItem::Trash},
            {"action", BarButtonSystemItem::Action},
            {"flexibleSpace", BarButtonSystemItem::FlexibleSpace},
            {"fixedSpace", BarButtonSystemItem::FixedSpace},
        };
        const auto name = stringFromJson(value);
        auto it = std::find_if(std::begin(names), std::end(names),
                               [&](const auto& p) { return name == p.first; });
        if (it == std::end(names)) throw std::invalid_argument("unknown system item \"" + name + "\"");
        systemItem_ = it->second;
        changed();
    } else return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Toolbar

Toolbar::Toolbar(Rect frame) : View(frame) { setBackgroundColor(Color::white(0.97, 0.95)); }

// Items are shared and can outlive the bar, so their plain back pointers must be cleared. The
// check leaves alone an item that has since moved to another bar.
Toolbar::~Toolbar() {
    for (auto& item : items_)
        if (item && item->toolbar() == this) item->setToolbar(nullptr);
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    // Old items are detached before the new ones are attached, so an item in both lists ends up
    // linked to this bar.
    for (auto& item : items_)
        if (item && item->toolbar() == this) item->setToolbar(nullptr);
    items_.clear();
    // Nulls are dropped here because rebuild and layout dereference the items unchecked. Later
    // items move down, so an index in items_ can differ from the one passed in.
    for (auto& item : items)
        if (item) items_.push_back(std::move(item));
    for (auto& item : items_) item->setToolbar(this);
    rebuild();
}

int Toolbar::indexOfItem(const BarButtonItem* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return int(i);
    return -1;
}

void Toolbar::replaceItem(std::size_t index, std::shared_ptr<BarButtonItem> item) {
    if (index >= items_.size() || !item) return;
    // The change is made in a copy so that setItems still finds the replaced item in items_ and
    // can detach it.
    auto items = items_;
    items[index] = std::move(item);
    setItems(std::move(items));
}

Button* Toolbar::buttonForItem(const BarButtonItem* item) const {
    const int i = indexOfItem(item);
    return i < 0 ? nullptr : buttons_[std::size_t(i)].get();
}

void Toolbar::rebuild() {
    for (auto& b : buttons_)
        if (b) b->removeFromSuperview();
    buttons_.clear();
    for (auto& item : items_) {
        const auto kind = item->systemItem();
        if (kind == BarButtonSystemItem::FlexibleSpace || kind == BarButtonSystemItem::FixedSpace) {
            // The null placeholder keeps buttons_ and items_ in step, since both are read with the
            // same index.
            buttons_.push_back(nullptr);
            continue;
        }
        auto button = View::make<Button>();
        button->setTitle(item->displayTitle());
        button->setEnabled(item->isEnabled());
        button->setTag(item->tag());
        // The button holds its item weakly, so a button that outlives the item does nothing when
        // pressed.
        std::weak_ptr<BarButtonItem> weak = item;
        button->addAction(ControlEventTouchUpInside, [weak](InterfaceObject*, const Event* e) {
            if (auto it = weak.lock()) it->trigger(e);
        });
        addSubview(button);
        buttons_.push_back(button);
    }
    setNeedsLayout();
}

void Toolbar::itemDidChange(BarButtonItem* item) {
    const int i = indexOfItem(item);
    if (i < 0) return;
    // The existing button is updated, not replaced, so a pointer from buttonForItem stays good
    // across title, enabled and width changes.
    if (Button* b = buttons_[std::size_t(i)].get()) {
        b->setTitle(item->displayTitle());
        b->setEnabled(item->isEnabled());
    }
    setNeedsLayout();
}

// Two passes: the first adds up the known widths, the second places the items. On a bar 320 wide
// with items of 60, flexible and 40, fixed is 100 and gaps is 16, so spare is 320 - 16 - 100 - 16
// = 188. The items start at 8, 76 and 272, and the last ends at 312, one margin from the edge.
void Toolbar::layoutSubviews() {
    const Rect b = bounds();
    constexpr double kMargin = 8, kGap = 8;
    double fixed = 0;
    int flexible = 0;
    std::vector<double> widths(items_.size(), 0);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& item = *items_[i];
        if (item.systemItem() == BarButtonSystemItem::FlexibleSpace) {
            ++flexible;
            continue;
        }
        // An explicit width beats the button's own size. A fixed space without one is 0 wide but
        // still has its gaps.
        widths[i] = item.width() > 0 ? item.width()
                    : buttons_[i]     ? buttons_[i]->sizeThatFits(b.size).width
                                      : 0;
        fixed += widths[i];
    }
    const double gaps = items_.empty() ? 0 : kGap * double(items_.size() - 1);
    // When the items need more room than there is, flexible spaces shrink to 0 and the row runs
    // past the right edge.
    const double spare = std::max(0.0, b.size.width - 2 * kMargin - fixed - gaps);
    double x = kMargin;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // The division is sound because the first pass counted this same item, so flexible is at
        // least 1.
        if (items_[i]->systemItem() == BarButtonSystemItem::FlexibleSpace) widths[i] = spare / flexible;
        if (buttons_[i]) buttons_[i]->setFrame(makeRect(x, 0, widths[i], b.size.height));
        x += widths[i] + kGap;
    }
}

bool Toolbar::setOutlet(const std::string& name, InterfaceObject* target) {
    // Accepts "item" followed by one to four digits; the length limit also keeps std::stoul from
    // overflowing. Other names go to View.
    if (name.rfind("item", 0) == 0 && name.size() > 4 && name.size() < 9 &&
        std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        auto* item = dynamic_cast<BarButtonItem*>(target);
        if (!item) return false;
        auto shared = item->weak_from_this().lock();
        if (!shared) return false;  // only items held by the file (top-level objects)
        interfaceItems_[std::stoul(name.substr(4))] = std::move(shared);
        return true;
    }
    return View::setOutlet(name, target);
}

void Toolbar::awakeFromInterface() {
    View::awakeFromInterface();
    // Without item outlets the bar keeps whatever items it already has.
    if (interfaceItems_.empty()) return;
    std::vector<std::shared_ptr<BarButtonItem>> items;
    // The map is ordered by number, so item2 comes before item10, and missing numbers leave no
    // hole.
    for (auto& [index, item] : interfaceItems_) items.push_back(std::move(item));
    interfaceItems_.clear();
    setItems(std::move(items));
}

}  // namespace qvx
