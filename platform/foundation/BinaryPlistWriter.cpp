/*
 * Serialises a libplist tree as a binary property list in two passes. The first, flatten(), walks
 * the tree, gives each object an index in objects_ and records container links in refs_. The
 * second, serialise(), writes the objects in that order, then the table of their offsets and the
 * trailer. Reference and offset widths depend on the final totals, so nothing is written until the
 * walk is over. Data payloads are borrowed from the tree, which must stay unchanged until the call
 * returns.
 */
#include "platform/foundation/BinaryPlistWriter.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qvx {

namespace {

// For most markers the low four bits are free for a width or a length, which the writing code ORs
// in.
constexpr std::uint8_t kMarkerFalse = 0x08;
constexpr std::uint8_t kMarkerTrue = 0x09;
constexpr std::uint8_t kMarkerInt = 0x10;
constexpr std::uint8_t kMarkerReal = 0x20;
// The low 3 is already the width, 2^3 = 8 bytes, so dates are written without ORing anything in.
constexpr std::uint8_t kMarkerDate = 0x33;
constexpr std::uint8_t kMarkerData = 0x40;
constexpr std::uint8_t kMarkerAscii = 0x50;
constexpr std::uint8_t kMarkerUtf16 = 0x60;
constexpr std::uint8_t kMarkerUid = 0x80;
constexpr std::uint8_t kMarkerArray = 0xA0;
constexpr std::uint8_t kMarkerDict = 0xD0;
constexpr std::size_t kTrailerSize = 32;

// Fewest bytes (1 to 8) that hold `value`: the width of references and offsets.
std::size_t minimalBytes(std::uint64_t value) {
    // Zero still takes one byte; 0x1FF takes two and 0x10000 three. The loop tests for 8 first
    // because shifting a 64-bit value by 64 is undefined.
    std::size_t bytes = 1;
    while (bytes < 8 && (value >> (8 * bytes)) != 0) ++bytes;
    return bytes;
}

// Fewest of 1, 2, 4 or 8 bytes that hold `value`: the width of integers and UIDs, which
// the marker gives as a power of two.
std::size_t bytesFor(std::uint64_t value) {
    if (value <= 0xFF) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFFFFu) return 4;
    return 8;
}

// log2 of a width from bytesFor().
std::uint8_t log2Of(std::size_t bytes) { return static_cast<std::uint8_t>(std::countr_zero(bytes)); }

// Decodes one UTF-8 sequence at text[i], advancing i; malformed input gives U+FFFD and
// advances by one byte.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char c = p[i];
    std::size_t length = 0;
    // Smallest code point that needs this many bytes. It exposes overlong forms: C0 80 decodes to
    // 0, below 0x80, and is rejected.
    char32_t min = 0;
    if (c < 0x80) length = 1;
    else if ((c & 0xE0) == 0xC0) length = 2, min = 0x80;
    else if ((c & 0xF0) == 0xE0) length = 3, min = 0x800;
    else if ((c & 0xF8) == 0xF0) length = 4, min = 0x10000;
    // Length is still 0 for a stray continuation byte or a lead byte of 0xF8 and up. The caller
    // must pass i < text.size(), or p[i] and this subtraction go wrong.
    bool ok = length > 0 && length <= text.size() - i;
    // The mask strips the length bits from the lead byte: for three bytes 0x7F >> 3 is 0x0F, which
    // leaves four payload bits.
    char32_t code = length == 1 ? c : (c & (0x7F >> length));
    for (std::size_t k = 1; ok && k < length; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) ok = false;
        else code = (code << 6) | (p[i + k] & 0x3F);
    }
    // Surrogate code points are refused too, since writeString() would otherwise emit them as
    // unpaired UTF-16 units.
    if (ok && length > 1 && (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) ok = false;
    if (!ok) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return code;
}

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Frees what libplist's iterators and key copies allocate with malloc.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using MallocPtr = std::unique_ptr<void, FreeDeleter>;

// The numeric value is the first byte of a leaf table key and does not reach the output, so the
// order is free to change.
enum class Kind : std::uint8_t { False, True, Int, Real, Date, Uid, String, Data, Array, Dict };

// One object of the file in index order. Leaves carry their payload; containers a range of
// refs_ (a dictionary's keys, then its values).
struct Object {
    Kind kind;
    std::uint64_t bits = 0;           // integer / UID value, or a real's or date's double bits
    const char* bytes = nullptr;      // string (UTF-8) or data payload, borrowed from the tree
                                      //   or from the leaf table's keys (both outlive the write)
    std::size_t length = 0;           // payload bytes, or a container's elements or pairs
    std::size_t firstRef = 0;         // containers: their references in refs_
    std::size_t refCount = 0;         //   (a dictionary's is twice its pairs)
};

// Good for one run: the tables are not cleared between runs and the result is moved out of out_.
// The caller makes a new one each time.
class Writer {
public:
    std::optional<Data> run(plist_t root, std::string* error) {
        if (!root) return fail(error, "nothing to write");
        if (!flatten(root)) return fail(error, error_);
        return serialise();
    }

private:
    static std::optional<Data> fail(std::string* error, std::string message) {
        if (error) *error = std::move(message);
        return std::nullopt;
    }

    // ---- pass 1: number the objects depth-first, the top object 0, sharing equal leaves

    struct Frame {
        // A container whose children are still being numbered. It refers to refs_ by index, not by
        // pointer, because refs_ is resized while frames are open.
        plist_t node;
        bool isDict;
        MallocPtr iter;
        std::size_t firstRef;
        std::size_t count;  // elements, or pairs
        std::size_t next = 0;
    };

    // Uses an explicit stack, so deep nesting costs heap memory instead of call depth. A container
    // gets its index before its children do, which makes the root 0, as the trailer expects.
    bool flatten(plist_t root) {
        std::uint64_t index = 0;
        if (!visit(root, index)) return false;
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            // Empty containers leave here on their first turn, before their iterator is touched.
            if (frame.next == frame.count) {
                stack_.pop_back();
                continue;
            }
            const std::size_t j = frame.next++;
            plist_t child = nullptr;
            // For an array this is the final slot. For a dictionary it is replaced below: with
            // firstRef 10 and two pairs, keys go to slots 10 and 11 and values to 12 and 13.
            std::size_t valueSlot = frame.firstRef + j;
            if (frame.isDict) {
                char* rawKey = nullptr;
                plist_dict_next_item(frame.node, frame.iter.get(), &rawKey, &child);
                // libplist hands out a malloc'ed copy of the key. It can be freed at the end of
                // this round because stringLeaf() keeps its own copy of the bytes.
                MallocPtr key(rawKey);
                if (!rawKey || !child) return failed("a dictionary ended before its size");
                refs_[frame.firstRef + j] = stringLeaf(rawKey, std::strlen(rawKey));
                valueSlot = frame.firstRef + frame.count + j;
            } else {
                plist_array_next_item(frame.node, frame.iter.get(), &child);
                if (!child) return failed("an array ended before its size");
            }
            // visit() may push a frame, so `frame` is not used past this point.
            if (!visit(child, index)) return false;
            // Stored only after visit() returns, since that call may resize refs_. The slot number
            // was worked out beforehand because the frame may have moved.
            refs_[valueSlot] = index;
        }
        return true;
    }

    bool failed(std::string message) {
        error_ = std::move(message);
        return false;
    }

    // Gives the node an index, either a new one or that of an equal leaf. A container only gets
    // its record, its block of refs_ and a frame here; flatten() fills in the references later.
    bool visit(plist_t node, std::uint64_t& index) {
        switch (plist_get_node_type(node)) {
            case PLIST_BOOLEAN: {
                std::uint8_t value = 0;
                plist_get_bool_val(node, &value);
                index = scalarLeaf(value ? Kind::True : Kind::False, 0);
                return true;
            }
            case PLIST_UINT: {
                std::uint64_t value = 0;
                plist_get_uint_val(node, &value);
                index = scalarLeaf(Kind::Int, value);
                return true;
            }
            case PLIST_REAL: {
                double value = 0;
                plist_get_real_val(node, &value);
                // Keyed by bit pattern, so 0.0 and -0.0 stay separate objects.
                index = scalarLeaf(Kind::Real, std::bit_cast<std::uint64_t>(value));
                return true;
            }
            case PLIST_DATE: {
                std::int32_t sec = 0, usec = 0;
                plist_get_date_val(node, &sec, &usec);
                const double fraction = usec / 1000000.0;
                // The fraction extends away from zero: sec -2 with usec 500000 gives -2.5, where
                // adding it would give -1.5.
                const double value = sec < 0 ? sec - fraction : sec + fraction;
                index = scalarLeaf(Kind::Date, std::bit_cast<std::uint64_t>(value));
                return true;
            }
            case PLIST_UID: {
                std::uint64_t value = 0;
                plist_get_uid_val(node, &value);
                // Within this limit bytesFor() yields 1, 2 or 4 bytes, so the eight-byte form is
                // not used for UIDs.
                if (value > 0xFFFFFFFFu) return failed("a UID beyond 32 bits");
                index = scalarLeaf(Kind::Uid, value);
                return true;
            }
            case PLIST_STRING: {
                std::uint64_t length = 0;
                const char* text = plist_get_string_ptr(node, &length);
                index = stringLeaf(text ? text : "", text ? static_cast<std::size_t>(length) : 0);
                return true;
            }
            case PLIST_KEY: {  // a key node outside a dictionary's keys: written as a string
                char* raw = nullptr;
                plist_get_key_val(node, &raw);
                MallocPtr owned(raw);
                index = stringLeaf(raw ? raw : "", raw ? std::strlen(raw) : 0);
                return true;
            }
            case PLIST_DATA: {
                std::uint64_t length = 0;
                const char* bytes = plist_get_data_ptr(node, &length);
                // Data is not looked up in the leaf table: two equal blobs become two objects,
                // each pointing at its own bytes in the tree.
                index = objects_.size();
                objects_.push_back({Kind::Data, 0, bytes, bytes ? static_cast<std::size_t>(length) : 0});
                payload_ += objects_.back().length;
                return true;
            }
            case PLIST_ARRAY:
            case PLIST_DICT: {
                const bool isDict = plist_get_node_type(node) == PLIST_DICT;
                const std::size_t count = isDict ? plist_dict_get_size(node) : plist_array_get_size(node);
                const std::size_t refCount = isDict ? 2 * count : count;
                index = objects_.size();
                // The record and the frame below both read refs_.size() before the resize, so they
                // agree on the first slot.
                objects_.push_back({isDict ? Kind::Dict : Kind::Array, 0, nullptr, count, refs_.size(), refCount});
                void* rawIter = nullptr;
                if (isDict) plist_dict_new_iter(node, &rawIter);
                else plist_array_new_iter(node, &rawIter);
                MallocPtr iter(rawIter);
                // A missing iterator matters only when there are children to step through.
                if (count > 0 && !iter) return failed("out of memory");
                stack_.push_back({node, isDict, std::move(iter), refs_.size(), count});
                // Taking the whole block now keeps a container's references contiguous. An array
                // of two whose first element is an array of three holds slots 0 and 1, and the
                // inner one 2 to 4.
                refs_.resize(refs_.size() + refCount);
                return true;
            }
            default:
                return failed("a node of no property-list type");
        }
    }

    // Leaves are shared by their kind and payload; the table's keys hold strings' bytes.
    std::uint64_t scalarLeaf(Kind kind, std::uint64_t bits) {
        // The kind byte keeps an integer 5 apart from a UID 5, whose eight payload bytes are the
        // same.
        scratch_.assign(1, static_cast<char>(kind));
        scratch_.append(reinterpret_cast<const char*>(&bits), sizeof bits);
        if (auto found = leaves_.find(scratch_); found != leaves_.end()) return found->second;
        const std::uint64_t index = objects_.size();
        leaves_.emplace(scratch_, index);
        objects_.push_back({kind, bits});
        return index;
    }

    std::uint64_t stringLeaf(const char* text, std::size_t length) {
        scratch_.assign(1, static_cast<char>(Kind::String));
        scratch_.append(text, length);
        if (auto found = leaves_.find(scratch_); found != leaves_.end()) return found->second;
        const std::uint64_t index = objects_.size();
        // Rehashing does not move the map's elements, so even a short string stored inside the
        // std::string object keeps its address. The +1 below skips the kind byte.
        const std::string& key = leaves_.emplace(scratch_, index).first->first;  // stable address
        objects_.push_back({Kind::String, 0, key.data() + 1, length});
        payload_ += 2 * length;  // UTF-16 at most doubles it
        return index;
    }

    // ---- pass 2: write the objects in index order, then the offset table and trailer

    std::optional<Data> serialise() {
        // The highest index sets the width: 256 objects still fit one-byte references, 257 need
        // two. The root has been numbered by now, so the subtraction cannot wrap.
        refSize_ = minimalBytes(objects_.size() - 1);
        // An upper bound. The 8 is the header; the 18 covers a marker, a length of up to nine
        // bytes and an offset of up to eight.
        out_.reserve(8 + payload_ + objects_.size() * 18 + refs_.size() * refSize_ + kTrailerSize);
        const char header[] = "bplist00";
        out_.insert(out_.end(), header, header + 8);
        std::vector<std::uint64_t> offsets(objects_.size());
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            // Counted from the start of the output, header included, so the first offset is 8.
            offsets[i] = out_.size();
            writeObject(objects_[i]);
        }
        const std::uint64_t tableStart = out_.size();
        // Offsets grow with the index, so the last one is the largest and its width suits the
        // whole table.
        const std::size_t offsetSize = minimalBytes(offsets.back());
        for (std::uint64_t offset : offsets) bigEndian(offset, offsetSize);
        // The trailer has a fixed size: six zero bytes, two widths and three eight-byte numbers
        // make 32.
        out_.insert(out_.end(), 6, 0);
        out_.push_back(static_cast<std::uint8_t>(offsetSize));
        out_.push_back(static_cast<std::uint8_t>(refSize_));
        bigEndian(objects_.size(), 8);
        bigEndian(0, 8);  // the top object
        bigEndian(tableStart, 8);
        // out_ is a member, so without the explicit move the whole buffer would be copied.
        return std::move(out_);
    }

    void bigEndian(std::uint64_t value, std::size_t bytes) {
        // Higher bytes that do not fit are dropped silently, so callers choose a width that holds
        // the value.
        for (std::size_t k = bytes; k-- > 0;) out_.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    }

    void sizedInt(std::uint64_t value) {
        const std::size_t bytes = bytesFor(value);
        // The low bits hold the width's log2: 300 needs two bytes and comes out as 11 01 2C.
        out_.push_back(kMarkerInt | log2Of(bytes));
        bigEndian(value, bytes);
    }

    void markerWithLength(std::uint8_t marker, std::uint64_t length) {
        // Low bits of 15 announce that an integer with the real length follows, so 14 is the
        // longest inline length. Fifteen ASCII characters start with 5F 10 0F.
        if (length < 15) {
            out_.push_back(static_cast<std::uint8_t>(marker | length));
            return;
        }
        out_.push_back(marker | 0x0F);
        sizedInt(length);
    }

    void writeObject(const Object& o) {
        switch (o.kind) {
            case Kind::False: out_.push_back(kMarkerFalse); return;
            case Kind::True: out_.push_back(kMarkerTrue); return;
            case Kind::Int: sizedInt(o.bits); return;
            case Kind::Uid: {
                const std::size_t bytes = bytesFor(o.bits);
                // Unlike integers, a UID stores its width minus one: four bytes give 0x83.
                out_.push_back(static_cast<std::uint8_t>(kMarkerUid | (bytes - 1)));
                bigEndian(o.bits, bytes);
                return;
            }
            case Kind::Real: {
                const double value = std::bit_cast<double>(o.bits);
                const float narrow = static_cast<float>(value);
                // The short form is used only when it loses nothing: 0.5 takes four bytes, 0.1
                // takes eight. NaN is unequal to itself and so keeps its full eight bytes.
                if (static_cast<double>(narrow) == value) {
                    out_.push_back(kMarkerReal | 2);
                    bigEndian(std::bit_cast<std::uint32_t>(narrow), 4);
                } else {
                    out_.push_back(kMarkerReal | 3);
                    bigEndian(o.bits, 8);
                }
                return;
            }
            case Kind::Date:
                out_.push_back(kMarkerDate);
                bigEndian(o.bits, 8);
                return;
            case Kind::Data: {
                markerWithLength(kMarkerData, o.length);
                const auto* p = reinterpret_cast<const std::uint8_t*>(o.bytes);
                if (o.length > 0) out_.insert(out_.end(), p, p + o.length);
                return;
            }
            case Kind::String: writeString(std::string_view(o.bytes, o.length)); return;
            case Kind::Array:
            case Kind::Dict:
                // The length of a dictionary counts pairs while the loop runs over references:
                // three pairs give D3 followed by six references.
                markerWithLength(o.kind == Kind::Dict ? kMarkerDict : kMarkerArray, o.length);
                for (std::size_t r = 0; r < o.refCount; ++r) bigEndian(refs_[o.firstRef + r], refSize_);
                return;
        }
    }

    void writeString(std::string_view text) {
        if (isAscii(text)) {
            markerWithLength(kMarkerAscii, text.size());
            out_.insert(out_.end(), text.begin(), text.end());
            return;
        }
        units_.clear();
        for (std::size_t i = 0; i < text.size();) {
            const char32_t code = nextCodePoint(text, i);
            if (code >= 0x10000) {
                // Code points beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is
                // 0xF600, which splits into D83D and DE00.
                units_.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
                units_.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
            } else {
                units_.push_back(static_cast<char16_t>(code));
            }
        }
        // The length counts UTF-16 units, not bytes or characters, so the units are gathered
        // before the marker can be written.
        markerWithLength(kMarkerUtf16, units_.size());
        for (char16_t unit : units_) bigEndian(unit, 2);
    }

    std::vector<Object> objects_;
    std::vector<std::uint64_t> refs_;
    std::vector<Frame> stack_;
    std::unordered_map<std::string, std::uint64_t> leaves_;  // kind byte + payload -> index
    std::string scratch_;
    std::u16string units_;
    std::uint64_t payload_ = 0;  // upper bound of the leaves' payload bytes
    std::size_t refSize_ = 1;
    Data out_;
    std::string error_;
};

}  // namespace

// Returns nullopt on failure, with a message if error is not null. Running out of memory is
// reported the same way instead of being thrown to the caller.
std::optional<Data> encodeBinaryPlist(plist_t root, std::string* error) {
    try {
        return Writer().run(root, error);
    } catch (const std::bad_alloc&) {
        if (error) *error = "out of memory writing the property list";
        return std::nullopt;
    }
}

}  // namespace qvx
