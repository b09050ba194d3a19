#pragma once
// Small helpers over standard containers that many parts share: filtering by a predicate,
// an in-place shuffle and finding the key that stands for a touch.

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace qvx {

// A new list of the elements for which `predicate` answers true, in their order.
template <typename T, typename Predicate>
std::vector<T> Where(const std::vector<T>& elements, Predicate&& predicate) {
    std::vector<T> kept;
    for (const T& element : elements) {
        if (std::invoke(predicate, element)) kept.push_back(element);
    }
    return kept;
}

// Forward Fisher-Yates shuffle in place. `uniformBelow(k)` answers a uniform integer in
// [0, k); the default draws from a process-wide generator. Lists of fewer than two elements
// are left alone; the count is taken as 32-bit, as the rest of the app counts lists.
template <typename T>
void shuffle(std::vector<T>& elements,
             const std::function<std::uint32_t(std::uint32_t)>& uniformBelow = {}) {
    const auto m = static_cast<std::uint32_t>(elements.size());
    if (m < 2) return;
    auto draw = uniformBelow;
    if (!draw) {
        draw = [](std::uint32_t k) {
            static std::mt19937 generator{std::random_device{}()};
            return std::uniform_int_distribution<std::uint32_t>(0, k - 1)(generator);
        };
    }
    for (std::uint32_t i = 0; i + 1 < m; ++i) {
        const std::uint32_t u = draw(m - i);
        if (u != 0 && i + u < m) std::swap(elements[i], elements[i + u]);
    }
}

// Per-touch tables key their entries by the touch's address. Answers the first key, in the
// table's own order, that stands for `touch`, or nothing.
template <typename Map>
std::optional<typename Map::key_type> queryForTouch(const Map& table, const void* touch) {
    for (const auto& entry : table) {
        if (static_cast<const void*>(entry.first) == touch) return entry.first;
    }
    return std::nullopt;
}

}  // namespace qvx
