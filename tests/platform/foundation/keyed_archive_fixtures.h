/*
 * Gives the keyed-archive tests small object graphs to write and read back: a leaf with one
 * number, a sample with a value under each kind of key, and a chain of nodes. Writing and reading
 * meet only through key strings, so a key changed in encodeWithCoder has to change in
 * initWithCoder too. The factories are found by class name in a shared registry, so
 * registerTestArchiveClasses has to run before a test unarchives anything.
 */
#pragma once
// Small Codable classes shared by the keyed-archive tests.

#include "platform/foundation/KeyedArchive.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace qvx::test {

// A leaf with one value; identity matters for the shared-reference tests.
class Leaf : public Codable {
public:
    explicit Leaf(std::int64_t id = 0) : id(id) {}
    std::string className() const override { return "Leaf"; }
    void encodeWithCoder(ArchiveEncoder& coder) override { coder.encodeInt64("id", id); }
    static std::shared_ptr<Leaf> initWithCoder(ArchiveDecoder& decoder) {
        return std::make_shared<Leaf>(decoder.decodeInt64("id"));
    }
    std::int64_t id;
};

// Every value kind an archive carries.
class Sample : public Codable {
public:
    std::string className() const override { return "Sample"; }
    void encodeWithCoder(ArchiveEncoder& coder) override {
        coder.encodeBool("flag", flag);
        coder.encodeInt32("i32", i32);
        coder.encodeInt64("i64", i64);
        coder.encodeDouble("double", d);
        coder.encodeFloat("float", f);
        coder.encodePoint("point", point);
        coder.encodeSize("size", size);
        coder.encodeRect("rect", rect);
        coder.encodeString("string", text);
        coder.encodeData("data", data);
        coder.encodeColor("color", color);
        coder.encodeImagePng("image", png);
        coder.encodeObject("leaf", leaf);
        // Writes the same pointer under a second key, so a reader that restores identity gives one
        // Leaf for both.
        coder.encodeObject("sameLeaf", leaf);
        // A null object still takes up its key. The cast gives the bare nullptr a type.
        coder.encodeObject("nothing", static_cast<Codable*>(nullptr));
        coder.encodeArray("list", list);
        coder.encodeSet("set", set);
        coder.encodeInt64("$dollar", 7);
    }
    static std::shared_ptr<Sample> initWithCoder(ArchiveDecoder& decoder) {
        auto s = std::make_shared<Sample>();
        s->flag = decoder.decodeBool("flag");
        s->i32 = decoder.decodeInt32("i32");
        s->i64 = decoder.decodeInt64("i64");
        s->d = decoder.decodeDouble("double");
        s->f = decoder.decodeFloat("float");
        s->point = decoder.decodePoint("point");
        s->size = decoder.decodeSize("size");
        s->rect = decoder.decodeRect("rect");
        // The fallback text makes a missing string differ from a stored empty one.
        s->text = decoder.decodeString("string").value_or("<none>");
        s->data = decoder.decodeData("data").value_or(Data{});
        s->color = decoder.decodeColor("color").value_or(Color());
        s->png = decoder.decodeImagePng("image").value_or(Data{});
        s->leaf = decoder.decodeObjectOf<Leaf>("leaf", {"Leaf"});
        s->sameLeaf = decoder.decodeObjectOf<Leaf>("sameLeaf", {"Leaf"});
        // Asked separately because decodeObject answers null both for a stored null and for a
        // missing key.
        s->nothingPresent = decoder.containsValue("nothing");
        s->nothing = decoder.decodeObject("nothing", {"Leaf"});
        s->list = decoder.decodeArrayOf<Leaf>("list", {"Leaf"});
        s->set = decoder.decodeSetOf<Leaf>("set", {"Leaf"});
        s->dollar = decoder.decodeInt64("$dollar");
        return s;
    }

    bool flag = true;
    std::int32_t i32 = -2147483647 - 1;
    // Near this end of the range a double can't hold every integer, so a detour through double
    // would lose the 3.
    std::int64_t i64 = std::numeric_limits<std::int64_t>::min() + 3;
    double d = -1.0 / 3.0;
    float f = 0.1f;
    Point point{-1.5, 1e300};
    Size size{768, 1024};
    Rect rect = Rect::null();
    // Holds UTF-8 sequences of two, three and four bytes beside plain ASCII.
    std::string text = "Layer-\xC3\xA9\xE2\x82\xAC-0 \xF0\x9F\x96\x8C";
    // The zero bytes show that the length is stored and that data does not end at the first zero.
    Data data{0, 1, 2, 255, 0, 128};
    Color color{0.25, 0.5, 0.75, 0.125};
    Data png{0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    std::shared_ptr<Leaf> leaf = std::make_shared<Leaf>(42);
    // Filled by reading only; the encoder writes leaf for both keys.
    std::shared_ptr<Leaf> sameLeaf;
    CodablePtr nothing;
    bool nothingPresent = false;
    // The last member is leaf itself, so identity is also tested between a keyed object and a list
    // member.
    std::vector<std::shared_ptr<Leaf>> list{std::make_shared<Leaf>(1), std::make_shared<Leaf>(2), leaf};
    std::vector<std::shared_ptr<Leaf>> set{std::make_shared<Leaf>(3)};
    std::int64_t dollar = 0;
};

// A linked node; `next` may point anywhere, itself included.
class Node : public Codable {
public:
    std::string className() const override { return "Node"; }
    void encodeWithCoder(ArchiveEncoder& coder) override {
        coder.encodeInt32("depth", depth);
        // The end of a chain writes no key at all, and reading the missing key gives null, which
        // ends the chain again.
        if (next) coder.encodeObject("next", next);
    }
    static std::shared_ptr<Node> initWithCoder(ArchiveDecoder& decoder) {
        auto n = std::make_shared<Node>();
        n->depth = decoder.decodeInt32("depth");
        n->next = decoder.decodeObjectOf<Node>("next", {"Node"});
        return n;
    }
    std::int32_t depth = 0;
    std::shared_ptr<Node> next;  // a cycle in a test is broken by the test itself
};

// Calling this again puts these factories back after a test has registered its own under one of
// the names.
inline void registerTestArchiveClasses() {
    auto& registry = ArchiveClassRegistry::shared();
    registry.registerCodable<Leaf>("Leaf");
    registry.registerCodable<Sample>("Sample");
    registry.registerCodable<Node>("Node");
}

// Wider than the root needs: the reads inside Sample name Leaf themselves, so a Sample can also be
// read with just its own name allowed.
inline const ClassList kSampleClasses{"Sample", "Leaf", "UIColor", "UIImage", "NSMutableArray", "NSMutableSet",
                                      "NSString", "NSData"};

}  // namespace qvx::test
