#pragma once
// A bar of items along the bottom (or top) of a screen. Items are plain records with a title or
// a system kind, a width, an enabled flag and an action; the toolbar lays them out left to
// right (flexible spaces share what is left) and shows each titled item as a button.

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

#include <map>
#include <memory>
#include <vector>

namespace qvx {

enum class BarButtonSystemItem { None, Done, Cancel, Edit, Save, Add, Trash, Action, FlexibleSpace, FixedSpace };

class BarButtonItem : public InterfaceObject, public std::enable_shared_from_this<BarButtonItem> {
public:
    explicit BarButtonItem(std::string title = {}, ActionHandler action = {});
    BarButtonItem(BarButtonSystemItem item, ActionHandler action = {});

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    BarButtonSystemItem systemItem() const { return systemItem_; }
    // The title shown: the title, or the system item's word ("Cancel", "Done", ...).
    std::string displayTitle() const;
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on);
    // 0: as wide as the title needs (fixed spaces: 0 wide).
    double width() const { return width_; }
    void setWidth(double width);
    std::int64_t tag() const { return tag_; }
    void setTag(std::int64_t tag) { tag_ = tag; }
    void setAction(ActionHandler action) { action_ = std::move(action); }
    bool hasAction() const { return bool(action_); }
    // Calls the action with this item as the sender (nothing while disabled).
    void trigger(const Event* event = nullptr);

    bool applyInterfaceProperty(const std::string& key, const Json& value) override;
    // The one event of an item is "primaryActionTriggered".
    bool connectAction(const std::string& event, ActionHandler handler) override;

    // The toolbar showing the item (set by the toolbar; not owned).
    class Toolbar* toolbar() const { return toolbar_; }
    void setToolbar(Toolbar* toolbar) { toolbar_ = toolbar; }

private:
    void changed();
    std::string title_;
    BarButtonSystemItem systemItem_ = BarButtonSystemItem::None;
    bool enabled_ = true;
    double width_ = 0;
    std::int64_t tag_ = 0;
    ActionHandler action_;
    Toolbar* toolbar_ = nullptr;
};

class Toolbar : public View {
public:
    explicit Toolbar(Rect frame = {});
    ~Toolbar() override;

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    // The index of the item, or -1.
    int indexOfItem(const BarButtonItem* item) const;
    // Replaces the item at `index` (ignored when out of range).
    void replaceItem(std::size_t index, std::shared_ptr<BarButtonItem> item);
    // The button showing an item (null for spaces and items not on this bar).
    Button* buttonForItem(const BarButtonItem* item) const;

    void layoutSubviews() override;
    // Refreshes the buttons when an item changes.
    void itemDidChange(BarButtonItem* item);
    // An interface file lists the items as outlets "item0", "item1", ... (items that are
    // top-level objects of the file); they take their places once the file is loaded.
    bool setOutlet(const std::string& name, InterfaceObject* target) override;
    void awakeFromInterface() override;

private:
    std::map<std::size_t, std::shared_ptr<BarButtonItem>> interfaceItems_;
    void rebuild();
    std::vector<std::shared_ptr<BarButtonItem>> items_;
    std::vector<std::shared_ptr<Button>> buttons_;  // one per item; null for spaces
};

}  // namespace qvx
