/*
 * Turns the bytes of a keyed archive back into an object graph, admitting only classes the caller
 * lists. unarchive() parses the property list, checks its outer keys and asks DecoderState for the
 * root; DecoderState resolves a UID to a node, checks its class and runs the registered factory,
 * whose reads through an ArchiveDecoder recurse into object() for nested references. They all
 * share one DecoderState: its frame stack decides which dict a key is looked up in, its cache
 * keeps a shared object single, and its first error turns later keyed reads into defaults and the
 * final result into null.
 */
#include "platform/foundation/ArchiveDecoder.h"

#include "platform/foundation/ArchiveBinaryPlist.h"
#include "platform/foundation/ArchiveClassRegistry.h"
#include "platform/foundation/ArchiveKeys.h"
#include "platform/foundation/ArchiveObjects.h"
#include "platform/foundation/KeyedArchive.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qvx {

namespace archive_detail {

namespace {

// A class name from the file, fit for an error message: control bytes shown as '?', long
// names cut.
std::string shown(std::string_view name) {
    // The cut counts bytes, not characters: a 100-byte name gives its first 80 bytes and "...".
    std::string text;
    // Without the cast, bytes from 0x80 up would be negative where char is signed, compare below
    // 0x20 and turn all non-ASCII text into '?'.
    for (char c : name.substr(0, 80)) text.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
    if (name.size() > 80) text += "...";
    return text;
}

// For error messages: {"NSArray", "Drawing"} gives "NSArray, Drawing", and an empty list gives
// "none" so that the message still reads as a sentence.
std::string joined(const ClassList& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none" : text;
}

// PLIST_UINT covers negative integers too, since the encoder stores them as 64-bit words. Ask this
// before numberValue(), whose 0 for other kinds cannot be told from a stored 0.
bool isNumber(plist_t node) {
    const plist_type type = plist_get_node_type(node);
    return type == PLIST_BOOLEAN || type == PLIST_UINT || type == PLIST_REAL;
}

double numberValue(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return b ? 1.0 : 0.0;
        }
        case PLIST_UINT: {
            std::uint64_t u = 0;
            plist_get_uint_val(node, &u);
            // The detour through int64 restores the sign: -1 is stored as 2^64-1 and must come out
            // as -1.0, not about 1.8e19. Integers beyond 2^53 may be rounded here, which is why
            // decodeInt64() does not use this path for them.
            return static_cast<double>(static_cast<std::int64_t>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return d;
        }
        default:
            return 0;
    }
}

}  // namespace

// The state of one unarchive() call. It borrows the parsed tree, so the tree must outlive it, and
// it is handed by reference to each ArchiveDecoder made along the way.
class DecoderState {
public:
    DecoderState(plist_t objects, ClassList topLevel) : objects_(objects), topLevel_(std::move(topLevel)) {
        // First the size the array reports, used as a limit for the loop below; afterwards reset
        // to the number of nodes really collected, so that any UID below count_ is a valid index
        // into nodes_.
        count_ = plist_array_get_size(objects_);
        // libplist answers an index by walking the array from its start, so look every object
        // up once here: reading a drawing touches tens of thousands of them.
        nodes_.reserve(count_);
        plist_array_iter it = nullptr;
        plist_array_new_iter(objects_, &it);
        while (it && nodes_.size() < count_) {
            plist_t item = nullptr;
            plist_array_next_item(objects_, it, &item);
            if (!item) break;
            nodes_.push_back(item);
        }
        std::free(it);  // libplist's iterators are plain malloc'd memory
        count_ = nodes_.size();
    }

    ArchiveDecoder decoder() { return ArchiveDecoder(*this); }

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    void fail(std::string message) {
        // An empty message is replaced because a non-empty error_ is itself the failure flag.
        // Later messages are dropped, as they are often just consequences of the first.
        if (error_.empty()) error_ = message.empty() ? "the archive could not be read" : std::move(message);
    }
    const ClassList& topLevel() const { return topLevel_; }
    const ClassList& currentMembersAllowed() const {
        // The reference points to a list held by a caller of object(), so it is good only while
        // that frame is on the stack.
        return frames_.empty() ? topLevel_ : *frames_.back().membersAllowed;
    }

    // The value under `key` in the object being read; null when missing or after a failure.
    plist_t value(std::string_view key) const {
        // This one test is what makes the keyed reads answer their defaults after a failure, since
        // they all start from the node found here.
        if (failed() || frames_.empty()) return nullptr;
        return plist_dict_get_item(frames_.back().dict, escapedKey(key).c_str());
    }

    // The UID stored under `key`, if that is what it holds.
    std::optional<std::uint64_t> uidAt(std::string_view key) const {
        // Another kind of value is not an error here. A stored null reference comes back as 0,
        // which is different from nullopt for a missing key.
        plist_t node = value(key);
        if (!node || plist_get_node_type(node) != PLIST_UID) return std::nullopt;
        std::uint64_t uid = 0;
        plist_get_uid_val(node, &uid);
        return uid;
    }

    // The class of the object at `uid`: plain strings and data are their own classes, other
    // objects name theirs through a class record. Fails on anything malformed.
    std::optional<std::string> classOf(std::uint64_t uid) {
        // Must come before nodes_ is indexed. With 5 objects, UIDs 0 to 4 are valid and 5 fails
        // the unarchive.
        if (uid >= count_) {
            fail("damaged archive: object reference " + std::to_string(uid) + " out of bounds");
            return std::nullopt;
        }
        plist_t node = nodes_[uid];
        switch (plist_get_node_type(node)) {
            case PLIST_STRING: return std::string(kArchiveStringClass);
            case PLIST_DATA: return std::string(kArchiveDataClass);
            case PLIST_DICT: break;
            default:
                fail("damaged archive: object " + std::to_string(uid) + " is not an object");
                return std::nullopt;
        }
        plist_t classRef = plist_dict_get_item(node, kClassKey);
        std::uint64_t classUid = 0;
        // classUid stays 0 when the reference is missing or is not a UID. Slot 0 is reserved for
        // the null object, so the test for > 0 below sends all these cases to the same error.
        if (classRef && plist_get_node_type(classRef) == PLIST_UID) plist_get_uid_val(classRef, &classUid);
        plist_t record = classUid > 0 && classUid < count_
                             ? nodes_[classUid]
                             : nullptr;
        plist_t name = record && plist_get_node_type(record) == PLIST_DICT
                           ? plist_dict_get_item(record, kClassNameKey)
                           : nullptr;
        if (!name || plist_get_node_type(name) != PLIST_STRING) {
            fail("damaged archive: object " + std::to_string(uid) + " has no valid class record");
            return std::nullopt;
        }
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(name, &length);
        return std::string(text ? text : "", text ? length : 0);
    }

    // The object at `uid`, admitted when its class is in `allowed`; its members (when it is a
    // collection) must be in `membersAllowed`. Null for the null reference or on failure.
    CodablePtr object(std::uint64_t uid, const ClassList& allowed, const ClassList& membersAllowed) {
        // Both cases answer null, but only one is an error: callers that care must ask failed() to
        // tell a null reference from a failed read.
        if (failed() || uid == 0) return nullptr;
        const auto cls = classOf(uid);
        if (!cls) return nullptr;
        // Done before the cache is consulted, so an object first read under a wide list is still
        // refused when a later reference names a narrower one.
        if (!isArchiveClassAllowed(*cls, allowed)) {
            fail("class " + shown(*cls) + " is not allowed here (allowed: " + joined(allowed) + ")");
            return nullptr;
        }
        plist_t node = nodes_[uid];
        // Returning the cached pointer keeps an object that is referenced twice a single object in
        // memory. Its members were admitted under the list of the first read, so they are checked
        // against this one as well.
        if (auto found = done_.find(uid); found != done_.end()) {
            checkMembers(node, membersAllowed);
            return failed() ? nullptr : found->second;
        }
        CodablePtr result;
        switch (plist_get_node_type(node)) {
            case PLIST_STRING: {
                std::uint64_t length = 0;
                const char* text = plist_get_string_ptr(node, &length);
                // The text is copied out, so the object can outlive the property list tree. The
                // same holds for the data bytes below.
                result = std::make_shared<ArchivedString>(std::string(text ? text : "", text ? length : 0));
                break;
            }
            case PLIST_DATA: {
                std::uint64_t length = 0;
                const char* bytes = plist_get_data_ptr(node, &length);
                const auto* p = reinterpret_cast<const std::uint8_t*>(bytes);
                result = std::make_shared<ArchivedData>(bytes ? Data(p, p + length) : Data());
                break;
            }
            default:
                // Only dicts get here: classOf() has already failed for every node that is not a
                // string, data or a dict.
                result = construct(uid, node, *cls, membersAllowed);
                break;
        }
        // Leaving before the cache is filled means that done_ holds finished objects only.
        if (!result || failed()) return nullptr;
        done_.emplace(uid, result);
        return result;
    }

    // The members of the object being read.
    std::vector<CodablePtr> members() {
        std::vector<CodablePtr> result;
        // A missing key gives an empty list without failing, whereas a value of another kind is
        // treated as damage.
        plist_t array = value(kMembersKey);
        if (!array) return result;
        if (plist_get_node_type(array) != PLIST_ARRAY) {
            fail("damaged archive: a collection's members are not a list");
            return result;
        }
        const ClassList& allowed = currentMembersAllowed();
        const std::uint32_t n = plist_array_get_size(array);
        // A list may repeat a reference, so n can exceed the number of objects. The cap limits
        // only the first allocation; the vector still grows if it needs to.
        result.reserve(std::min<std::uint32_t>(n, count_));
        for (std::uint32_t i = 0; i < n && !failed(); ++i) {
            plist_t item = plist_array_get_item(array, i);
            std::uint64_t uid = 0;
            // An item that is not a UID leaves uid at 0, so one test refuses both it and the null
            // reference. The encoder skips null members and therefore writes neither.
            if (plist_get_node_type(item) == PLIST_UID) plist_get_uid_val(item, &uid);
            if (uid == 0) {
                fail("damaged archive: a collection holds a null or invalid member");
                break;
            }
            // The list is passed on as the members' list too, so it holds for collections inside
            // collections. With {"Drawing"} alone a nested array is refused; with {"NSArray",
            // "Drawing"} it is admitted and may hold drawings.
            if (auto member = object(uid, allowed, allowed)) result.push_back(std::move(member));
        }
        // Callers get the whole list or nothing, not the part read before the failure.
        if (failed()) result.clear();
        return result;
    }

private:
    // One per object under construction. The dict is borrowed from the parsed tree.
    struct Frame {
        plist_t dict;
        const ClassList* membersAllowed;  // lives in the caller of object(), which outlasts the frame
    };

    CodablePtr construct(std::uint64_t uid, plist_t node, const std::string& cls, const ClassList& membersAllowed) {
        // An object enters done_ only after its factory returns, so a chain such as 3 -> 4 -> 3
        // would otherwise call factories without end. inProgress_ holds exactly the UIDs on the
        // current path, so two separate references to one object are not mistaken for a cycle.
        if (inProgress_.count(uid)) {
            fail("damaged archive: object " + std::to_string(uid) + " refers back to itself");
            return nullptr;
        }
        // Each level of nesting uses C++ stack through object(), construct() and the factory, so a
        // long chain has to end in an error before the stack runs out. The test precedes the push,
        // so there are at most kMaxArchiveNesting frames.
        if (frames_.size() >= static_cast<std::size_t>(kMaxArchiveNesting)) {
            fail("damaged archive: objects nest more than " + std::to_string(kMaxArchiveNesting) + " deep");
            return nullptr;
        }
        // find() returns the factory by value, so the call below uses its own copy even if the
        // name is registered again meanwhile.
        auto factory = ArchiveClassRegistry::shared().find(cls);
        if (!factory) {
            fail("unknown class " + shown(cls) + " in the archive");
            return nullptr;
        }
        inProgress_.insert(uid);
        // From here until the pop, keyed reads by the factory look in this node. Nested objects
        // push their own frames above it and remove them again before control returns.
        frames_.push_back(Frame{node, &membersAllowed});
        CodablePtr result;
        try {
            ArchiveDecoder coder(*this);
            result = factory(coder);
        } catch (const std::exception& e) {
            // Catching here rather than only in unarchive() lets the two clean-up lines below run,
            // so the enclosing factories continue with a balanced stack, and it puts the class
            // name into the message.
            fail("class " + shown(cls) + " could not be read: " + e.what());
        }
        frames_.pop_back();
        inProgress_.erase(uid);
        // A factory that answers null without an explanation still fails the unarchive; otherwise
        // its result would look like a null reference to the caller.
        if (!result && !failed()) fail("class " + shown(cls) + " could not be read");
        // A factory may have kept reading after a nested failure and built an object from
        // defaults, so that result is dropped.
        return failed() ? nullptr : result;
    }

    // A collection reached again under another list: its members must pass that list too.
    void checkMembers(plist_t node, const ClassList& allowed) {
        // Strings and data have no members. For the rest, only the class records are looked up,
        // since the member objects have already been built.
        if (plist_get_node_type(node) != PLIST_DICT) return;
        plist_t array = plist_dict_get_item(node, kMembersKey);
        if (!array || plist_get_node_type(array) != PLIST_ARRAY) return;
        const std::uint32_t n = plist_array_get_size(array);
        for (std::uint32_t i = 0; i < n && !failed(); ++i) {
            plist_t item = plist_array_get_item(array, i);
            std::uint64_t uid = 0;
            if (plist_get_node_type(item) == PLIST_UID) plist_get_uid_val(item, &uid);
            // A malformed reference makes classOf() record its own error and answer nullopt, so
            // this line adds a message only for a class that is well-formed but not admitted.
            if (auto cls = classOf(uid); cls && !isArchiveClassAllowed(*cls, allowed))
                fail("class " + shown(*cls) + " is not allowed here (allowed: " + joined(allowed) + ")");
        }
    }

    plist_t objects_;  // inside the parsed tree owned by unarchive()
    std::vector<plist_t> nodes_;  // the objects by UID, into the same tree
    // Equal to nodes_.size() once the constructor has run.
    std::uint32_t count_ = 0;
    ClassList topLevel_;
    // The objects being read, outermost first; the last one is where keys are looked up.
    std::vector<Frame> frames_;
    // Finished objects by UID, kept until the unarchive ends.
    std::unordered_map<std::uint64_t, CodablePtr> done_;
    std::unordered_set<std::uint64_t> inProgress_;
    // Empty as long as nothing has failed.
    std::string error_;
};

}  // namespace archive_detail

using archive_detail::DecoderState;

// Also true for a stored null reference, and false for every key after a failure.
bool ArchiveDecoder::containsValue(std::string_view key) const { return state_.value(key) != nullptr; }

bool ArchiveDecoder::containsNumber(std::string_view key) const {
    plist_t node = state_.value(key);
    return node && archive_detail::isNumber(node);
}

bool ArchiveDecoder::decodeBool(std::string_view key) const {
    plist_t node = state_.value(key);
    if (!node || !archive_detail::isNumber(node)) return false;
    const double v = archive_detail::numberValue(node);
    // NaN needs its own test because NaN != 0 is true. Any other non-zero number counts, so 0.5
    // reads as true.
    return v != 0 && !std::isnan(v);
}

std::int64_t ArchiveDecoder::decodeInt64(std::string_view key) const {
    plist_t node = state_.value(key);
    if (!node) return 0;
    // Integers are taken as bits and not through a double, which would turn 2^53 + 1 into 2^53.
    if (plist_get_node_type(node) == PLIST_UINT) {
        std::uint64_t u = 0;
        plist_get_uint_val(node, &u);
        return static_cast<std::int64_t>(u);
    }
    if (!archive_detail::isNumber(node)) return 0;
    // Reals are cut towards zero: 2.9 reads as 2 and -2.9 as -2. The range test below is written
    // negated so that NaN, for which both comparisons are false, is caught by it.
    const double v = std::trunc(archive_detail::numberValue(node));
    // 2^63 is exactly representable; anything at or beyond it (or NaN) has no integer value.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return 0;
    return static_cast<std::int64_t>(v);
}

std::int32_t ArchiveDecoder::decodeInt32(std::string_view key) const {
    const std::int64_t v = decodeInt64(key);
    // Out-of-range values are not wrapped: 4294967297 reads as 0, where a plain cast would give 1.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return 0;
    return static_cast<std::int32_t>(v);
}

double ArchiveDecoder::decodeDouble(std::string_view key) const {
    plist_t node = state_.value(key);
    return node && archive_detail::isNumber(node) ? archive_detail::numberValue(node) : 0.0;
}

float ArchiveDecoder::decodeFloat(std::string_view key) const {
    const double v = decodeDouble(key);
    constexpr double maxFloat = std::numeric_limits<float>::max();
    // Converting a double outside the float range is undefined in C++, so the overflow is made
    // explicit: 1e39 reads as infinity.
    if (v > maxFloat) return std::numeric_limits<float>::infinity();
    if (v < -maxFloat) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);  // NaN stays NaN
}

namespace {
// The numbers of a geometry value, when the key holds a list of exactly `n` numbers.
bool numbersAt(plist_t node, double* out, std::uint32_t n) {
    // The length must match exactly, so a two-number list under a rect key gives an empty rect and
    // not a half-filled one. On false, `out` may be partly written and must not be used.
    if (!node || plist_get_node_type(node) != PLIST_ARRAY || plist_array_get_size(node) != n) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        plist_t item = plist_array_get_item(node, i);
        if (!archive_detail::isNumber(item)) return false;
        out[i] = archive_detail::numberValue(item);
    }
    return true;
}
}  // namespace

Point ArchiveDecoder::decodePoint(std::string_view key) const {
    double v[2];
    // `v` starts uninitialised and is read only when numbersAt() has filled all of it.
    return numbersAt(state_.value(key), v, 2) ? Point{v[0], v[1]} : Point{};
}
Size ArchiveDecoder::decodeSize(std::string_view key) const {
    double v[2];
    return numbersAt(state_.value(key), v, 2) ? Size{v[0], v[1]} : Size{};
}
Rect ArchiveDecoder::decodeRect(std::string_view key) const {
    double v[4];
    // The order x, y, width, height is the one encodeRect() writes.
    return numbersAt(state_.value(key), v, 4) ? makeRect(v[0], v[1], v[2], v[3]) : Rect{};
}

namespace {
// The UID under `key` when it refers to an object of class `family`; no failure otherwise
// (a typed read of another kind of value answers nothing).
std::optional<std::uint64_t> uidOfFamily(DecoderState& state, std::string_view key, std::string_view family) {
    // A missing key, a scalar and a null reference all end here quietly. A reference that is out
    // of bounds or lacks a class record still fails the unarchive, through classOf().
    auto uid = state.uidAt(key);
    if (!uid || *uid == 0) return std::nullopt;
    auto cls = state.classOf(*uid);
    // Comparing families lets decodeArray() accept "NSMutableArray", the name the encoder writes
    // for collections.
    if (!cls || archiveClassFamily(*cls) != family) return std::nullopt;
    return uid;
}
}  // namespace

// Since the family has been checked, object() cannot refuse the class; it may still fail on
// damage, which gives nullopt. The caller gets a copy, so changing it leaves the cached object
// alone.
std::optional<std::string> ArchiveDecoder::decodeString(std::string_view key) {
    auto uid = uidOfFamily(state_, key, kArchiveStringClass);
    if (!uid) return std::nullopt;
    const ClassList allowed{kArchiveStringClass};
    auto object = std::dynamic_pointer_cast<ArchivedString>(state_.object(*uid, allowed, allowed));
    return object ? std::optional<std::string>(object->value) : std::nullopt;
}

std::optional<Data> ArchiveDecoder::decodeData(std::string_view key) {
    auto uid = uidOfFamily(state_, key, kArchiveDataClass);
    if (!uid) return std::nullopt;
    const ClassList allowed{kArchiveDataClass};
    auto object = std::dynamic_pointer_cast<ArchivedData>(state_.object(*uid, allowed, allowed));
    return object ? std::optional<Data>(object->value) : std::nullopt;
}

// Unlike strings and data, a colour is a dict, so this read runs the registered factory and takes
// up a nesting level.
std::optional<Color> ArchiveDecoder::decodeColor(std::string_view key) {
    auto uid = uidOfFamily(state_, key, kArchiveColorClass);
    if (!uid) return std::nullopt;
    const ClassList allowed{kArchiveColorClass};
    auto object = std::dynamic_pointer_cast<ArchivedColor>(state_.object(*uid, allowed, allowed));
    return object ? std::optional<Color>(object->value) : std::nullopt;
}

std::optional<Data> ArchiveDecoder::decodeImagePng(std::string_view key) {
    // Once the key holds an image object there is no second attempt as data, even if reading the
    // image fails. Any other class goes to decodeData(), which accepts data only.
    if (auto uid = uidOfFamily(state_, key, kArchiveImageClass)) {
        const ClassList allowed{kArchiveImageClass};
        auto object = std::dynamic_pointer_cast<ArchivedImage>(state_.object(*uid, allowed, allowed));
        return object ? std::optional<Data>(object->png) : std::nullopt;
    }
    return decodeData(key);
}

CodablePtr ArchiveDecoder::decodeObject(std::string_view key, const ClassList& allowed) {
    auto uid = state_.uidAt(key);
    if (!uid) return nullptr;
    // The same list admits the object and its members. The frame keeps a pointer to it, so it has
    // to stay alive for the whole call.
    return state_.object(*uid, allowed, allowed);
}

CodablePtr ArchiveDecoder::decodeObject(std::string_view key) { return decodeObject(key, state_.topLevel()); }

namespace {
// Uses two lists: the collection is admitted by its family and the members by memberClasses. A
// caller therefore names "NSArray" among the members only when arrays may be nested.
std::optional<std::vector<CodablePtr>> decodeCollection(DecoderState& state, std::string_view key, bool isSet,
                                                        const ClassList& memberClasses) {
    const char* family = isSet ? kArchiveSetClass : kArchiveArrayClass;
    auto uid = uidOfFamily(state, key, family);
    if (!uid) return std::nullopt;
    const ClassList allowed{family};
    auto object = std::dynamic_pointer_cast<ArchivedCollection>(state.object(*uid, allowed, memberClasses));
    if (!object) return std::nullopt;
    // Copies the list of pointers; the members themselves stay shared with the cached collection.
    return object->members;
}
}  // namespace

std::optional<std::vector<CodablePtr>> ArchiveDecoder::decodeArray(std::string_view key,
                                                                    const ClassList& memberClasses) {
    return decodeCollection(state_, key, false, memberClasses);
}

std::optional<std::vector<CodablePtr>> ArchiveDecoder::decodeSet(std::string_view key,
                                                                  const ClassList& memberClasses) {
    return decodeCollection(state_, key, true, memberClasses);
}

std::vector<CodablePtr> ArchiveDecoder::decodeMembers() { return state_.members(); }

const ClassList& ArchiveDecoder::topLevelClasses() const { return state_.topLevel(); }
// The reference belongs to the object being read, so a factory should copy the list if it needs it
// after returning.
const ClassList& ArchiveDecoder::currentAllowedClasses() const { return state_.currentMembersAllowed(); }
void ArchiveDecoder::fail(std::string message) { state_.fail(std::move(message)); }
bool ArchiveDecoder::failed() const { return state_.failed(); }

// Writes `error` only on failure. Exceptions derived from std::exception are turned into such a
// failure and do not reach the caller.
CodablePtr unarchive(std::span<const std::uint8_t> bytes, const ClassList& allowedClasses, std::string* error) {
    auto fail = [&](std::string message) -> CodablePtr {
        if (error) *error = std::move(message);
        return nullptr;
    };
    if (allowedClasses.empty()) return fail("no classes are allowed for this read");
    try {
        std::string problem;
        archive_detail::PlistPtr root = archive_detail::parseBinaryPlist(bytes, &problem);
        if (!root) return fail("damaged archive: " + problem);
        plist_t top = root.get();
        if (plist_get_node_type(top) != PLIST_DICT) return fail("damaged archive: not a keyed archive");
        plist_t archiver = plist_dict_get_item(top, archive_detail::kArchiverKey);
        plist_t objects = plist_dict_get_item(top, archive_detail::kObjectsKey);
        plist_t topDict = plist_dict_get_item(top, archive_detail::kTopKey);
        // Each lookup is made only after its parent is known to be a dict, so a file of another
        // shape ends in the error below.
        plist_t rootRef = topDict && plist_get_node_type(topDict) == PLIST_DICT
                              ? plist_dict_get_item(topDict, archive_detail::kRootKey)
                              : nullptr;
        if (!archiver || plist_get_node_type(archiver) != PLIST_STRING || !objects ||
            plist_get_node_type(objects) != PLIST_ARRAY || plist_array_get_size(objects) == 0 || !rootRef ||
            plist_get_node_type(rootRef) != PLIST_UID)
            return fail("damaged archive: not a keyed archive");
        std::uint64_t rootUid = 0;
        plist_get_uid_val(rootRef, &rootUid);
        // Works on nodes owned by `root`, which is declared earlier and so is destroyed later.
        DecoderState state(objects, allowedClasses);
        CodablePtr result = state.object(rootUid, allowedClasses, allowedClasses);
        // Asked before the null test: a failed read is also null, and its own message says more
        // than the one for a null root.
        if (state.failed()) return fail(state.error());
        if (!result) return fail("the archive's root object is null");
        return result;
    } catch (const std::exception& e) {
        return fail(std::string("the archive could not be read: ") + e.what());
    }
}

}  // namespace qvx
