/*
 * Archives objects to bytes, reads them back, and checks the values, object identity, allowed
 * classes and error texts. Most tests write through archived() and then call unarchive or
 * unarchiveObjectOf with a list of permitted class names; one parses the bytes with libplist to
 * look at the layout itself. The class registry is shared by all tests in the process, so SetUp
 * registers the fixtures before each one, and tests that swap in a factory of their own register
 * the fixtures again at the end.
 */
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/NamedException.h"

#include "keyed_archive_fixtures.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

namespace qvx {

using test::Leaf;
using test::Node;
using test::Sample;

namespace {

class KeyedArchiveTest : public ::testing::Test {
protected:
    void SetUp() override { test::registerTestArchiveClasses(); }

    // A failed write is recorded with its error text, but the helper still returns, with empty
    // data, so the calling test carries on to its own checks.
    static Data archived(Codable& root, bool secure = true) {
        std::string error;
        auto bytes = archiveRootObject(root, secure, &error);
        EXPECT_TRUE(bytes) << error;
        return bytes.value_or(Data{});
    }
};

// A class that readers should see as a plain set of its members, with keys of its own.
class PointSet : public Codable {
public:
    std::string className() const override { return "PointSet"; }
    // The archive carries this name in place of PointSet, so reading makes an ArchivedCollection
    // and no factory for PointSet has to be registered.
    std::string archivedClassName() const override { return kArchiveMutableSetClass; }
    void encodeWithCoder(ArchiveEncoder& coder) override {
        coder.encodeMembers(points);
        // An extra key beside the members, which a reader of plain sets does not ask for; it must
        // not disturb the members.
        coder.encodeInt64("fillcount", 9);
    }
    std::vector<std::shared_ptr<Leaf>> points;
};

// Derives from Leaf so that it fits into Sample's leaf field and inherits a working encoder; the
// secure coding answer is what differs.
class NotSecure : public Leaf {
public:
    std::string className() const override { return "NotSecure"; }
    bool supportsSecureCoding() const override { return false; }
};

class Throwing : public Leaf {
public:
    std::string className() const override { return "Throwing"; }
    // The exception has to come out of archiveRootObject as an error text that contains its name,
    // not as an exception.
    void encodeWithCoder(ArchiveEncoder&) override {
        throw NamedException("NULL Layer Name", "encode with coder called with inproperly initialized layer");
    }
};

class Failing : public Leaf {
public:
    std::string className() const override { return "Failing"; }
    // Reports the failure on the coder and returns normally, so the writer has to notice it after
    // the call.
    void encodeWithCoder(ArchiveEncoder& coder) override { coder.fail("cannot write this"); }
};

}  // namespace

TEST_F(KeyedArchiveTest, EveryValueKindRoundTrips) {
    Sample original;
    const Data bytes = archived(original);
    // Guards the iterator arithmetic below, which needs at least eight bytes.
    ASSERT_GE(bytes.size(), 8u);
    // The header of a binary property list, version 00.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "bplist00");

    std::string error;
    auto back = unarchiveObjectOf<Sample>(bytes, test::kSampleClasses, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->flag, original.flag);
    EXPECT_EQ(back->i32, original.i32);
    EXPECT_EQ(back->i64, original.i64);
    // Exact comparison is intended, for the float below as well: the stored bits must come back,
    // not a nearby value.
    EXPECT_EQ(back->d, original.d);
    EXPECT_EQ(back->f, original.f);
    EXPECT_EQ(back->point, original.point);
    EXPECT_EQ(back->size, original.size);
    EXPECT_TRUE(back->rect.isNull());
    EXPECT_EQ(back->text, original.text);
    EXPECT_EQ(back->data, original.data);
    EXPECT_EQ(back->color, original.color);
    EXPECT_EQ(back->png, original.png);
    ASSERT_TRUE(back->leaf);
    EXPECT_EQ(back->leaf->id, 42);
    EXPECT_EQ(back->leaf, back->sameLeaf) << "an object stored twice is one object again";
    // The key is present although the object under it is null, which sets a stored null apart from
    // a missing key.
    EXPECT_TRUE(back->nothingPresent);
    EXPECT_FALSE(back->nothing);
    ASSERT_EQ(back->list.size(), 3u);
    EXPECT_EQ(back->list[0]->id, 1);
    EXPECT_EQ(back->list[1]->id, 2);
    // Compares pointers: the list member and the keyed leaf are one object after reading, as they
    // were before writing.
    EXPECT_EQ(back->list[2], back->leaf);
    ASSERT_EQ(back->set.size(), 1u);
    EXPECT_EQ(back->set[0]->id, 3);
    EXPECT_EQ(back->dollar, 7) << "a key starting with $ does not clash with the archive's own keys";
}

TEST_F(KeyedArchiveTest, ArchiveHasTheKeyedArchiveLayout) {
    Leaf leaf(5);
    const Data bytes = archived(leaf);
    plist_t root = nullptr;
    // The parsed tree belongs to root. The items fetched from it below are borrowed, so freeing
    // root at the end releases them too.
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &root);
    ASSERT_TRUE(root);
    EXPECT_TRUE(plist_dict_get_item(root, "$archiver"));
    EXPECT_TRUE(plist_dict_get_item(root, "$version"));
    plist_t objects = plist_dict_get_item(root, "$objects");
    ASSERT_TRUE(objects);
    char* null = nullptr;
    // Entry 0 of the object table is the null marker that null references point to. libplist hands
    // out an allocated copy of the string, which is why it is freed here.
    plist_get_string_val(plist_array_get_item(objects, 0), &null);
    EXPECT_STREQ(null, "$null");
    std::free(null);
    // The top entry holds no object, just a UID that is an index into $objects.
    plist_t top = plist_dict_get_item(plist_dict_get_item(root, "$top"), "root");
    ASSERT_EQ(plist_get_node_type(top), PLIST_UID);
    uint64_t uid = 0;
    plist_get_uid_val(top, &uid);
    plist_t object = plist_array_get_item(objects, static_cast<uint32_t>(uid));
    // An object refers to its class by UID as well, so the class description is an entry of the
    // same table.
    ASSERT_EQ(plist_get_node_type(plist_dict_get_item(object, "$class")), PLIST_UID);
    plist_free(root);
}

TEST_F(KeyedArchiveTest, ReadsNamingTheWrongClassFail) {
    Sample sample;
    const Data bytes = archived(sample);
    struct Case {
        const char* what;
        ClassList allowed;
        // Null means that the read has to succeed.
        const char* expectedInError;
    };
    // The list given to unarchive covers the root: without Sample in it the error names Sample. It
    // need not cover nested objects, because Sample's own reads pass {"Leaf"}, so the second case
    // succeeds. An empty list permits nothing and is refused with its own message.
    const Case cases[] = {
        {"root class not allowed", {"Leaf", "NSMutableArray"}, "Sample"},
        {"nested object's class not named by its read", {"Sample"}, nullptr},  // reads name "Leaf" themselves
        {"no classes at all", {}, "no classes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        auto result = unarchive(bytes, c.allowed, &error);
        if (!c.expectedInError) {
            EXPECT_TRUE(result) << error;
            continue;
        }
        EXPECT_FALSE(result);
        EXPECT_NE(error.find(c.expectedInError), std::string::npos) << error;
    }

    // A list whose members are of a class its read does not name.
    ArchivedCollection list(false, {std::make_shared<Leaf>(1), std::make_shared<Node>()});
    const Data listBytes = archived(list);
    std::string error;
    // The Leaf at index 0 passes; the Node at index 1 is what the error names.
    EXPECT_FALSE(unarchive(listBytes, {"NSMutableArray", "Leaf"}, &error));
    EXPECT_NE(error.find("Node is not allowed"), std::string::npos) << error;
    EXPECT_FALSE(unarchive(listBytes, {"NSArray"}, &error)) << "members are checked too";
    // NSArray is enough to admit the list itself, and naming both member classes lets the whole
    // read through.
    auto whole = std::dynamic_pointer_cast<ArchivedCollection>(unarchive(listBytes, {"NSArray", "Leaf", "Node"}, &error));
    ASSERT_TRUE(whole) << error;
    EXPECT_EQ(whole->members.size(), 2u);
}

TEST_F(KeyedArchiveTest, NestedReadsWithAWrongClassFailTheWholeArchive) {
    // Written as a Sample whose "leaf" is a Node: Sample's read allows only Leaf there.
    class Impostor : public Sample {
    public:
        // The base class has already written a Leaf under "leaf"; the second write under that key
        // has to replace it. className is inherited, so the archive says Sample and the normal
        // Sample factory reads it.
        void encodeWithCoder(ArchiveEncoder& coder) override {
            Sample::encodeWithCoder(coder);
            coder.encodeObject("leaf", node);
        }
        std::shared_ptr<Node> node = std::make_shared<Node>();
    } impostor;
    std::string error;
    // Node is allowed for the root here, yet the read still fails, since the list passed by the
    // nested read decides for that object.
    EXPECT_FALSE(unarchive(archived(impostor), {"Sample", "Leaf", "Node"}, &error));
    EXPECT_NE(error.find("class Node is not allowed here (allowed: Leaf)"), std::string::npos) << error;
}

TEST_F(KeyedArchiveTest, TypedReadsOfMissingOrOtherKindsAnswerDefaults) {
    Sample sample;
    const Data bytes = archived(sample);
    // Gives the factory below something to return, because a factory that answers null fails the
    // archive.
    struct Probe : Codable {
        std::string className() const override { return "Probe"; }
        void encodeWithCoder(ArchiveEncoder&) override {}
    };
    bool checked = false;
    // Takes the place of Sample's factory to get hold of a decoder in the middle of a read. It
    // captures locals by reference, so it must not stay registered after this test.
    ArchiveClassRegistry::shared().registerClass("Sample", [&](ArchiveDecoder& d) -> CodablePtr {
        EXPECT_FALSE(d.containsValue("missing"));
        EXPECT_EQ(d.decodeInt64("missing"), 0);
        EXPECT_EQ(d.decodeInt64("string"), 0);      // an object, not a number
        // The stored value is the 64-bit minimum plus 3. It gives 0 rather than its low 32 bits,
        // which would be 3.
        EXPECT_EQ(d.decodeInt32("i64"), 0);         // out of the 32-bit range
        EXPECT_EQ(d.decodeInt64("flag"), 1);        // numbers convert
        EXPECT_EQ(d.decodeDouble("i32"), -2147483648.0);
        EXPECT_EQ(d.decodeInt32("double"), 0);      // -1/3 truncates to 0
        EXPECT_EQ(d.decodeFloat("point"), 0.0f);    // a list, not a number
        EXPECT_EQ(d.decodeRect("point"), Rect{});   // two numbers, not four
        EXPECT_EQ(d.decodePoint("size"), (Point{768, 1024}));
        EXPECT_FALSE(d.decodeString("data"));
        EXPECT_FALSE(d.decodeString("i32"));
        EXPECT_FALSE(d.decodeColor("leaf"));
        EXPECT_FALSE(d.decodeArray("set", {"Leaf"}));  // a set is not a list
        EXPECT_TRUE(d.decodeSet("set", {"Leaf"}));
        EXPECT_EQ(d.decodeImagePng("data"), sample.data);  // image reads take plain data too
        EXPECT_FALSE(d.decodeObjectOf<Node>("leaf", {"Leaf"}));  // allowed, but not a Node
        // A mismatch answers a default or an empty result and leaves the decoder usable; none of
        // the reads above may mark the archive as failed.
        EXPECT_FALSE(d.failed());
        checked = true;
        return std::make_shared<Probe>();
    });
    std::string error;
    EXPECT_TRUE(unarchive(bytes, {"Sample"}, &error)) << error;
    // Without this the test would pass even if the factory, and every check in it, had never run.
    EXPECT_TRUE(checked);
    test::registerTestArchiveClasses();
}

TEST_F(KeyedArchiveTest, ASubclassWrittenAsASetReadsBackAsThatSet) {
    PointSet cell;
    cell.points = {std::make_shared<Leaf>(1), std::make_shared<Leaf>(2)};
    std::string error;
    auto set = std::dynamic_pointer_cast<ArchivedCollection>(
        unarchive(archived(cell), {"NSMutableSet", "Leaf"}, &error));
    ASSERT_TRUE(set) << error;
    EXPECT_TRUE(set->isSet);
    ASSERT_EQ(set->members.size(), 2u);
    // Member order is kept even for a set: Leaf 2 was written second and is found at index 1.
    EXPECT_EQ(std::dynamic_pointer_cast<Leaf>(set->members[1])->id, 2);
}

TEST_F(KeyedArchiveTest, BuiltInRootsRoundTrip) {
    std::string error;
    ArchivedValue rect(makeRect(0, 128, 128, 64));
    auto value = std::dynamic_pointer_cast<ArchivedValue>(unarchive(archived(rect, false), {"NSValue"}, &error));
    ASSERT_TRUE(value) << error;
    EXPECT_EQ(std::get<Rect>(value->value), makeRect(0, 128, 128, 64));

    // Comparing the variants checks the held type as well as the numbers, so a Point that came
    // back as a Size would fail.
    for (ArchivedValue::Value v : {ArchivedValue::Value(Point{1, 2}), ArchivedValue::Value(Size{3, 4})}) {
        ArchivedValue boxed(v);
        auto back = std::dynamic_pointer_cast<ArchivedValue>(unarchive(archived(boxed), {"NSValue"}, &error));
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(back->value, v);
    }

    ArchivedString text("hello");
    auto string = std::dynamic_pointer_cast<ArchivedString>(unarchive(archived(text), {"NSMutableString"}, &error));
    ASSERT_TRUE(string) << error;
    EXPECT_EQ(string->value, "hello");

    ArchivedColor color(Color::white(0.5, 1));
    EXPECT_FALSE(unarchive(archived(color), {"NSValue"}, &error)) << "a colour is not a value";

    ArchivedCollection empty;
    auto list = std::dynamic_pointer_cast<ArchivedCollection>(unarchive(archived(empty), {"NSArray"}, &error));
    // An empty list has to come back as an object with no members, not as null.
    ASSERT_TRUE(list) << error;
    EXPECT_TRUE(list->members.empty());
}

TEST_F(KeyedArchiveTest, InvalidUtf8IsRepairedNotPassedToTheWriter) {
    Sample sample;
    // The length counts o, k, the lone lead byte, the bracket and three bytes of a cut-off
    // four-byte sequence: 7.
    sample.text = std::string("ok\xC3(\xF0\x9F\x96", 7);
    std::string error;
    auto back = unarchiveObjectOf<Sample>(archived(sample), test::kSampleClasses, &error);
    ASSERT_TRUE(back) << error;
    // EF BF BD is U+FFFD, the replacement character. C3 has no continuation byte after it and
    // gives one, the bracket survives, and the three bytes of the unfinished sequence give one
    // each.
    EXPECT_EQ(back->text, "ok\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(KeyedArchiveTest, WritingFailuresAnswerAnErrorAndNoData) {
    struct Case {
        const char* what;
        std::shared_ptr<Leaf> child;
        bool secure;
        const char* expectedInError;  // null: succeeds
    };
    const Case cases[] = {
        {"insecure class, secure coding required", std::make_shared<NotSecure>(), true, "secure coding"},
        {"insecure class, secure coding not required", std::make_shared<NotSecure>(), false, nullptr},
        {"encodeWithCoder throws a named exception", std::make_shared<Throwing>(), false, "NULL Layer Name"},
        {"encodeWithCoder reports a failure", std::make_shared<Failing>(), false, "cannot write this"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sample sample;
        // Sample writes this child under both "leaf" and "sameLeaf". Its list still holds the
        // ordinary Leaf it was built with.
        sample.leaf = c.child;
        std::string error;
        auto bytes = archiveRootObject(sample, c.secure, &error);
        if (!c.expectedInError) {
            EXPECT_TRUE(bytes) << error;
            continue;
        }
        // A failure yields no bytes at all, not a partial archive, even though other values had
        // been written before the child.
        EXPECT_FALSE(bytes);
        EXPECT_NE(error.find(c.expectedInError), std::string::npos) << error;
    }
}

TEST_F(KeyedArchiveTest, CyclesAreWrittenOnceAndRefusedOnReading) {
    auto a = std::make_shared<Node>();
    auto b = std::make_shared<Node>();
    a->next = b;
    b->next = a;
    // Each node goes into the archive once and is referred to by index after that, so writing ends
    // despite the cycle.
    const Data bytes = archived(*a);
    b->next.reset();  // break the cycle so the test does not leak
    std::string error;
    // Node's factory returns its object after reading next. When b asks for a, a is still being
    // built and there is nothing to hand out, so the read is refused.
    EXPECT_FALSE(unarchive(bytes, {"Node"}, &error));
    EXPECT_NE(error.find("refers back"), std::string::npos) << error;
}

TEST_F(KeyedArchiveTest, NestingIsBoundedTheSameWayBothWays) {
    // Builds from the tail: the first node keeps depth 0 and each new one goes in front. chain(3)
    // gives 2, 1, 0, so the head's depth is the length minus 1.
    auto chain = [](int length) {
        auto head = std::make_shared<Node>();
        for (int i = 1; i < length; ++i) {
            auto n = std::make_shared<Node>();
            n->depth = i;
            n->next = head;
            head = n;
        }
        return head;
    };
    std::string error;
    // Exactly the limit has to pass in both directions; one node more, further down, must already
    // fail when writing.
    auto ok = chain(kMaxArchiveNesting);
    auto bytes = archiveRootObject(*ok, true, &error);
    ASSERT_TRUE(bytes) << error;
    auto back = unarchiveObjectOf<Node>(*bytes, {"Node"}, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->depth, kMaxArchiveNesting - 1);

    auto deep = chain(kMaxArchiveNesting + 1);
    EXPECT_FALSE(archiveRootObject(*deep, true, &error));
    EXPECT_NE(error.find("nest"), std::string::npos) << error;

    // Tear the chains down iteratively: a recursive release of thousands would be fine, but
    // keep the test independent of stack size.
    for (auto* head : {&ok, &deep, &back})
        while (*head) *head = std::exchange((*head)->next, nullptr);
}

TEST_F(KeyedArchiveTest, ReadFailuresInsideAFactoryFailTheArchive) {
    // Replaces the shared Leaf factory; the archive itself is valid, so the failure comes from the
    // factory alone.
    ArchiveClassRegistry::shared().registerClass("Leaf", [](ArchiveDecoder&) -> CodablePtr {
        throw NamedException("Layer init failed", "no bitmap");
    });
    Leaf leaf;
    std::string error;
    EXPECT_FALSE(unarchive(archived(leaf), {"Leaf"}, &error));
    EXPECT_NE(error.find("Layer init failed"), std::string::npos) << error;

    // A factory that returns null without throwing also counts as a failed read, with a message of
    // its own.
    ArchiveClassRegistry::shared().registerClass("Leaf", [](ArchiveDecoder&) -> CodablePtr { return nullptr; });
    EXPECT_FALSE(unarchive(archived(leaf), {"Leaf"}, &error));
    EXPECT_NE(error.find("could not be read"), std::string::npos) << error;
    test::registerTestArchiveClasses();
}

}  // namespace qvx
