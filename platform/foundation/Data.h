#pragma once
// A byte buffer: file contents, archive bytes, PNG data.

#include <cstdint>
#include <vector>

namespace qvx {

using Data = std::vector<std::uint8_t>;

}  // namespace qvx
