/*
 * Maps archive class names to the functions that rebuild their objects, and decides whether a name
 * fits a caller's list of allowed classes. A registry starts with the built-in collection, color,
 * image and value classes, and registerClass() adds to it; one mutex covers lookups and additions.
 * The two free functions work on names alone and never ask the registry.
 */
#include "platform/foundation/ArchiveClassRegistry.h"

#include "platform/foundation/ArchiveDecoder.h"
#include "platform/foundation/ArchiveObjects.h"

#include <algorithm>

namespace qvx {

ArchiveClassRegistry& ArchiveClassRegistry::shared() {
    static ArchiveClassRegistry registry;
    return registry;
}

ArchiveClassRegistry::ArchiveClassRegistry() {
    // Strings and data are plain property-list values and need no factory.
    auto list = [](ArchiveDecoder& d) { return ArchivedCollection::initWithCoder(d, false); };
    auto set = [](ArchiveDecoder& d) { return ArchivedCollection::initWithCoder(d, true); };
    factories_.emplace(kArchiveArrayClass, list);
    factories_.emplace(kArchiveMutableArrayClass, list);
    factories_.emplace(kArchiveSetClass, set);
    factories_.emplace(kArchiveMutableSetClass, set);
    factories_.emplace(kArchiveColorClass, &ArchivedColor::initWithCoder);
    factories_.emplace(kArchiveImageClass, &ArchivedImage::initWithCoder);
    factories_.emplace(kArchiveValueClass, &ArchivedValue::initWithCoder);
}

void ArchiveClassRegistry::registerClass(std::string className, Factory factory) {
    std::lock_guard lock(mutex_);
    // A later registration replaces an earlier one of the same name, built-in ones included.
    factories_[std::move(className)] = std::move(factory);
}

ArchiveClassRegistry::Factory ArchiveClassRegistry::find(std::string_view className) const {
    std::lock_guard lock(mutex_);
    auto found = factories_.find(className);
    // Returns a copy, so the caller can run the factory after the lock is gone, even one that
    // looks up or registers classes itself. An unknown name gives an empty Factory, which must be
    // tested before it is called.
    return found == factories_.end() ? Factory() : found->second;
}

bool ArchiveClassRegistry::contains(std::string_view className) const {
    std::lock_guard lock(mutex_);
    return factories_.find(className) != factories_.end();
}

std::string_view archiveClassFamily(std::string_view className) {
    static constexpr std::pair<std::string_view, std::string_view> kMutableForms[] = {
        {kArchiveMutableStringClass, kArchiveStringClass},
        {kArchiveMutableDataClass, kArchiveDataClass},
        {kArchiveMutableArrayClass, kArchiveArrayClass},
        {kArchiveMutableSetClass, kArchiveSetClass},
    };
    for (const auto& [mutableForm, family] : kMutableForms)
        if (className == mutableForm) return family;
    // The view returned here is the caller's own, so it lives no longer than the text behind
    // className.
    return className;
}

bool isArchiveClassAllowed(std::string_view className, const ClassList& allowed) {
    // Both sides are reduced to a family, so allowing the mutable array class also admits the
    // plain one, and the reverse. An empty list admits nothing.
    const std::string_view family = archiveClassFamily(className);
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](const std::string& name) { return archiveClassFamily(name) == family; });
}

}  // namespace qvx
