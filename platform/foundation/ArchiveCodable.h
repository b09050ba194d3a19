#pragma once
// The interface of every object that can be written into a keyed archive.
//
// Writing: the archiver calls encodeWithCoder() once per object (an object reached twice is
// stored once and referenced twice). Reading: objects are made by a factory registered under
// their class name (ArchiveClassRegistry), which reads the same keys back from a decoder.

#include <memory>
#include <string>
#include <vector>

namespace qvx {

class ArchiveEncoder;
class ArchiveDecoder;

class Codable {
public:
    virtual ~Codable() = default;

    // The class name this object answers to, e.g. "Drawing".
    virtual std::string className() const = 0;
    // The class recorded in the archive, and so the one whose factory reads it back. A class
    // that wants readers to see it as a plain collection answers that collection's name
    // (a point set written as "NSMutableSet"), and writes the members with encodeMembers().
    virtual std::string archivedClassName() const { return className(); }
    // Archives that require secure coding refuse objects that answer false.
    virtual bool supportsSecureCoding() const { return true; }

    virtual void encodeWithCoder(ArchiveEncoder& coder) = 0;
};

using CodablePtr = std::shared_ptr<Codable>;

// Class names allowed at a read; a class and its mutable form count as the same class
// ("NSArray" and "NSMutableArray", "NSString" and "NSMutableString", ...).
using ClassList = std::vector<std::string>;

}  // namespace qvx
