#pragma once
// Layout names shared by the keyed-archive writer and reader.

#include <string>
#include <string_view>

namespace qvx::archive_detail {

inline constexpr const char* kArchiverKey = "$archiver";
inline constexpr const char* kVersionKey = "$version";
inline constexpr const char* kTopKey = "$top";
inline constexpr const char* kObjectsKey = "$objects";
inline constexpr const char* kRootKey = "root";
inline constexpr const char* kClassKey = "$class";
inline constexpr const char* kClassNameKey = "$classname";
inline constexpr const char* kClassChainKey = "$classes";
inline constexpr const char* kNullObject = "$null";
inline constexpr const char* kMembersKey = "NS.objects";

// Keys of the archive's own records start with "$"; a caller's key that does too gets one more
// "$" so the two can never collide.
inline std::string escapedKey(std::string_view key) {
    std::string escaped;
    if (!key.empty() && key.front() == '$') escaped.push_back('$');
    escaped.append(key);
    return escaped;
}

}  // namespace qvx::archive_detail
