// Damaged, truncated and hostile archives: every one must answer an error (or, for random
// corruption that happens to leave a readable archive, a sound object), never crash or hang.
// Run under the sanitizer build as well.

#include "platform/foundation/KeyedArchive.h"

#include "keyed_archive_fixtures.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <functional>
#include <random>

namespace qvx {

using test::Leaf;
using test::Node;
using test::Sample;

namespace {

// Takes ownership of root and frees the whole tree, so a caller must not touch it afterwards. The
// bytes are copied out because libplist's buffer has to be given back through its own free
// function.
Data toBinary(plist_t root) {
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    Data data(bytes, bytes + length);
    plist_to_bin_free(bytes);
    plist_free(root);
    return data;
}

// Carries nothing but the class name, so the reader has to resolve the class from that alone. The
// new node belongs to the caller until it is put into a container.
plist_t classRecord(const char* name) {
    plist_t record = plist_new_dict();
    plist_dict_set_item(record, "$classname", plist_new_string(name));
    return record;
}

// A keyed archive around the given objects (after "$null"); the root is UID `root`. The
// callback may damage the top-level dictionary before it is written.
Data keyedArchive(std::vector<plist_t> objects, uint64_t root = 1,
                  const std::function<void(plist_t top)>& damage = {}) {
    // Setting or appending an item hands its ownership to the container, so the one free in
    // toBinary releases everything, including the caller's objects. A node may therefore be placed
    // only once.
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "$archiver", plist_new_string("QVXKeyedArchiver"));
    plist_dict_set_item(top, "$version", plist_new_uint(100000));
    plist_t topDict = plist_new_dict();
    plist_dict_set_item(topDict, "root", plist_new_uid(root));
    plist_dict_set_item(top, "$top", topDict);
    plist_t array = plist_new_array();
    // Takes index 0, which makes the caller's first object UID 1. With object(2) and a class
    // record as input, the list is 0 for $null, 1 for the object and 2 for its class record.
    plist_array_append_item(array, plist_new_string("$null"));
    for (plist_t o : objects) plist_array_append_item(array, o);
    plist_dict_set_item(top, "$objects", array);
    // Runs once the structure is complete, so a callback can spoil one part and leave the rest as
    // it was.
    if (damage) damage(top);
    return toBinary(top);
}

// An object dictionary of class record `classUid` with extra entries.
plist_t object(uint64_t classUid, std::vector<std::pair<const char*, plist_t>> entries = {}) {
    // The UID is not checked, which lets a test point at an entry that does not exist or is no
    // class record. Values in entries pass into the dictionary's ownership.
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "$class", plist_new_uid(classUid));
    for (auto& [key, value] : entries) plist_dict_set_item(dict, key, value);
    return dict;
}

// Order and repeats are kept, and a UID may lie outside the archive.
plist_t uidList(std::vector<uint64_t> uids) {
    plist_t array = plist_new_array();
    for (uint64_t u : uids) plist_array_append_item(array, plist_new_uid(u));
    return array;
}

// A raw binary plist from hand-made objects: 2-byte references, 4-byte offsets, with the
// trailer fields open to damage.
struct RawPlist {
    // Each element is an object already encoded, marker included; its position here is the number
    // by which other objects refer to it.
    std::vector<Data> objects;
    uint64_t top = 0;
    // Goes into the trailer only. array() writes 2-byte references whatever this says, so another
    // value makes the trailer contradict the objects.
    int refSize = 2;
    // Sets both the width of the table entries and the trailer field, so the two stay in
    // agreement.
    int offsetSize = 4;
    std::optional<uint64_t> objectCount;  // default: objects.size()
    // Defaults to the real position, directly after the last object.
    std::optional<uint64_t> offsetTableAt;

    // Lays out the header, the objects, the offset table and a 32-byte trailer. A single empty
    // array takes one byte at offset 8, so the table starts at 9, the trailer at 13, and the file
    // is 45 bytes long.
    Data bytes() const {
        Data out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<uint64_t> offsets;
        for (const auto& o : objects) {
            offsets.push_back(out.size());
            out.insert(out.end(), o.begin(), o.end());
        }
        const uint64_t table = out.size();
        // Numbers are stored highest byte first: an offset of 300 becomes 00 00 01 2C in four
        // bytes.
        for (uint64_t off : offsets)
            for (int k = offsetSize - 1; k >= 0; --k) out.push_back(static_cast<uint8_t>(off >> (8 * k)));
        for (int i = 0; i < 6; ++i) out.push_back(0);
        out.push_back(static_cast<uint8_t>(offsetSize));
        out.push_back(static_cast<uint8_t>(refSize));
        auto put64 = [&](uint64_t v) {
            for (int k = 7; k >= 0; --k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
        };
        // The count and the table position can be overridden without changing what was written
        // above, so the trailer can lie about a body that is itself well formed.
        put64(objectCount.value_or(objects.size()));
        put64(top);
        put64(offsetTableAt.value_or(table));
        return out;
    }
    // An array object of 2-byte references.
    static Data array(std::vector<uint16_t> refs, std::optional<uint8_t> marker = {}) {
        Data o;
        // The low four bits of the marker hold a count up to 14, and 15 there announces a separate
        // count. Two references start with A2, sixteen with AF 12 00 00 00 10. Passing a marker
        // forces the long form for a short list too, which gives a test count bytes to damage.
        if (refs.size() < 15 && !marker) o.push_back(static_cast<uint8_t>(0xA0 | refs.size()));
        else {
            o.push_back(marker.value_or(0xAF));
            o.push_back(0x12);  // a 4-byte count follows
            const uint32_t n = static_cast<uint32_t>(refs.size());
            for (int k = 3; k >= 0; --k) o.push_back(static_cast<uint8_t>(n >> (8 * k)));
        }
        for (uint16_t r : refs) {
            o.push_back(static_cast<uint8_t>(r >> 8));
            o.push_back(static_cast<uint8_t>(r));
        }
        return o;
    }
};

class KeyedArchiveDamageTest : public ::testing::Test {
protected:
    // The classes must be registered before an archive is written or read. This runs before each
    // test, so registration is repeated within one process.
    void SetUp() override { test::registerTestArchiveClasses(); }

    static void expectError(const Data& bytes, const ClassList& allowed, const std::string& what,
                            const char* expectedInError = nullptr) {
        // A fresh string for each call, so a message from an earlier case cannot stand in for a
        // missing one. A refusal must both return nothing and explain itself; the label tells
        // which case of a loop failed.
        std::string error;
        EXPECT_FALSE(unarchive(bytes, allowed, &error)) << what;
        EXPECT_FALSE(error.empty()) << what;
        if (expectedInError) {
            EXPECT_NE(error.find(expectedInError), std::string::npos) << what << ": " << error;
        }
    }

    static Data sampleArchive() {
        Sample sample;
        std::string error;
        auto bytes = archiveRootObject(sample, true, &error);
        // ASSERT macros work only in functions that return void, so a failure is recorded here and
        // empty data is returned.
        EXPECT_TRUE(bytes) << error;
        return bytes.value_or(Data{});
    }
};

}  // namespace

TEST_F(KeyedArchiveDamageTest, EveryTruncationIsAnError) {
    const Data bytes = sampleArchive();
    // Stops a sample that is empty or too small from letting the loop below pass without testing
    // anything.
    ASSERT_GT(bytes.size(), 200u);
    // The full length is excluded because it is the sound archive. A binary property list is read
    // from a trailer at its very end, so losing even one byte shifts all the trailer's fields.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        const Data cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        expectError(cut, test::kSampleClasses, "truncated to " + std::to_string(length));
    }
}

TEST_F(KeyedArchiveDamageTest, RandomCorruptionNeverCrashes) {
    const Data bytes = sampleArchive();
    std::mt19937 random(20240611);  // fixed seed: failures reproduce
    int errors = 0;
    int readable = 0;
    for (int round = 0; round < 3000; ++round) {
        // Each round starts from the sound archive again, so damage does not pile up from round to
        // round.
        Data damaged = bytes;
        const int flips = 1 + round % 4;
        for (int i = 0; i < flips; ++i) {
            const std::size_t at = random() % damaged.size();
            // Every third round overwrites whole bytes and the others flip single bits. Round 3
            // makes 1 + 3 % 4 = 4 changes of whole bytes, round 4 makes one bit flip. A random
            // byte may equal the old one, so an overwrite can leave the data as it was.
            damaged[at] = (round % 3 == 0) ? static_cast<uint8_t>(random()) : damaged[at] ^ (1u << (random() % 8));
        }
        std::string error;
        auto result = unarchive(damaged, test::kSampleClasses, &error);
        if (result) {
            // A flip inside a value may leave a readable archive; it must still be sound.
            ++readable;
            EXPECT_TRUE(error.empty() || std::dynamic_pointer_cast<Sample>(result));
        } else {
            ++errors;
            EXPECT_FALSE(error.empty());
        }
    }
    // Without a single refusal the damage would not have reached anything the reader checks.
    EXPECT_GT(errors, 0);
    // How many damaged archives stay readable follows no rule, so the number is put in the test
    // report and not asserted.
    RecordProperty("readable_after_corruption", readable);
}

TEST_F(KeyedArchiveDamageTest, NotAKeyedArchive) {
    const std::string xml =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>$top</key><dict/></dict></plist>";
    struct Case {
        const char* what;
        Data bytes;
    };
    // The cases move inward: input that is no binary property list, then one of the wrong shape,
    // then an archive with a single top-level key removed or replaced.
    const Case cases[] = {
        {"empty", Data{}},
        {"text", Data{'h', 'e', 'l', 'l', 'o'}},
        {"XML property list", Data(xml.begin(), xml.end())},
        {"binary plist of a string", toBinary(plist_new_string("root"))},
        {"dictionary without the archive keys", toBinary(plist_new_dict())},
        {"no $objects", keyedArchive({}, 1, [](plist_t t) { plist_dict_remove_item(t, "$objects"); })},
        {"$objects not a list",
         keyedArchive({}, 1, [](plist_t t) { plist_dict_set_item(t, "$objects", plist_new_uint(3)); })},
        {"$objects empty",
         keyedArchive({}, 1, [](plist_t t) { plist_dict_set_item(t, "$objects", plist_new_array()); })},
        {"no $top", keyedArchive({}, 1, [](plist_t t) { plist_dict_remove_item(t, "$top"); })},
        {"root not a reference",
         keyedArchive({}, 1, [](plist_t t) {
             // The fetched dictionary still belongs to the tree, so changing it changes the
             // archive. The plain number 1 takes the place of UID 1: the same value, but not a
             // reference.
             plist_dict_set_item(plist_dict_get_item(t, "$top"), "root", plist_new_uint(1));
         })},
        {"$archiver not a string",
         keyedArchive({}, 1, [](plist_t t) { plist_dict_set_item(t, "$archiver", plist_new_bool(1)); })},
    };
    for (const auto& c : cases) expectError(c.bytes, {"Leaf"}, c.what);
}

TEST_F(KeyedArchiveDamageTest, DamagedObjectGraphs) {
    // Object 1 is the root; class records follow the objects.
    struct Case {
        const char* what;
        // Called when the loop reaches the case, so the large archives are not all held in memory
        // together.
        std::function<Data()> make;
        // Where the graph itself is damaged, this admits the classes it uses, so that the refusal
        // cannot be put down to a class that is not allowed.
        ClassList allowed;
        // Ties the refusal to its cause; an error raised for some other reason fails the case.
        const char* expectedInError;
    };
    const std::vector<Case> cases = {
        {"root reference out of bounds", [] { return keyedArchive({}, 99); }, {"Leaf"}, "out of bounds"},
        {"root is the null reference", [] { return keyedArchive({}, 0); }, {"Leaf"}, "null"},
        {"root is a number", [] { return keyedArchive({plist_new_uint(5)}); }, {"Leaf"}, "not an object"},
        {"object without $class", [] { return keyedArchive({plist_new_dict()}); }, {"Leaf"}, "class record"},
        {"$class out of bounds", [] { return keyedArchive({object(77)}); }, {"Leaf"}, "class record"},
        {"$class is not a reference",
         [] {
             // The text names a class that is known and allowed, yet a class has to be given by
             // reference.
             plist_t o = plist_new_dict();
             plist_dict_set_item(o, "$class", plist_new_string("Leaf"));
             return keyedArchive({o});
         },
         {"Leaf"}, "class record"},
        {"class record is a string", [] { return keyedArchive({object(2), plist_new_string("Leaf")}); }, {"Leaf"},
         "class record"},
        {"class record without a name", [] { return keyedArchive({object(2), plist_new_dict()}); }, {"Leaf"},
         "class record"},
        {"$class points at the object itself", [] { return keyedArchive({object(1)}); }, {"Leaf"}, "class record"},
        {"unknown class", [] { return keyedArchive({object(2), classRecord("Evil")}); }, {"Evil"}, "unknown class"},
        {"class not allowed", [] { return keyedArchive({object(2), classRecord("Leaf")}); }, {"Node"},
         "not allowed"},
        {"self reference",
         [] { return keyedArchive({object(2, {{"next", plist_new_uid(1)}}), classRecord("Node")}); }, {"Node"},
         "refers back"},
        {"two-object cycle",
         [] {
             // Objects 1 and 2 point at each other and share class record 3. Following next leads
             // from 1 to 2 and back to 1 while 1 is still being read, which is where the cycle has
             // to be noticed.
             return keyedArchive({object(3, {{"next", plist_new_uid(2)}}), object(3, {{"next", plist_new_uid(1)}}),
                                  classRecord("Node")});
         },
         {"Node"}, "refers back"},
        {"nested reference out of bounds",
         [] { return keyedArchive({object(2, {{"next", plist_new_uid(1000)}}), classRecord("Node")}); }, {"Node"},
         "out of bounds"},
        {"members not a list",
         [] {
             // Only NSArray is allowed while the record says NSMutableArray. The mutable name must
             // be accepted under it, or the error would concern the class and not the members.
             return keyedArchive({object(2, {{"NS.objects", plist_new_string("x")}}), classRecord("NSMutableArray")});
         },
         {"NSArray"}, "not a list"},
        {"member not a reference",
         [] {
             // The member is an ordinary integer 1, which must not be taken for a reference to
             // object 1.
             plist_t members = plist_new_array();
             plist_array_append_item(members, plist_new_uint(1));
             return keyedArchive({object(2, {{"NS.objects", members}}), classRecord("NSMutableArray")});
         },
         {"NSArray"}, "member"},
        {"null member",
         [] { return keyedArchive({object(2, {{"NS.objects", uidList({0})}}), classRecord("NSMutableArray")}); },
         {"NSArray"}, "member"},
        {"list containing itself",
         [] { return keyedArchive({object(2, {{"NS.objects", uidList({1})}}), classRecord("NSMutableArray")}); },
         {"NSArray"}, "refers back"},
        {"member out of bounds",
         [] {
             // The archive has entries 0 to 2, so both members point past its end, one closely and
             // one by about 2^30.
             return keyedArchive({object(2, {{"NS.objects", uidList({5, 1u << 30})}}), classRecord("NSMutableSet")});
         },
         {"NSSet"}, "out of bounds"},
        {"member of a disallowed class",
         [] {
             // UID 3 is a Node whose class record is UID 4. The list may be read but its member
             // may not: permission for a container does not extend to what it holds.
             return keyedArchive({object(2, {{"NS.objects", uidList({3})}}), classRecord("NSMutableArray"),
                                  object(4), classRecord("Node")});
         },
         {"NSArray", "Leaf"}, "Node is not allowed"},
        {"absurd member count of a disallowed class",
         [] {
             // All 200000 members refer to the same object 3, so a huge list comes from an archive
             // of four objects, and the refusal must still concern the class.
             std::vector<uint64_t> many(200000, 3);
             return keyedArchive({object(2, {{"NS.objects", uidList(many)}}), classRecord("NSMutableArray"),
                                  object(4), classRecord("Node")});
         },
         {"NSArray", "Leaf"}, "not allowed"},
        {"colour with a text component",
         [] {
             // One component of the wrong type is enough to refuse the colour; the text "1" is not
             // converted to a number.
             return keyedArchive({object(2, {{"red", plist_new_string("1")},
                                             {"green", plist_new_real(0)},
                                             {"blue", plist_new_real(0)},
                                             {"alpha", plist_new_real(1)}}),
                                  classRecord("UIColor")});
         },
         {"UIColor"}, "colour"},
        {"colour missing a component",
         [] {
             // Green and blue are absent and must not be filled in with a default.
             return keyedArchive({object(2, {{"red", plist_new_real(1)}, {"alpha", plist_new_real(1)}}),
                                  classRecord("UIColor")});
         },
         {"UIColor"}, "colour"},
        {"image without PNG data", [] { return keyedArchive({object(2), classRecord("UIImage")}); }, {"UIImage"},
         "image"},
        {"image whose PNG data is a number",
         [] { return keyedArchive({object(2, {{"png", plist_new_uint(3)}}), classRecord("UIImage")}); },
         {"UIImage"}, "image"},
        {"value of unknown kind",
         [] {
             // The two numbers are well formed, so the kind alone is left to be refused.
             plist_t v = plist_new_array();
             plist_array_append_item(v, plist_new_real(1));
             plist_array_append_item(v, plist_new_real(2));
             return keyedArchive({object(2, {{"kind", plist_new_uint(9)}, {"value", v}}), classRecord("NSValue")});
         },
         {"NSValue"}, "kind"},
        {"a chain of objects nested too deep",
         [] {
             // Objects 1 to 5000 each point to the next, the last one points to $null, and their
             // shared class record is UID 5001. No reference is broken and nothing loops, so depth
             // is the only ground for refusal; a reader that recursed without a limit could
             // exhaust the stack.
             std::vector<plist_t> objects;
             const int n = 5000;
             for (int i = 1; i <= n; ++i)
                 objects.push_back(object(n + 1, {{"next", plist_new_uid(i < n ? i + 1 : 0)}}));
             objects.push_back(classRecord("Node"));
             return keyedArchive(objects);
         },
         {"Node"}, "nest"},
    };
    for (const auto& c : cases) expectError(c.make(), c.allowed, c.what, c.expectedInError);
}

TEST_F(KeyedArchiveDamageTest, HostileBinaryStructure) {
    const Data leaf = keyedArchive({object(2, {{"id", plist_new_uint(1)}}), classRecord("Leaf")});
    // The unpatched archive must be readable, or an error from a patched copy would prove nothing
    // about the patch.
    ASSERT_TRUE(unarchive(leaf, {"Leaf"}));

    // Counts back from the end, where the trailer lies: 26 is the offset size, 25 the reference
    // size, 9 the lowest byte of the top object index and 1 the lowest byte of the table position.
    auto patched = [&](std::size_t fromEnd, uint8_t value) {
        Data d = leaf;
        d[d.size() - fromEnd] = value;
        return d;
    };
    // A chain of one-element arrays, each holding the next: libplist alone recurses per level.
    auto nested = [](int depth) {
        // Object i refers to object i + 1 and the last is empty, so a depth of 3 gives [[[]]].
        RawPlist raw;
        for (int i = 0; i < depth - 1; ++i) raw.objects.push_back(RawPlist::array({static_cast<uint16_t>(i + 1)}));
        raw.objects.push_back(RawPlist::array({}));
        return raw;
    };
    // 40 levels of [x, x]: a tree of 2^40 nodes from 40 objects.
    RawPlist exponential;
    for (int i = 0; i < 40; ++i)
        exponential.objects.push_back(RawPlist::array({static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 1)}));
    // The shared end of all paths. With 2 levels of pairs it would be reached 4 times, with 40
    // levels 2^40 times, although the file is only 405 bytes long. A reader that expands shared
    // objects must therefore limit the total and not just the depth.
    exponential.objects.push_back(RawPlist::array({}));

    RawPlist selfArray;
    // The only object is number 0 and its one member is number 0.
    selfArray.objects = {RawPlist::array({0})};
    RawPlist hugeCount;
    // The forced marker gives the long form, in which the count starts at byte 2, after the marker
    // and the size byte. The next line changes the count from 00 00 00 01 to 7F 00 00 01.
    hugeCount.objects = {RawPlist::array({0}, 0xAF)};
    hugeCount.objects[0][2] = 0x7F;  // claims ~2^31 members
    RawPlist hugeData;
    // A data object that claims 2^63 - 1 bytes and has three. Adding that length to a position
    // overflows signed 64-bit arithmetic, so a bounds check has to compare it with the bytes that
    // remain.
    hugeData.objects = {Data{0x4F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}};
    RawPlist badRef;
    badRef.objects = {RawPlist::array({7})};
    RawPlist zeroObjects;
    zeroObjects.objects = {RawPlist::array({})};
    // The object and its table entry are still written, but by this count even top object 0 lies
    // outside.
    zeroObjects.objectCount = 0;
    RawPlist manyObjects;
    manyObjects.objects = {RawPlist::array({})};
    // At 4 bytes for each offset the table would need 2^62 bytes, so the count must be checked
    // against the file size before anything is allocated or read.
    manyObjects.objectCount = uint64_t{1} << 60;
    RawPlist tableOutside;
    tableOutside.objects = {RawPlist::array({})};
    tableOutside.offsetTableAt = uint64_t{1} << 62;
    RawPlist topOutside;
    topOutside.objects = {RawPlist::array({})};
    topOutside.top = 5;
    RawPlist zeroRefSize;
    zeroRefSize.objects = {RawPlist::array({})};
    zeroRefSize.refSize = 0;
    RawPlist nonStringKey;
    // A dictionary of one pair whose key and value both refer to object 1, the integer 5, so the
    // key has a valid reference but the wrong type.
    nonStringKey.objects = {Data{0xD1, 0x00, 0x01, 0x00, 0x01}, Data{0x10, 0x05}};
    RawPlist unknownMarker;
    unknownMarker.objects = {Data{0x70}};

    struct Case {
        const char* what;
        Data bytes;
    };
    const Case cases[] = {
        {"deep nesting (100000 levels)", nested(100000).bytes()},
        {"exponential shared sub-trees", exponential.bytes()},
        {"array containing itself", selfArray.bytes()},
        {"array count beyond the file", hugeCount.bytes()},
        {"data length beyond the file", hugeData.bytes()},
        {"reference beyond the objects", badRef.bytes()},
        {"no objects", zeroObjects.bytes()},
        {"absurd object count", manyObjects.bytes()},
        {"offset table outside the file", tableOutside.bytes()},
        {"top object outside the objects", topOutside.bytes()},
        {"reference size 0", zeroRefSize.bytes()},
        {"dictionary key that is not a string", nonStringKey.bytes()},
        {"unknown object marker", unknownMarker.bytes()},
        {"offset size 9 in the trailer", patched(26, 9)},
        {"reference size 0 in the trailer", patched(25, 0)},
        {"top object index damaged", patched(9, 0xEE)},
        {"offset table pointer damaged", patched(1, 0xF0)},
    };
    // Some error is required but no given wording, since this damage lies below the level of
    // archive objects.
    for (const auto& c : cases) expectError(c.bytes, {"Leaf", "NSArray"}, c.what);
    // A sound nesting just under the limit is still read by the property-list layer (and then
    // refused as not a keyed archive).
    expectError(nested(100).bytes(), {"Leaf"}, "100 levels", "not a keyed archive");
}

}  // namespace qvx
