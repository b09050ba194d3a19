/*
 * Turns the built-in archive classes into keyed fields and back. Each encodeWithCoder writes the
 * fields that the matching initWithCoder reads under the same keys, so the two sides of a class
 * have to change together. When a needed field is missing or unusable, the decoder is told through
 * fail() and the caller gets null.
 */
#include "platform/foundation/ArchiveObjects.h"

#include "platform/foundation/ArchiveDecoder.h"
#include "platform/foundation/ArchiveEncoder.h"

#include <cmath>

namespace qvx {

void ArchivedCollection::encodeWithCoder(ArchiveEncoder& coder) {
    std::vector<Codable*> pointers;
    pointers.reserve(members.size());
    // Null members are kept here, whereas the encoder's range overload would drop them before they
    // reach the span one.
    for (const auto& m : members) pointers.push_back(m.get());
    coder.encodeMembers(std::span<Codable* const>(pointers));
}

CodablePtr ArchivedCollection::initWithCoder(ArchiveDecoder& decoder, bool isSet) {
    return std::make_shared<ArchivedCollection>(isSet, decoder.decodeMembers());
}

void ArchivedColor::encodeWithCoder(ArchiveEncoder& coder) {
    coder.encodeDouble("red", value.red());
    coder.encodeDouble("green", value.green());
    coder.encodeDouble("blue", value.blue());
    coder.encodeDouble("alpha", value.alpha());
}

CodablePtr ArchivedColor::initWithCoder(ArchiveDecoder& decoder) {
    double components[4];
    const char* keys[4] = {"red", "green", "blue", "alpha"};
    for (int i = 0; i < 4; ++i) {
        // Presence is tested before decoding, so a missing component fails by name. The finite
        // check below is the only limit on a value: 1.5 goes on to Color as it is.
        if (!decoder.containsNumber(keys[i])) {
            decoder.fail("damaged archive: a colour without its " + std::string(keys[i]) + " component");
            return nullptr;
        }
        components[i] = decoder.decodeDouble(keys[i]);
        if (!std::isfinite(components[i])) {
            decoder.fail("damaged archive: a colour component is not a number");
            return nullptr;
        }
    }
    return std::make_shared<ArchivedColor>(Color(components[0], components[1], components[2], components[3]));
}

void ArchivedImage::encodeWithCoder(ArchiveEncoder& coder) { coder.encodeData("png", png); }

CodablePtr ArchivedImage::initWithCoder(ArchiveDecoder& decoder) {
    auto png = decoder.decodeData("png");
    if (!png) {
        decoder.fail("damaged archive: an image without its PNG data");
        return nullptr;
    }
    return std::make_shared<ArchivedImage>(std::move(*png));
}

namespace {
// These numbers are stored in archives under "kind", so renumbering one would make existing
// archives decode as a different shape.
enum ValueKind : std::int32_t { kPointValue = 0, kSizeValue = 1, kRectValue = 2 };
}

void ArchivedValue::encodeWithCoder(ArchiveEncoder& coder) {
    if (auto* p = std::get_if<Point>(&value)) {
        coder.encodeInt32("kind", kPointValue);
        coder.encodePoint("value", *p);
    } else if (auto* s = std::get_if<Size>(&value)) {
        coder.encodeInt32("kind", kSizeValue);
        coder.encodeSize("value", *s);
    } else {
        // Value has just three alternatives, so what is left is a Rect. A fourth alternative would
        // make the std::get below throw until it gets its own branch.
        coder.encodeInt32("kind", kRectValue);
        coder.encodeRect("value", std::get<Rect>(value));
    }
}

CodablePtr ArchivedValue::initWithCoder(ArchiveDecoder& decoder) {
    if (!decoder.containsValue("value")) {
        decoder.fail("damaged archive: a value without its contents");
        return nullptr;
    }
    switch (decoder.decodeInt32("kind")) {
        case kPointValue: return std::make_shared<ArchivedValue>(decoder.decodePoint("value"));
        case kSizeValue: return std::make_shared<ArchivedValue>(decoder.decodeSize("value"));
        case kRectValue: return std::make_shared<ArchivedValue>(decoder.decodeRect("value"));
        default:
            decoder.fail("damaged archive: a value of unknown kind");
            return nullptr;
    }
}

}  // namespace qvx
