#pragma once
// Writes one object's keyed values during an archive (see KeyedArchive.h for the entry point).
//
// Scalars, points, sizes and rects are stored in the object itself; strings, data, colours,
// images, collections and Codable objects are separate archive objects referenced by UID, so
// an object reached twice is written once. Keys are free text (a leading "$" is escaped).

#include "platform/foundation/ArchiveCodable.h"
#include "platform/foundation/Color.h"
#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

namespace archive_detail {
class EncoderState;
}

class ArchiveEncoder {
public:
    bool requiresSecureCoding() const;

    void encodeBool(std::string_view key, bool value);
    void encodeInt32(std::string_view key, std::int32_t value);
    void encodeInt64(std::string_view key, std::int64_t value);
    void encodeInteger(std::string_view key, std::int64_t value) { encodeInt64(key, value); }
    void encodeDouble(std::string_view key, double value);
    // Stored as the float's exact value; decodeFloat() gives the same float back.
    void encodeFloat(std::string_view key, float value);
    void encodePoint(std::string_view key, Point value);
    void encodeSize(std::string_view key, Size value);
    void encodeRect(std::string_view key, Rect value);

    void encodeString(std::string_view key, std::string_view value);  // an "NSString" object
    void encodeData(std::string_view key, std::span<const std::uint8_t> value);  // "NSData"
    void encodeColor(std::string_view key, const Color& value);  // a "UIColor" object
    // An image, carried as its PNG bytes (a "UIImage" object); graphics does the conversion.
    void encodeImagePng(std::string_view key, std::span<const std::uint8_t> png);

    // An object by reference; null is stored as the null reference (containsValue() is true,
    // decodeObject() answers null). The object must stay alive until the archive is made.
    void encodeObject(std::string_view key, Codable* object);
    template <class T>
    void encodeObject(std::string_view key, const std::shared_ptr<T>& object) {
        encodeObject(key, static_cast<Codable*>(object.get()));
    }

    // A list ("NSMutableArray") or set ("NSMutableSet") object of the given objects, which
    // may be raw, shared or unique pointers to Codable objects (null entries are skipped).
    template <class Range>
    void encodeArray(std::string_view key, const Range& objects) {
        encodeCollection(key, /*isSet=*/false, pointersOf(objects));
    }
    template <class Range>
    void encodeSet(std::string_view key, const Range& objects) {
        encodeCollection(key, /*isSet=*/true, pointersOf(objects));
    }
    void encodeArray(std::string_view key, std::span<Codable* const> objects) {
        encodeCollection(key, false, objects);
    }

    // The members of the object being written when it is itself a collection (the built-in
    // list and set classes, or a class archived under a collection's name).
    void encodeMembers(std::span<Codable* const> members);
    template <class Range>
    void encodeMembers(const Range& members) {
        auto pointers = pointersOf(members);
        encodeMembers(std::span<Codable* const>(pointers));
    }

    // Makes the whole archive fail with this message (the first failure wins).
    void fail(std::string message);
    bool failed() const;

    ArchiveEncoder(const ArchiveEncoder&) = delete;
    ArchiveEncoder& operator=(const ArchiveEncoder&) = delete;

private:
    friend class archive_detail::EncoderState;
    explicit ArchiveEncoder(archive_detail::EncoderState& state) : state_(state) {}

    template <class P>
    static Codable* pointerOf(const P& p) {
        if constexpr (std::is_pointer_v<P>) return p;
        else return p.get();
    }
    template <class Range>
    static std::vector<Codable*> pointersOf(const Range& objects) {
        std::vector<Codable*> pointers;
        for (const auto& object : objects)
            if (Codable* p = pointerOf(object)) pointers.push_back(p);
        return pointers;
    }
    void encodeCollection(std::string_view key, bool isSet, std::span<Codable* const> objects);

    archive_detail::EncoderState& state_;  // owned by archive(); outlives this encoder
};

}  // namespace qvx
