// Our binary property-list writer against libplist's reader: every value kind and every size
// of reference and offset must read back as the tree that was written, pass our own structure
// check, and read back the same as what libplist's writer makes of the same tree.

#include "platform/foundation/ArchiveBinaryPlist.h"
#include "platform/foundation/BinaryPlistWriter.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace qvx {

namespace {

using archive_detail::PlistPtr;

// The root stays null when libplist can't parse the bytes, so callers have to check the result
// before they use it. The returned pointer owns the whole tree.
PlistPtr readBack(const Data& bytes) {
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &root);
    return PlistPtr(root);
}

// The buffer belongs to libplist and has to go back through its own free function, so the bytes
// are copied out first. If the conversion yields nothing, the result is empty and reading it back
// fails.
Data libplistBytes(plist_t root) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    Data data(bytes, bytes + length);
    plist_to_bin_free(bytes);
    return data;
}

// Keys and strings need different getters, and the wrong one leaves raw null, which would read as
// an empty text. The getter hands over a copy that the caller must free.
std::string textOf(plist_t node) {
    char* raw = nullptr;
    if (plist_get_node_type(node) == PLIST_KEY) plist_get_key_val(node, &raw);
    else plist_get_string_val(node, &raw);
    std::string text = raw ? raw : "";
    std::free(raw);
    return text;
}

// The first difference between two trees, or empty when they are the same (dictionary key
// nodes and string nodes of the same text count as the same; reals are compared bit for bit).
std::string difference(plist_t a, plist_t b, const std::string& path = "root") {
    if (!a || !b) return path + ": missing node";
    auto type = [](plist_t n) {
        // Treats a key node as a string, so the two kinds meet in the PLIST_STRING case below.
        const plist_type t = plist_get_node_type(n);
        return t == PLIST_KEY ? PLIST_STRING : t;
    };
    if (type(a) != type(b)) return path + ": types differ";
    switch (type(a)) {
        case PLIST_BOOLEAN: {
            std::uint8_t x = 0, y = 0;
            plist_get_bool_val(a, &x);
            plist_get_bool_val(b, &y);
            // Compares truth values, since true may be stored as some other nonzero byte.
            return (x != 0) == (y != 0) ? "" : path + ": booleans differ";
        }
        case PLIST_UINT:
        case PLIST_UID: {
            std::uint64_t x = 0, y = 0;
            // UIDs and integers share this case but not their getters. The type check above has
            // already made sure that both nodes are of the same kind.
            if (type(a) == PLIST_UINT) plist_get_uint_val(a, &x), plist_get_uint_val(b, &y);
            else plist_get_uid_val(a, &x), plist_get_uid_val(b, &y);
            return x == y ? "" : path + ": " + std::to_string(x) + " vs " + std::to_string(y);
        }
        case PLIST_REAL: {
            double x = 0, y = 0;
            plist_get_real_val(a, &x);
            plist_get_real_val(b, &y);
            // Comparing with == would report NaN as different from itself and miss a lost sign on
            // -0.0.
            return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y) ? "" : path + ": reals differ";
        }
        case PLIST_DATE: {
            std::int32_t s1 = 0, u1 = 0, s2 = 0, u2 = 0;
            plist_get_date_val(a, &s1, &u1);
            plist_get_date_val(b, &s2, &u2);
            return s1 == s2 && u1 == u2 ? "" : path + ": dates differ";
        }
        case PLIST_STRING:
            return textOf(a) == textOf(b) ? "" : path + ": \"" + textOf(a) + "\" vs \"" + textOf(b) + "\"";
        case PLIST_DATA: {
            std::uint64_t n1 = 0, n2 = 0;
            const char* p1 = plist_get_data_ptr(a, &n1);
            const char* p2 = plist_get_data_ptr(b, &n2);
            if (n1 != n2) return path + ": data lengths differ";
            // The length is tested first because memcmp must not be given null pointers, even for
            // zero bytes, and empty data may have one.
            return n1 == 0 || std::memcmp(p1, p2, n1) == 0 ? "" : path + ": data differs";
        }
        case PLIST_ARRAY: {
            const std::uint32_t n = plist_array_get_size(a);
            if (n != plist_array_get_size(b)) return path + ": array sizes differ";
            // Walked with iterators: indexing a libplist array is linear in its size.
            plist_array_iter ia = nullptr, ib = nullptr;
            plist_array_new_iter(a, &ia);
            plist_array_new_iter(b, &ib);
            std::string d;
            // Stops at the first difference by way of the loop condition, not a return, so both
            // iterators are freed below.
            for (std::uint32_t i = 0; i < n && d.empty(); ++i) {
                plist_t x = nullptr, y = nullptr;
                plist_array_next_item(a, ia, &x);
                plist_array_next_item(b, ib, &y);
                d = difference(x, y, path + "[" + std::to_string(i) + "]");
            }
            std::free(ia);
            std::free(ib);
            return d;
        }
        case PLIST_DICT: {
            // Equal sizes are needed for the one-way walk below: if every key of a is found in b
            // and the counts match, b can't hold an extra key.
            if (plist_dict_get_size(a) != plist_dict_get_size(b)) return path + ": dictionary sizes differ";
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(a, &iter);
            std::string d;
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(a, iter, &key, &value);
                // A null value marks the end of the dictionary, and at that point there is no key
                // to free.
                if (!value) break;
                const std::string name = key;
                std::free(key);
                // A key that b lacks gives a null node, which the recursive call reports as
                // missing under this path.
                d = difference(value, plist_dict_get_item(b, name.c_str()), path + "." + name);
                // Leaves the loop instead of returning, so that the iterator is freed.
                if (!d.empty()) break;
            }
            std::free(iter);
            return d;
        }
        // A node kind the tests don't expect counts as a difference, so it can't pass unnoticed.
        default:
            return path + ": unexpected type";
    }
}

// The fields of the file's trailer that the size tests check: the widths in bytes of offsets and
// of object references, and the number of objects.
struct Trailer {
    int offsetSize, refSize;
    std::uint64_t objects;
};

Trailer trailerOf(const Data& bytes) {
    // The trailer is the last 32 bytes, so the data must be at least that long. Bytes 6 and 7 hold
    // the two widths, and bytes 8 to 15 the object count.
    const std::uint8_t* t = bytes.data() + bytes.size() - 32;
    std::uint64_t objects = 0;
    // The count is stored with its highest byte first: final bytes 0x01 and 0x2D give 1 * 256 + 45
    // = 301.
    for (int i = 8; i < 16; ++i) objects = (objects << 8) | t[i];
    return {t[6], t[7], objects};
}

// Writes `tree` with our writer and checks it against libplist's reader and writer.
void expectFaithful(plist_t tree) {
    std::string error;
    auto ours = encodeBinaryPlist(tree, &error);
    ASSERT_TRUE(ours) << error;
    // An 8-byte header and a 32-byte trailer make 40 bytes even before the first object. A failed
    // ASSERT here leaves this helper but not the test that called it.
    ASSERT_GE(ours->size(), 40u);
    EXPECT_EQ(std::string(ours->begin(), ours->begin() + 8), "bplist00");
    // The check answers with a complaint or with nothing. Turning nothing into an empty text makes
    // a failing test print the complaint.
    EXPECT_EQ(archive_detail::checkBinaryPlist(*ours).value_or(""), "");
    PlistPtr back = readBack(*ours);
    ASSERT_TRUE(back) << "libplist cannot read it";
    EXPECT_EQ(difference(tree, back.get()), "");
    // Compares what is read back and not the bytes, because two writers may order or share objects
    // differently and both be right.
    PlistPtr theirs = readBack(libplistBytes(tree));
    ASSERT_TRUE(theirs);
    EXPECT_EQ(difference(theirs.get(), back.get()), "") << "reads back otherwise than libplist's own output";
}

// Appending hands the item over to the array, so freeing the root frees the whole tree. For the
// same reason a node must not be put into two containers.
plist_t arrayOf(std::initializer_list<plist_t> items) {
    plist_t array = plist_new_array();
    for (plist_t item : items) plist_array_append_item(array, item);
    return array;
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

plist_t dataOf(std::size_t length, std::uint8_t seed = 1) {
    std::string bytes(length, '\0');
    // The bytes step by 7 and wrap at 256, so with seed 1 they begin 1, 8, 15. A copy that is
    // shifted or cut short therefore differs from the original, which a run of equal bytes would
    // hide.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(seed + i * 7);
    return plist_new_data(bytes.data(), bytes.size());
}

}  // namespace

TEST(BinaryPlistWriterTest, EveryValueKindReadsBackAsWritten) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        // Cases hold builders and not finished trees, so a tree exists only while its own case
        // runs, and the loop below owns it.
        std::function<plist_t()> make;
    };
    const Case cases[] = {
        {"booleans", [] { return arrayOf({plist_new_bool(1), plist_new_bool(0)}); }},
        {"integers at every width boundary",
         [] {
             // Pairs such as 255 and 256 are the last value of one width and the first of the
             // next. The last two lie above the largest signed 64-bit integer, so they test that
             // values are not taken for negative ones.
             plist_t a = plist_new_array();
             for (std::uint64_t v : {0ull, 1ull, 255ull, 256ull, 65535ull, 65536ull, 0xFFFFFFFFull, 0x100000000ull,
                                     0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, ~0ull})
                 plist_array_append_item(a, plist_new_uint(v));
             return a;
         }},
        {"negative 64-bit integers (two's complement)",
         [] {
             // libplist takes an unsigned value here, so -1 goes in as the same 64 bits as 2^64 -
             // 1.
             return arrayOf({plist_new_uint(static_cast<std::uint64_t>(std::int64_t{-1})),
                             plist_new_uint(static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min()))});
         }},
        {"reals, float-exact and not",
         [=] {
             // 0.5 and the widened 3.1f survive a trip through float, while 1/3 would lose digits,
             // 1e300 would overflow to infinity and the smallest denormal would become 0. A writer
             // that shortens reals must tell these apart.
             return arrayOf({plist_new_real(0.5), plist_new_real(1.0 / 3), plist_new_real(-0.0), plist_new_real(inf),
                             plist_new_real(-inf), plist_new_real(nan), plist_new_real(1e300),
                             plist_new_real(std::numeric_limits<double>::denorm_min()),
                             plist_new_real(static_cast<double>(3.1f))});
         }},
        {"dates",
         [] { return arrayOf({plist_new_date(0, 0), plist_new_date(600000000, 250000), plist_new_date(-86400, 500000)}); }},
        {"UIDs at every width boundary",
         [] {
             // The largest value here is the last that fits in 32 bits; the next one up is refused
             // in the final test.
             return arrayOf({plist_new_uid(0), plist_new_uid(255), plist_new_uid(256), plist_new_uid(70000),
                             plist_new_uid(0xFFFFFFFFull)});
         }},
        {"ASCII strings around the inline length limit",
         [] {
             // The marker byte has four bits for the length, and 15 in them means that a separate
             // count follows. So 14 characters fit inline and 15 do not, and 300 also needs a
             // count wider than one byte.
             return arrayOf({plist_new_string(""), plist_new_string("fourteen chars"),
                             plist_new_string("fifteen chars!!"), plist_new_string(std::string(300, 'x').c_str())});
         }},
        {"non-ASCII strings, with and without surrogate pairs",
         [] {
             // The literal is split before the e, as the hex escape would otherwise swallow it as
             // another digit. The format keeps such strings as UTF-16 and counts units: twenty
             // times \xC3\xA9 is 40 bytes in UTF-8 but 20 units, while the pencil sign takes two
             // units by itself.
             return arrayOf({plist_new_string("Gr\xC3\xBC\xC3\x9F" "e"), plist_new_string("\xE2\x82\xAC 5"),
                             plist_new_string("pencil \xF0\x9F\x96\x89 and \xE6\x97\xA5\xE6\x9C\xAC"),
                             plist_new_string(repeated("\xC3\xA9", 20).c_str())});
         }},
        {"data around the inline length limit",
         [] { return arrayOf({dataOf(0), dataOf(14), dataOf(15), dataOf(300), dataOf(70000)}); }},
        {"nested containers, empty ones and non-ASCII keys",
         [] {
             // The text "inner" occurs as a key in the outer dictionary and as a string in its
             // list, so the tree also covers a key and a value with the same text.
             plist_t inner = plist_new_dict();
             plist_dict_set_item(inner, "caf\xC3\xA9", plist_new_uint(1));
             plist_dict_set_item(inner, "$class", plist_new_uid(3));
             plist_dict_set_item(inner, "empty dict", plist_new_dict());
             plist_dict_set_item(inner, "empty array", plist_new_array());
             plist_t outer = plist_new_dict();
             plist_dict_set_item(outer, "inner", inner);
             plist_dict_set_item(outer, "list", arrayOf({arrayOf({plist_new_string("deep")}), plist_new_string("inner")}));
             return outer;
         }},
        {"a leaf as the top object", [] { return plist_new_string("alone"); }},
    };
    for (const auto& c : cases) {
        // Adds the case name to failures, including those raised inside expectFaithful.
        SCOPED_TRACE(c.what);
        PlistPtr tree(c.make());
        expectFaithful(tree.get());
    }
}

TEST(BinaryPlistWriterTest, ReferenceAndOffsetSizesGrowWithTheFile) {
    struct Case {
        const char* what;
        std::function<plist_t()> make;
        // References grow with the number of objects and offsets with the length of the file, so
        // the two are expected separately. The last case shows them apart: 17 << 20 is 17,825,792
        // bytes, more than the 16,777,216 that three-byte offsets can address, while its three
        // objects need just one-byte references.
        int refSize, offsetSize;
        std::uint64_t objects;
    };
    // The values differ from one another so that none can be shared, which makes the object count
    // n plus one for the array: 300 integers give 301.
    auto distinctInts = [](std::uint64_t n) {
        plist_t a = plist_new_array();
        for (std::uint64_t i = 0; i < n; ++i) plist_array_append_item(a, plist_new_uint(i * 1000));
        return a;
    };
    // Four-byte references would take over 16M objects, too many for a test of libplist trees.
    const Case cases[] = {
        {"a few objects", [] { return arrayOf({plist_new_uint(1), plist_new_string("a")}); }, 1, 1, 3},
        {"few objects past 255 bytes", [] { return arrayOf({dataOf(1000), plist_new_bool(1)}); }, 1, 2, 3},
        {"more than 255 objects", [=] { return distinctInts(300); }, 2, 2, 301},
        {"more than 65535 objects", [=] { return distinctInts(70000); }, 3, 3, 70001},
        {"dictionaries of more than 65535 objects",
         [] {  // many small dictionaries: libplist takes quadratic time to fill one large one
             plist_t a = plist_new_array();
             for (int i = 0; i < 700; ++i) {
                 plist_t d = plist_new_dict();
                 // The 100 key texts recur in the 700 dictionaries and are stored once, while the
                 // values differ throughout. With the outer array that makes 1 + 700 + 100 + 70000
                 // = 70801 objects, past the 65535 that two bytes can number.
                 for (int k = 0; k < 100; ++k)
                     plist_dict_set_item(d, ("key " + std::to_string(k)).c_str(), plist_new_uint(1000000 + 100 * i + k));
                 plist_array_append_item(a, d);
             }
             return a;
         },
         3, 3, 1 + 700 + 100 + 70000},
        {"equal leaves are written once",
         [] {
             // The thousand inner arrays are equal too, yet they count one by one, as sharing
             // applies to leaves: 1000 + 1 outer array + 2 leaves = 1003.
             plist_t a = plist_new_array();
             for (int i = 0; i < 1000; ++i)
                 plist_array_append_item(a, arrayOf({plist_new_string("the same text"), plist_new_real(0.25)}));
             return a;
         },
         2, 2, 1003},
        {"a data blob over 16 MB", [] { return arrayOf({dataOf(17u << 20), plist_new_uint(1)}); }, 1, 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlistPtr tree(c.make());
        expectFaithful(tree.get());
        // Encodes the tree a second time because expectFaithful keeps its bytes to itself. The
        // check that follows also protects trailerOf when that helper has failed early.
        auto bytes = encodeBinaryPlist(tree.get());
        ASSERT_TRUE(bytes);
        const Trailer t = trailerOf(*bytes);
        EXPECT_EQ(t.refSize, c.refSize);
        EXPECT_EQ(t.offsetSize, c.offsetSize);
        EXPECT_EQ(t.objects, c.objects);
    }
}

TEST(BinaryPlistWriterTest, MalformedUtf8IsRepairedAndUnwritableTreesFail) {
    PlistPtr broken(plist_new_string("ok\xC3(\xED\xA0\x80!"));  // a cut sequence, an encoded surrogate
    auto bytes = encodeBinaryPlist(broken.get());
    ASSERT_TRUE(bytes);
    PlistPtr back = readBack(*bytes);
    ASSERT_TRUE(back);
    // The lone lead byte C3 becomes one replacement character and the bracket after it survives.
    // The three bytes of the encoded surrogate become three replacements, one for each byte.
    EXPECT_EQ(textOf(back.get()), "ok\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!");

    struct Case {
        const char* what;
        // Unlike the builders above, these trees are made together with the table, and each is
        // handed to a PlistPtr when its turn comes.
        plist_t tree;  // owned by the case loop
        const char* expectedInError;
    };
    const Case cases[] = {
        {"no tree", nullptr, "nothing"},
        {"a UID beyond 32 bits", arrayOf({plist_new_uid(0x100000000ull)}), "UID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlistPtr tree(c.tree);
        std::string error;
        // Failure has to come with a reason as well: the missing tree and the UID of 2^32, one
        // past the 32-bit limit, are told apart by a word in the message.
        EXPECT_FALSE(encodeBinaryPlist(tree.get(), &error));
        EXPECT_NE(error.find(c.expectedInError), std::string::npos) << error;
    }
}

}  // namespace qvx
