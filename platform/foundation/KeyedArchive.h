#pragma once
// Keyed archives: an object graph written as a binary property list with the keyed-archive
// layout ("$archiver", "$version", "$top" -> "root", "$objects" with UID references and
// "$class" records), and read back with the allowed classes named at every read.
//
//   auto bytes = archiveRootObject(drawing, /*requiresSecureCoding=*/true, &error);
//   auto back  = unarchiveObjectOf<Drawing>(*bytes, {"Drawing", "LayerManager", ...}, &error);
//
// Reading never trusts the bytes: a truncated, corrupted or hostile archive (bad bounds,
// reference cycles, wrong types, absurd counts, deep nesting, unknown or disallowed classes)
// answers null and an error; it never crashes, hangs or reads out of bounds.

#include "platform/foundation/ArchiveClassRegistry.h"
#include "platform/foundation/ArchiveCodable.h"
#include "platform/foundation/ArchiveDecoder.h"
#include "platform/foundation/ArchiveEncoder.h"
#include "platform/foundation/ArchiveObjects.h"
#include "platform/foundation/Data.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace qvx {

inline constexpr const char* kKeyedArchiverName = "QVXKeyedArchiver";
inline constexpr std::int64_t kKeyedArchiveVersion = 100000;
// Objects nested deeper than this (an object inside an object ...) are refused both ways.
inline constexpr int kMaxArchiveNesting = 200;

// The archive of `root` and everything it references. Fails (nullopt and *error) when an
// encodeWithCoder() reports a failure or throws, when an object that does not support secure
// coding is met while `requiresSecureCoding`, or when the graph nests too deeply.
std::optional<Data> archiveRootObject(Codable& root, bool requiresSecureCoding, std::string* error = nullptr);
inline std::optional<Data> archive(Codable& root, bool requiresSecureCoding, std::string* error = nullptr) {
    return archiveRootObject(root, requiresSecureCoding, error);
}

// The root object, which must be of one of `allowedClasses`; null and *error otherwise, or on
// any damage or failure anywhere in the graph.
CodablePtr unarchive(std::span<const std::uint8_t> bytes, const ClassList& allowedClasses,
                     std::string* error = nullptr);

// As unarchive(), and fails when the root is not a T.
template <class T>
std::shared_ptr<T> unarchiveObjectOf(std::span<const std::uint8_t> bytes, const ClassList& allowedClasses,
                                     std::string* error = nullptr) {
    CodablePtr root = unarchive(bytes, allowedClasses, error);
    if (!root) return nullptr;
    auto typed = std::dynamic_pointer_cast<T>(root);
    if (!typed && error) *error = "the archive's root is a " + root->className() + ", not the expected kind";
    return typed;
}

}  // namespace qvx
