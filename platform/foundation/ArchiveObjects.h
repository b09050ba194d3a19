#pragma once
// The built-in archive classes: what a decoder makes of strings, data, lists, sets, colours,
// images and geometry values, and what the root of an archive can be when it is not an engine
// object (a list of points on the clipboard, a rect in the settings).

#include "platform/foundation/ArchiveCodable.h"
#include "platform/foundation/Color.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Geometry.h"

#include <string>
#include <variant>
#include <vector>

namespace qvx {

// Class names as readers list them (their immutable forms are the same families).
inline constexpr const char* kArchiveStringClass = "NSString";
inline constexpr const char* kArchiveMutableStringClass = "NSMutableString";
inline constexpr const char* kArchiveDataClass = "NSData";
inline constexpr const char* kArchiveMutableDataClass = "NSMutableData";
inline constexpr const char* kArchiveArrayClass = "NSArray";
inline constexpr const char* kArchiveMutableArrayClass = "NSMutableArray";
inline constexpr const char* kArchiveSetClass = "NSSet";
inline constexpr const char* kArchiveMutableSetClass = "NSMutableSet";
inline constexpr const char* kArchiveColorClass = "UIColor";
inline constexpr const char* kArchiveImageClass = "UIImage";
inline constexpr const char* kArchiveValueClass = "NSValue";

// Strings and data are stored as plain property-list values, so they have no fields of their
// own to encode; the archiver writes them directly.
class ArchivedString final : public Codable {
public:
    explicit ArchivedString(std::string value = {}) : value(std::move(value)) {}
    std::string className() const override { return kArchiveMutableStringClass; }
    void encodeWithCoder(ArchiveEncoder&) override {}
    std::string value;
};

class ArchivedData final : public Codable {
public:
    explicit ArchivedData(Data value = {}) : value(std::move(value)) {}
    std::string className() const override { return kArchiveMutableDataClass; }
    void encodeWithCoder(ArchiveEncoder&) override {}
    Data value;
};

// A list (or, with isSet, a set) of objects. The archive keeps the members' order either way.
class ArchivedCollection final : public Codable {
public:
    ArchivedCollection() = default;
    ArchivedCollection(bool isSet, std::vector<CodablePtr> members) : isSet(isSet), members(std::move(members)) {}
    std::string className() const override {
        return isSet ? kArchiveMutableSetClass : kArchiveMutableArrayClass;
    }
    void encodeWithCoder(ArchiveEncoder& coder) override;
    static CodablePtr initWithCoder(ArchiveDecoder& decoder, bool isSet);

    bool isSet = false;
    std::vector<CodablePtr> members;
};

class ArchivedColor final : public Codable {
public:
    explicit ArchivedColor(Color value = {}) : value(value) {}
    std::string className() const override { return kArchiveColorClass; }
    void encodeWithCoder(ArchiveEncoder& coder) override;
    static CodablePtr initWithCoder(ArchiveDecoder& decoder);
    Color value;
};

// An image as its PNG bytes.
class ArchivedImage final : public Codable {
public:
    explicit ArchivedImage(Data png = {}) : png(std::move(png)) {}
    std::string className() const override { return kArchiveImageClass; }
    void encodeWithCoder(ArchiveEncoder& coder) override;
    static CodablePtr initWithCoder(ArchiveDecoder& decoder);
    Data png;
};

// A boxed point, size or rect.
class ArchivedValue final : public Codable {
public:
    using Value = std::variant<Point, Size, Rect>;
    explicit ArchivedValue(Value value = Point{}) : value(value) {}
    std::string className() const override { return kArchiveValueClass; }
    void encodeWithCoder(ArchiveEncoder& coder) override;
    static CodablePtr initWithCoder(ArchiveDecoder& decoder);
    Value value;
};

}  // namespace qvx
