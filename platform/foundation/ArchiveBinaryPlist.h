#pragma once
// The binary property-list layer under keyed archives: an owning handle for libplist nodes,
// a parse function that never hands libplist bytes it could choke on, and a serialise function
// (our own writer; libplist's is far slower on large archives).
//
// libplist's binary reader recurses once per nesting level and expands shared sub-trees, so a
// small hostile file can overflow the stack or ask for unbounded memory. parseBinaryPlist()
// therefore checks the file's structure first (bounds of every offset, reference and length,
// reference cycles, nesting depth, expanded size) without recursion, and only then parses.

#include "platform/foundation/Data.h"

#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace qvx::archive_detail {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
// Owns a whole libplist tree (nodes inside it are borrowed as raw plist_t).
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

struct BinaryPlistLimits {
    std::size_t maxDepth = 512;
};

// Checks the binary structure; an empty optional means it is sound, else the reason.
std::optional<std::string> checkBinaryPlist(std::span<const std::uint8_t> bytes,
                                            const BinaryPlistLimits& limits = {});

// Checked parse. Null with *error set for anything that is not a sound binary plist.
PlistPtr parseBinaryPlist(std::span<const std::uint8_t> bytes, std::string* error);

// Serialises a tree as a binary plist (BinaryPlistWriter.h); nullopt with *error set when it
// cannot be written or would be too large for parseBinaryPlist() to read back.
std::optional<Data> writeBinaryPlist(plist_t root, std::string* error = nullptr);

}  // namespace qvx::archive_detail
