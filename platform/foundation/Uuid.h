#pragma once
// Random (version 4) UUIDs as upper-case 36-character strings, e.g.
// "3F2504E0-4F89-41D3-9A0C-0305E82C3301"; used for document and layer names.

#include <string>
#include <string_view>

namespace qvx {

std::string makeUuidString();

// True for 8-4-4-4-12 hexadecimal digits with dashes (either letter case).
bool isUuidString(std::string_view text);

}  // namespace qvx
