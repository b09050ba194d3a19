/*
 * Turns an object graph into a keyed archive: a flat list of nodes that refer to each other by
 * UID, their index in that list. archiveRootObject() makes one EncoderState and has it write the
 * root; each dict-based object gets its node before its encodeWithCoder() runs, and the
 * ArchiveEncoder calls made there fill the dict on top of a stack or recurse into further objects.
 * The shared state also remembers the UIDs of written objects and class records, so both are
 * reused. The first failure blocks later values, and finish() then gives no bytes.
 */
#include "platform/foundation/ArchiveEncoder.h"

#include "platform/foundation/ArchiveBinaryPlist.h"
#include "platform/foundation/ArchiveClassRegistry.h"
#include "platform/foundation/ArchiveKeys.h"
#include "platform/foundation/ArchiveObjects.h"
#include "platform/foundation/KeyedArchive.h"

#include <exception>
#include <map>
#include <unordered_map>

namespace qvx {

namespace archive_detail {

namespace {

// libplist converts non-ASCII strings to UTF-16 and assumes well-formed UTF-8; replace every
// malformed sequence with U+FFFD first. Embedded NULs end the string (a C string API).
std::string wellFormedUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // A good sequence advances by its length, a bad one by a single byte, so decoding resumes
    // right after the bad byte: C3 41 becomes U+FFFD followed by 'A'.
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c == 0) break;
        std::size_t length = 0;
        // The smallest code point that needs this length. C0 80 decodes to 0, below 0x80, and is
        // refused as an overlong form.
        std::uint32_t min = 0;
        if (c < 0x80) length = 1;
        else if ((c & 0xE0) == 0xC0) length = 2, min = 0x80;
        else if ((c & 0xF0) == 0xE0) length = 3, min = 0x800;
        else if ((c & 0xF8) == 0xF0) length = 4, min = 0x10000;
        // Length 0 means a stray continuation byte or an invalid lead byte; the second test
        // catches a sequence cut off by the end of the text.
        bool ok = length > 0 && i + length <= n;
        // The shift leaves the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3, 0x07
        // for 4. C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
        std::uint32_t code = length == 1 ? c : (c & (0x7F >> length));
        for (std::size_t k = 1; ok && k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            else code = (code << 6) | (p[i + k] & 0x3F);
        }
        if (ok && length > 1 && (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) ok = false;
        if (ok) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

}  // namespace

// The state of one archiveRootObject() call, shared by reference with every ArchiveEncoder made
// during it.
class EncoderState {
public:
    explicit EncoderState(bool secure) : secure_(secure), top_(plist_new_dict()) {
        objects_ = plist_new_array();
        // Takes slot 0, so UID 0 can stand for the null reference and every real object gets 1 or
        // more.
        plist_array_append_item(objects_, plist_new_string(kNullObject));
        plist_dict_set_item(top_.get(), kObjectsKey, objects_);  // top_ owns it from here
    }

    ArchiveEncoder encoder() { return ArchiveEncoder(*this); }

    bool secure() const { return secure_; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    void fail(std::string message) {
        if (error_.empty()) error_ = message.empty() ? "archiving failed" : std::move(message);
    }

    // Stores `value` (taking ownership) under `key` in the object being written.
    void set(std::string_view key, plist_t value) {
        if (current_.empty() || failed()) {
            // The caller has given up ownership, so a value that is not stored must be freed here.
            plist_free(value);
            return;
        }
        plist_dict_set_item(current_.back(), escapedKey(key).c_str(), value);
    }

    // The UID is the index of the new node: the first append after the null object gives 1. Nodes
    // are never removed, so UIDs stay valid.
    std::uint64_t append(plist_t node) {
        plist_array_append_item(objects_, node);
        return plist_array_get_size(objects_) - 1;
    }

    std::uint64_t plainString(std::string_view value) {
        return append(plist_new_string(wellFormedUtf8(value).c_str()));
    }
    std::uint64_t plainData(std::span<const std::uint8_t> value) {
        return append(plist_new_data(reinterpret_cast<const char*>(value.data()), value.size()));
    }

    // An object by identity: written once, referenced by every later encode of it.
    std::uint64_t object(Codable* object) {
        // A 0 after a failure is harmless to callers, because set() discards the reference and
        // finish() gives no bytes.
        if (!object || failed()) return 0;
        if (auto found = uids_.find(object); found != uids_.end()) return found->second;
        return write(*object, /*shared=*/true);
    }

    // A value-like object made on the fly (a colour, an image): never shared, since its address
    // may be reused by the next temporary.
    std::uint64_t temporary(Codable& object) { return failed() ? 0 : write(object, /*shared=*/false); }

    // begin() must come first, as members_() stores its list in the dict on top of the stack. The
    // class is written as the mutable form, which readers match by family.
    std::uint64_t collection(bool isSet, std::span<Codable* const> members) {
        if (failed()) return 0;
        const std::uint64_t uid = begin();
        members_(members);
        end(isSet ? kArchiveMutableSetClass : kArchiveMutableArrayClass);
        return uid;
    }

    void members_(std::span<Codable* const> members) {
        std::vector<std::uint64_t> uids;
        uids.reserve(members.size());
        // Null entries are skipped, not stored: three entries with one null give two references.
        for (Codable* member : members)
            if (member) uids.push_back(object(member));
        // The UIDs were gathered first so that nothing has been allocated yet when a member fails.
        if (failed()) return;
        plist_t array = plist_new_array();
        for (std::uint64_t uid : uids) plist_array_append_item(array, plist_new_uid(uid));
        set(kMembersKey, array);
    }

    std::optional<Data> finish(std::uint64_t rootUid) {
        // The outer keys are added only here, after the whole graph has been written.
        if (failed()) return std::nullopt;
        plist_dict_set_item(top_.get(), kArchiverKey, plist_new_string(kKeyedArchiverName));
        plist_dict_set_item(top_.get(), kVersionKey, plist_new_uint(kKeyedArchiveVersion));
        plist_t topDict = plist_new_dict();
        plist_dict_set_item(topDict, kRootKey, plist_new_uid(rootUid));
        plist_dict_set_item(top_.get(), kTopKey, topDict);
        std::string problem;
        auto bytes = writeBinaryPlist(top_.get(), &problem);
        if (!bytes) fail("the property list could not be written: " + problem);
        return bytes;
    }

private:
    std::uint64_t write(Codable& object, bool shared) {
        // Checked before anything is appended, and for strings and data as well.
        if (secure_ && !object.supportsSecureCoding()) {
            fail("class " + object.className() + " does not support secure coding");
            return 0;
        }
        std::uint64_t uid = 0;
        // Strings and data become bare nodes without a class record, which is the form classOf()
        // in the decoder expects. As slot 0 is taken, a uid still 0 afterwards means the object is
        // neither.
        if (auto* string = dynamic_cast<ArchivedString*>(&object)) uid = plainString(string->value);
        else if (auto* data = dynamic_cast<ArchivedData*>(&object)) uid = plainData(data->value);
        if (uid != 0) {
            if (shared) uids_[&object] = uid;
            return uid;
        }
        // Bounds the recursion through encodeWithCoder() by the same constant the decoder uses.
        if (current_.size() >= static_cast<std::size_t>(kMaxArchiveNesting)) {
            fail("objects nest more than " + std::to_string(kMaxArchiveNesting) + " deep");
            return 0;
        }
        uid = begin();
        if (shared) uids_[&object] = uid;  // before encoding, so a reference back to it resolves
        ArchiveEncoder coder(*this);
        object.encodeWithCoder(coder);
        // Also runs after a recorded failure, so that each begin() has its end() and the enclosing
        // object is on top again.
        end(object.archivedClassName());
        return uid;
    }

    // The empty dict goes into the list at once and is filled in place, so an object has a lower
    // UID than the objects first written from inside it.
    std::uint64_t begin() {
        plist_t dict = plist_new_dict();
        const std::uint64_t uid = append(dict);  // the objects array owns it
        current_.push_back(dict);
        return uid;
    }

    void end(const std::string& className) {
        plist_t dict = current_.back();
        // Set directly, without the escaping that callers' keys go through in set(); the decoder
        // looks this key up the same way.
        plist_dict_set_item(dict, kClassKey, plist_new_uid(classRecord(className)));
        current_.pop_back();
    }

    std::uint64_t classRecord(const std::string& className) {
        // One record per class name, however many objects use it.
        if (auto found = classUids_.find(className); found != classUids_.end()) return found->second;
        plist_t record = plist_new_dict();
        plist_dict_set_item(record, kClassNameKey, plist_new_string(wellFormedUtf8(className).c_str()));
        plist_t chain = plist_new_array();
        plist_array_append_item(chain, plist_new_string(wellFormedUtf8(className).c_str()));
        // The chain runs from the class to its base: "NSMutableArray" gives NSMutableArray,
        // NSArray, NSObject. A class that is its own family is not listed twice.
        const std::string_view family = archiveClassFamily(className);
        if (family != className) plist_array_append_item(chain, plist_new_string(std::string(family).c_str()));
        plist_array_append_item(chain, plist_new_string("NSObject"));
        plist_dict_set_item(record, kClassChainKey, chain);
        const std::uint64_t uid = append(record);
        classUids_.emplace(className, uid);
        return uid;
    }

    bool secure_;
    PlistPtr top_;
    plist_t objects_ = nullptr;  // inside top_
    std::vector<plist_t> current_;  // dicts being filled, inside objects_
    // Keyed by address, so an object passed to object() must stay alive until the archive is
    // finished; another one at a reused address would get the old UID.
    std::unordered_map<const Codable*, std::uint64_t> uids_;
    std::map<std::string, std::uint64_t> classUids_;
    std::string error_;
};

}  // namespace archive_detail

using archive_detail::EncoderState;

bool ArchiveEncoder::requiresSecureCoding() const { return state_.secure(); }

void ArchiveEncoder::encodeBool(std::string_view key, bool value) { state_.set(key, plist_new_bool(value)); }
void ArchiveEncoder::encodeInt32(std::string_view key, std::int32_t value) { encodeInt64(key, value); }
void ArchiveEncoder::encodeInt64(std::string_view key, std::int64_t value) {
    // libplist keeps integers as 64-bit words; the two's-complement bits round-trip.
    state_.set(key, plist_new_uint(static_cast<std::uint64_t>(value)));
}
void ArchiveEncoder::encodeDouble(std::string_view key, double value) { state_.set(key, plist_new_real(value)); }
// Widening a float to double is exact, so decodeFloat() gets the same value back.
void ArchiveEncoder::encodeFloat(std::string_view key, float value) { encodeDouble(key, value); }

namespace {
plist_t realArray(std::initializer_list<double> values) {
    plist_t array = plist_new_array();
    for (double v : values) plist_array_append_item(array, plist_new_real(v));
    return array;
}
}  // namespace

void ArchiveEncoder::encodePoint(std::string_view key, Point v) { state_.set(key, realArray({v.x, v.y})); }
void ArchiveEncoder::encodeSize(std::string_view key, Size v) { state_.set(key, realArray({v.width, v.height})); }
void ArchiveEncoder::encodeRect(std::string_view key, Rect v) {
    state_.set(key, realArray({v.origin.x, v.origin.y, v.size.width, v.size.height}));
}

void ArchiveEncoder::encodeString(std::string_view key, std::string_view value) {
    // Leaves before plainString() would append a node that nothing refers to.
    if (failed()) return;
    state_.set(key, plist_new_uid(state_.plainString(value)));
}
void ArchiveEncoder::encodeData(std::string_view key, std::span<const std::uint8_t> value) {
    if (failed()) return;
    state_.set(key, plist_new_uid(state_.plainData(value)));
}
void ArchiveEncoder::encodeColor(std::string_view key, const Color& value) {
    ArchivedColor color(value);
    // `color` is fully written during this call, so it need not outlive the function.
    const std::uint64_t uid = state_.temporary(color);
    state_.set(key, plist_new_uid(uid));
}
void ArchiveEncoder::encodeImagePng(std::string_view key, std::span<const std::uint8_t> png) {
    ArchivedImage image(Data(png.begin(), png.end()));
    const std::uint64_t uid = state_.temporary(image);
    state_.set(key, plist_new_uid(uid));
}
void ArchiveEncoder::encodeObject(std::string_view key, Codable* object) {
    // Has to finish before the key is set: writing the object pushes its own dict, and only after
    // its end() is the current object on top again. A null object is stored as reference 0, so its
    // key is still present.
    const std::uint64_t uid = state_.object(object);
    state_.set(key, plist_new_uid(uid));
}
void ArchiveEncoder::encodeCollection(std::string_view key, bool isSet, std::span<Codable* const> objects) {
    const std::uint64_t uid = state_.collection(isSet, objects);
    state_.set(key, plist_new_uid(uid));
}
// Puts the references into the current object's own dict, where encodeCollection() makes a
// separate collection object.
void ArchiveEncoder::encodeMembers(std::span<Codable* const> members) { state_.members_(members); }
void ArchiveEncoder::fail(std::string message) { state_.fail(std::move(message)); }
bool ArchiveEncoder::failed() const { return state_.failed(); }

std::optional<Data> archiveRootObject(Codable& root, bool requiresSecureCoding, std::string* error) {
    std::optional<Data> bytes;
    std::string message;
    try {
        EncoderState state(requiresSecureCoding);
        const std::uint64_t rootUid = state.object(&root);
        bytes = state.finish(rootUid);
        // The message is copied out because `state` ends with the try block.
        if (!bytes) message = state.error();
    } catch (const std::exception& e) {
        // An encodeWithCoder that throws (a named failure, or memory running out) fails this
        // archive only; callers log it and keep their earlier file.
        bytes.reset();
        message = std::string("archiving failed: ") + e.what();
    }
    // `error` is left untouched on success and may be null.
    if (!bytes && error) *error = message;
    return bytes;
}

}  // namespace qvx
