/*
 * Builds live object trees from a JSON description and hands them back with an index by id. The
 * loader's entry points turn a resource, raw text or a Json value into one ordered document, and a
 * short-lived Builder walks it. The first walk creates objects through the class registry and
 * records each in a flat list. The later passes go over that list rather than the tree, so a
 * reference may point forward or backward in the document. A failure stops the walk, and its
 * message travels back through the caller's error string.
 */
#include "platform/ui/InterfaceLoader.h"

#include "platform/foundation/Log.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BlurView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceValues.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Resources.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

#include <fstream>
#include <set>
#include <sstream>

namespace qvx {

// ---------------------------------------------------------------------------------------------
// ClassRegistry

ClassRegistry& ClassRegistry::shared() {
    // The lambda fills a local registry that becomes the static on the first call, and C++ makes
    // that initialisation happen once even when threads race for it. Classes registered later
    // through the returned reference are seen by loads that use the default registry.
    static ClassRegistry registry = [] {
        ClassRegistry r;
        r.registerClass<View>("View");
        r.registerClass<ImageView>("ImageView");
        r.registerClass<Label>("Label");
        r.registerClass<Button>("Button");
        r.registerClass<SegmentedControl>("SegmentedControl");
        r.registerClass<PageControl>("PageControl");
        r.registerClass<ProgressView>("ProgressView");
        r.registerClass<ActivityIndicatorView>("ActivityIndicatorView");
        r.registerClass<Toolbar>("Toolbar");
        r.registerClass<BarButtonItem>("BarButtonItem");
        r.registerClass<BlurView>("BlurView");
        r.registerClass<ScrollView>("ScrollView");
        r.registerClass<ViewController>("ViewController");
        return r;
    }();
    return registry;
}

void ClassRegistry::registerClass(const std::string& name, Factory factory) {
    // An empty name or empty factory is dropped silently, so make never calls an empty function.
    // Registering a known name again replaces its factory.
    if (name.empty() || !factory) return;
    factories_[name] = std::move(factory);
}

std::shared_ptr<InterfaceObject> ClassRegistry::make(const std::string& name) const {
    auto it = factories_.find(name);
    if (it == factories_.end()) return nullptr;
    return it->second();
}

InterfaceObject* InterfaceContents::object(const std::string& id) const {
    // Uses find rather than the map's index operator, which would insert a null entry for an
    // unknown id.
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

using OrderedJson = nlohmann::ordered_json;

// Top-level objects have depth 0, so depth 64 is still accepted and depth 65 fails. The limit
// bounds the recursion of make, which uses one stack frame per level.
constexpr int kMaxDepth = 64;
constexpr int kMaxObjects = 10000;

// Keys handled by the passes, or ignored in the case of "comment". Builder::make sends any other
// key to applyInterfaceProperty, so a new structural key must be added here or a document using it
// is refused as having an unknown property.
const std::set<std::string> kStructuralKeys = {"id", "class", "subviews", "outlets", "actions",
                                               "constraints", "comment"};

// One created object as the later passes see it. Both pointers are borrowed: the object is kept
// alive by its superview or by the top-level list, and the node belongs to the document, which
// must therefore outlive the Builder's work.
struct Made {
    InterfaceObject* object;
    const OrderedJson* node;
    std::string name;  // for messages: the id, or the class and position
};

// Holds the state of a single load. Ids, the object count and the error build up and are not
// reset, so each document needs a fresh Builder.
class Builder {
public:
    Builder(const ClassRegistry& registry, InterfaceObject* owner) : registry_(registry), owner_(owner) {}

    std::optional<InterfaceContents> build(const OrderedJson& doc, std::string& error);

private:
    std::shared_ptr<InterfaceObject> make(const OrderedJson& node, int depth, const std::string& where);
    InterfaceObject* resolve(const OrderedJson& ref, const Made& from, const char* what);
    bool connectOutlets();
    bool addConstraints();
    bool wireActions();
    bool connectOwnerOutlets(const OrderedJson& doc);
    void fail(const std::string& message) {
        // Keeps the first message only. The first failure is closest to the cause, and a caller
        // further up may add a vaguer one while unwinding.
        if (error_.empty()) error_ = message;
    }

    const ClassRegistry& registry_;
    InterfaceObject* owner_;
    std::vector<Made> made_;
    std::map<std::string, InterfaceObject*> ids_;
    // Names of owner outlets connected so far, kept so that a later failure can clear exactly
    // those.
    std::vector<std::string> ownerOutletsSet_;
    int count_ = 0;
    std::string error_;
};

std::string describe(const std::string& where, const std::string& cls) { return where + " (" + cls + ")"; }

// Creates one object and, by recursion, its subviews. Null means that fail was called. By then
// ids_ and made_ may point at objects already released, so callers must give up at once instead of
// skipping the node.
std::shared_ptr<InterfaceObject> Builder::make(const OrderedJson& node, int depth, const std::string& where) {
    if (depth > kMaxDepth) {
        fail(where + ": views nested deeper than " + std::to_string(kMaxDepth));
        return nullptr;
    }
    // Counts before looking at the node, across the whole document: the 10000th object passes and
    // the next one fails.
    if (++count_ > kMaxObjects) {
        fail("more than " + std::to_string(kMaxObjects) + " objects");
        return nullptr;
    }
    if (!node.is_object()) {
        fail(where + ": an object must be a JSON object");
        return nullptr;
    }
    auto cls = node.find("class");
    if (cls == node.end() || !cls->is_string()) {
        fail(where + ": no \"class\"");
        return nullptr;
    }
    const std::string className = cls->get<std::string>();
    std::string name = where;
    std::string id;
    if (auto it = node.find("id"); it != node.end()) {
        if (!it->is_string() || it->get<std::string>().empty()) {
            fail(where + ": \"id\" must be a non-empty string");
            return nullptr;
        }
        id = it->get<std::string>();
        name = "\"" + id + "\"";
        // resolve gives these two words a fixed meaning before it looks at ids, so an object
        // carrying one of them could never be reached.
        if (id == "owner" || id == "self") {
            fail(name + ": the id is reserved");
            return nullptr;
        }
        if (ids_.count(id)) {
            fail(name + ": the id is used twice");
            return nullptr;
        }
    }
    auto object = registry_.make(className);
    if (!object) {
        fail(describe(name, className) + ": unknown class");
        return nullptr;
    }
    // Registered before the subviews are made, so a descendant that reuses its ancestor's id is
    // caught as a duplicate too.
    if (!id.empty()) ids_[id] = object.get();
    const std::string label = describe(name, className);

    for (auto it = node.begin(); it != node.end(); ++it) {
        if (kStructuralKeys.count(it.key())) continue;
        try {
            // Properties take the key-sorted Json type, so the value is converted. Only keys
            // inside the value get sorted; the properties themselves still arrive in the order of
            // this loop.
            const Json value = Json(it.value());
            if (!object->applyInterfaceProperty(it.key(), value)) {
                fail(label + ": unknown property \"" + it.key() + "\"");
                return nullptr;
            }
        } catch (const std::exception& e) {
            fail(label + ": property \"" + it.key() + "\": " + e.what());
            return nullptr;
        }
    }
    // Added before the subviews, which puts a parent ahead of its children and siblings in array
    // order. The later passes and awakeFromInterface inherit that order.
    made_.push_back({object.get(), &node, label});

    if (auto subs = node.find("subviews"); subs != node.end()) {
        auto* view = dynamic_cast<View*>(object.get());
        if (!view) {
            fail(label + ": only views have subviews");
            return nullptr;
        }
        if (!subs->is_array()) {
            fail(label + ": \"subviews\" must be an array");
            return nullptr;
        }
        int i = 0;
        for (const auto& sub : *subs) {
            // The path is the fallback name of a child without an id. The second subview of an
            // unnamed first object, if it is a Label, is reported as objects[0].subviews[1]
            // (Label); under a parent with the id panel the path starts with "panel" instead.
            auto child = make(sub, depth + 1, name + ".subviews[" + std::to_string(i++) + "]");
            if (!child) return nullptr;
            auto childView = std::dynamic_pointer_cast<View>(child);
            if (!childView) {
                // The last entry is this child itself: an object that is not a view cannot have
                // added subviews after its own entry, because make refuses them.
                fail(made_.back().name + ": a subview must be a view");
                return nullptr;
            }
            view->addSubview(childView);
        }
    }
    return object;
}

// Turns a reference into an object, with failures reported under the name of the referring object.
// Null comes with a recorded error, so callers need not report again. It relies on ids_ being
// complete, hence its use only after every object was made.
InterfaceObject* Builder::resolve(const OrderedJson& ref, const Made& from, const char* what) {
    if (!ref.is_string()) {
        fail(from.name + ": " + what + " must name an id");
        return nullptr;
    }
    const auto id = ref.get<std::string>();
    if (id == "self") return from.object;
    if (id == "owner") {
        if (!owner_) fail(from.name + ": " + what + " names the owner, but there is none");
        return owner_;
    }
    auto it = ids_.find(id);
    if (it == ids_.end()) {
        fail(from.name + ": " + what + " names \"" + id + "\", which is not in the file");
        return nullptr;
    }
    return it->second;
}

bool Builder::connectOutlets() {
    for (const Made& m : made_) {
        auto outlets = m.node->find("outlets");
        if (outlets == m.node->end()) continue;
        if (!outlets->is_object()) {
            fail(m.name + ": \"outlets\" must be an object");
            return false;
        }
        for (auto it = outlets->begin(); it != outlets->end(); ++it) {
            InterfaceObject* target = nullptr;
            // A JSON null is a valid value that clears the outlet, so it skips resolve, where it
            // would fail for not being a string.
            if (!it.value().is_null()) {
                target = resolve(it.value(), m, "an outlet");
                if (!target) return false;
            }
            if (!m.object->setOutlet(it.key(), target)) {
                fail(m.name + ": no outlet \"" + it.key() + "\" that takes that object");
                return false;
            }
        }
    }
    return true;
}

bool Builder::addConstraints() {
    for (const Made& m : made_) {
        auto list = m.node->find("constraints");
        if (list == m.node->end()) continue;
        auto* holder = dynamic_cast<View*>(m.object);
        if (!holder || !list->is_array()) {
            fail(m.name + ": \"constraints\" must be an array on a view");
            return false;
        }
        for (const auto& c : *list) {
            if (!c.is_object()) {
                fail(m.name + ": a constraint must be an object");
                return false;
            }
            // Returns null both for an absent or null item, which is no error here, and for a bad
            // reference. Only error_ tells the two apart. The shared pointer comes from the view
            // itself because ids_ holds plain pointers.
            auto item = [&](const char* key) -> std::shared_ptr<View> {
                auto it = c.find(key);
                if (it == c.end() || it->is_null()) return nullptr;
                InterfaceObject* o = resolve(*it, m, "a constraint item");
                auto* v = dynamic_cast<View*>(o);
                if (o && !v) fail(m.name + ": a constraint item must be a view");
                return v ? v->sharedFromThis() : nullptr;
            };
            // An absent key quietly gives NotAnAttribute, while a key that is present but not a
            // known name also records an error.
            auto attribute = [&](const char* key) {
                auto it = c.find(key);
                if (it == c.end()) return LayoutAttribute::NotAnAttribute;
                const auto a = it->is_string() ? layoutAttributeNamed(it->get<std::string>())
                                               : LayoutAttribute::NotAnAttribute;
                if (a == LayoutAttribute::NotAnAttribute)
                    fail(m.name + ": unknown constraint attribute in \"" + key + "\"");
                return a;
            };
            try {
                auto first = item("first");
                auto second = item("second");
                const auto a1 = attribute("firstAttribute");
                const auto a2 = c.contains("secondAttribute") ? attribute("secondAttribute")
                                                              : LayoutAttribute::NotAnAttribute;
                // The lambdas cannot return from this function, so their failures are picked up
                // here, before a constraint is made. error_ was empty on entry, since build stops
                // at the first failed pass.
                if (!error_.empty()) return false;
                if (!first) {
                    fail(m.name + ": a constraint needs a \"first\" item");
                    return false;
                }
                // Leaving out both numbers gives 1.0 and 0.0. With only "constant": 20 the
                // constraint is made with multiplier 1.0 and constant 20. A wrong type throws and
                // is reported by the catch below.
                const double multiplier = c.contains("multiplier") ? numberFromJson(Json(c.at("multiplier"))) : 1.0;
                const double constant = c.contains("constant") ? numberFromJson(Json(c.at("constant"))) : 0.0;
                auto constraint = std::make_shared<LayoutConstraint>(first, a1, second, a2, multiplier, constant);
                if (c.contains("identifier")) constraint->setIdentifier(stringFromJson(Json(c.at("identifier"))));
                if (c.contains("priority")) constraint->setPriority(numberFromJson(Json(c.at("priority"))));
                if (c.contains("active")) constraint->setActive(boolFromJson(Json(c.at("active"))));
                holder->addConstraint(std::move(constraint));
            } catch (const std::exception& e) {
                fail(m.name + ": constraint: " + e.what());
                return false;
            }
        }
    }
    return true;
}

// Asks the target for its handler and gives it to the sending object. Both sides can refuse: an
// empty handler means an unknown action, a false from connectAction an unknown event.
bool Builder::wireActions() {
    for (const Made& m : made_) {
        auto list = m.node->find("actions");
        if (list == m.node->end()) continue;
        if (!list->is_array()) {
            fail(m.name + ": \"actions\" must be an array");
            return false;
        }
        for (const auto& a : *list) {
            if (!a.is_object() || !a.contains("event") || !a.contains("target") || !a.contains("action") ||
                !a.at("event").is_string() || !a.at("action").is_string()) {
                fail(m.name + ": an action needs \"event\", \"target\" and \"action\"");
                return false;
            }
            InterfaceObject* target = resolve(a.at("target"), m, "an action target");
            if (!target) return false;
            const auto actionName = a.at("action").get<std::string>();
            ActionHandler handler = target->actionNamed(actionName);
            if (!handler) {
                fail(m.name + ": the target has no action \"" + actionName + "\"");
                return false;
            }
            const auto event = a.at("event").get<std::string>();
            if (!m.object->connectAction(event, std::move(handler))) {
                fail(m.name + ": no event \"" + event + "\"");
                return false;
            }
        }
    }
    return true;
}

bool Builder::connectOwnerOutlets(const OrderedJson& doc) {
    auto owner = doc.find("owner");
    if (owner == doc.end()) return true;
    if (!owner->is_object()) {
        fail("\"owner\" must be an object");
        return false;
    }
    auto outlets = owner->find("outlets");
    if (outlets == owner->end()) return true;
    if (!owner_) {
        fail("the file connects outlets of an owner, but there is none");
        return false;
    }
    if (!outlets->is_object()) {
        fail("owner: \"outlets\" must be an object");
        return false;
    }
    // A stand-alone entry lets resolve treat the owner like any other referrer, so "self" here
    // means the owner. It stays out of made_, and so the owner gets no awakeFromInterface call
    // from this load.
    Made self{owner_, &*owner, "owner"};
    for (auto it = outlets->begin(); it != outlets->end(); ++it) {
        InterfaceObject* target = nullptr;
        if (!it.value().is_null()) {
            target = resolve(it.value(), self, "an outlet");
            if (!target) return false;
        }
        if (!owner_->setOutlet(it.key(), target)) {
            fail("owner: no outlet \"" + it.key() + "\" that takes that object");
            return false;
        }
        // Recorded only after setOutlet succeeded. If the third outlet fails, the first two are
        // set to null again.
        ownerOutletsSet_.push_back(it.key());
    }
    return true;
}

std::optional<InterfaceContents> Builder::build(const OrderedJson& doc, std::string& error) {
    InterfaceContents contents;
    // The failing exits of build go through here. It runs while contents still holds the top-level
    // objects, so the owner lets go of them before they are destroyed.
    auto finish = [&]() -> std::optional<InterfaceContents> {
        error = error_;
        // Nothing of a failed file may stay connected to the owner.
        for (const auto& name : ownerOutletsSet_) owner_->setOutlet(name, nullptr);
        return std::nullopt;
    };
    if (!doc.is_object()) {
        fail("the document must be a JSON object");
        return finish();
    }
    auto objects = doc.find("objects");
    if (objects == doc.end() || !objects->is_array()) {
        fail("no \"objects\" array");
        return finish();
    }
    int i = 0;
    for (const auto& node : *objects) {
        auto object = make(node, 0, "objects[" + std::to_string(i++) + "]");
        if (!object) return finish();
        contents.topLevel.push_back(std::move(object));
    }
    // Short-circuiting keeps the order and stops at the first failure. Owner outlets come last, so
    // a failure in an earlier pass leaves them untouched.
    if (!connectOutlets() || !addConstraints() || !wireActions() || !connectOwnerOutlets(doc))
        return finish();
    contents.byId = ids_;
    for (const Made& m : made_) m.object->awakeFromInterface();
    error.clear();
    return contents;
}

}  // namespace

std::optional<std::filesystem::path> InterfaceLoader::find(const std::string& name) {
    if (!resources::isPlainName(name)) return std::nullopt;
    return resources::find("ui", name + ".json");
}

std::optional<InterfaceContents> InterfaceLoader::load(const std::string& name, InterfaceObject* owner,
                                                       std::string* error, const ClassRegistry& registry) {
    auto path = find(name);
    if (!path) {
        if (error) *error = "no interface file \"" + name + "\" among the resources";
        return std::nullopt;
    }
    std::ifstream in(*path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof()) {
        if (error) *error = "could not read " + path->string();
        return std::nullopt;
    }
    std::string message;
    auto contents = loadText(text.str(), owner, &message, registry);
    // The file name goes in front of the Builder's message, as in panel.json: "tray" (Button):
    // unknown property "x". On success the caller's string is left as it was.
    if (!contents && error) *error = path->filename().string() + ": " + message;
    return contents;
}

std::optional<InterfaceContents> InterfaceLoader::loadText(std::string_view text, InterfaceObject* owner,
                                                           std::string* error, const ClassRegistry& registry) {
    // The last argument turns exceptions off, so malformed text yields a discarded value that is
    // tested next.
    OrderedJson doc = OrderedJson::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        if (error) *error = "not valid JSON";
        return std::nullopt;
    }
    std::string message;
    Builder builder(registry, owner);
    auto contents = builder.build(doc, message);
    if (!contents && error) *error = message;
    return contents;
}

std::optional<InterfaceContents> InterfaceLoader::loadJson(const Json& document, InterfaceObject* owner,
                                                           std::string* error, const ClassRegistry& registry) {
    const OrderedJson doc = OrderedJson(document);
    std::string message;
    Builder builder(registry, owner);
    auto contents = builder.build(doc, message);
    if (!contents && error) *error = message;
    return contents;
}

}  // namespace qvx
