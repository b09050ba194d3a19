/*
 * Moves property lists between libplist trees and bytes, with a structure check in front of the
 * parser. Checker::run() reads the trailer and bounds the offset table, then walk() visits objects
 * from the top one, with objectAt() testing an object's own bytes and refAt() reading its
 * references. Later stages rely on limits proved by earlier ones, so the order of the tests
 * matters. parseBinaryPlist() runs the check before it calls libplist, and writeBinaryPlist()
 * holds its output to the same size limit.
 */
#include "platform/foundation/ArchiveBinaryPlist.h"

#include "platform/foundation/BinaryPlistWriter.h"

#include <limits>
#include <vector>

namespace qvx::archive_detail {

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;

// The caller must have checked that n bytes are there and that n is at most 8, or the high bytes
// would be shifted out. The bytes 01 02 give 258.
std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t n) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) value = (value << 8) | p[i];
    return value;
}

// One object of the file, as far as the structure check needs it.
struct ObjectInfo {
    bool isContainer = false;
    bool isString = false;
    std::size_t refStart = 0;  // byte offset of the first reference
    std::uint64_t refCount = 0;
    bool isDict = false;
};

class Checker {
public:
    Checker(std::span<const std::uint8_t> bytes, const BinaryPlistLimits& limits)
        : bytes_(bytes), limits_(limits) {}

    std::optional<std::string> run() {
        // Without this test the trailer pointer below could fall before the start of the buffer.
        if (bytes_.size() < kHeaderSize + kTrailerSize + 1) return "too short to be a binary plist";
        if (std::string_view(reinterpret_cast<const char*>(bytes_.data()), 7) != "bplist0")
            return "not a binary plist";
        const std::uint8_t* trailer = bytes_.data() + bytes_.size() - kTrailerSize;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        numObjects_ = readBigEndian(trailer + 8, 8);
        const std::uint64_t top = readBigEndian(trailer + 16, 8);
        offsetTable_ = readBigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return "bad integer sizes in the trailer";
        const std::uint64_t tableEnd = bytes_.size() - kTrailerSize;
        if (numObjects_ == 0 || top >= numObjects_) return "bad object count or top object";
        if (offsetTable_ < kHeaderSize || offsetTable_ > tableEnd) return "offset table out of bounds";
        // Dividing the room avoids a product that could wrap for a huge count. With 30 bytes of
        // room and 4-byte offsets, 7 objects pass and 8 do not. The tests above rule out a zero
        // divisor and a negative room.
        if (numObjects_ > (tableEnd - offsetTable_) / offsetSize_) return "offset table out of bounds";
        return walk(top);
    }

private:
    // Tests one object on its own and fills info; the objects it refers to are not looked at. The
    // index must be below numObjects_, which the callers check, as the table read has no test of
    // its own.
    std::optional<std::string> objectAt(std::uint64_t index, ObjectInfo& info) {
        const std::uint64_t at =
            readBigEndian(bytes_.data() + offsetTable_ + index * offsetSize_, offsetSize_);
        if (at < kHeaderSize || at >= offsetTable_) return "object offset out of bounds";
        const std::uint64_t end = offsetTable_;  // objects lie between the header and the table
        std::uint64_t pos = at;
        const std::uint8_t marker = bytes_[pos++];
        const std::uint8_t type = marker >> 4;
        const std::uint8_t low = marker & 0x0F;
        // Lengths up to 14 sit in the marker's low half; 15 means that an integer with the length
        // follows. The bytes 5F 10 14 start a string of 20 bytes: 10 announces one length byte and
        // 14 is 20 in hexadecimal. On success pos stands on the first content byte.
        auto readLength = [&](std::uint64_t& length) -> bool {
            if (low != 0x0F) {
                length = low;
                return true;
            }
            if (pos >= end) return false;
            const std::uint8_t intMarker = bytes_[pos++];
            if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) return false;
            const std::size_t n = std::size_t{1} << (intMarker & 0x0F);
            if (end - pos < n) return false;
            length = readBigEndian(bytes_.data() + pos, n);
            pos += n;
            return true;
        };
        // Sees pos as it is at the time of the call, so for objects with a length it must come
        // after readLength. pos never passes end, hence the subtraction cannot wrap.
        auto fits = [&](std::uint64_t count, std::uint64_t unit) {
            return unit == 0 || count <= (end - pos) / unit;
        };
        std::uint64_t length = 0;
        switch (type) {
            case 0x0:
                if (marker != 0x00 && marker != 0x08 && marker != 0x09 && marker != 0x0F)
                    return "unknown simple object";
                return std::nullopt;
            case 0x1:
                if (low > 4 || !fits(std::uint64_t{1} << low, 1)) return "damaged integer";
                return std::nullopt;
            case 0x2:
                if ((low != 2 && low != 3) || !fits(std::uint64_t{1} << low, 1)) return "damaged real";
                return std::nullopt;
            case 0x3:
                if (marker != 0x33 || !fits(8, 1)) return "damaged date";
                return std::nullopt;
            case 0x4:
            case 0x5:
                if (!readLength(length) || !fits(length, 1)) return "damaged data or string length";
                info.isString = type == 0x5;
                return std::nullopt;
            case 0x6:
                // The length counts two-byte units here, so a length of 5 needs 10 bytes.
                if (!readLength(length) || !fits(length, 2)) return "damaged string length";
                info.isString = true;
                return std::nullopt;
            case 0x8:
                if (!fits(std::uint64_t{low} + 1, 1) || low > 7) return "damaged reference";
                return std::nullopt;
            case 0xA:
            case 0xD: {
                if (!readLength(length)) return "damaged container length";
                const std::uint64_t refs = type == 0xD ? length * 2 : length;
                // The doubling above may wrap for a huge length; the first test catches that
                // before fits() is given refs.
                if ((type == 0xD && length > std::numeric_limits<std::uint64_t>::max() / 2) ||
                    !fits(refs, refSize_))
                    return "container runs past the end of the objects";
                info.isContainer = true;
                info.isDict = type == 0xD;
                info.refStart = static_cast<std::size_t>(pos);
                info.refCount = refs;
                return std::nullopt;
            }
            default:
                return "unsupported object type";
        }
    }

    std::uint64_t refAt(const ObjectInfo& info, std::uint64_t i) const {
        return readBigEndian(bytes_.data() + info.refStart + i * refSize_, refSize_);
    }

    // Depth-first from the top object with an explicit stack: each object is checked once,
    // a reference back onto the current path is a cycle, and the size of the tree libplist
    // would build (shared sub-trees counted once per reference) is kept bounded.
    std::optional<std::string> walk(std::uint64_t top) {
        // numObjects_ was held to what the offset table has room for, so these vectors stay in
        // proportion to the file's length.
        const std::size_t n = static_cast<std::size_t>(numObjects_);
        std::vector<std::uint8_t> state(n, 0);  // 0 unseen, 1 on the path, 2 done
        std::vector<std::uint64_t> expanded(n, 0);
        std::uint64_t totalRefs = 0;
        struct Frame {
            std::uint64_t index;
            ObjectInfo info;
            std::uint64_t next = 0;
            std::uint64_t size = 1;
        };
        std::vector<Frame> stack;
        auto enter = [&](std::uint64_t index) -> std::optional<std::string> {
            // The stack holds the open path, leaves included, so with the default limit of 512 the
            // 513th level is refused.
            if (stack.size() >= limits_.maxDepth) return "nesting too deep";
            Frame frame{index, {}};
            if (auto problem = objectAt(index, frame.info)) return problem;
            totalRefs += frame.info.refCount;
            state[index] = 1;
            stack.push_back(frame);
            return std::nullopt;
        };
        if (auto problem = enter(top)) return problem;
        // A sound archive never shares containers, so its tree is about as large as its count
        // of references; allow generous slack, but not exponential growth.
        auto cap = [&] { return 4 * (totalRefs + numObjects_) + 1024; };
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next < frame.info.refCount) {
                const std::uint64_t i = frame.next++;
                const std::uint64_t child = refAt(frame.info, i);
                if (child >= numObjects_) return "reference out of bounds";
                // A dictionary stores its keys first and its values after them: with 3 pairs,
                // references 0 to 2 are keys and 3 to 5 are values.
                if (frame.info.isDict && i < frame.info.refCount / 2) {
                    // Keys: must be strings (they are leaves, so checking them here suffices).
                    ObjectInfo keyInfo;
                    if (auto problem = objectAt(child, keyInfo)) return problem;
                    if (!keyInfo.isString) return "dictionary key is not a string";
                }
                if (state[child] == 1) return "reference cycle";
                if (state[child] == 2) {
                    // A finished object adds its known size without a second visit. An array
                    // naming one leaf twice has size 3, and an array naming that array twice has
                    // size 7; such doubling is what cap() stops.
                    frame.size += expanded[child];
                    // The cap grows as objects are entered: 10 references counted so far and 11
                    // objects in the file allow 4 * 21 + 1024 = 1108.
                    if (frame.size > cap()) return "expands beyond a sane size";
                    continue;
                }
                // enter() pushes onto the stack and may move its frames, so `frame` must not be
                // used after this call.
                if (auto problem = enter(child)) return problem;
                continue;
            }
            // Copied because pop_back() ends the frame's life before the parent takes the size.
            const std::uint64_t size = frame.size;
            state[frame.index] = 2;
            expanded[frame.index] = size;
            stack.pop_back();
            if (!stack.empty()) {
                stack.back().size += size;
                if (stack.back().size > cap()) return "expands beyond a sane size";
            }
        }
        return std::nullopt;
    }

    std::span<const std::uint8_t> bytes_;
    BinaryPlistLimits limits_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::uint64_t numObjects_ = 0;
    std::uint64_t offsetTable_ = 0;
};

}  // namespace

std::optional<std::string> checkBinaryPlist(std::span<const std::uint8_t> bytes,
                                            const BinaryPlistLimits& limits) {
    return Checker(bytes, limits).run();
}

PlistPtr parseBinaryPlist(std::span<const std::uint8_t> bytes, std::string* error) {
    auto fail = [&](std::string message) {
        if (error) *error = std::move(message);
        return PlistPtr();
    };
    // libplist takes the length as 32 bits, so a larger size would be cut down in the cast below
    // and no longer match the checked bytes.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return fail("archive too large");
    if (auto problem = checkBinaryPlist(bytes)) return fail(*problem);
    plist_t root = nullptr;  // libplist leaves it untouched on failure
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                   &root);
    if (!root) return fail("unreadable binary plist");
    return PlistPtr(root);
}

std::optional<Data> writeBinaryPlist(plist_t root, std::string* error) {
    // A failed encoding passes straight through as nullopt; the encoder has been handed the same
    // error pointer.
    auto bytes = encodeBinaryPlist(root, error);
    // The reader takes at most 4 GB; a larger file would be written but never open again.
    if (bytes && bytes->size() > std::numeric_limits<std::uint32_t>::max()) {
        if (error) *error = "archive too large";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace qvx::archive_detail
