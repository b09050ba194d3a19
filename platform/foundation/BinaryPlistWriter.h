#pragma once
// Writes a libplist tree as a standard binary property list ("bplist00"), in one pass over the
// tree and one over the output, without libplist's own writer (which hashes and re-copies every
// node, and dominates the time of saving a drawing).
//
// The layout: the header, every object once (the top object first), the offset table, and the
// 32-byte trailer. References and offsets take the fewest bytes (1 to 8) that hold them, as
// libplist's writer does (three bytes keep a drawing's archive a tenth smaller than four).
// Equal strings, numbers, UIDs and booleans are written once and shared; data blobs are copied
// straight from the tree into the output, once each, and never compared. Integers are written
// as the node's 64-bit word (1, 2 or 4 unsigned bytes when they fit, else 8, which readers take
// as two's complement), reals as 4 bytes when a float holds them exactly, else 8, strings as
// ASCII when they are, else UTF-16 (malformed UTF-8 becomes U+FFFD). Dates keep libplist's
// seconds and microseconds (a date within a second before the reference date loses its sign).
//
// libplist's plist_from_bin reads the output back as the same tree.

#include "platform/foundation/Data.h"

#include <plist/plist.h>

#include <optional>
#include <string>

namespace qvx {

// Null with *error set when the tree is null or holds something a binary plist cannot carry
// (an untyped node, a UID beyond 32 bits), or memory runs out. Never changes the tree.
std::optional<Data> encodeBinaryPlist(plist_t root, std::string* error = nullptr);

}  // namespace qvx
