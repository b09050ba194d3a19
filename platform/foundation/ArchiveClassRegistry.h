#pragma once
// Class name -> factory that makes an object from a decoder. The built-in classes (strings,
// data, lists, sets, colours, images, geometry values) are always present; engine classes
// register themselves once at start-up, before their first read, e.g.
//
//   ArchiveClassRegistry::shared().registerCodable<Drawing>("Drawing");
//
// (from an explicit set-up function: static initialisers in a static library may be dropped by
// the linker). Registration is thread-safe; registering a name again replaces its factory.

#include "platform/foundation/ArchiveCodable.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace qvx {

class ArchiveDecoder;

class ArchiveClassRegistry {
public:
    // Answers the object, or null (after decoder.fail(...), or the unarchive fails anyway).
    using Factory = std::function<CodablePtr(ArchiveDecoder&)>;

    static ArchiveClassRegistry& shared();

    void registerClass(std::string className, Factory factory);
    // T provides `static std::shared_ptr<T> initWithCoder(ArchiveDecoder&)`.
    template <class T>
    void registerCodable(std::string className) {
        registerClass(std::move(className), [](ArchiveDecoder& decoder) -> CodablePtr {
            return T::initWithCoder(decoder);
        });
    }

    // An empty factory when the name is unknown.
    Factory find(std::string_view className) const;
    bool contains(std::string_view className) const;

private:
    ArchiveClassRegistry();
    mutable std::mutex mutex_;
    std::map<std::string, Factory, std::less<>> factories_;
};

// Mutable and immutable built-in classes name the same family: "NSMutableArray" -> "NSArray".
std::string_view archiveClassFamily(std::string_view className);
// Whether `className` is admitted by `allowed` (by family).
bool isArchiveClassAllowed(std::string_view className, const ClassList& allowed);

}  // namespace qvx
