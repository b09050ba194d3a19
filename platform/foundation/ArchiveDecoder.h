#pragma once
// Reads one object's keyed values during an unarchive (see KeyedArchive.h for the entry point).
//
// Scalar reads answer the type's default (0, false, a zero rect) for a missing key or a value
// of the wrong kind; numbers convert between integer, real and bool. Object reads name the
// classes they accept: an object of any other class makes the whole unarchive fail (answer
// null with an error), and so does damage found anywhere in the archive. After a failure
// every read answers its default, so a factory may keep reading without checking each value.

#include "platform/foundation/ArchiveCodable.h"
#include "platform/foundation/Color.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

namespace archive_detail {
class DecoderState;
}

class ArchiveDecoder {
public:
    bool containsValue(std::string_view key) const;
    // Whether the key holds a number (integer, real or bool), so a default can be told apart.
    bool containsNumber(std::string_view key) const;

    bool decodeBool(std::string_view key) const;
    // An integer out of the 32-bit range reads as 0.
    std::int32_t decodeInt32(std::string_view key) const;
    std::int64_t decodeInt64(std::string_view key) const;
    std::int64_t decodeInteger(std::string_view key) const { return decodeInt64(key); }
    double decodeDouble(std::string_view key) const;
    float decodeFloat(std::string_view key) const;
    Point decodePoint(std::string_view key) const;
    Size decodeSize(std::string_view key) const;
    Rect decodeRect(std::string_view key) const;

    // Typed object reads: nullopt when the key is missing or holds an object of another class.
    std::optional<std::string> decodeString(std::string_view key);
    std::optional<Data> decodeData(std::string_view key);
    std::optional<Color> decodeColor(std::string_view key);
    // The PNG bytes of an image object, or the bytes of a plain data object under the key.
    std::optional<Data> decodeImagePng(std::string_view key);

    // The object under the key, which must be of one of `allowed` (else the unarchive fails).
    // Without a list, the classes given to unarchive() apply. Null for a missing key or the
    // null reference. The members of a collection read here must be allowed by the same list.
    CodablePtr decodeObject(std::string_view key, const ClassList& allowed);
    CodablePtr decodeObject(std::string_view key);
    // As decodeObject, then null (without failing) when the object is not a T.
    template <class T>
    std::shared_ptr<T> decodeObjectOf(std::string_view key, const ClassList& allowed) {
        return std::dynamic_pointer_cast<T>(decodeObject(key, allowed));
    }

    // The members of a list (or set) under the key, each of one of `memberClasses`; nullopt
    // when the key is missing or holds something else than a list (set).
    std::optional<std::vector<CodablePtr>> decodeArray(std::string_view key, const ClassList& memberClasses);
    std::optional<std::vector<CodablePtr>> decodeSet(std::string_view key, const ClassList& memberClasses);
    // Members that are not a T are left out.
    template <class T>
    std::vector<std::shared_ptr<T>> decodeArrayOf(std::string_view key, const ClassList& memberClasses) {
        return castAll<T>(decodeArray(key, memberClasses));
    }
    template <class T>
    std::vector<std::shared_ptr<T>> decodeSetOf(std::string_view key, const ClassList& memberClasses) {
        return castAll<T>(decodeSet(key, memberClasses));
    }

    // The members of the object being read when it was written with encodeMembers(), checked
    // against the list that admitted this object.
    std::vector<CodablePtr> decodeMembers();

    // The class names given to unarchive(), and those that admitted the object being read.
    const ClassList& topLevelClasses() const;
    const ClassList& currentAllowedClasses() const;

    // Makes the whole unarchive fail with this message (the first failure wins).
    void fail(std::string message);
    bool failed() const;

    ArchiveDecoder(const ArchiveDecoder&) = delete;
    ArchiveDecoder& operator=(const ArchiveDecoder&) = delete;

private:
    friend class archive_detail::DecoderState;
    explicit ArchiveDecoder(archive_detail::DecoderState& state) : state_(state) {}

    template <class T>
    static std::vector<std::shared_ptr<T>> castAll(const std::optional<std::vector<CodablePtr>>& members) {
        std::vector<std::shared_ptr<T>> result;
        if (!members) return result;
        for (const auto& m : *members)
            if (auto t = std::dynamic_pointer_cast<T>(m)) result.push_back(std::move(t));
        return result;
    }

    archive_detail::DecoderState& state_;  // owned by unarchive(); outlives this decoder
};

}  // namespace qvx
