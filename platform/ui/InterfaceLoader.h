#pragma once
// Interface files: JSON resources (resources/ui/NAME.json) that describe objects by class name —
// view trees with their properties, controllers — and connect outlets, actions and layout
// constraints between them.
//
//   {
//     "owner": { "outlets": { "view": "panel" } },
//     "objects": [
//       { "id": "panel", "class": "View", "frame": [0, 0, 768, 200],
//         "backgroundColor": "white",
//         "constraints": [ { "identifier": "offset", "first": "self", "firstAttribute": "bottom",
//                            "second": "tray", "secondAttribute": "bottom", "constant": 20 } ],
//         "subviews": [
//           { "id": "tray", "class": "Button", "frame": [10, 10, 60, 40], "title": "Undo",
//             "actions": [ { "event": "touchUpInside", "target": "owner",
//                            "action": "undoAction:" } ] } ] },
//       { "id": "controller", "class": "ViewController", "outlets": { "view": "panel" } }
//     ]
//   }
//
// Every key of an object other than id, class, subviews, outlets, actions and constraints is a
// property, applied in file order by the class (View::applyInterfaceProperty and overrides).
// "owner" names the object the caller passes in (a controller loading its view); "self" in a
// constraint names the object holding it. Loading happens in passes: make every object and set
// its properties and subviews; connect outlets; add constraints; wire actions; then
// awakeFromInterface on every object in file order.
//
// A damaged file (bad JSON, unknown class, key or id, a value of the wrong shape, an outlet of
// the wrong class, nesting deeper than 64, more than 10000 objects) loads nothing: the loader
// answers nullopt with a message naming the object and the key.
//
// Properties are applied in the order the file gives them (so "numberOfPages" can come before
// "currentPage"); a document passed in as a Json value has its keys sorted already.
//
// Outlets are not owning references. The top-level objects belong to the InterfaceContents
// (subviews belong to their superviews): keep it, or the objects you need, as long as they are
// used.

#include "platform/ui/InterfaceObject.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvx {

class ClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<InterfaceObject>()>;

    // The registry of the process, with the platform's classes already in it ("View",
    // "ImageView", "Label", "Button", "SegmentedControl", "PageControl", "ProgressView",
    // "ActivityIndicatorView", "Toolbar", "BlurView", "ScrollView", "ViewController").
    static ClassRegistry& shared();

    void registerClass(const std::string& name, Factory factory);
    template <class T>
    void registerClass(const std::string& name) {
        registerClass(name, [] { return std::make_shared<T>(); });
    }
    bool contains(const std::string& name) const { return factories_.count(name) != 0; }
    // A new object of the class, or null for an unknown name.
    std::shared_ptr<InterfaceObject> make(const std::string& name) const;

private:
    std::map<std::string, Factory> factories_;
};

struct InterfaceContents {
    // Top-level objects in file order.
    std::vector<std::shared_ptr<InterfaceObject>> topLevel;
    // Every object with an id (not owned here unless top-level).
    std::map<std::string, InterfaceObject*> byId;

    InterfaceObject* object(const std::string& id) const;
    template <class T>
    T* objectAs(const std::string& id) const {
        return dynamic_cast<T*>(object(id));
    }
    // The top-level object with the id, shared; null when there is none or it is of another class.
    template <class T>
    std::shared_ptr<T> topLevelAs(const std::string& id) const {
        InterfaceObject* o = object(id);
        for (const auto& t : topLevel)
            if (t.get() == o) return std::dynamic_pointer_cast<T>(t);
        return nullptr;
    }
};

class InterfaceLoader {
public:
    // The file of an interface name: resources/ui/NAME.json under the resource roots
    // (Resources.h); nullopt when the name is not a plain file name or no root has it.
    static std::optional<std::filesystem::path> find(const std::string& name);

    // `owner` (may be null) is the object the file calls "owner"; it must outlive the call and
    // the objects connected to it.
    static std::optional<InterfaceContents> load(const std::string& name, InterfaceObject* owner,
                                                 std::string* error = nullptr,
                                                 const ClassRegistry& registry = ClassRegistry::shared());
    static std::optional<InterfaceContents> loadText(std::string_view text, InterfaceObject* owner,
                                                     std::string* error = nullptr,
                                                     const ClassRegistry& registry = ClassRegistry::shared());
    static std::optional<InterfaceContents> loadJson(const Json& document, InterfaceObject* owner,
                                                     std::string* error = nullptr,
                                                     const ClassRegistry& registry = ClassRegistry::shared());
};

}  // namespace qvx
